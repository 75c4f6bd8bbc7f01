import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  currentLanguage,
  fillPlaceholders,
  isRtl,
  languageDisplayNames,
  localeTag,
  lookupText,
  setLanguage,
  tPlural,
  translate,
} from "./i18n";
import { localeTables } from "./locales";

const CODES = [
  "ar", "da", "de", "el", "en", "es", "fi", "fr", "he", "hu", "id", "it", "ja",
  "ko", "nl", "no", "pl", "pt", "ru", "sv", "th", "tr", "uk", "vi", "zh", "zh-TW",
];
const PLURAL_KEYS = [
  "home.wordsDictated", "home.dictations", "insights.days", "insights.wordsCount",
  "insights.dictationsCount", "insights.aiDescription", "snippets.count", "settings.planCredit",
];
const FSI = "\u2068";
const PDI = "\u2069";

// A stand-in for the document's root element: only its attributes matter here.
let attributes: Map<string, string>;

beforeEach(() => {
  attributes = new Map();
  (globalThis as any).document = {
    documentElement: { setAttribute: (name: string, value: string) => attributes.set(name, value) },
  };
  setLanguage("en");
  attributes.clear();
});

afterEach(() => {
  delete (globalThis as any).document;
  vi.restoreAllMocks();
});

// Runs body with table registered under code, restoring the real table afterwards.
function withTable(code: string, table: Record<string, string>, body: () => void) {
  const saved = localeTables[code];
  localeTables[code] = table;
  try {
    setLanguage(code);
    body();
  } finally {
    localeTables[code] = saved;
    setLanguage("en");
  }
}

describe("locale tables", () => {
  it("registers the 26 tables of locales/ under their file names", () => {
    expect(Object.keys(localeTables).sort()).toEqual([...CODES].sort());
  });

  it("loads every table as the current language", () => {
    const english = localeTables.en["common.somethingWrong"];
    for (const code of CODES) {
      setLanguage(code);
      expect(currentLanguage()).toBe(code);
      const text = translate("common.somethingWrong");
      expect(text).toBe(localeTables[code]["common.somethingWrong"]);
      if (code !== "en") expect(text, code).not.toBe(english);
    }
  });

  it("has the plural form the platform selects for every count, in every language", () => {
    const counts = [0, 1, 2, 3, 5, 11, 21, 22, 100, 101, 1_000_000, 1.5];
    for (const code of CODES) {
      const rules = new Intl.PluralRules(localeTag(code));
      for (const key of PLURAL_KEYS) {
        for (const count of counts) {
          const form = `${key}_${rules.select(count)}`;
          expect(localeTables[code], `${code} ${count}`).toHaveProperty([form]);
        }
      }
    }
  });
});

describe("setLanguage", () => {
  it.each([
    ["en", "en", "en"],
    ["xx", "en", "en"],
    ["EN", "en", "en"],
    ["pt-BR", "en", "en"],
    ["zh", "zh", "zh-CN"],
    ["no", "no", "nb"],
    ["zh-TW", "zh-TW", "zh-TW"],
  ])("setLanguage(%s) selects %s with lang %s", (code, selected, lang) => {
    setLanguage(code);
    expect(currentLanguage()).toBe(selected);
    expect(attributes.get("lang")).toBe(lang);
  });

  it("sets the text direction unless told not to", () => {
    setLanguage("ar");
    expect(attributes.get("dir")).toBe("rtl");
    setLanguage("de");
    expect(attributes.get("dir")).toBe("ltr");
    attributes.clear();
    setLanguage("he", { direction: false });
    expect(attributes.has("dir")).toBe(false);
    expect(attributes.get("lang")).toBe("he");
    expect(isRtl()).toBe(true);
    expect(isRtl("de")).toBe(false);
  });

  it("works without a document", () => {
    delete (globalThis as any).document;
    setLanguage("de");
    expect(currentLanguage()).toBe("de");
  });
});

describe("lookup", () => {
  it("falls back from the current table to English to the key", () => {
    setLanguage("ja");
    expect(lookupText("nav.home")).toBe(localeTables.ja["nav.home"]);
    // Japanese has no "_one" forms, English has.
    expect(lookupText("snippets.count_one")).toBe(localeTables.en["snippets.count_one"]);
    expect(lookupText("nav.nothing")).toBe("nav.nothing");
    expect(lookupText("constructor")).toBe("constructor");
  });

  it("counts an empty text as found", () => {
    withTable("de", { "nav.home": "" }, () => {
      expect(translate("nav.home")).toBe("");
      expect(translate("nav.history")).toBe(localeTables.en["nav.history"]);
    });
  });
});

