import { afterAll, afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { closeBrowser, closePage, emit, fail, ok, openPage, pageErrors, setFixture } from "./harness";
import { lastSavedSettings, openMainWindow, openScreen, snapshot } from "./mainWindow";
import { WINDOW_SIZES } from "./windowSizes";

// What assistive technology is told about every screen: each control has a name, and states
// such as selected, checked and pressed sit on elements whose role has them. And what a keyboard
// user sees: every control's focus ring whole.

// Roles a person acts on: each needs a name to be announced by.
const CONTROL_ROLES = new Set([
  "button", "checkbox", "combobox", "link", "listbox", "menuitem", "radio", "radiogroup", "searchbox",
  "slider", "spinbutton", "switch", "tab", "tablist", "textbox",
]);

async function accessProblems(page: Page): Promise<string[]> {
  const session = await page.context().newCDPSession(page);
  type Source = { type: string; value?: { value: string }; superseded?: boolean };
  const { nodes } = (await session.send("Accessibility.getFullAXTree")) as {
    nodes: { ignored: boolean; role?: { value: string }; name?: { value: string; sources?: Source[] } }[];
  };
  await session.detach();
  // A placeholder is an example of what to type ("None", "Alt+Shift+S"), not a name.
  const namedByPlaceholder = (sources: Source[] = []) =>
    sources.find((source) => source.value && !source.superseded)?.type === "placeholder";
  const problems = nodes
    .filter((node) => !node.ignored && CONTROL_ROLES.has(node.role?.value ?? ""))
    .filter((node) => !(node.name?.value ?? "").trim() || namedByPlaceholder(node.name?.sources))
    .map((node) => `a ${node.role!.value} without a name${node.name?.value ? ` (only the placeholder “${node.name.value}”)` : ""}`);
  problems.push(
    ...(await page.evaluate(() => {
      const found: string[] = [];
      const roleOf = (element: Element) =>
        element.getAttribute("role") ?? (element.tagName === "BUTTON" ? "button" : element.tagName.toLowerCase());
      const describe = (element: Element) => `${roleOf(element)} “${(element.textContent ?? "").trim().slice(0, 30)}”`;
      const allowed: Record<string, string[]> = {
        "aria-selected": ["tab", "option", "row", "gridcell", "treeitem", "columnheader", "rowheader"],
        "aria-checked": ["checkbox", "radio", "switch", "menuitemcheckbox", "menuitemradio", "option", "treeitem"],
        "aria-pressed": ["button"],
      };
      for (const [attribute, roles] of Object.entries(allowed)) {
        for (const element of document.querySelectorAll(`[${attribute}]`)) {
          if (!roles.includes(roleOf(element))) found.push(`${attribute} on a ${describe(element)}`);
        }
      }
      for (const [role, owner] of [["radio", "radiogroup"], ["tab", "tablist"]]) {
        for (const element of document.querySelectorAll(`[role=${role}]`)) {
          if (!element.parentElement?.closest(`[role=${owner}]`)) found.push(`a ${describe(element)} outside a ${owner}`);
        }
      }
      for (const label of document.querySelectorAll("label")) {
        if (!label.control) found.push(`the label “${label.textContent}” names no field`);
      }
      // The focus ring of every control the Tab key reaches stays whole, unless the box that cuts
      // it scrolls that way, as it does when the control gets the focus.
      for (const control of document.querySelectorAll<HTMLElement>("button, select, input, textarea, [tabindex]")) {
        if (control.tabIndex < 0 || !control.checkVisibility({ checkVisibilityCSS: true })) continue;
        control.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
        for (const transition of control.getAnimations()) transition.finish();
        const { outlineStyle, outlineWidth, outlineOffset } = getComputedStyle(control);
        const RING = outlineStyle === "none" ? 0 : Math.max(0, parseFloat(outlineWidth) + parseFloat(outlineOffset));
        control.blur();
        const r = control.getBoundingClientRect();
        for (let box = control.parentElement; box; box = box.parentElement) {
          const style = getComputedStyle(box);
          if (style.overflowX === "visible" && style.overflowY === "visible") continue;
          const b = box.getBoundingClientRect();
          const cutX = (r.left - RING < b.left || r.right + RING > b.right) && box.scrollWidth <= box.clientWidth;
          const cutY = (r.top - RING < b.top || r.bottom + RING > b.bottom) && box.scrollHeight <= box.clientHeight;
          if (cutX || cutY) found.push(`the focus ring of ${describe(control)} is cut by ${box.className}`);
          break;
        }
      }
      return found;
    })),
  );
  return problems;
}

const NOW = Date.now();
const HISTORY = [
  { id: "e1", text: "Ship the release on Friday.", rawText: "ship the release friday", app: "Slack", mode: "dictate",
    polished: true, failed: false, error: null, inserted: true, hasAudio: true, createdAt: NOW, words: 5 },
  { id: "e2", text: "", rawText: null, app: null, mode: "dictate", polished: false, failed: true,
    error: "timed out", inserted: false, hasAudio: true, createdAt: NOW - 86_400_000, words: 0 },
];
const SETTINGS = {
  holdKey: "rightControl", shortcut: "Alt+Space", translateTo: "de", commandMode: true, activeLanguage: "de",
  languageHints: ["en", "de"], inputDevice: "Gone Mic", dictionary: ["Parlwise"], historyRetention: "forever",
  snippets: [{ id: "s1", trigger: "my email", text: "maria@example.com" }], cleanup: "light",
  overlay: { showLiveText: true, textSize: 13, maxLines: 3, position: "bottomCenter" },
  briselBar: { enabled: true, position: "center" },
};

let page: Page | undefined;
afterEach(async () => {
  if (page) {
    expect(pageErrors(page)).toEqual([]);
    await closePage(page);
  }
  page = undefined;
});
afterAll(closeBrowser);

describe("names, roles and focus rings", () => {
  it.each(["linux", "macos"])("every control of every screen of the main window has a name and a whole focus ring (%s)", async (platform) => {
    const signedOut = { account: { signedIn: false, user: null }, platform };
    const required = { permissions: { microphone: "denied", accessibility: false, inputMonitoring: false, required: true } };
    const p = (page = await openMainWindow({
      get_snapshot: ok(snapshot({ ...signedOut, ...required }, { ...SETTINGS, holdKey: "fn" })),
      get_history: ok(HISTORY),
      get_totals: ok({ words: 1234, dictations: 56, durationMs: 600_000, since: NOW }),
      list_input_devices: ok(["Built-in Audio"]),
    }));
    const problems: string[] = [];
    const collect = async (state: string) => problems.push(...(await accessProblems(p)).map((problem) => `${state}: ${problem}`));

    await p.locator(".setup-step").first().waitFor();
    await collect("home, setting up");
    await setFixture(p, "get_snapshot", ok(snapshot({ platform, update: { version: "0.5.0" } }, SETTINGS)));
    await emit(p, "brisel://account", null);
    await p.locator(".latest-card .history-row").waitFor();
    await collect("home");
    await openScreen(p, "history");
    await p.locator(".history-row[data-entry=e1] .row-actions-group button").nth(2).click();
    await p.locator(".add-word input").waitFor();
    await collect("history");
    for (const screen of ["insights", "dictionary", "style"]) {
      await openScreen(p, screen);
      await collect(screen);
    }
    await openScreen(p, "snippets");
    await p.locator(".card-header .button.primary").click();
    await p.locator(".snippet-editor").waitFor();
    await collect("snippets");
    await openScreen(p, "settings");
    await expect.poll(() => p.locator("[data-setting=inputDevice] option").count()).toBe(3);
    await collect("settings");
    expect(problems).toEqual([]);

    // The snippet editor's labels name its two fields.
    await openScreen(p, "snippets");
    await p.locator(".card-header .button.primary").click();
    expect(await p.getByRole("textbox", { name: "When I say" }).count()).toBe(1);
    expect(await p.getByRole("textbox", { name: "Insert" }).count()).toBe(1);
  });

  it("the floating bar and the scratchpad name every control and show its focus ring whole", async () => {
    const view = {
      enabled: true, hovering: true, expanded: true, dragging: false, position: "center", toast: null,
      languages: [{ code: "en", label: "English" }, { code: "de", label: "Deutsch" }], activeLanguage: null,
      keyLabel: "Right Ctrl", canUndoAi: true,
    };
    const bar = (page = await openPage("briselbar.html", {
      ...WINDOW_SIZES.barHovered,
      fixtures: { get_ui_language: ok("en"), briselbar_view: ok(view) },
    }));
    await bar.locator(".bar-panel .chip").first().waitFor();
    expect(await accessProblems(bar)).toEqual([]);
    await emit(bar, "brisel://briselbar", { ...view, toast: { id: 1, kind: "learned", text: "Added “Okonkwo”", action: "Undo" } });
    await bar.locator(".bar-toast").waitFor();
    expect(await accessProblems(bar)).toEqual([]);
    expect(pageErrors(bar)).toEqual([]);
    await closePage(bar);

    const notes = { notes: [{ id: "a b", text: "Shopping list", updatedAt: 1 }, { id: "c", text: "", updatedAt: 2 }], activeId: "a b" };
    const scratchpad = (page = await openPage("scratchpad.html", {
      ...WINDOW_SIZES.scratchpad,
      fixtures: { get_ui_language: ok("en"), scratchpad_load: ok(notes) },
    }));
    await scratchpad.locator(".editor").waitFor();
    expect(await accessProblems(scratchpad)).toEqual([]);
  });
});

describe("outcomes", () => {
  it("are announced when an action the user waits for fails or answers", async () => {
    const p = (page = await openMainWindow({
      get_snapshot: ok(snapshot({ shortcutErrors: { handsFreeShortcut: "Another Brisel shortcut already uses these keys." } }, SETTINGS)),
      get_history: ok(HISTORY),
      retry_history_entry: fail("The recording of this dictation is no longer kept."),
      check_for_updates: fail("Can't reach Parlwise: timed out"),
    }));
    await p.locator(".sidebar").waitFor();
    const alert = (text: string) => p.getByRole("alert").filter({ hasText: text });
    await openScreen(p, "history");
    await p.locator(".history-row[data-entry=e2]").getByRole("button", { name: "Retry" }).click();
    await alert("no longer kept").waitFor();
    await openScreen(p, "snippets");
    await p.getByRole("button", { name: "New snippet" }).click();
    await p.getByRole("textbox", { name: "When I say" }).fill("My Email");
    await p.getByRole("textbox", { name: "Insert" }).fill("maria@example.com");
    await p.getByRole("button", { name: "Save snippet" }).click();
    await alert("You already have a snippet").waitFor();
    await openScreen(p, "settings");
    await alert("Another Brisel shortcut").waitFor();
    await p.getByRole("button", { name: "Check for updates" }).click();
    await p.getByRole("status").filter({ hasText: "Can't reach Parlwise" }).waitFor();
  });
});

describe("option groups", () => {
  it.each([
    { language: "en", right: "right", then: "left" },
    { language: "ar", right: "left", then: "right" },
  ])("move the choice with the arrow keys, as laid out on screen ($language)", async ({ language, right, then }) => {
    const p = (page = await openMainWindow({
      get_snapshot: ok(snapshot({}, { ...SETTINGS, uiLanguage: language })),
      list_input_devices: fail("no PulseAudio"),
    }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "settings");
    // The first option group of the screen: the floating bar's position (left, center, right).
    const radios = p.getByRole("radiogroup").first().getByRole("radio");
    // One Tab stop: the chosen option.
    expect(await radios.evaluateAll((all) => all.map((radio) => (radio as HTMLElement).tabIndex))).toEqual([-1, 0, -1]);
    await radios.nth(1).focus();
    const position = async () => ((await lastSavedSettings(p))?.briselBar as { position?: string })?.position;

    // From the middle the right arrow goes to the option at its right on screen, and on past
    // the end to the other end; the left arrow comes back.
    await p.keyboard.press("ArrowRight");
    await expect.poll(position).toBe(right);
    await p.keyboard.press("ArrowRight");
    await expect.poll(position).toBe(then);
    await p.keyboard.press("ArrowLeft");
    await expect.poll(position).toBe(right);
    await p.keyboard.press("ArrowLeft");
    await expect.poll(position).toBe("center");
    // The focus follows the choice, and the chosen option is the group's Tab stop.
    expect(await p.evaluate(() => document.activeElement?.getAttribute("aria-checked"))).toBe("true");
    expect(await radios.evaluateAll((all) => all.filter((radio) => (radio as HTMLElement).tabIndex === 0).length)).toBe(1);
  });

  it("are announced as unavailable while disabled, and cannot be chosen", async () => {
    const p = (page = await openMainWindow({ get_snapshot: ok(snapshot({}, { ...SETTINGS, cleanup: "off" })) }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "style");
    const tones = p.getByRole("radiogroup", { name: "Messages" });
    expect(await tones.getByRole("radio").evaluateAll((all) => all.map((radio) => (radio as HTMLButtonElement).disabled))).toEqual([
      true, true, true,
    ]);
    await tones.getByRole("radio", { name: "Formal" }).click({ force: true });
    await p.getByRole("radiogroup", { name: "AI clean-up" }).getByRole("radio", { name: "Off" }).focus();
    await p.keyboard.press("ArrowRight");
    await expect.poll(async () => (await lastSavedSettings(p))?.cleanup).toBe("light");
    expect((await lastSavedSettings(p)).styles).toBeUndefined();
  });
});

// The name of the control that holds the keyboard focus, or "nothing" when the page holds it.
const focusedName = (p: Page) =>
  p.evaluate(() => {
    const focused = document.activeElement;
    if (!focused || focused === document.body) return "nothing";
    const label = (focused as HTMLInputElement).labels?.[0]?.textContent;
    return focused.getAttribute("aria-label") ?? label ?? focused.textContent ?? "";
  });

describe("keyboard focus", () => {
  it("goes into a field or editor that opens in place, and back to the button that opened it", async () => {
    const p = (page = await openMainWindow({ get_snapshot: ok(snapshot({}, SETTINGS)), get_history: ok(HISTORY) }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "history");
    const addWord = p.locator(".history-row[data-entry=e1]").getByRole("button", { name: "Add selected word to dictionary" });
    const field = p.getByRole("textbox", { name: "Correct spelling to add to the dictionary" });
    // Enter adds the typed word; Escape closes the field like its Cancel button.
    for (const close of ["Enter", "Escape"]) {
      await addWord.focus();
      await p.keyboard.press("Enter");
      await expect.poll(() => focusedName(p)).toContain("Correct spelling");
      await p.keyboard.type("Okonkwo");
      await p.keyboard.press(close);
      await expect.poll(() => field.count()).toBe(0);
      await expect.poll(() => focusedName(p)).toContain("Add selected word to dictionary");
    }
    expect(await lastSavedSettings(p)).toMatchObject({ dictionary: ["Parlwise", "Okonkwo"] });

    await openScreen(p, "snippets");
    await p.getByRole("button", { name: "New snippet" }).focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toContain("When I say");
    await p.getByRole("button", { name: "Cancel" }).focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toContain("New snippet");
    await p.getByRole("button", { name: "Edit" }).focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toContain("When I say");
    await p.keyboard.type(" at work");
    await p.getByRole("button", { name: "Save snippet" }).focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toContain("Edit");
    expect(await lastSavedSettings(p)).toMatchObject({ snippets: [{ id: "s1", trigger: "my email at work" }] });
  });

  it("stays on the app language select while the arrow keys step through the languages", async () => {
    const p = (page = await openMainWindow({ get_snapshot: ok(snapshot({}, SETTINGS)) }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "settings");
    await p.locator("[data-setting=uiLanguage] select").focus();
    // System default, English, Español, العربية: each step rebuilds the screen in that language.
    for (const [language, direction] of [["en", "ltr"], ["es", "ltr"], ["ar", "rtl"]]) {
      await p.keyboard.press("ArrowDown");
      await expect.poll(async () => (await lastSavedSettings(p))?.uiLanguage).toBe(language);
      await p.waitForFunction((code) => document.documentElement.lang === code, language);
      expect(await p.evaluate(() => getComputedStyle(document.documentElement).direction)).toBe(direction);
      await expect
        .poll(() => p.evaluate(() => document.activeElement?.closest("[data-setting]")?.getAttribute("data-setting")))
        .toBe("uiLanguage");
    }
  });

  it("stays in a list when the focused control's item is removed, and then goes to the list's field", async () => {
    const three = (prefix: string) => [1, 2, 3].map((n) => `${prefix}${n}`);
    const p = (page = await openMainWindow({
      get_snapshot: ok(snapshot({}, {
        ...SETTINGS,
        dictionary: three("word"),
        snippets: three("s").map((id) => ({ id, trigger: `say ${id}`, text: id })),
      })),
      get_history: ok(three("e").map((id) => ({ ...HISTORY[0], id, text: `text ${id}` }))),
      delete_history_entry: ok(null),
      clear_history: ok(null),
    }));
    await p.locator(".sidebar").waitFor();
    // Each list: its screen, its remove buttons in order, and where the focus goes at the end.
    const lists = [
      { screen: "dictionary", remove: p.getByRole("button", { name: /^Remove word/ }), after: "Add a word or name" },
      { screen: "snippets", remove: p.locator(".snippet-row").getByRole("button", { name: "Delete" }), after: "New snippet" },
      { screen: "history", remove: p.locator(".history-row").getByRole("button", { name: "Delete" }), after: "Search text or app" },
    ];
    for (const { screen, remove, after } of lists) {
      await openScreen(p, screen);
      // The middle item goes: its successor's button takes the focus; then the last item's
      // predecessor's; then the field.
      await remove.nth(1).focus();
      for (const left of [2, 1, 0]) {
        await p.keyboard.press("Enter");
        await expect.poll(() => remove.count(), screen).toBe(left);
        await expect.poll(() => focusedName(p), screen).toContain(left > 0 ? (screen === "dictionary" ? "Remove word" : "Delete") : after);
      }
    }
    // Clearing the whole history leaves the focus in the search field.
    await setFixture(p, "get_history", ok(HISTORY));
    await p.evaluate(() => location.reload());
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "history");
    await p.getByRole("button", { name: "Clear all" }).focus();
    await p.keyboard.press("Enter");
    await p.keyboard.press("Enter");
    await expect.poll(() => p.locator(".history-row").count()).toBe(0);
    await expect.poll(() => focusedName(p)).toContain("Search text or app");
  });
});
