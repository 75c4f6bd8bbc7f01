import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  LOOKS,
  commandCalls,
  emit,
  fail,
  ok,
  screenshot,
  setFixture,
  waitForCall,
  type Fixtures,
} from "./harness";
import { lastSavedSettings, mainWindowTests, openScreen, snapshot } from "./mainWindow";

const NOW = Date.now();
const DAY = 86_400_000;
const entry = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  text: `Text of ${id}`,
  rawText: null,
  app: null,
  mode: "dictate",
  polished: false,
  failed: false,
  error: null,
  inserted: true,
  hasAudio: false,
  createdAt: NOW,
  ...fields,
});
const ENTRIES = [
  entry("plain", { app: "Slack", polished: true, hasAudio: true }),
  entry("said", { text: "Dear team,\nthe release is ready.", rawText: "dear team the release is ready", mode: "translate" }),
  entry("command", { text: "Shorter text", rawText: "make it shorter", mode: "command", inserted: false }),
  entry("failed-audio", { failed: true, error: "Speech service error: <b>timeout</b>", hasAudio: true, createdAt: NOW - DAY }),
  entry("failed-bare", { failed: true, createdAt: NOW - 3 * DAY }),
  entry("rtl", { text: "مرحبا بالعالم 👋", app: "Firefox", createdAt: NOW - 3 * DAY }),
];

const windows = mainWindowTests();

async function history(
  entries: unknown[] = ENTRIES,
  fixtures: Fixtures = {},
  options: { dark?: boolean; settings?: Record<string, unknown>; height?: number } = {},
) {
  const page = await windows.open(
    {
      get_snapshot: ok(snapshot({}, { dictionary: ["Parlwise"], historyRetention: "forever", ...options.settings })),
      get_history: ok(entries),
      ...fixtures,
    },
    { dark: options.dark, height: options.height },
  );
  await page.locator(".sidebar").waitFor();
  await openScreen(page, "history");
  return page;
}

