import { readdirSync, readFileSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, inject, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { closeBrowser, emit, fail, ok, openPage, pageErrors, setFixture, type Reply } from "./harness";
import { MAIN_SIZE, openScreen, snapshot } from "./mainWindow";
import { textProblems, type FitRules } from "./textFit";
import { WINDOW_SIZES } from "./windowSizes";

// Every screen and window state in every UI language, at the windows' default sizes: no text may
// run past its box or out of the window, or be cut off except where the page cuts it with an
// ellipsis on purpose. Each window keeps one page for all 26 languages, which follows each
// change of language as it does in the program; each state is drawn, checked and photographed
// once per language (screenshots under fit/ in the page tests' artifacts).

const LOCALES = resolve(import.meta.dirname, "../../../locales");
// Every UI language: one per locale table.
const CODES = readdirSync(LOCALES)
  .filter((name) => name.endsWith(".json"))
  .map((name) => name.slice(0, -".json".length));
// A few languages or windows, for a quick look while working on a screen.
const ONLY = process.env.BRISEL_FIT_LANGUAGES?.split(",") ?? CODES;
const WINDOWS = process.env.BRISEL_FIT_WINDOWS?.split(",");

const RULES: FitRules = {
  ellipsis: [".app-name", ".live-text .source", ".overlay-pill .message", ".bar-toast .text"],
  clips: [".live-text", ".visually-hidden"],
  sideways: [".tabs"],
};

// The core's texts (errors, notices, key names), as it sends them in each language.
const tables = new Map(CODES.map((code) => [code, JSON.parse(readFileSync(join(LOCALES, `${code}.json`), "utf8"))]));
function coreText(code: string, key: string, vars: Record<string, string> = {}): string {
  const text: string = tables.get(code)[key] ?? tables.get("en")[key];
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => vars[name] ?? whole);
}
const localeTag = (code: string) => (code === "zh" ? "zh-CN" : code === "no" ? "nb" : code);
const rightCtrl = (code: string) => coreText(code, "key.right", { key: "Ctrl" });

const problems: string[] = [];
let artifacts: string;

async function inLanguage(page: Page, code: string) {
  await page.waitForFunction((tag) => document.documentElement.lang === tag, localeTag(code));
}

// Arrival animations move and scale their boxes: measure once they have ended.
async function settled(page: Page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => {})),
    ),
  );
}

// A screenshot straight from the browser, compressed for speed: there are over 400 of them.
const sessions = new WeakMap<Page, CDPSession>();
async function capture(page: Page, name: string) {
  let session = sessions.get(page);
  if (!session) sessions.set(page, (session = await page.context().newCDPSession(page)));
  const { data } = await session.send("Page.captureScreenshot", { format: "png", optimizeForSpeed: true });
  await writeFile(join(artifacts, `${name}.png`), Buffer.from(data, "base64"));
}

async function check(page: Page, window: string, state: string, code: string) {
  await settled(page);
  for (const problem of await textProblems(page, RULES)) problems.push(`${window} ${state} [${code}]: ${problem}`);
  await capture(page, `${window}-${state}-${code}`);
}

// The main window's screens scroll: the check covers the whole screen, the screenshot shows the
// window as it opens. BRISEL_FIT_WHOLE_SCREENS=1 photographs each screen whole (at the window's
// width, so laid out the same), which takes about twice as long.
const WHOLE_SCREENS = process.env.BRISEL_FIT_WHOLE_SCREENS === "1";

// The main window as it opens, and made as small as it can be.
interface MainLook {
  window: string;
  size: { width: number; height: number };
}
const AS_OPENED: MainLook = { window: "main", size: MAIN_SIZE };
const SMALLEST: MainLook = { window: "main-smallest", size: WINDOW_SIZES.mainSmallest };

async function checkLook(page: Page, look: MainLook, state: string, code: string) {
  await settled(page);
  for (const problem of await textProblems(page, RULES)) problems.push(`${look.window} ${state} [${code}]: ${problem}`);
  const extra = WHOLE_SCREENS ? await page.locator(".scroll").evaluate((scroll) => scroll.scrollHeight - scroll.clientHeight) : 0;
  if (extra > 0) await page.setViewportSize({ ...look.size, height: look.size.height + extra });
  await capture(page, `${look.window}-${state}-${code}`);
  if (extra > 0) await page.setViewportSize(look.size);
}

afterAll(async () => {
  await closeBrowser();
});

