import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { answerHanging, checkedAfterEachTest, closePage, commandCalls, emit, fail, ok, openPage, pageErrors, setFixture, waitForCall } from "./harness";
import { lastSavedSettings, openMainWindow, openScreen, snapshot } from "./mainWindow";
import { WINDOW_SIZES } from "./windowSizes";

// What assistive technology is told about every screen: each control has a name, controls of one
// role that share a name are told apart by a named group around them, and states such as
// selected, checked and pressed sit on elements whose role has them. And what a keyboard user
// sees: every control's focus ring whole.

// Roles a person acts on: each needs a name to be announced by.
const CONTROL_ROLES = new Set([
  "button", "checkbox", "combobox", "link", "listbox", "menuitem", "radio", "radiogroup", "searchbox",
  "slider", "spinbutton", "switch", "tab", "tablist", "textbox",
]);

async function accessProblems(page: Page): Promise<string[]> {
  const session = await page.context().newCDPSession(page);
  type Source = { type: string; value?: { value: string }; superseded?: boolean };
  type Node = {
    nodeId: string;
    parentId?: string;
    ignored: boolean;
    role?: { value: string };
    name?: { value: string; sources?: Source[] };
  };
  const { nodes } = (await session.send("Accessibility.getFullAXTree")) as { nodes: Node[] };
  await session.detach();
  // A placeholder is an example of what to type ("None", "Alt+Shift+S"), not a name.
  const namedByPlaceholder = (sources: Source[] = []) =>
    sources.find((source) => source.value && !source.superseded)?.type === "placeholder";
  const problems = nodes
    .filter((node) => !node.ignored && CONTROL_ROLES.has(node.role?.value ?? ""))
    .filter((node) => !(node.name?.value ?? "").trim() || namedByPlaceholder(node.name?.sources))
    .map((node) => `a ${node.role!.value} without a name${node.name?.value ? ` (only the placeholder “${node.name.value}”)` : ""}`);
  // A row's "Delete" is told from the next row's by its name; the options of a group (a radio
  // group, a select, a tab list, a landmark such as the sidebar) by the group's.
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const GROUPS = new Set(["radiogroup", "tablist", "group", "toolbar", "listbox", "combobox", "navigation", "complementary", "MenuListPopup"]);
  const groupOf = (node: Node) => {
    for (let up = byId.get(node.parentId ?? ""); up; up = byId.get(up.parentId ?? "")) {
      if (GROUPS.has(up.role?.value ?? "")) return `${up.role?.value} ${up.name?.value ?? ""}`;
    }
    return "";
  };
  const named = new Map<string, number>();
  for (const node of nodes) {
    const name = node.name?.value.trim();
    if (node.ignored || !CONTROL_ROLES.has(node.role?.value ?? "") || GROUPS.has(node.role?.value ?? "") || !name) continue;
    const key = `${groupOf(node)}\u001f${node.role!.value}\u001f${name}`;
    named.set(key, (named.get(key) ?? 0) + 1);
  }
  for (const [key, count] of named) {
    const [, role, name] = key.split("\u001f");
    if (count > 1) problems.push(`${count} ${role}s named “${name}”`);
  }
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
      // it scrolls that way, as it does when the control gets the focus. Measured where things
      // come to rest, after the panels' entrance animations.
      for (const animation of document.getAnimations()) {
        if (animation.effect?.getTiming().iterations !== Infinity) animation.finish();
      }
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
          if (cutX || cutY) {
            // How far the ring reaches past the box on each side, to tell a ring too wide from a box
            // that moved.
            const past = [b.top - (r.top - RING), r.right + RING - b.right, r.bottom + RING - b.bottom, b.left - (r.left - RING)];
            found.push(`the focus ring of ${describe(control)} is cut by ${box.className} (ring ${RING}px, past top, right, bottom, left: ${past.map((p) => p.toFixed(2)).join(", ")})`);
          }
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

const checked = checkedAfterEachTest();

describe("names, roles and focus rings", () => {
  it.each(["linux", "macos"])("every control of every screen of the main window has a name and a whole focus ring (%s)", async (platform) => {
    const signedOut = { account: { signedIn: false, user: null }, platform };
    const required = { permissions: { microphone: "denied", accessibility: false, inputMonitoring: false, required: true } };
    const p = checked(await openMainWindow({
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
    const bar = checked(await openPage("briselbar.html", {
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
    const scratchpad = checked(await openPage("scratchpad.html", {
      ...WINDOW_SIZES.scratchpad,
      fixtures: { get_ui_language: ok("en"), scratchpad_load: ok(notes) },
    }));
    await scratchpad.locator(".editor").waitFor();
    expect(await accessProblems(scratchpad)).toEqual([]);
  });
});

describe("outcomes", () => {
  it("are announced when an action the user waits for fails or answers", async () => {
    const p = checked(await openMainWindow({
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
    // The next shortcut tried fails in other words: a new alert, not the old one's words changed.
    const shortcutAlert = await alert("Another Brisel shortcut").elementHandle();
    await setFixture(p, "update_settings", ok(snapshot({ shortcutErrors: { handsFreeShortcut: "“Hyper” is not a key." } }, SETTINGS)));
    await p.getByRole("textbox", { name: "Hands-free shortcut" }).fill("Hyper+K");
    await p.getByRole("textbox", { name: "Hands-free shortcut" }).press("Enter");
    await alert("“Hyper” is not a key.").waitFor();
    expect(await shortcutAlert!.evaluate((shown) => shown.isConnected)).toBe(false);
    const check = p.getByRole("button", { name: "Check for updates" });
    await check.click();
    await alert("Can't reach Parlwise").waitFor();

    // Each answer is an element of its own in a live region that was there before it, even when
    // its words repeat: WebKitGTK speaks only what is added to a live region.
    await setFixture(p, "check_for_updates", ok(snapshot({}, SETTINGS)));
    const region = p.locator("[aria-live]", { has: p.locator(".about-message") });
    const answer = region.locator(".about-message", { hasText: "You're up to date." });
    await check.click();
    const first = await answer.elementHandle();
    await check.click();
    await expect.poll(() => first!.evaluate((message) => message.isConnected)).toBe(false);
    await answer.waitFor();
    expect(await region.getAttribute("aria-live")).toBe("polite");
  });

  it("of the windows that never take the focus come into live regions that stood before them", async () => {
    const overlay = checked(await openPage("overlay.html", {
      ...WINDOW_SIZES.overlay,
      fixtures: { get_ui_language: ok("en"), get_overlay_settings: ok({ showLiveText: true, textSize: 15, maxLines: 3, position: "bottomCenter" }) },
    }));
    await overlay.locator(".overlay-root").waitFor();
    const regions = () => overlay.locator("[aria-live]").evaluateAll((all) => all.map((region) => region.getAttribute("aria-live")));
    const idle = await regions();
    expect(idle).toEqual(expect.arrayContaining(["assertive", "polite"]));
    const liveOf = (selector: string) =>
      overlay.locator(selector).evaluate((element) => element.closest("[aria-live]")?.getAttribute("aria-live") ?? "none");
    // Listening is not spoken: a screen reader's voice would be dictated.
    await emit(overlay, "brisel://state", { phase: "listening", mode: "handsFree", keyLabel: "Right Ctrl", task: "dictate", notice: "Quiet microphone" });
    await overlay.locator(".overlay-pill .hint").waitFor();
    expect(await liveOf(".overlay-pill .hint")).toBe("none");
    expect(await liveOf(".overlay-banner")).toBe("polite");
    // Each message the core sends is an element of its own, even when it repeats the one shown
    // (a second press that fails as the first did): only what is added is spoken.
    for (const [phase, message, live] of [
      ["error", "No microphone found.", "assertive"],
      ["notice", "Copied. Paste it where you need it.", "polite"],
    ]) {
      await emit(overlay, "brisel://state", { phase, message });
      await overlay.locator(`.overlay-pill.phase-${phase}`).waitFor();
      expect(await liveOf(".overlay-pill .message")).toBe(live);
      const first = await overlay.locator(".overlay-pill .message").elementHandle();
      await emit(overlay, "brisel://state", { phase, message });
      await expect.poll(() => first!.evaluate((shown) => shown.isConnected), `${phase} repeated`).toBe(false);
      expect(await overlay.locator(".overlay-pill .message").textContent()).toBe(message);
      expect(await liveOf(".overlay-pill .message")).toBe(live);
    }
    await emit(overlay, "brisel://state", { phase: "idle" });
    await expect.poll(regions).toEqual(idle);
    expect(pageErrors(overlay)).toEqual([]);
    await closePage(overlay);

    const view = { enabled: true, hovering: false, expanded: false, dragging: false, position: "center", toast: null, languages: [], activeLanguage: null, keyLabel: "", canUndoAi: false };
    const bar = checked(await openPage("briselbar.html", {
      ...WINDOW_SIZES.barHovered,
      fixtures: { get_ui_language: ok("en"), briselbar_view: ok(view) },
    }));
    await bar.locator(".bar-pill").waitFor();
    expect(await bar.locator(".toast-slot[aria-live=polite]").count()).toBe(1);
    await emit(bar, "brisel://briselbar", { ...view, toast: { id: 1, kind: "info", text: "Copied what you said.", action: null } });
    await bar.locator(".toast-slot .bar-toast").waitFor();
  });
});

describe("option groups", () => {
  // The bar's position stands for places on the screen, so it stays left to right in every
  // language (as the live text's picture of the screen does); the other groups follow the page's
  // direction. Each: its group, its three values in order, and where the right arrow goes from
  // the middle one, and then once more.
  const barPosition = {
    group: (p: Page) => p.getByRole("radiogroup").first(),
    saved: async (p: Page) => ((await lastSavedSettings(p))?.briselBar as { position?: string })?.position,
    values: ["left", "center", "right"],
  };
  const retention = {
    group: (p: Page) => p.locator("[data-setting=historyRetention] [role=radiogroup]"),
    saved: async (p: Page) => (await lastSavedSettings(p))?.historyRetention,
    values: ["forever", "day", "never"],
  };
  it.each([
    { name: "the bar's position", language: "en", ...barPosition, right: "right", then: "left" },
    { name: "the bar's position", language: "ar", ...barPosition, right: "right", then: "left" },
    { name: "history retention", language: "en", ...retention, right: "never", then: "forever" },
    { name: "history retention", language: "ar", ...retention, right: "forever", then: "never" },
  ])("move the choice with the arrow keys, as laid out on screen ($name, $language)", async ({ language, group, saved, values, right, then }) => {
    const p = checked(await openMainWindow({
      get_snapshot: ok(snapshot({}, { ...SETTINGS, uiLanguage: language, historyRetention: "day" })),
      list_input_devices: fail("no PulseAudio"),
    }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "settings");
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    const radios = group(p).getByRole("radio");
    // One Tab stop: the chosen option.
    expect(await radios.evaluateAll((all) => all.map((radio) => (radio as HTMLElement).tabIndex))).toEqual([-1, 0, -1]);
    // Drawn in the order the values take on screen, left to right.
    const drawn = await radios.evaluateAll((all) => all.map((radio) => radio.getBoundingClientRect().left));
    const leftToRight = drawn[0] < drawn[2];
    await radios.nth(1).focus();
    const middle = values[1];

    // From the middle the right arrow goes to the option at its right on screen, and on past
    // the end to the other end; the left arrow comes back.
    await p.keyboard.press("ArrowRight");
    await expect.poll(() => saved(p)).toBe(right);
    expect(values.indexOf(right) > 1).toBe(leftToRight);
    await p.keyboard.press("ArrowRight");
    await expect.poll(() => saved(p)).toBe(then);
    await p.keyboard.press("ArrowLeft");
    await expect.poll(() => saved(p)).toBe(right);
    await p.keyboard.press("ArrowLeft");
    await expect.poll(() => saved(p)).toBe(middle);
    // The focus follows the choice, and the chosen option is the group's Tab stop.
    expect(await p.evaluate(() => document.activeElement?.getAttribute("aria-checked"))).toBe("true");
    expect(await radios.evaluateAll((all) => all.filter((radio) => (radio as HTMLElement).tabIndex === 0).length)).toBe(1);
  });

  it.each(["en", "ar"])("take in the live text's position picker: one Tab stop, arrows as drawn (%s)", async (language) => {
    const p = checked(await openMainWindow({ get_snapshot: ok(snapshot({}, { ...SETTINGS, uiLanguage: language })) }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "settings");
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    const picker = p.locator(".position-picker");
    expect(await picker.getAttribute("role")).toBe("radiogroup");
    const places = picker.getByRole("radio");
    expect(await places.evaluateAll((all) => all.map((place) => (place as HTMLElement).tabIndex))).toEqual([-1, -1, -1, -1, 0, -1]);
    const position = async () => ((await lastSavedSettings(p))?.overlay as { position?: string })?.position;
    await places.nth(4).focus();
    // The picture reads left to right, the top row first, in every language.
    for (const [key, expected] of [
      ["ArrowRight", "bottomRight"],
      ["ArrowRight", "topLeft"],
      ["ArrowDown", "topCenter"],
      ["ArrowLeft", "topLeft"],
      ["End", "bottomRight"],
      ["ArrowUp", "bottomCenter"],
    ]) {
      await p.keyboard.press(key);
      await expect.poll(position, key).toBe(expected);
      expect(await p.evaluate(() => document.activeElement?.getAttribute("aria-checked")), key).toBe("true");
    }
    const topLeft = (await places.nth(0).boundingBox())!;
    const topRight = (await places.nth(2).boundingBox())!;
    expect(topLeft.x).toBeLessThan(topRight.x);
  });

  it("are announced as unavailable while disabled, and cannot be chosen", async () => {
    const p = checked(await openMainWindow({ get_snapshot: ok(snapshot({}, { ...SETTINGS, cleanup: "off" })) }));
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
    const p = checked(await openMainWindow({ get_snapshot: ok(snapshot({}, SETTINGS)), get_history: ok(HISTORY) }));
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
    const p = checked(await openMainWindow({ get_snapshot: ok(snapshot({}, SETTINGS)) }));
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

  it("stays on Check for updates and Refresh while they work, and goes from Sign out to Sign in", async () => {
    const p = checked(await openMainWindow({
      get_snapshot: ok(snapshot({}, SETTINGS)),
      check_for_updates: ok(snapshot({}, SETTINGS)),
      refresh_account: ok(snapshot({}, SETTINGS)),
      sign_out: ok(snapshot({ account: { signedIn: false, user: null } }, SETTINGS)),
    }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "settings");
    for (const [name, command] of [["Check for updates", "check_for_updates"], ["Refresh", "refresh_account"]]) {
      const button = p.getByRole("button", { name, exact: true });
      await button.focus();
      await p.keyboard.press("Enter");
      await waitForCall(p, command);
      // Answered: the button works again, and still holds the focus.
      await expect.poll(() => button.getAttribute("aria-disabled"), name).toBe("false");
      expect(await focusedName(p)).toBe(name);
    }
    await p.getByRole("button", { name: "Sign out" }).focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toBe("Sign in");
  });

  it("stays on Home's Sign in while it waits and when it fails, and goes on to Home when it signs in", async () => {
    const signedOut = snapshot({ account: { signedIn: false, user: null } }, SETTINGS);
    const p = checked(await openMainWindow({ get_snapshot: ok(signedOut), sign_in: { hang: true } }));
    const signIn = p.locator("[data-step=account] button");
    await signIn.focus();
    await p.keyboard.press("Enter");
    await waitForCall(p, "sign_in");
    await expect.poll(() => signIn.getAttribute("aria-disabled")).toBe("true");
    await p.keyboard.press("Enter");
    expect(await focusedName(p)).toBe("Waiting…");
    expect(await commandCalls(p, "sign_in")).toHaveLength(1);

    // A fresh window: a browser that cannot be opened, then a sign-in that works.
    await closePage(p);
    const q = checked(await openMainWindow({ get_snapshot: ok(signedOut), sign_in: fail("Could not open your browser.") }));
    const again = q.locator("[data-step=account] button");
    await again.focus();
    await q.keyboard.press("Enter");
    await q.getByRole("alert").filter({ hasText: "Could not open your browser." }).waitFor();
    await expect.poll(() => focusedName(q)).toBe("Sign in");
    await setFixture(q, "sign_in", ok(snapshot({}, SETTINGS)));
    await q.keyboard.press("Enter");
    await expect.poll(() => focusedName(q)).toBe("Home");
  });

  // Waits until the button is unavailable (disabled or aria-disabled), or available again, and the
  // page has drawn it so.
  const untilUnavailable = async (p: Page, button: Locator, unavailable = true) => {
    await expect
      .poll(() => button.evaluate((b) => (b as HTMLButtonElement).disabled || b.getAttribute("aria-disabled") === "true"))
      .toBe(unavailable);
    await p.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
  };
  const holdsFocus = (button: Locator) => button.evaluate((b) => b === document.activeElement);

  it.each([
    {
      name: "Save of a shortcut",
      screen: "settings",
      field: "[data-setting=shortcut] input",
      button: "[data-setting=shortcut] button",
      typed: "Ctrl+Alt+K",
      key: "shortcut",
      stored: "Ctrl+Alt+K",
    },
    {
      name: "Add of the dictionary",
      screen: "dictionary",
      field: ".add-row input",
      button: ".add-row .button",
      typed: "kubectl",
      key: "dictionary",
      stored: ["Parlwise", "kubectl"],
    },
  ])("stays on the $name once it has done its work, and a press then does nothing", async (c) => {
    const p = checked(await openMainWindow({ get_snapshot: ok(snapshot({}, SETTINGS)) }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, c.screen);
    await p.locator(c.field).fill(c.typed);
    const button = p.locator(c.button);
    await button.focus();
    await p.keyboard.press("Enter");
    await expect.poll(async () => (await lastSavedSettings(p))?.[c.key]).toEqual(c.stored);
    // Nothing more to do: the button says so and still holds the focus; presses save nothing.
    await untilUnavailable(p, button);
    expect(await holdsFocus(button)).toBe(true);
    await p.keyboard.press("Enter");
    await p.keyboard.press(" ");
    expect(await holdsFocus(button)).toBe(true);
    expect(await commandCalls(p, "update_settings")).toHaveLength(1);
  });

  it("stays on the update banner's Restart while it installs, after it fails, and while a dictation runs", async () => {
    const p = checked(await openMainWindow({
      get_snapshot: ok(snapshot({ update: { version: "0.5.0" } }, SETTINGS)),
      install_update: { hang: true },
    }));
    const restart = p.locator(".update-banner button");
    await restart.focus();
    await p.keyboard.press("Enter");
    await waitForCall(p, "install_update");
    await untilUnavailable(p, restart);
    expect(await focusedName(p)).toBe("Restarting…");
    await p.keyboard.press("Enter");
    expect(await holdsFocus(restart)).toBe(true);

    // The install fails. The core has taken the update out of its slot, so the snapshot read next
    // offers none, only the failure: the banner stays to tell it, with the focus on its button,
    // which waits for an update to install.
    const failure = p.locator(".update-banner").getByRole("alert");
    const failed = (number: number, text: string, settings: Record<string, unknown> = {}) =>
      ok(snapshot({ update: null, updateFailure: { number, text } }, { ...SETTINGS, ...settings }));
    await setFixture(p, "get_snapshot", failed(1, "Couldn't install the update: Permission denied."));
    await answerHanging(p, "install_update", fail("Couldn't install the update: Permission denied."));
    await failure.filter({ hasText: "Couldn't install the update: Permission denied." }).waitFor();
    await expect.poll(() => p.locator(".update-banner strong").count()).toBe(0);
    await untilUnavailable(p, restart);
    expect(await focusedName(p)).toBe("Restart to update");

    // A later snapshot, after the user changed the UI language: the banner stays, tells the
    // failure in the new language's words and keeps the focus on its button. And back.
    for (const [language, told, button] of [
      ["de", "Das Update konnte nicht installiert werden: Zugriff verweigert.", "Neu starten und aktualisieren"],
      ["en", "Couldn't install the update: Permission denied.", "Restart to update"],
    ]) {
      await setFixture(p, "get_snapshot", failed(1, told, { uiLanguage: language }));
      await emit(p, "brisel://update", null);
      await failure.filter({ hasText: told }).waitFor();
      await expect.poll(() => focusedName(p)).toBe(button);
    }

    // Pressed while nothing is pending, it asks for nothing. Once the update is fetched again it is
    // offered again, and its next failure is a new alert, not the old one left standing.
    await p.keyboard.press("Enter");
    expect(await commandCalls(p, "install_update")).toHaveLength(1);
    const offeredAgain = ok(
      snapshot({ update: { version: "0.5.0" }, updateFailure: { number: 1, text: "Couldn't install the update: Permission denied." } }, SETTINGS),
    );
    await setFixture(p, "get_snapshot", offeredAgain);
    await emit(p, "brisel://update", { version: "0.5.0" });
    await untilUnavailable(p, restart, false);
    expect(await p.locator(".update-banner strong").textContent()).toBe("Parlwise Brisel 0.5.0");
    const first = await failure.elementHandle();
    await p.keyboard.press("Enter");
    await waitForCall(p, "install_update", 2);
    await setFixture(p, "get_snapshot", failed(2, "Couldn't install the update: Permission denied."));
    await answerHanging(p, "install_update", fail("Couldn't install the update: Permission denied."));
    await expect.poll(() => first!.evaluate((shown) => shown.isConnected)).toBe(false);
    await failure.filter({ hasText: "Couldn't install the update: Permission denied." }).waitFor();
    await untilUnavailable(p, restart);
    expect(await focusedName(p)).toBe("Restart to update");
    await setFixture(p, "get_snapshot", offeredAgain);
    await emit(p, "brisel://update", { version: "0.5.0" });
    await untilUnavailable(p, restart, false);

    // A dictation starts while the button holds the focus: the button waits for its end, and the
    // focus stays.
    await emit(p, "brisel://state", { phase: "listening" });
    await untilUnavailable(p, restart);
    expect(await holdsFocus(restart)).toBe(true);
    await p.keyboard.press("Enter");
    await emit(p, "brisel://state", { phase: "idle" });
    await untilUnavailable(p, restart, false);
    expect(await holdsFocus(restart)).toBe(true);
    // The presses while it was unavailable asked for nothing.
    expect(await commandCalls(p, "install_update")).toHaveLength(2);
  });

  // The snapshot is outside input: when the one read after a failed install tells no failure the
  // banner can read, the install's own answer is told, and the focus stays on the button.
  it.each([
    { name: "tells none", read: ok(snapshot({ update: null }, SETTINGS)) },
    { name: "tells it in a form the page cannot read", read: ok(snapshot({ update: null, updateFailure: { number: "1", text: 5 } }, SETTINGS)) },
    { name: "tells only a failure from before the press", read: ok(snapshot({ update: null, updateFailure: { number: 3, text: "An older failure." } }, SETTINGS)) },
    { name: "cannot be read", read: fail("The snapshot could not be read.") },
  ])("tells a failed install from its answer when the snapshot read after it $name", async ({ read }) => {
    const told = "Couldn't install the update: Permission denied.";
    const p = checked(await openMainWindow({
      get_snapshot: ok(snapshot({ update: { version: "0.5.0" }, updateFailure: { number: 3, text: "An older failure." } }, SETTINGS)),
      install_update: { hang: true },
    }));
    const restart = p.locator(".update-banner button");
    await restart.focus();
    await p.keyboard.press("Enter");
    await waitForCall(p, "install_update");
    const reads = (await commandCalls(p, "get_snapshot")).length;
    await setFixture(p, "get_snapshot", read);
    await answerHanging(p, "install_update", fail(told));
    await waitForCall(p, "get_snapshot", reads + 1);
    await p.locator(".update-banner").getByRole("alert").filter({ hasText: told }).waitFor();
    // After a read that failed, the page still has the update on offer.
    await untilUnavailable(p, restart, "ok" in read && read.ok);
    expect(await focusedName(p)).toBe("Restart to update");
  });

  it("stays on a failed dictation's Retry while it works and after, and a press while it works starts nothing", async () => {
    const failed = (id: string) => ({ ...HISTORY[1], id });
    const p = checked(await openMainWindow({
      get_snapshot: ok(snapshot({}, SETTINGS)),
      get_history: ok([failed("e2"), failed("e3")]),
      retry_history_entry: { hang: true },
    }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "history");
    const retry = (id: string) => p.locator(`.history-row[data-entry=${id}] [aria-label^="Retry:"]`);
    await retry("e2").focus();
    await p.keyboard.press("Enter");
    await waitForCall(p, "retry_history_entry");
    await expect.poll(() => retry("e2").getAttribute("aria-disabled")).toBe("true");
    await p.keyboard.press("Enter");
    await p.keyboard.press(" ");
    expect(await retry("e2").evaluate((button) => button === document.activeElement)).toBe(true);

    // Answered, the row is a dictation; its button, now Transcribe again, still holds the focus.
    await setFixture(p, "retry_history_entry", ok({ ...failed("e3"), failed: false, error: null, text: "Meet at noon.", words: 3 }));
    await retry("e3").focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toBe("Transcribe again: Meet at noon.");
    // The presses on the busy row asked for nothing.
    expect((await commandCalls(p, "retry_history_entry")).map((call) => call.args.id)).toEqual(["e2", "e3"]);
  });

  it("keeps a typed new snippet when another snippet's Edit is pressed, and closes the editor on Escape", async () => {
    const p = checked(await openMainWindow({ get_snapshot: ok(snapshot({}, SETTINGS)) }));
    await p.locator(".sidebar").waitFor();
    await openScreen(p, "snippets");
    await p.getByRole("button", { name: "New snippet" }).focus();
    await p.keyboard.press("Enter");
    await expect.poll(() => focusedName(p)).toContain("When I say");
    await p.keyboard.type("coffee order");
    await p.getByRole("button", { name: "Edit: my email" }).focus();
    await p.keyboard.press("Enter");
    // The draft stays, the open editor takes the focus back, and the user is told why.
    await p.getByRole("alert").filter({ hasText: "Save or cancel the snippet you're editing first." }).waitFor();
    await expect.poll(() => focusedName(p)).toContain("When I say");
    expect(await p.getByRole("textbox", { name: "When I say" }).inputValue()).toBe("coffee order");
    // Escape closes the editor as Cancel does, from either field.
    await p.getByRole("textbox", { name: "Insert" }).focus();
    await p.keyboard.press("Escape");
    await expect.poll(() => p.locator(".snippet-editor").count()).toBe(0);
    await expect.poll(() => focusedName(p)).toContain("New snippet");
    expect(await p.getByRole("alert").count()).toBe(0);
    // An editor with nothing typed gives way to another snippet's at once.
    await p.getByRole("button", { name: "New snippet" }).click();
    await p.getByRole("button", { name: "Edit: my email" }).click();
    await expect.poll(() => p.getByRole("textbox", { name: "When I say" }).inputValue()).toBe("my email");
    expect(await p.getByRole("alert").count()).toBe(0);
    // The editor takes the focus once it is drawn; an Escape before that reaches no editor.
    await expect.poll(() => focusedName(p)).toContain("When I say");
    await p.keyboard.press("Escape");
    await expect.poll(() => focusedName(p)).toBe("Edit: my email");
    expect(await lastSavedSettings(p)).toBeUndefined();
  });

  it("stays in a list when the focused control's item is removed, and then goes to the list's field", async () => {
    const three = (prefix: string) => [1, 2, 3].map((n) => `${prefix}${n}`);
    const p = checked(await openMainWindow({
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
    // Home shows the latest dictation alone: its Delete goes to the next one's, and when the
    // last goes, to Home in the sidebar (Home has no search field).
    await setFixture(p, "get_history", ok(three("e").map((id) => ({ ...HISTORY[0], id, text: `text ${id}` }))));
    await p.evaluate(() => location.reload());
    await p.locator(".sidebar").waitFor();
    const latest = p.locator(".latest-card").getByRole("button", { name: /^Delete/ });
    await latest.focus();
    for (const next of ["Delete: text e2", "Delete: text e3", "Home"]) {
      await p.keyboard.press("Enter");
      await expect.poll(() => focusedName(p), next).toBe(next);
    }
    expect(await p.locator(".latest-card").count()).toBe(0);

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