describe("placeholders", () => {
  it("fills named values and leaves the others as written", () => {
    expect(translate("key.right", { key: "⌥ Option" })).toBe("Right ⌥ Option");
    expect(translate("error.save")).toBe("Could not save {file}: {error}");
    expect(translate("error.save", { file: "/x/a.json" })).toBe(
      "Could not save /x/a.json: {error}",
    );
    expect(fillPlaceholders("{a}{b}{a}", { a: "{b}", b: "$&" })).toBe("{b}$&{b}");
  });

  it("isolates values in right-to-left languages", () => {
    for (const code of ["ar", "he"]) {
      setLanguage(code);
      const text = translate("key.right", { key: "⌥ Option" });
      expect(text).toContain(`${FSI}⌥ Option${PDI}`);
      expect(text).toBe(localeTables[code]["key.right"].replace("{key}", `${FSI}⌥ Option${PDI}`));
    }
  });

  it("formats numbers for the locale and inserts texts unchanged", () => {
    expect(fillPlaceholders("{n} {s}", { n: 1234, s: "1234" })).toBe("1,234 1234");
    setLanguage("de");
    expect(fillPlaceholders("{n}", { n: 1234.5 })).toBe("1.234,5");
    setLanguage("ar");
    const arabic = new Intl.NumberFormat("ar").format(1234);
    expect(fillPlaceholders("{n}", { n: 1234 })).toBe(`${FSI}${arabic}${PDI}`);
  });
});

describe("plurals", () => {
  const form = (code: string, key: string) => localeTables[code][key];

  it.each([
    ["en", 1, "snippets.count_one"],
    ["en", 0, "snippets.count_other"],
    ["en", 1.5, "snippets.count_other"],
    ["ar", 0, "snippets.count_zero"],
    ["ar", 1, "snippets.count_one"],
    ["ar", 2, "snippets.count_two"],
    ["ar", 3, "snippets.count_few"],
    ["ar", 11, "snippets.count_many"],
    ["ar", 100, "snippets.count_other"],
    ["pl", 1, "snippets.count_one"],
    ["pl", 2, "snippets.count_few"],
    ["pl", 5, "snippets.count_many"],
    ["pl", 22, "snippets.count_few"],
    ["pl", 1.5, "snippets.count_other"],
    ["ja", 1, "snippets.count_other"],
    ["ja", 2, "snippets.count_other"],
  ])("%s, count %s: %s", (code, count, key) => {
    setLanguage(code);
    const shown = fillPlaceholders("{c}", { c: count });
    expect(tPlural("snippets.count", count)).toBe(form(code, key).replace("{count}", shown));
  });

  it("fills {count} localised and lets a count in vars win", () => {
    expect(tPlural("home.wordsDictated", 1234)).toBe("1,234 words dictated");
    expect(tPlural("home.wordsDictated", 2, { count: "two" })).toBe("two words dictated");
  });

  it("takes the table's _other form when it lacks the selected category", () => {
    const table = {
      "snippets.count_one": "one",
      "snippets.count_two": "two",
      "snippets.count_other": "other",
    };
    withTable("ar", table, () => {
      expect(tPlural("snippets.count", 3)).toBe("other");
      expect(tPlural("snippets.count", 2)).toBe("two");
    });
  });

  it("falls back to English forms, then the key", () => {
    withTable("de", { "nav.home": "Start" }, () => {
      expect(tPlural("snippets.count", 1)).toBe("1 snippet");
      expect(tPlural("snippets.count", 3)).toBe("3 snippets");
      expect(tPlural("no.such", 3)).toBe("no.such");
    });
  });

  it("uses English when the platform's plural rules fail", () => {
    setLanguage("pl");
    vi.spyOn(Intl, "PluralRules").mockImplementation(function () {
      throw new RangeError("no plural data");
    });
    expect(tPlural("snippets.count", 1)).toBe("1 snippet");
    for (const count of [0, 2, 1.5]) expect(tPlural("snippets.count", count)).toMatch(/snippets$/);
  });
});

describe("language display names", () => {
  it("are created once per language and dropped by setLanguage", () => {
    const names = languageDisplayNames();
    expect(names?.of("de")).toBe("German");
    expect(languageDisplayNames()).toBe(names);
    setLanguage("de");
    expect(languageDisplayNames()?.of("de")).toBe("Deutsch");
  });

  it("remember a failure until the next language change", () => {
    const create = vi.spyOn(Intl, "DisplayNames").mockImplementation(function () {
      throw new RangeError("no display names");
    });
    expect(languageDisplayNames()).toBeNull();
    expect(languageDisplayNames()).toBeNull();
    expect(create).toHaveBeenCalledTimes(1);
    create.mockRestore();
    setLanguage("fr");
    expect(languageDisplayNames()?.of("fr")).toBe("français");
  });
});
