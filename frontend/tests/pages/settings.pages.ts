import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  LOOKS,
  commandCalls,
  fail,
  fontsOf,
  ok,
  screenshot,
  setFixture,
  waitForCall,
  type Fixtures,
} from "./harness";
import { lastSavedSettings, mainWindowTests, openScreen, snapshot } from "./mainWindow";

const SETTINGS = {
  holdKey: "rightControl",
  shortcut: "Alt+Space",
  handsFreeShortcut: null,
  pasteLastShortcut: "Alt+Shift+V",
  scratchpadShortcut: null,
  cancelShortcut: null,
  mouseButton: "off",
  languageHints: ["en", "ko"],
  dictionary: ["Parlwise"],
  voiceCommands: true,
  addTrailingSpace: true,
  restoreClipboard: true,
  playSounds: true,
  launchAtLogin: false,
  inputDevice: null,
  translateTo: "en",
  commandMode: true,
  keepAudio: true,
  overlay: { showLiveText: true, textSize: 13, maxLines: 3, position: "bottomCenter" },
  briselBar: { enabled: true, position: "center" },
  muteAudio: false,
  historyRetention: "forever",
  languagePrompts: true,
};

const windows = mainWindowTests();

async function settingsScreen(
  settings: Record<string, unknown> = {},
  fixtures: Fixtures = {},
  options: { dark?: boolean; overrides?: Record<string, unknown>; height?: number } = {},
) {
  const page = await windows.open(
    {
      get_snapshot: ok(snapshot(options.overrides ?? {}, { ...SETTINGS, ...settings })),
      list_input_devices: ok(["USB Microphone", "Built-in Audio"]),
      ...fixtures,
    },
    { dark: options.dark, height: options.height },
  );
  await page.locator(".sidebar").waitFor();
  await openScreen(page, "settings");
  return page;
}

const row = (p: Page, label: string) => p.locator(".setting-row", { has: p.locator(".label", { hasText: label }) });

