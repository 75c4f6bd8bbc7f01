// The 26 UI locale tables, read at build time from the repository's locales/ folder (the same
// files the core embeds) and compiled into the shared page script: a page never fetches a table.

// A flat table from i18n key to text; plural keys carry "_" and the plural category.
export type LocaleTable = Readonly<Record<string, string>>;

const files = import.meta.glob<LocaleTable>("../../../locales/*.json", {
  eager: true,
  import: "default",
});

function codeOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1, -".json".length);
}

// UI language code (the file's base name, case-sensitive) to its table.
export const localeTables: Record<string, LocaleTable> = Object.fromEntries(
  Object.entries(files).map(([path, table]) => [codeOf(path), table]),
);

// The table every lookup falls back to.
export const FALLBACK_LANGUAGE = "en";
