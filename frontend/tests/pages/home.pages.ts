import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  LOOKS,
  commandCalls,
  emit,
  fail,
  ok,
  screenshot,
  waitForCall,
  type Fixtures,
} from "./harness";
import { mainWindowTests, openScreen, snapshot } from "./mainWindow";

const NOW = Date.now();
const LATEST = { id: "e1", text: "Ship the release on Friday.", rawText: null, app: "Slack", mode: "dictate",
  polished: true, failed: false, error: null, inserted: true, hasAudio: true, createdAt: NOW };
const SIGNED_OUT = { account: { signedIn: false, user: null } };
const MAC_PERMISSIONS = (permissions: Record<string, unknown>) => ({
  permissions: { microphone: "granted", accessibility: true, inputMonitoring: true, required: true, ...permissions },
});

const windows = mainWindowTests();

async function home(
  overrides: Record<string, unknown> = {},
  settings: Record<string, unknown> = {},
  fixtures: Fixtures = {},
  options: { dark?: boolean; height?: number } = {},
) {
  const page = await windows.open(
    {
      get_snapshot: ok(snapshot(overrides, { translateTo: "de", commandMode: true, ...settings })),
      get_history: ok([LATEST]),
      get_totals: ok({ words: 1234, dictations: 56, durationMs: 600_000, since: 0 }),
      ...fixtures,
    },
    options,
  );
  await page.locator(".hero").waitFor();
  return page;
}

const headline = (p: Page) => p.locator(".headline").textContent();

describe("home screen", () => {
  it.each(LOOKS)("shows the key, the modes, the counts and the latest dictation ($name)", async ({ name, language, dark }) => {
    const p = await home({}, { uiLanguage: language }, {}, { dark, height: 900 });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await p.locator(".history-row[data-entry=e1]").waitFor();
    expect(await p.locator(".mode-tile").count()).toBe(2);
    expect(await p.locator(".counts strong").count()).toBe(2);
    await screenshot(p, `home-${name}`);
  });

  it("reads the hold key, the mode badges and the counts in English", async () => {
    const p = await home();
    expect(await headline(p)).toBe("Hold Right Ctrl and speak");
    expect(await p.locator(".mode-badge").allTextContents()).toEqual(["Right Ctrl + Shift", "Right Ctrl + Alt"]);
    await expect.poll(() => p.locator(".counts").textContent()).toBe(
      "1,234 words dictated56 dictations123 words / minInsights",
    );
    await p.locator(".counts .link").click();
    await p.locator(".nav [data-screen=insights].current").waitFor();
  });

  // A hold key named in words of the language, or only in Latin letters, reads in the same order.
  it.each([
    { language: "ar", holdKey: "fn", modeKeys: ["Shift", "Ctrl"] },
    { language: "ar", holdKey: "rightControl", modeKeys: ["Shift", "Alt"] },
    { language: "en", holdKey: "fn", modeKeys: ["Shift", "Ctrl"] },
  ])("names the mode keys in the page's direction ($language, $holdKey)", async ({ language, holdKey, modeKeys }) => {
    const p = await home({}, { uiLanguage: language, holdKey });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    const label = (await p.locator(".headline .keycap").textContent())!;
    // For each text holding the hold key then a mode key: which side of the other each stands.
    const order = (root: string, key: string) =>
      p.locator(root).evaluate(
        (element, [label, key]) => {
          const sides: string[] = [];
          const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
            const start = node.data.indexOf(label);
            const at = node.data.indexOf(key, start + label.length);
            if (start < 0 || at < 0) continue;
            const span = (from: number, to: number) => {
              const range = document.createRange();
              range.setStart(node!, from);
              range.setEnd(node!, to);
              const rects = [...range.getClientRects()].filter((rect) => rect.width > 0);
              return { left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)) };
            };
            const hold = span(start, start + label.length);
            const mode = span(at, at + key.length);
            sides.push(hold.right <= mode.left ? "left" : hold.left >= mode.right ? "right" : "overlapping");
          }
          return sides;
        },
        [label, key] as const,
      );
    const start = language === "en" ? "left" : "right";
    for (const [index, key] of modeKeys.entries()) {
      expect(await order(`.mode-tile >> nth=${index}`, key)).toEqual([start]);
    }
    await openScreen(p, "settings");
    for (const key of modeKeys) expect(await order(".scroll", key)).toEqual([start]);
  });

  it.each([
    { settings: { holdKey: "off", shortcut: null }, text: "Set a dictation key in Settings", tiles: 0 },
    { settings: { holdKey: "off", shortcut: "Alt+Space" }, text: "Hold Alt+Space and speak", tiles: 0 },
    { settings: { holdKey: "rightOption", commandMode: false }, text: "Hold Right Alt and speak", tiles: 2 },
  ])("headline with $settings", async ({ settings, text, tiles }) => {
    const p = await home({}, settings);
    expect(await headline(p)).toBe(text);
    expect(await p.locator(".mode-tile").count()).toBe(tiles);
    if (tiles) expect(await p.locator(".mode-tile.dimmed .mode-badge").textContent()).toBe("Off");
  });

  it("starts hands-free dictation into the try box and offers Stop while listening", async () => {
    const p = await home();
    await p.locator(".button", { hasText: "Start dictation" }).click();
    await waitForCall(p, "toggle_dictation");
    expect(await p.evaluate(() => document.activeElement?.className)).toBe("try-box");
    await emit(p, "brisel://state", { phase: "listening" });
    await p.locator(".button.danger", { hasText: "Stop" }).waitFor();
  });

  it("puts a new dictation at the top of the latest card", async () => {
    const p = await home();
    await p.locator(".history-row[data-entry=e1]").waitFor();
    await emit(p, "brisel://history", { ...LATEST, id: "e2", text: "<img src=x onerror=alert(1)> new one" });
    await p.locator(".history-row[data-entry=e2]").waitFor();
    expect(await p.locator(".entry-text").textContent()).toBe("<img src=x onerror=alert(1)> new one");
    expect(await p.locator(".entry-text img").count()).toBe(0);
  });
});