describe("settings screen", () => {
  it.each(LOOKS)("renders every card ($name)", async ({ name, language, dark }) => {
    const p = await settingsScreen({ uiLanguage: language, activeLanguage: "ko" }, {}, { dark, height: 3400 });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    expect(await p.locator(".screen .card").count()).toBe(10);
    // Linux offers the three right-hand modifiers and off.
    expect(await p.locator("[data-setting=holdKey] option").count()).toBe(4);
    expect(await p.locator(".language-chip.selected").count()).toBe(2);
    await screenshot(p, `settings-${name}`);
  });

  // Linux takes the Mac's side (a mouse button dictates, corrections are learned, a shortcut is
  // optional), in a PC's words: the tray, this computer, key names.
  it("offers on Linux what its desktop does, in its words", async () => {
    const p = await settingsScreen(
      { activeLanguage: "ko", pasteLastShortcut: "Cmd+Ctrl+V" },
      {},
      { overrides: { holdKeyActive: false } },
    );
    const mouse = row(p, "Mouse button").getByRole("combobox", { name: "Mouse button" });
    await mouse.selectOption("back");
    await expect.poll(async () => (await lastSavedSettings(p))?.mouseButton).toBe("back");
    expect(await row(p, "Keyboard shortcut").locator(".hint").textContent()).toMatch(/^Optional\. /);
    expect(await row(p, "Paste Last Dictation").locator("input").getAttribute("placeholder")).toBe("Alt+Shift+V");
    expect(await row(p, "Hold key").locator(".hint").textContent()).toBe(
      "The keyboard listener isn't running. Try restarting Parlwise Brisel.",
    );
    await openScreen(p, "dictionary");
    expect(await row(p, "Learn from my corrections").locator(".hint").textContent()).toContain("only on this computer");
    // No screen speaks of a Mac, its menu bar or its key names and symbols, in its texts or its
    // fields.
    const texts: string[] = [];
    for (const screen of ["home", "history", "insights", "dictionary", "style", "snippets", "settings"]) {
      await openScreen(p, screen);
      texts.push(await p.locator(".screen").innerText());
      for (const input of await p.locator(".screen input").all()) texts.push(await input.inputValue());
    }
    expect(texts.join("\n")).not.toMatch(/\bMac\b|menu-bar|menu bar|right side|⌘|⌥|\bCmd\b|CommandOr|\besc\b/);
    expect(texts.join("\n")).toContain("tray menu");
  });

  // The settings keep a shortcut as written, the stored default in the Mac's key names; Linux
  // shows it in X11's, in every language, and saves one typed in those as typed.
  it.each(["en", "ar", "ja"])("names a stored shortcut's keys as X11 does (%s)", async (language) => {
    const p = await settingsScreen({ uiLanguage: language, pasteLastShortcut: "Cmd+Ctrl+V", handsFreeShortcut: "option+Command+H" });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    const field = (key: string) => p.locator(`[data-setting=${key}]`);
    expect(await field("pasteLastShortcut").locator("input").inputValue()).toBe("Super+Ctrl+V");
    expect(await field("handsFreeShortcut").locator("input").inputValue()).toBe("Alt+Super+H");
    expect(await field("pasteLastShortcut").locator("button").getAttribute("aria-disabled")).toBe("true");
    const shortcutRow = p.locator(".setting-row", { has: field("shortcut") });
    expect(await shortcutRow.locator(".hint code").allTextContents()).toEqual([
      "Alt+Space",
      "Ctrl+Shift+D",
    ]);
    // Saving the shown text unchanged keeps the stored one; a changed one is saved as typed.
    await field("pasteLastShortcut").locator("input").press("Enter");
    await field("pasteLastShortcut").locator("input").fill("Super+Alt+V");
    await field("pasteLastShortcut").locator("input").press("Enter");
    await expect.poll(async () => (await lastSavedSettings(p))?.pasteLastShortcut).toBe("Super+Alt+V");
    expect(await commandCalls(p, "update_settings")).toHaveLength(1);
  });

  it("names the shortcut on the home screen as X11 does", async () => {
    const p = await settingsScreen({ holdKey: "off", shortcut: "CmdOrCtrl+Cmd+D" });
    await openScreen(p, "home");
    expect(await p.locator(".headline kbd").textContent()).toBe("Ctrl+Super+D");
  });

  it("saves the whole record with one switch changed", async () => {
    const p = await settingsScreen();
    await p.locator("[data-setting=playSounds] .switch").click();
    await waitForCall(p, "update_settings");
    expect(await lastSavedSettings(p)).toEqual({ uiLanguage: null, activeLanguage: null, ...SETTINGS, playSounds: false });
    expect(await p.locator("[data-setting=playSounds] .switch").getAttribute("aria-checked")).toBe("false");
    await p.locator(".language-chip", { hasText: "한국어" }).click();
    await expect.poll(async () => (await lastSavedSettings(p)).languageHints).toEqual(["en"]);
    await p.locator(".segmented button", { hasText: "Right" }).click();
    await expect.poll(async () => (await lastSavedSettings(p)).briselBar).toEqual({ enabled: true, position: "right" });
  });

  it("saves a shortcut only when its trimmed text changed, and shows the core's error as text", async () => {
    const error = "Couldn't use the shortcut “<b>X</b>”: unknown key";
    const p = await settingsScreen({}, {}, { overrides: { shortcutErrors: { handsFreeShortcut: error } } });
    const field = (key: string) => p.locator(`[data-setting=${key}]`);
    expect(await row(p, "Hands-free shortcut").locator(".hint").textContent()).toBe(error);
    expect(await row(p, "Hands-free shortcut").locator(".hint b").count()).toBe(0);

    // Only spaces in an empty field: nothing to save.
    await field("handsFreeShortcut").locator("input").fill("   ");
    expect(await field("handsFreeShortcut").locator("button").getAttribute("aria-disabled")).toBe("true");
    // A click on the unavailable button still reaches it, and saves nothing.
    await field("handsFreeShortcut").locator("button").click({ force: true });
    await field("handsFreeShortcut").locator("input").fill("  Ctrl+Alt+H ");
    await field("handsFreeShortcut").locator("input").press("Enter");
    await expect.poll(async () => (await lastSavedSettings(p))?.handsFreeShortcut).toBe("Ctrl+Alt+H");

    // Clearing a stored shortcut stores null.
    expect(await field("shortcut").locator("button").getAttribute("aria-disabled")).toBe("true");
    await field("shortcut").locator("input").fill("");
    await field("shortcut").locator("button").click();
    await expect.poll(async () => (await lastSavedSettings(p)).shortcut).toBeNull();
    expect(await commandCalls(p, "update_settings")).toHaveLength(2);
  });

  it.each([
    { name: "listed without it", list: ok(["USB Microphone", "Built-in Audio"]), devices: 2, flagged: true },
    { name: "an empty list", list: ok([]), devices: 0, flagged: false },
    { name: "a failed list", list: fail("PulseAudio is not running"), devices: 0, flagged: false },
  ])("names a configured microphone that is not connected ($name)", async ({ list, devices, flagged }) => {
    const p = await settingsScreen({ inputDevice: "ميكروفون 🎙️" }, { list_input_devices: list });
    const options = p.locator("[data-setting=inputDevice] option");
    await waitForCall(p, "list_input_devices");
    await expect.poll(() => options.count()).toBe(1 + devices + (flagged ? 1 : 0));
    const hint = await row(p, "Microphone").locator(".hint").textContent();
    expect(hint?.includes("isn't connected")).toBe(flagged);
    if (flagged) expect(await options.nth(1).textContent()).toBe("ميكروفون 🎙️ (not connected)");
    // Without a list the only choice offered, the system default, is the one shown.
    const shown = await p.locator("[data-setting=inputDevice] select").evaluate((select: HTMLSelectElement) => select.selectedOptions[0]?.textContent);
    expect(shown).toBe(flagged ? "ميكروفون 🎙️ (not connected)" : "System default");
    await p.locator("[data-setting=inputDevice] select").selectOption("");
    await expect.poll(async () => (await lastSavedSettings(p))?.inputDevice).toBeNull();
  });

  it("saves the text size once after a drag and then previews it", async () => {
    const p = await settingsScreen();
    const slider = p.locator(".size-slider");
    // A drag: each step its own task, as each movement of the mouse is, all of them inside the
    // page, so that the next step is due before the save's wait ends whatever the test's own pace.
    await slider.evaluate(async (input: HTMLInputElement) => {
      for (const size of [14, 17, 20]) {
        input.value = String(size);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((next) => setTimeout(next));
      }
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await waitForCall(p, "update_settings");
    await waitForCall(p, "preview_overlay");
    expect(await commandCalls(p, "update_settings")).toHaveLength(1);
    expect((await lastSavedSettings(p)).overlay).toEqual({ ...SETTINGS.overlay, textSize: 20 });
    expect(await row(p, "Text size").locator(".hint").textContent()).toBe("Aa — 20 px");

    await row(p, "Show live text").locator(".switch").click();
    await expect.poll(async () => ((await lastSavedSettings(p)).overlay as { showLiveText: boolean }).showLiveText).toBe(false);
    expect(await slider.isDisabled()).toBe(true);
    await p.locator(".position-picker button[aria-label='Top left']").click();
    await expect.poll(async () => ((await lastSavedSettings(p)).overlay as { position: string }).position).toBe("topLeft");
  });

  it("shows recordings off while history is off, and the stored value again after", async () => {
    const p = await settingsScreen({ historyRetention: "never" });
    const keep = p.locator("[data-setting=keepAudio] .switch");
    expect(await keep.getAttribute("aria-checked")).toBe("false");
    await p.locator("[data-setting=historyRetention] button", { hasText: "Always" }).click();
    await expect.poll(() => keep.getAttribute("aria-checked")).toBe("true");
    expect((await lastSavedSettings(p)).keepAudio).toBe(true);
  });

  it.each([
    { user: { plan: "business", credit: 0 }, hint: "Business plan · dictation doesn't use credit", upgrade: false },
    { user: { plan: "basic", credit: 90, reservedCredit: 0 }, hint: "Basic plan · 1 minute of dictation credit left", upgrade: true },
    { user: { phoneNumber: "+1 555 0100", plan: "free", credit: 0 }, hint: "Free plan · 0 minutes of dictation credit left", upgrade: true },
  ])("describes the account of a $user.plan plan", async ({ user, hint, upgrade }) => {
    const p = await settingsScreen({}, {}, { overrides: { account: { signedIn: true, user } } });
    const account = p.locator(".card", { hasText: "Account" });
    expect(await account.locator(".hint").textContent()).toBe(hint);
    expect(await account.locator("button", { hasText: "Upgrade" }).count()).toBe(upgrade ? 1 : 0);
    if ("phoneNumber" in user) expect(await account.locator(".label").textContent()).toBe(user.phoneNumber);
  });

  it.each([
    { name: "on Windows with Right Alt as the hold key", platform: "windows", holdKey: "rightOption", disabled: true },
    { name: "on Linux with Right Ctrl as the hold key", platform: "linux", holdKey: "rightControl", disabled: false },
  ])("offers Command Mode only where it has a key ($name)", async ({ platform, holdKey, disabled }) => {
    const p = await settingsScreen({ holdKey }, {}, { overrides: { platform } });
    const commandMode = row(p, "Command Mode");
    const toggle = commandMode.getByRole("switch", { name: "Command Mode" });
    expect(await toggle.isDisabled()).toBe(disabled);
    expect((await commandMode.locator(".hint").textContent())?.startsWith("Not available")).toBe(disabled);
    await toggle.click({ force: true });
    await p.evaluate(() => new Promise((done) => setTimeout(done, 100)));
    expect(await commandCalls(p, "update_settings")).toHaveLength(disabled ? 0 : 1);
  });

  it("shows a failed update check in the error colour, and an answer as a hint", async () => {
    const p = await settingsScreen({}, { check_for_updates: fail("Can't reach Parlwise: timed out") });
    const message = p.locator(".about-message");
    const check = p.getByRole("button", { name: "Check for updates" });
    const colour = () => message.evaluate((element) => getComputedStyle(element).color);
    const muted = await colour();
    await check.click();
    await message.filter({ hasText: "Can't reach Parlwise: timed out" }).waitFor();
    const bad = await p.evaluate(() => {
      const probe = document.createElement("span");
      probe.style.color = "var(--app-bad)";
      document.body.append(probe);
      return getComputedStyle(probe).color;
    });
    expect(await colour()).toBe(bad);
    await setFixture(p, "check_for_updates", ok(snapshot({}, SETTINGS)));
    await check.click();
    await message.filter({ hasText: "You're up to date." }).waitFor();
    expect(await colour()).toBe(muted);
  });

  // Japanese and Chinese share characters but draw some of them differently.
  it.each(["zh", "ja"])("draws each speech language's name as its own language does (%s page)", async (language) => {
    const p = await settingsScreen({ uiLanguage: language });
    await p.locator(".language-chip").first().waitFor();
    expect(await fontsOf(p.locator(".language-chip", { hasText: "日本語" }))).toEqual(["Noto Sans CJK JP"]);
    expect(await fontsOf(p.locator(".language-chip", { hasText: "中文" }))).toEqual(["Noto Sans CJK SC"]);
  });

  it("runs account and update commands and shows their failures", async () => {
    const p = await settingsScreen({}, {
      refresh_account: fail("Your Parlwise sign-in expired. Please sign in again."),
      check_for_updates: ok(snapshot({ update: { version: "0.5.0" } }, SETTINGS)),
    });
    const account = p.locator(".card", { hasText: "Account" });
    await account.locator("button", { hasText: "Refresh" }).click();
    await account.locator(".card-error", { hasText: "sign-in expired" }).waitFor();
    await p.locator("button", { hasText: "Check for updates" }).click();
    await p.locator(".about-message", { hasText: "Version 0.5.0 is ready" }).waitFor();
    // From now on the core's snapshot holds the update, as the poll's read does: one that ran
    // while the check was answered may have put back the snapshot without it.
    await setFixture(p, "get_snapshot", ok(snapshot({ update: { version: "0.5.0" } }, SETTINGS)));
    await p.locator(".update-banner").waitFor();
    await p.locator("button", { hasText: "Website" }).click();
    expect((await waitForCall(p, "open_external"))[0].args).toEqual({ url: "https://example.test/desktop" });
  });
});