const NOW = Date.now();
const DAY = 86_400_000;
const entry = (id: string, fields: Record<string, unknown>) => ({
  id, text: "", rawText: null, app: null, mode: "dictate", polished: false, failed: false, error: null,
  inserted: true, hasAudio: false, createdAt: NOW, words: 12, ...fields,
});
const HISTORY = [
  entry("plain", {
    text: "Can we move the design review to Thursday afternoon? The prototype needs one more day.",
    app: "Thunderbird", polished: true, hasAudio: true, words: 16,
  }),
  entry("translated", { text: "Wir sehen uns morgen um neun im Büro.", rawText: "see you tomorrow at nine at the office",
    mode: "translate", app: "Firefox", inserted: false, createdAt: NOW - 3_600_000, words: 8 }),
  entry("command", { text: "Thanks, that works for me.", rawText: "make it friendlier", mode: "command",
    app: "Slack", createdAt: NOW - DAY, words: 5 }),
  entry("failed", { failed: true, error: "Could not reach the speech service: timed out", hasAudio: true, createdAt: NOW - DAY }),
  entry("rtl", { text: "مرحبا بالعالم، نلتقي غدًا", app: "gnome-terminal-server", createdAt: NOW - 2 * DAY, words: 4 }),
  entry("long-app", { text: "Release notes are ready for review.", app: "LibreOffice Writer Document Editor",
    createdAt: NOW - 3 * DAY, words: 6 }),
  // An application known only by a long identifier: its name is cut in the Insights ranking.
  entry("long-id", { text: "Approved.", app: "com.example.EnterpriseResourcePlanning.DesktopClient.AccountsPayableWorkspace",
    createdAt: NOW - 4 * DAY, words: 1 }),
];
// 123,456 words in 1,037 minutes: 119 words a minute, 34 h 9 min saved against typing.
const TOTALS = { words: 123_456, dictations: 4_321, durationMs: 62_246_000, since: NOW - 90 * DAY };
const DEVICES = ["Built-in Audio Analog Stereo", "USB PnP Sound Device Mono", "Monitor of Built-in Audio Analog Stereo"];

function mainSettings(code: string, overrides: Record<string, unknown> = {}) {
  return {
    uiLanguage: code, holdKey: "rightControl", shortcut: "Alt+Space", handsFreeShortcut: "Ctrl+Alt+H",
    pasteLastShortcut: null, scratchpadShortcut: null, cancelShortcut: null, mouseButton: "off",
    translateTo: "de", commandMode: true, activeLanguage: "ko", languageHints: ["en", "de", "ko", "ar"],
    languagePrompts: true, inputDevice: "Blue Yeti Stereo Microphone Analog Stereo", voiceCommands: true,
    addTrailingSpace: true, restoreClipboard: true, playSounds: true, muteAudio: false, launchAtLogin: false,
    historyRetention: "forever", keepAudio: true, dictionary: ["Parlwise", "Kubernetes", "Dr. Okonkwo", "Zürich",
      // As long as a word may be, without a space to break at.
      "Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherungsanstalt"],
    snippets: [
      { id: "s1", trigger: "my calendar link", text: "https://calendar.example.com/maria/30min" },
      { id: "s2", trigger: "thanks reply", text: "Thank you for getting back to me so quickly. I'll review everything and reply by Friday." },
    ],
    cleanup: "light", styles: { chat: "casual", email: "formal", document: "neutral", code: "neutral", other: "neutral" },
    appContext: true, autoLearn: true,
    overlay: { showLiveText: true, textSize: 13, maxLines: 3, position: "bottomCenter" },
    briselBar: { enabled: true, position: "center" },
    ...overrides,
  };
}

function mainSnapshot(code: string, overrides: Record<string, unknown> = {}, settings: Record<string, unknown> = {}) {
  return snapshot(
    {
      account: { signedIn: true, user: { email: "maria.gonzalez@example.com", plan: "basic", credit: 5_400, reservedCredit: 0 } },
      update: { version: "0.5.0" },
      shortcutErrors: { handsFreeShortcut: coreText(code, "error.shortcutDuplicate") },
      ...overrides,
    },
    mainSettings(code, settings),
  );
}

async function showSnapshot(page: Page, value: unknown) {
  await setFixture(page, "get_snapshot", ok(value));
  await emit(page, "brisel://account", null);
}

