import { afterAll, afterEach, expect } from "vitest";
import type { Page } from "playwright-core";
import { closeBrowser, closePage, fail, ok, openPage, pageErrors, type Fixtures } from "./harness";
import { WINDOW_SIZES } from "./windowSizes";

// The main window behind the fake shell, answering from records shaped like the core's.

export const MAIN_SIZE = WINDOW_SIZES.main;

export const snapshot = (overrides: Record<string, unknown> = {}, settings: Record<string, unknown> = {}) => ({
  settings: { uiLanguage: null, activeLanguage: null, holdKey: "rightControl", ...settings },
  account: { signedIn: true, user: { plan: "free", credit: 600, reservedCredit: 0 } },
  permissions: { microphone: "granted", accessibility: true, inputMonitoring: true, required: false },
  phase: "idle",
  holdKeyActive: true,
  update: null,
  platform: "linux",
  version: "0.4.0",
  webBaseUrl: "https://example.test",
  systemLanguage: "en",
  ...overrides,
});

export function openMainWindow(
  fixtures: Fixtures = {},
  options: { dark?: boolean; width?: number; height?: number } = {},
): Promise<Page> {
  return openPage("index.html", {
    width: options.width ?? MAIN_SIZE.width,
    height: options.height ?? MAIN_SIZE.height,
    dark: options.dark,
    fixtures: {
      get_snapshot: ok(snapshot()),
      refresh_account: fail("offline"),
      get_history: ok([]),
      get_totals: ok({ words: 0, dictations: 0, durationMs: 0, since: 0 }),
      update_settings: { storesSettings: true },
      ...fixtures,
    },
  });
}

// Opens a screen from the sidebar by its id, in any language.
export async function openScreen(page: Page, id: string): Promise<void> {
  await page.locator(`.nav [data-screen=${id}]`).click();
  await page.locator(`.nav [data-screen=${id}].current`).waitFor();
}

// The settings record of the last update_settings call.
export async function lastSavedSettings(page: Page): Promise<Record<string, unknown>> {
  const saved = await page.evaluate(() =>
    (window as any).__calls.filter((c: { cmd: string }) => c.cmd === "update_settings").at(-1),
  );
  return saved?.args.settings;
}

export type WindowOptions = { dark?: boolean; width?: number; height?: number };

// One main window at a time per test file: opening another closes the one before, and after each
// test the window must have raised no page error before it is closed.
export function mainWindowTests(): { open: (fixtures?: Fixtures, options?: WindowOptions) => Promise<Page> } {
  let current: Page | undefined;
  const close = async () => {
    const page = current;
    current = undefined;
    if (!page) return;
    await closePage(page);
    expect(pageErrors(page)).toEqual([]);
  };
  afterEach(close);
  afterAll(closeBrowser);
  return {
    open: async (fixtures = {}, options = {}) => {
      await close();
      current = await openMainWindow(fixtures, options);
      return current;
    },
  };
}
