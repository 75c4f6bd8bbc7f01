import { afterEach, describe, expect, it } from "vitest";
import { currentLanguage, setLanguage, switchLanguage, translate } from "./i18n";
import { LOCALE_CODES, hasLocale, loadLocale, localeTables } from "./locales";

afterEach(async () => {
  await loadLocale("fr");
  setLanguage("en");
});

// Forgets a table so that the next switch to it loads it again.
function forget(code: string) {
  delete localeTables[code];
}

describe("switchLanguage", () => {
  it("knows every table and switches at once to a loaded one", () => {
    expect(LOCALE_CODES).toHaveLength(26);
    let done = 0;
    switchLanguage("de", { direction: false }, () => done++);
    expect([currentLanguage(), done]).toEqual(["de", 1]);
  });

  it("loads a table first, then switches", async () => {
    forget("fr");
    const finished = new Promise<void>((resolve) => switchLanguage("fr", {}, resolve));
    expect(currentLanguage()).toBe("en");
    await finished;
    expect(hasLocale("fr")).toBe(true);
    expect(currentLanguage()).toBe("fr");
    expect(translate("nav.settings")).toBe(localeTables.fr["nav.settings"]);
  });

  it("lets the last switch win when an earlier table arrives later", async () => {
    forget("fr");
    const seen: string[] = [];
    switchLanguage("fr", {}, () => seen.push("fr"));
    switchLanguage("de", {}, () => seen.push("de"));
    await loadLocale("fr");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toEqual(["de"]);
    expect(currentLanguage()).toBe("de");
  });

  it("falls back to English for a code without a table", async () => {
    setLanguage("de");
    await new Promise<void>((resolve) => switchLanguage("pt-BR", {}, resolve));
    expect(currentLanguage()).toBe("en");
    expect(await loadLocale("pt-BR")).toBe(false);
  });
});
