import type { Page } from "playwright-core";
import { fail, ok, openPage, type Fixtures } from "./harness";

// The main window behind the fake shell, answering from records shaped like the core's.

export const MAIN_SIZE = { width: 900, height: 560 };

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
