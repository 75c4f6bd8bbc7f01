import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { LOOKS, emit, ok, screenshot } from "./harness";
import { mainWindowTests, openScreen, snapshot } from "./mainWindow";

const now = new Date();
const daysAgo = (days: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - days, 12).getTime();
const HISTORY = [
  { id: "a", words: 10_000, app: "Slack", createdAt: daysAgo(0), mode: "dictate", polished: true },
  { id: "b", words: 1, app: "<i>Editor</i>", createdAt: daysAgo(1), mode: "translate" },
  { id: "c", words: 40, app: null, createdAt: daysAgo(1), mode: "command" },
  { id: "d", words: 500, app: "Failing", createdAt: daysAgo(2), failed: true },
];

const windows = mainWindowTests();

async function insights(history: unknown[], totals: unknown, options: { dark?: boolean; language?: string } = {}) {
  const page = await windows.open(
    {
      get_snapshot: ok(snapshot({}, { uiLanguage: options.language ?? "en" })),
      get_history: ok(history),
      get_totals: ok(totals),
    },
    { dark: options.dark, height: 900 },
  );
  await page.locator(".sidebar").waitFor();
  await openScreen(page, "insights");
  return page;
}

const tiles = (p: Page) => p.locator(".stat-value").allTextContents();

describe("insights screen", () => {
  it.each(LOOKS)("draws the figures, the chart and the ranking ($name)", async ({ name, language, dark }) => {
    const p = await insights(HISTORY, { words: 12_345, dictations: 40, durationMs: 600_000, since: daysAgo(30) }, { dark, language });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await expect.poll(() => p.locator(".day-chart .bar").count()).toBe(2);
    // The chart runs oldest to newest in reading order: today is last.
    const bars = await p.locator(".day-chart .column").evaluateAll((columns) =>
      columns.map((column) => column.getBoundingClientRect().x),
    );
    const sorted = [...bars].sort((a, b) => a - b);
    expect(bars).toEqual(language === "ar" ? sorted.reverse() : sorted);
    await screenshot(p, `insights-${name}`);
  });

  it("computes every figure from totals and the entries that did not fail", async () => {
    const p = await insights(HISTORY, { words: 12_345, dictations: 40, durationMs: 600_000, since: 0 });
    await expect.poll(() => tiles(p)).toEqual(["12.3K", "4 h 59 min at 40 wpm", "1,235 wpm", "2 days"]);
    expect(await p.locator(".page-header p").textContent()).toBe("Your dictation at a glance.");
    expect(await p.locator(".app-name").allTextContents()).toEqual(["Slack", "Unknown app", "<i>Editor</i>"]);
    expect(await p.locator(".app-name i").count()).toBe(0);
    // One word beside ten thousand still shows a sliver.
    expect(await p.locator(".day-chart .bar[data-words='41']").getAttribute("style")).toContain("height: 3%");
    // Without the pointer, the chart is read as a list of the fourteen days, each with its
    // figures; the short dates under the bars only repeat the list's, so they are not read.
    const days = p.getByRole("list", { name: "Words per day" }).getByRole("listitem");
    expect(await days.count()).toBe(14);
    const yesterday = new Date(daysAgo(1)).toLocaleDateString("en", { weekday: "short", month: "short", day: "numeric" });
    expect(await days.nth(12).innerText()).toBe(`${yesterday} · 41 words · 2 dictations`);
    expect(await p.locator(".day-chart .labels").getAttribute("aria-hidden")).toBe("true");
    expect(await p.locator(".setting-row .stat-count").allTextContents()).toEqual(["1", "1", "1"]);
    expect(await p.locator(".card-header p", { hasText: "Out of" }).textContent()).toBe("Out of your last 3 dictations");
  });

  // 123,456 words in 1,037 minutes: 119 words a minute and 34 h 9 min saved.
  const LONG = { words: 123_456, dictations: 400, durationMs: 62_246_000, since: 0 };
  const values = (p: Page) =>
    p.locator(".stat-value").evaluateAll((all) =>
      all.map((value) => {
        const number = value.querySelector(".number") as HTMLElement;
        const row = value.closest(".stat-tiles")!.getBoundingClientRect();
        return {
          size: parseFloat(getComputedStyle(number).fontSize),
          fits: number.scrollWidth <= value.clientWidth,
          top: Math.round(value.closest(".stat-tile")!.getBoundingClientRect().top - row.top),
        };
      }),
    );
  const rows = async (p: Page) => new Set((await values(p)).map((value) => value.top)).size;

  it("steps the values down together until each fits its tile, and back up when there is room", async () => {
    const p = await insights(HISTORY, LONG);
    // A little narrower than the window opens: "34 h 9 min" needs a smaller size; at the
    // narrowest the tiles take two rows.
    await p.setViewportSize({ width: 870, height: 900 });
    await expect.poll(async () => (await values(p))[0].size).toBeLessThan(20);
    const narrow = await values(p);
    expect(narrow.every((value) => value.fits)).toBe(true);
    expect(new Set(narrow.map((value) => value.size)).size).toBe(1);
    expect(narrow[0].size).toBeGreaterThanOrEqual(14);
    expect(await rows(p)).toBe(1);

    await p.setViewportSize({ width: 760, height: 900 });
    await expect.poll(() => rows(p)).toBe(2);
    expect((await values(p)).every((value) => value.fits)).toBe(true);

    await p.setViewportSize({ width: 920, height: 900 });
    await expect.poll(() => rows(p)).toBe(1);
    expect((await values(p)).map((value) => value.size)).toEqual([20, 20, 20, 20]);
  });

  it("puts the tiles in two rows where four in a row would need small values (Greek)", async () => {
    const p = await insights(HISTORY, LONG, { language: "el" });
    await expect.poll(() => tiles(p)).toContain("119 λέξεις/λεπτό");
    await expect.poll(() => rows(p)).toBe(2);
    expect((await values(p)).every((value) => value.fits && value.size === 20)).toBe(true);
  });

  it("shows empty figures without totals or history, and follows a new dictation", async () => {
    const p = await insights([], null);
    await expect.poll(() => tiles(p)).toEqual(["0", "0 s at 40 wpm", "—", "0 days"]);
    expect(await p.locator(".no-data").textContent()).toBe("No data yet.");
    expect(await p.locator(".day-chart .bar").count()).toBe(0);
    await emit(p, "brisel://history", { id: "new", words: 12, app: "Mail", createdAt: Date.now(), mode: "dictate" });
    await p.locator(".app-name", { hasText: "Mail" }).waitFor();
    await expect.poll(() => p.locator(".day-chart .bar").count()).toBe(1);
  });
});
