import { afterAll, afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { closeBrowser, closePage, emit, ok, openPage, pageErrors, setFixture } from "./harness";
import { WINDOW_SIZES } from "./windowSizes";

// All four pages are open at once, as in the program, each starting in English. A change of the
// UI language reaches every one of them while it stays open: the page fetches the new table
// (each page starts with English only) and shows its texts in the new language.

const barView = {
  enabled: true, hovering: true, expanded: true, dragging: false, position: "center", toast: null,
  languages: [], activeLanguage: null, keyLabel: "Right Ctrl", canUndoAi: false,
};
const snapshot = (uiLanguage: string | null) => ({
  settings: { uiLanguage, activeLanguage: null, holdKey: "rightControl" },
  account: { signedIn: true, user: { plan: "free", credit: 600, reservedCredit: 0 } },
  permissions: { microphone: "granted", accessibility: true, inputMonitoring: true, required: false },
  phase: "idle", holdKeyActive: true, update: null, platform: "linux", version: "0.4.0",
  webBaseUrl: "https://example.test", systemLanguage: "en",
});

interface Window {
  file: string;
  size: { width: number; height: number };
  fixtures: Record<string, ReturnType<typeof ok>>;
  // What the page shows for one of its keys, in English and in German.
  shown: string;
  english: string;
  german: string;
  // Brings the page to a state that shows that text.
  prepare?: (page: Page) => Promise<void>;
  // Tells the page of the new language as the program does.
  change: (page: Page) => Promise<void>;
}

const byEvent = (page: Page) => emit(page, "brisel://ui-language", "de");

const WINDOWS: Window[] = [
  {
    file: "index.html",
    size: WINDOW_SIZES.main,
    fixtures: { get_snapshot: ok(snapshot(null)), get_history: ok([]) },
    shown: ".sidebar .nav",
    english: "Settings",
    german: "Einstellungen",
    // The main window changes the language itself and takes it from the snapshot it reads then.
    change: async (page) => {
      await setFixture(page, "get_snapshot", ok(snapshot("de")));
      await emit(page, "brisel://account", null);
    },
  },
  {
    file: "briselbar.html",
    size: WINDOW_SIZES.barHovered,
    fixtures: { get_ui_language: ok("en"), briselbar_view: ok(barView) },
    shown: ".bar-panel .hint",
    english: "Click to dictate",
    german: "Zum Diktieren klicken",
    change: byEvent,
  },
  {
    file: "overlay.html",
    size: WINDOW_SIZES.overlay,
    fixtures: {
      get_ui_language: ok("en"),
      get_overlay_settings: ok({ showLiveText: true, textSize: 15, maxLines: 3, position: "bottomCenter" }),
    },
    shown: ".overlay-pill",
    english: "Esc to cancel",
    german: "Esc zum Abbrechen",
    prepare: (page) =>
      emit(page, "brisel://state", {
        phase: "listening", mode: "handsFree", task: "dictate", keyLabel: "Right Ctrl", badge: null,
      }),
    change: byEvent,
  },
  {
    file: "scratchpad.html",
    size: WINDOW_SIZES.scratchpad,
    fixtures: { get_ui_language: ok("en"), scratchpad_load: ok({ notes: [], activeId: null }) },
    shown: "body",
    english: "Scratchpad",
    german: "Notizblock",
    change: byEvent,
  },
];

const pages: Page[] = [];

afterEach(async () => {
  for (const page of pages.splice(0)) {
    expect(pageErrors(page)).toEqual([]);
    await closePage(page);
  }
});
afterAll(closeBrowser);

// The locale tables the page has asked for, by their code (English is part of the shared script).
function tableRequests(page: Page): string[] {
  const tables: string[] = [];
  page.on("request", (request) => {
    const match = /\/assets\/([a-zA-Z-]+)-[\w-]+\.js$/.exec(new URL(request.url()).pathname);
    if (match && ["de", "fr", "ar"].includes(match[1])) tables.push(match[1]);
  });
  return tables;
}

describe("a UI language change", () => {
  it("reaches every open page, which fetches the new table and shows it", async () => {
    const opened = await Promise.all(
      WINDOWS.map(async (window) => {
        const page = await openPage(window.file, { ...window.size, fixtures: window.fixtures });
        pages.push(page);
        const tables = tableRequests(page);
        await window.prepare?.(page);
        await page.locator(window.shown).getByText(window.english).first().waitFor();
        return { window, page, tables };
      }),
    );
    for (const { page, tables } of opened) {
      expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
      expect(tables).toEqual([]);
    }

    await Promise.all(opened.map(({ window, page }) => window.change(page)));

    for (const { window, page, tables } of opened) {
      await page.locator(window.shown).getByText(window.german).first().waitFor();
      expect(await page.evaluate(() => document.documentElement.lang)).toBe("de");
      expect(await page.locator(window.shown).textContent()).not.toContain(window.english);
      expect(tables).toEqual(["de"]);
    }
  });
});
