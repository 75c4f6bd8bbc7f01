import { afterEach, describe, expect, it } from "vitest";
import { localeTables } from "../shared/locales";
import { setLanguage } from "../shared/i18n";
import {
  SPEECH_LANGUAGES,
  UI_LANGUAGES,
  creditMinutes,
  formatDate,
  formatNumber,
  formatTime,
  holdKeyLabel,
  holdKeyOptions,
  modeKeys,
  planLabel,
  speechLanguageLabel,
  speechLanguageName,
  uiLanguageName,
  usesNoCredit,
} from "./vocabulary";

afterEach(() => setLanguage("en"));

describe("language tables", () => {
  it("list every UI locale table once and the 18 speech languages", () => {
    expect(UI_LANGUAGES.map((entry) => entry.code).sort()).toEqual(Object.keys(localeTables).sort());
    expect(new Set(SPEECH_LANGUAGES.map((entry) => entry.code)).size).toBe(18);
  });

  it.each([
    [uiLanguageName, "he", "עברית"],
    [uiLanguageName, "xx", "xx"],
    [speechLanguageLabel, "hi", "हिन्दी"],
    [speechLanguageLabel, "xx", "XX"],
  ])("%o(%s) is %s", (name, code, expected) => {
    expect(name(code)).toBe(expected);
  });

  it("names a speech language in the UI language, else falls back to its own label", () => {
    expect(speechLanguageName("ko")).toBe("Korean");
    setLanguage("de");
    expect(speechLanguageName("ko")).toBe("Koreanisch");
    expect(speechLanguageName("not a code!")).toBe("NOT A CODE!");
  });
});

describe("hold keys", () => {
  const values = (platform: string, stored?: string) =>
    holdKeyOptions(platform, stored).map((option) => `${option.value}=${option.label}`);

  it.each([
    ["linux", undefined, ["rightOption=Right Alt", "rightCommand=Right Super", "rightControl=Right Ctrl", "off=Off"]],
    ["linux", "fn", ["fn=fn", "rightOption=Right Alt", "rightCommand=Right Super", "rightControl=Right Ctrl", "off=Off"]],
    ["macos", undefined, ["fn=fn (🌐)", "rightOption=Right ⌥ Option", "rightCommand=Right ⌘ Command", "rightControl=Right ⌃ Control", "off=Off"]],
    ["windows", undefined, ["ctrlWin=Ctrl + Win", "rightControl=Right Ctrl", "rightOption=Right Alt", "off=Off"]],
    ["beos", "fn", ["off=Off"]],
  ])("options on %s with %s stored", (platform, stored, expected) => {
    expect(values(platform, stored)).toEqual(expected);
  });

  it.each([
    ["linux", "rightControl", "Right Ctrl"],
    ["linux", "rightCommand", "Right Super"],
    ["linux", "fn", "fn"],
    ["linux", "ctrlWin", ""],
    ["linux", "off", ""],
    ["macos", "rightControl", "⌃"],
    ["macos", "ctrlWin", ""],
    ["windows", "fn", ""],
    ["windows", "rightControl", "Right Ctrl"],
  ])("label on %s of %s is %j", (platform, key, expected) => {
    expect(holdKeyLabel(platform, key)).toBe(expected);
  });

  it("labels follow the UI language", () => {
    setLanguage("de");
    const label = holdKeyLabel("linux", "rightOption");
    expect(label).toBe(localeTables.de["key.right"].replace("{key}", "Alt"));
  });

  it.each([
    ["linux", "rightControl", { translate: "Shift", command: "Alt" }],
    ["linux", "rightOption", { translate: "Shift", command: "Ctrl" }],
    ["windows", "rightOption", { translate: "Shift", command: null }],
    ["macos", "rightControl", { translate: "⇧ Shift", command: "⌥ Option" }],
    ["macos", "fn", { translate: "⇧ Shift", command: "⌃ Control" }],
  ])("mode keys on %s with %s", (platform, key, expected) => {
    expect(modeKeys(platform, key)).toEqual(expected);
  });
});

describe("plan and credit", () => {
  it.each([
    [null, "Free"],
    ["free", "Free"],
    ["gold", "Free"],
    ["basic", "Basic"],
    ["unlimited", "Unlimited"],
    ["business", "Business"],
  ])("plan %j is labelled %s", (plan, label) => {
    expect(planLabel(plan)).toBe(label);
  });

  it.each([
    [null, false, 0],
    [{}, false, 0],
    [{ plan: "unlimited" }, true, 0],
    [{ plan: "business", credit: 600 }, true, 10],
    [{ credit: 59, reservedCredit: 0 }, false, 0],
    [{ credit: 100, reservedCredit: 20 }, false, 2],
    [{ credit: "lots" }, false, 0],
  ])("user %j: no credit %s, %d minutes", (user, noCredit, minutes) => {
    expect(usesNoCredit(user)).toBe(noCredit);
    expect(creditMinutes(user)).toBe(minutes);
  });
});

describe("formatting", () => {
  const time = Date.UTC(2026, 2, 5, 14, 7);

  it.each([
    ["en", "1,234,567.5"],
    ["de", "1.234.567,5"],
  ])("numbers in %s", (code, expected) => {
    setLanguage(code);
    expect(formatNumber(1234567.5)).toBe(expected);
  });

  it("formats dates and times for the UI language and gives an empty text for a bad time", () => {
    setLanguage("en");
    expect(formatDate(time, { timeZone: "UTC" })).toBe("3/5/2026");
    setLanguage("de");
    expect(formatDate(time, { timeZone: "UTC" })).toBe("5.3.2026");
    expect(formatTime(time)).toMatch(/^\d{1,2}:07$/);
    expect(formatDate(Number.NaN)).toBe("");
    expect(formatTime(Number.POSITIVE_INFINITY)).toBe("");
  });
});
