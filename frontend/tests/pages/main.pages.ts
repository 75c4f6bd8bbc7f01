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
import { MAIN_SIZE, mainWindowTests, snapshot } from "./mainWindow";

const SIZE = MAIN_SIZE;
const windows = mainWindowTests();

async function mainWindow(fixtures: Fixtures = {}, options: { dark?: boolean } = {}) {
  const page = await windows.open(fixtures, options);
  return page;
}

const status = (p: Page) => p.locator(".status-line").textContent();

describe("main window frame", () => {
  it.each(LOOKS)("shows the sidebar, status and update banner ($name)", async ({ name, language, dark }) => {
    const p = await mainWindow(
      { get_snapshot: ok(snapshot({ update: { version: "0.5.0", notes: "" } }, { uiLanguage: language, activeLanguage: "de" })) },
      { dark },
    );
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await p.locator(".sidebar").waitFor();
    expect(await p.evaluate(() => document.documentElement.dir === "rtl")).toBe(language === "ar");
    expect(await p.locator(".nav .nav-item").count()).toBe(7);
    expect(await p.locator(".update-banner strong").textContent()).toBe("Parlwise Brisel 0.5.0");
    const sidebar = (await p.locator(".sidebar").boundingBox())!;
    expect(sidebar.x > SIZE.width / 2).toBe(language === "ar");
    const background = await p.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe(dark ? "rgb(28, 28, 30)" : "rgb(245, 245, 247)");
    await screenshot(p, `main-${name}`);
  });

  it("stays empty until a snapshot arrives, and after a failed read", async () => {
    const p = await mainWindow({ get_snapshot: fail("The core is busy.") });
    await waitForCall(p, "get_snapshot");
    expect(await p.locator(".sidebar").count()).toBe(0);
    expect(await p.locator("#root .main-empty").count()).toBe(1);
    await setFixture(p, "get_snapshot", ok(snapshot()));
    await emit(p, "brisel://account", null);
    await p.locator(".sidebar").waitFor();
  });

  it("navigates between screens and opens the scratchpad", async () => {
    const p = await mainWindow();
    await p.locator(".sidebar").waitFor();
    for (const label of ["History", "Insights", "Dictionary", "Snippets", "Style", "Settings", "Home"]) {
      await p.locator(".nav .nav-item", { hasText: label }).click();
      expect(await p.locator(".nav-item.current").textContent()).toBe(label);
      expect(await p.locator(".page-header h1").textContent()).toBe(label === "Home" ? "Speak anywhere" : label);
      // Each screen opens at its top, wherever the one before was scrolled to.
      expect(await p.locator(".scroll").evaluate((scroll) => scroll.scrollTop)).toBe(0);
      await p.locator(".scroll").evaluate((scroll) => scroll.scrollTo(0, scroll.scrollHeight));
    }
    await p.locator(".sidebar-bottom .nav-item", { hasText: "Scratchpad" }).click();
    await waitForCall(p, "open_scratchpad");
    expect(await p.locator(".nav-item.current").textContent()).toBe("Home");
  });

  it("follows the dictation phase in the status line", async () => {
    const p = await mainWindow();
    await p.locator(".sidebar").waitFor();
    expect(await status(p)).toBe("Ready");
    await emit(p, "brisel://state", { phase: "listening" });
    await expect.poll(() => status(p)).toBe("Listening…");
    expect(await p.locator(".status-dot").getAttribute("data-tone")).toBe("live");
    // A poll that says idle does not move a phase that came from an event.
    await p.evaluate(() => window.dispatchEvent(new Event("focus")));
    await waitForCall(p, "get_snapshot", 2);
    expect(await status(p)).toBe("Listening…");
    await emit(p, "brisel://state", { phase: "processing" });
    await expect.poll(() => status(p)).toBe("Working…");
    await emit(p, "brisel://state", { phase: "idle" });
    await expect.poll(() => status(p)).toBe("Ready");
  });

  it("takes each changed snapshot the poll reads while the window is visible", async () => {
    const p = await mainWindow();
    await p.locator(".sidebar").waitFor();
    expect(await status(p)).toBe("Ready");
    for (const [signedIn, shown] of [
      [false, "Setup needed"],
      [true, "Ready"],
    ] as const) {
      const polls = (await commandCalls(p, "get_snapshot")).length;
      await setFixture(p, "get_snapshot", ok(snapshot({ account: { signedIn, user: null } })));
      await waitForCall(p, "get_snapshot", polls + 1);
      await expect.poll(() => status(p)).toBe(shown);
    }
  });

  it("says setup is needed while not signed in, and ignores damaged events", async () => {
    const p = await mainWindow({ get_snapshot: ok(snapshot({ account: { signedIn: false, user: null } })) });
    await p.locator(".sidebar").waitFor();
    expect(await status(p)).toBe("Setup needed");
    expect(await p.locator(".status-dot").getAttribute("data-tone")).toBe("warn");
    await emit(p, "brisel://state", null);
    await emit(p, "brisel://history", "{oops", true);
    await emit(p, "brisel://history", { text: "no id" });
    await emit(p, "brisel://history-updated", null);
    await setFixture(p, "get_snapshot", ok({ settings: null }));
    await emit(p, "brisel://account", null);
    await waitForCall(p, "get_snapshot", 2);
    expect(await status(p)).toBe("Setup needed");
    expect(await commandCalls(p, "get_totals")).toHaveLength(1);
  });
});