const mainWindowInAllLanguages = (look: MainLook) => async (page: Page, codes: string[]) => {
  const checkScreen = (state: string, code: string) => checkLook(page, look, state, code);
  for (const code of codes) {
    // Setup: signed out, every permission still to grant, fn as the hold key (so the tip shows
    // inside the checklist) and a failed sign-in.
    await openScreen(page, "home");
    await setFixture(page, "sign_in", fail(coreText(code, "error.signInTimeout")));
    await showSnapshot(page, mainSnapshot(code, {
      account: { signedIn: false, user: null }, update: null,
      permissions: { microphone: "denied", accessibility: false, inputMonitoring: true, required: true },
      holdKeyActive: false,
    }, { holdKey: "fn" }));
    await inLanguage(page, code);
    await page.locator(".setup-step[data-step=account] .button").click();
    await page.locator(".setup-step ~ .card-error").waitFor();
    await page.locator(".globe-tip.inline").waitFor();
    await checkScreen("home-setup", code);

    // Ready with fn as the hold key: the tip is a card of its own.
    await showSnapshot(page, mainSnapshot(code, { update: null }, { holdKey: "fn" }));
    await page.locator(".globe-tip:not(.inline)").waitFor();
    await checkScreen("home-tip", code);

    await showSnapshot(page, mainSnapshot(code));
    await page.locator(".latest-card .history-row").waitFor();
    await page.locator(".update-banner").waitFor();
    await checkScreen("home", code);

    await openScreen(page, "history");
    const row = (id: string) => page.locator(`.history-row[data-entry=${id}] .row-actions-group button`);
    await row("plain").nth(2).click();
    await row("failed").nth(1).click();
    await page.locator(".add-word input").waitFor();
    await page.locator(".history-row[data-entry=failed] .row-error").waitFor();
    await checkScreen("history", code);

    await openScreen(page, "insights");
    // Today's column, at the end of the chart in reading order, with its tooltip.
    await page.locator(".day-chart .column").last().hover();
    await page.locator(".day-chart .tooltip").last().waitFor();
    await checkScreen("insights", code);
    await openScreen(page, "dictionary");
    await checkScreen("dictionary", code);

    await openScreen(page, "snippets");
    await page.locator(".card-header .button.primary").click();
    await page.locator(".snippet-editor input").fill("My calendar link");
    await page.locator(".snippet-editor textarea").fill("https://calendar.example.com/maria/60min");
    await page.locator(".snippet-editor .button.primary").click();
    await page.locator(".card-error").waitFor();
    await checkScreen("snippets", code);

    await openScreen(page, "style");
    await checkScreen("style", code);

    await openScreen(page, "settings");
    await expect.poll(() => page.locator("[data-setting=inputDevice] option").count()).toBe(DEVICES.length + 2);
    await page.locator(".card", { has: page.locator(".about-message") }).locator(".button").first().click();
    await page.locator(".about-message.error").waitFor();
    await checkScreen("settings", code);
  }
};

const OVERLAY_SETTINGS = { showLiveText: true, textSize: 13, maxLines: 3, position: "bottomCenter" };

async function overlayInAllLanguages(page: Page, codes: string[]) {
  for (const code of codes) {
    await emit(page, "brisel://ui-language", code);
    await inLanguage(page, code);
    const device = "USB PnP Sound Device Mono";
    await emit(page, "brisel://state", { phase: "idle" });
    await emit(page, "brisel://state", {
      phase: "listening", mode: "handsFree", task: "translate", keyLabel: rightCtrl(code), badge: "→ Deutsch",
      notice: coreText(code, "notice.noSound", { device }), message: null, detail: null,
    });
    await emit(page, "brisel://transcript", {
      finalText: `${coreText(code, "overlay.previewFinal")} `, partialText: coreText(code, "overlay.previewPartial"),
      sourceFinal: "This is how your words appear while you speak. ", sourcePartial: "Change the size in Settings.",
    });
    await page.locator(".live-text").waitFor();
    await check(page, "overlay", "listening", code);

    await emit(page, "brisel://state", { phase: "processing", task: "translate", detail: "thinking", notice: null });
    await page.locator(".overlay-pill .step").waitFor();
    await check(page, "overlay", "processing", code);

    await emit(page, "brisel://state", { phase: "error", message: coreText(code, "error.micUnavailable", { device }) });
    await page.locator(".overlay-pill .message").waitFor();
    await check(page, "overlay", "error", code);

    await emit(page, "brisel://state", { phase: "notice", message: coreText(code, "notice.allowAccessibilityPaste") });
    await page.locator(".overlay-pill.phase-notice").waitFor();
    await check(page, "overlay", "notice", code);
    // Idle draws nothing, so the page is quiet while the other windows are checked.
    await emit(page, "brisel://state", { phase: "idle" });
  }
}

// More languages than one row of chips holds in any UI language.
const BAR_LANGUAGES = [
  { code: "en", label: "English" },
  { code: "de", label: "Deutsch" },
  { code: "ko", label: "한국어" },
  { code: "hi", label: "हिन्दी" },
  { code: "th", label: "ไทย" },
  { code: "ar", label: "العربية" },
  { code: "el", label: "Ελληνικά" },
];
const barView = (code: string, fields: Record<string, unknown>) => ({
  enabled: true, hovering: true, expanded: true, dragging: false, position: "center", toast: null,
  languages: BAR_LANGUAGES, activeLanguage: "de", keyLabel: rightCtrl(code), canUndoAi: true, ...fields,
});

