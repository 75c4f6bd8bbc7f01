// The 26 UI locale tables, read at build time from the repository's locales/ folder (the same
// files the core embeds). English is compiled into the shared page script because every lookup
// falls back to it; each other table is its own small script, loaded when a page first switches
// to that language, so a page carries only the tables it shows.

// A flat table from i18n key to text; plural keys carry "_" and the plural category.
export type LocaleTable = Readonly<Record<string, string>>;

const englishFiles = import.meta.glob<LocaleTable>("../../../locales/en.json", {
  eager: true,
  import: "default",
});
const english: LocaleTable = Object.values(englishFiles)[0] ?? {};

const loaders = import.meta.glob<LocaleTable>(["../../../locales/*.json", "!**/en.json"], {
  import: "default",
});

function codeOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1, -".json".length);
}

const loaderByCode = new Map(Object.entries(loaders).map(([path, load]) => [codeOf(path), load]));

// The table every lookup falls back to.
export const FALLBACK_LANGUAGE = "en";

// Every UI language code with a table (the file's base name, case-sensitive).
export const LOCALE_CODES: readonly string[] = [FALLBACK_LANGUAGE, ...loaderByCode.keys()].sort();

// UI language code to its table, for the tables loaded so far.
export const localeTables: Record<string, LocaleTable> = { [FALLBACK_LANGUAGE]: english };

// Loads code's table once; true when the code has a table. A table that fails to load is not
// remembered, so the next switch to it tries again.
export function hasLocale(code: string): boolean {
  return Object.prototype.hasOwnProperty.call(localeTables, code);
}

export async function loadLocale(code: string): Promise<boolean> {
  if (hasLocale(code)) return true;
  const load = loaderByCode.get(code);
  if (!load) return false;
  try {
    localeTables[code] = await load();
    return true;
  } catch {
    return false;
  }
}

export async function loadAllLocales(): Promise<void> {
  await Promise.all(LOCALE_CODES.map(loadLocale));
}