describe("setup checklist", () => {
  it.each([
    { name: "signed out, permissions not asked", overrides: SIGNED_OUT, open: ["account"] },
    {
      name: "signed in, Accessibility missing",
      overrides: MAC_PERMISSIONS({ accessibility: false }),
      open: ["accessibility"],
    },
    {
      name: "microphone denied",
      overrides: MAC_PERMISSIONS({ microphone: "denied" }),
      open: ["microphone"],
      hint: "Turn it on in System Settings → Privacy & Security → Microphone.",
    },
    {
      name: "key listener not running",
      overrides: { ...MAC_PERMISSIONS({ accessibility: false }), holdKeyActive: false },
      open: ["inputMonitoring", "accessibility"],
      hint: "Granted — quit and reopen Parlwise Brisel to start listening for the key.",
    },
  ])("$name", async ({ overrides, open, hint }) => {
    const p = await home(overrides);
    const steps = p.locator(".setup-step");
    await steps.first().waitFor();
    const openSteps = await p.locator(".setup-step:not(.done)").evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.step));
    expect(openSteps).toEqual(open);
    if (hint) expect(await p.locator(`.setup-step[data-step=${open[0]}] .hint`).textContent()).toBe(hint);
    expect(await p.locator(".setup-step.done .hint").count()).toBe(0);
  });

  it("is not shown when ready, even with the microphone never asked", async () => {
    const p = await home(MAC_PERMISSIONS({ microphone: "notDetermined" }));
    await p.locator(".try-box").waitFor();
    expect(await p.locator(".setup-step").count()).toBe(0);
  });

  it("asks for a permission without waiting", async () => {
    const p = await home(MAC_PERMISSIONS({ accessibility: false }));
    await p.locator(".setup-step[data-step=accessibility] .button").click();
    expect((await waitForCall(p, "request_permission"))[0].args).toEqual({ kind: "accessibility" });
  });

  it("signs in, shows a rejection, and takes the answered snapshot on success", async () => {
    const p = await home(SIGNED_OUT, {}, { sign_in: fail("Sign-in was cancelled.") });
    const button = p.locator(".setup-step[data-step=account] .button");
    await button.click();
    await p.locator(".card-error", { hasText: "Sign-in was cancelled." }).waitFor();
    expect(await button.textContent()).toBe("Sign in");
    await p.evaluate((answer) => ((window as any).__fixtures.sign_in = { ok: true, value: answer }), snapshot());
    await button.click();
    await expect.poll(() => p.locator(".setup-step").count()).toBe(0);
    expect(await commandCalls(p, "sign_in")).toHaveLength(2);
  });
});

describe("fn key tip", () => {
  const NOT_READY = MAC_PERMISSIONS({ accessibility: false });
  it.each([
    { name: "Linux, ready: a card of its own", overrides: {}, holdKey: "fn", form: "card", text: "Linux doesn't pass the fn key" },
    { name: "Linux, not ready: inside the checklist", overrides: NOT_READY, holdKey: "fn", form: "inline", text: "Linux doesn't pass the fn key" },
    { name: "Mac, ready", overrides: { platform: "macos" }, holdKey: "fn", form: "card", text: "System Settings → Keyboard" },
    { name: "Linux with another key", overrides: {}, holdKey: "rightControl", form: null },
    { name: "Windows with fn", overrides: { platform: "windows" }, holdKey: "fn", form: null },
  ])("$name", async ({ overrides, holdKey, form, text }) => {
    const p = await home(overrides, { holdKey });
    await p.locator(".try-box").waitFor();
    const tips = p.locator(".globe-tip");
    expect(await tips.count()).toBe(form ? 1 : 0);
    if (!form) return;
    expect(await tips.textContent()).toContain(text);
    // Inline it closes the checklist card; as a card it stands between the hero and the try card.
    const inChecklist = await tips.evaluate((tip) => tip.closest(".card")!.querySelector(".setup-step") !== null);
    expect(inChecklist).toBe(form === "inline");
  });

  it("opens the hold-key setting on Linux, and the Mac's keyboard settings on a Mac", async () => {
    let p = await home({}, { holdKey: "fn" });
    expect(await p.locator(".globe-tip strong").allTextContents()).toEqual(["Settings → Dictation key", "Hold key", "Right Ctrl"]);
    await p.locator(".globe-tip .button").click();
    await p.locator(".nav [data-screen=settings].current").waitFor();
    expect(await commandCalls(p, "open_external")).toEqual([]);
    // The hold-key select takes the focus, so that a keyboard user can change it at once.
    await expect.poll(() => p.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Hold key");

    p = await home({ platform: "macos" }, { holdKey: "fn" });
    await p.locator(".globe-tip .button").click();
    expect((await waitForCall(p, "open_external"))[0].args).toEqual({
      url: "x-apple.systempreferences:com.apple.preference.keyboard",
    });
  });
});