async function barInAllLanguages(page: Page, codes: string[]) {
  for (const code of codes) {
    await emit(page, "brisel://ui-language", code);
    await inLanguage(page, code);
    await page.setViewportSize(WINDOW_SIZES.barHovered);
    await emit(page, "brisel://briselbar", barView(code, {}));
    await page.locator(".bar-panel .chip").first().waitFor();
    await check(page, "bar", "panel", code);

    await page.setViewportSize(WINDOW_SIZES.barToast);
    const toast = {
      id: 1, kind: "language", text: coreText(code, "toast.language", { language: "Deutsch" }),
      action: coreText(code, "toast.add"),
    };
    await emit(page, "brisel://briselbar", barView(code, { hovering: false, expanded: false, toast }));
    await page.locator(".bar-toast").waitFor();
    await check(page, "bar", "toast", code);
    await emit(page, "brisel://briselbar", barView(code, { toast: null, expanded: false }));
  }
}

const NOTES = {
  notes: [
    { id: "n1", text: "", updatedAt: 1 },
    { id: "n2", text: "\n  Shopping list  \nmilk\nbread", updatedAt: 2 },
    { id: "n3", text: "Call the garage about the winter tyres before Friday", updatedAt: 3 },
    { id: "n4", text: "ملاحظات الاجتماع مع فريق التصميم يوم الخميس", updatedAt: 4 },
    { id: "n5", text: "   ", updatedAt: 5 },
  ],
  activeId: "n1",
};

async function scratchpadInAllLanguages(page: Page, codes: string[]) {
  for (const code of codes) {
    await emit(page, "brisel://ui-language", code);
    await inLanguage(page, code);
    await check(page, "scratchpad", "notes", code);
  }
}

interface WindowRun {
  window: string;
  open: () => Promise<Page>;
  run: (page: Page, codes: string[]) => Promise<void>;
  codes: string[];
}

// The main window has the most to show: two of its pages share the languages.
const half = Math.ceil(ONLY.length / 2);
const openMainWindow = (look: MainLook) => () =>
      openPage("index.html", {
        ...look.size,
        fixtures: {
          get_snapshot: ok(mainSnapshot("en")),
          refresh_account: fail("offline"),
          get_history: ok(HISTORY),
          get_totals: ok(TOTALS),
          list_input_devices: ok(DEVICES),
          update_settings: { storesSettings: true } as Reply,
          retry_history_entry: fail("The recording of this dictation is no longer kept."),
          check_for_updates: fail("Can't reach Parlwise: timed out"),
        },
      });

// At its smallest the main window is checked in the languages whose texts run longest, and in
// one that reads right to left.
const SMALLEST_CODES = ["nl", "no", "ar"].filter((code) => ONLY.includes(code));

const RUNS: WindowRun[] = [
  { window: "main", open: openMainWindow(AS_OPENED), run: mainWindowInAllLanguages(AS_OPENED), codes: ONLY.slice(0, half) },
  { window: "main", open: openMainWindow(AS_OPENED), run: mainWindowInAllLanguages(AS_OPENED), codes: ONLY.slice(half) },
  {
    window: "main-smallest",
    open: openMainWindow(SMALLEST),
    run: mainWindowInAllLanguages(SMALLEST),
    codes: SMALLEST_CODES,
  },
  {
    window: "overlay",
    open: () =>
      openPage("overlay.html", {
        ...WINDOW_SIZES.overlay,
        fixtures: { get_ui_language: ok("en"), get_overlay_settings: ok(OVERLAY_SETTINGS) },
      }),
    run: overlayInAllLanguages,
    codes: ONLY,
  },
  {
    window: "bar",
    open: () =>
      openPage("briselbar.html", {
        ...WINDOW_SIZES.barHovered,
        fixtures: { get_ui_language: ok("en"), briselbar_view: ok(barView("en", { expanded: false, hovering: false })) },
      }),
    run: barInAllLanguages,
    codes: ONLY,
  },
  {
    window: "scratchpad",
    open: () =>
      openPage("scratchpad.html", {
        ...WINDOW_SIZES.scratchpad,
        fixtures: { get_ui_language: ok("en"), scratchpad_load: ok(NOTES) },
      }),
    run: scratchpadInAllLanguages,
    codes: ONLY,
  },
];

describe("every window in every UI language", () => {
  it("shows all its text whole, inside its boxes and its window", { timeout: 600_000 }, async () => {
    artifacts = join(inject("artifacts"), "fit");
    await mkdir(artifacts, { recursive: true });
    await Promise.all(
      RUNS.filter(({ window }) => !WINDOWS || WINDOWS.includes(window)).map(async ({ window, open, run, codes }) => {
        const page = await open();
        try {
          await run(page, codes);
          expect(pageErrors(page), window).toEqual([]);
        } finally {
          await page.context().close();
        }
      }),
    );
    expect(problems).toEqual([]);
  });
});