const row = (p: Page, id: string) => p.locator(`.history-row[data-entry="${id}"]`);
// The row's buttons by their tooltips, and what a screen reader calls each: its tooltip with the
// row's text (or time, for a failed dictation) after it.
const actionLabels = (p: Page, id: string) =>
  row(p, id).locator(".row-actions-group button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("title")));
const actionNames = (p: Page, id: string) =>
  row(p, id).locator(".row-actions-group button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));

describe("history screen", () => {
  it.each(LOOKS)("groups entries by day ($name)", async ({ name, language, dark }) => {
    const p = await history(ENTRIES, {}, { dark, settings: { uiLanguage: language }, height: 1100 });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await row(p, "rtl").waitFor();
    expect(await p.locator(".history-day").count()).toBe(3);
    await screenshot(p, `history-${name}`);
  });

  it("shows tags, raw text and the actions each entry allows, with service text as text", async () => {
    const p = await history();
    expect(await p.locator(".day-label").allTextContents()).toEqual(["Today", "Yesterday", expect.any(String)]);
    expect(await row(p, "plain").locator(".tag").allTextContents()).toEqual(["Slack", "AI cleaned"]);
    expect(await row(p, "command").locator(".tag").allTextContents()).toEqual(["Command", "not inserted"]);
    expect(await row(p, "failed-audio").locator("p.muted").textContent()).toBe(
      "Transcription failed: Speech service error: <b>timeout</b> The recording is saved — retry it.",
    );
    expect(await actionLabels(p, "failed-audio")).toEqual(["Play recording", "Retry", "Delete"]);
    expect(await actionLabels(p, "failed-bare")).toEqual(["Delete"]);
    expect(await actionLabels(p, "plain")).toEqual([
      "Play recording",
      "Transcribe again",
      "Add selected word to dictionary",
      "Copy",
      "Delete",
    ]);
    expect(await actionNames(p, "plain")).toEqual([
      "Play recording: Text of plain",
      "Transcribe again: Text of plain",
      "Add selected word to dictionary: Text of plain",
      "Copy: Text of plain",
      "Delete: Text of plain",
    ]);
    const failedAt = (await row(p, "failed-audio").locator(".time").textContent())!;
    expect(await actionNames(p, "failed-audio")).toEqual([`Play recording: ${failedAt}`, `Retry: ${failedAt}`, `Delete: ${failedAt}`]);
    expect(await row(p, "said").locator(".link").getAttribute("aria-label")).toBe("Show what you said: Dear team, the release is ready.");
    await row(p, "said").locator(".link", { hasText: "Show what you said" }).click();
    expect(await row(p, "said").locator(".entry-text").textContent()).toBe("dear team the release is ready");
    await row(p, "said").locator("button[title=Copy]").click();
    expect((await waitForCall(p, "copy_text"))[0].args).toEqual({ text: "dear team the release is ready" });
    expect(await row(p, "command").locator(".link").textContent()).toBe("Show instruction");
  });

  it.each([
    { search: "SLACK", ids: ["plain"] },
    { search: "team the release", ids: ["said"] },
    { search: "مرحبا", ids: ["rtl"] },
    { search: "nothing like this", ids: [] },
  ])("searches for $search", async ({ search, ids }) => {
    const p = await history();
    await p.locator(".search-field input").fill(search);
    await expect
      .poll(() => p.locator(".history-row").evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.entry)))
      .toEqual(ids);
    if (ids.length === 0) expect(await p.locator(".empty-state").textContent()).toContain("No matches");
  });

  it("shows what is typed in the search field in its own direction in a right-to-left page", async () => {
    const p = await history(ENTRIES, {}, { settings: { uiLanguage: "ar" } });
    await p.waitForFunction(() => document.documentElement.lang === "ar");
    const field = p.locator(".search-field input");
    const direction = () => field.evaluate((input) => getComputedStyle(input).direction);
    expect(await direction()).toBe("rtl");
    // Where the field's text may stand, between its paddings: the search icon stays out of it.
    const textArea = () =>
      field.evaluate((input) => {
        const box = input.getBoundingClientRect();
        const style = getComputedStyle(input);
        const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
        const right = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
        const icon = input.parentElement!.querySelector("svg")!.getBoundingClientRect();
        return { left, right, iconOutside: icon.right <= left || icon.left >= right };
      });
    // Read right to left, "C++" would be drawn "++C".
    for (const [typed, expected] of [["C++", "ltr"], ["مرحبا C++", "rtl"], ["", "rtl"]]) {
      await field.fill(typed);
      expect(await direction(), typed).toBe(expected);
      expect((await textArea()).iconOutside, typed).toBe(true);
    }
  });

  it("plays, hides and reports a missing recording", async () => {
    const p = await history([ENTRIES[0]], { history_audio: ok("UklGRiQAAABXQVZF") });
    await row(p, "plain").locator("button[title='Play recording']").click();
    expect(await row(p, "plain").locator("audio").getAttribute("src")).toBe("data:audio/wav;base64,UklGRiQAAABXQVZF");
    await row(p, "plain").locator("button[title='Hide recording']").click();
    expect(await row(p, "plain").locator("audio").count()).toBe(0);
    await setFixture(p, "history_audio", ok(null));
    await row(p, "plain").locator("button[title='Play recording']").click();
    await row(p, "plain").locator(".row-error", { hasText: "The recording is no longer kept." }).waitFor();
    expect((await commandCalls(p, "history_audio")).map((call) => call.args)).toEqual([{ id: "plain" }, { id: "plain" }]);
  });

  it("retries a failed entry, shows a rejection, and replaces the entry with the answer", async () => {
    const p = await history([ENTRIES[3]], { retry_history_entry: fail("The recording of this dictation is no longer kept.") });
    await row(p, "failed-audio").locator("button[title=Retry]").click();
    await row(p, "failed-audio").locator(".row-error", { hasText: "no longer kept" }).waitFor();
    await setFixture(p, "retry_history_entry", ok({ ...ENTRIES[3], failed: false, error: null, text: "Recovered text" }));
    await row(p, "failed-audio").locator("button[title=Retry]").click();
    await row(p, "failed-audio").locator(".entry-text", { hasText: "Recovered text" }).waitFor();
    expect(await row(p, "failed-audio").locator(".row-error").count()).toBe(0);
    expect((await commandCalls(p, "retry_history_entry"))[1].args).toEqual({ id: "failed-audio" });
  });

  it("deletes one entry and clears all only on a second click", async () => {
    const p = await history();
    await row(p, "said").locator("button[title=Delete]").click();
    expect((await waitForCall(p, "delete_history_entry"))[0].args).toEqual({ id: "said" });
    await expect.poll(() => row(p, "said").count()).toBe(0);
    const clear = p.locator(".search-row .button");
    await clear.click();
    expect(await clear.textContent()).toBe("Click again to clear");
    expect(await commandCalls(p, "clear_history")).toHaveLength(0);
    await clear.click();
    await waitForCall(p, "clear_history");
    await p.locator(".empty-state", { hasText: "Nothing yet" }).waitFor();
    expect(await p.locator(".search-row .button").count()).toBe(0);
  });

  it("keeps the list when a delete is rejected", async () => {
    const p = await history([ENTRIES[0]], { delete_history_entry: fail("disk full") });
    await row(p, "plain").locator("button[title=Delete]").click();
    await waitForCall(p, "delete_history_entry");
    expect(await row(p, "plain").count()).toBe(1);
  });

  it("adds a typed word to the dictionary once, ignoring letter case", async () => {
    const p = await history([ENTRIES[0]]);
    const add = async (word: string) => {
      await row(p, "plain").locator("button[title='Add selected word to dictionary']").click();
      await row(p, "plain").locator(".add-word input").fill(word);
      await row(p, "plain").locator(".add-word .button.primary").click();
    };
    await add("  Brisel  ");
    await row(p, "plain").locator(".good", { hasText: "Added “Brisel” to the dictionary" }).waitFor();
    expect((await lastSavedSettings(p)).dictionary).toEqual(["Parlwise", "Brisel"]);
    await add("PARLWISE");
    await row(p, "plain").locator(".good", { hasText: "PARLWISE" }).waitFor();
    await add("x".repeat(81));
    expect(await commandCalls(p, "update_settings")).toHaveLength(1);
  });

  it("treats the list as empty while history is off, and takes 1,000 entries", async () => {
    const many = Array.from({ length: 1000 }, (_, i) => entry(`n${i}`, { createdAt: NOW - i * 60_000, hasAudio: i % 2 === 0 }));
    const p = await history(many, {}, { settings: { historyRetention: "never" } });
    await p.locator(".notice").waitFor();
    expect(await p.locator(".history-row").count()).toBe(0);
    expect(await p.locator(".search-row .button", { hasText: "Clear all" }).count()).toBe(1);

        const q = await history(many);
    await expect.poll(() => q.locator(".history-row").count(), { timeout: 30_000 }).toBe(1000);
    await emit(q, "brisel://history", entry("newest"));
    await expect.poll(() => q.locator(".history-row").first().getAttribute("data-entry"), { timeout: 10_000 }).toBe("newest");
  });
});
