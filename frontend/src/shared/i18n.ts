import { FALLBACK_LANGUAGE, hasLocale, loadLocale, localeTables, type LocaleTable } from "./locales";

// The page's UI language: the current table, plain and plural lookup with English as the
// fallback, and "{name}" placeholders. The state is module-wide, so every view of a page shares
// it; each window's page has its own copy.

export type Vars = Readonly<Record<string, unknown>>;

export const RTL_LANGUAGES: ReadonlySet<string> = new Set(["ar", "he"]);

const PLACEHOLDER = /\{(\w+)\}/g;
const FIRST_STRONG_ISOLATE = "\u2068";
const POP_DIRECTIONAL_ISOLATE = "\u2069";
const RIGHT_TO_LEFT_ISOLATE = "\u2067";

type DisplayNamesCache =
  | { state: "none" }
  | { state: "created"; names: Intl.DisplayNames }
  | { state: "failed" };

let code = FALLBACK_LANGUAGE;
let table: LocaleTable = englishTable();
let pluralRules: Intl.PluralRules | undefined;
let displayNamesCache: DisplayNamesCache = { state: "none" };

function englishTable(): LocaleTable {
  return localeTables[FALLBACK_LANGUAGE] ?? {};
}

function has(source: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(source, key);
}

function rootElement(): HTMLElement | undefined {
  return globalThis.document?.documentElement;
}

// Makes code the page's language (English when there is no table for it) and drops the cached
// formatting objects. Rendered texts change at the page's next render.
export function setLanguage(next: string, options: { direction?: boolean } = {}): void {
  code = has(localeTables, next) ? next : FALLBACK_LANGUAGE;
  table = localeTables[code] ?? englishTable();
  pluralRules = undefined;
  displayNamesCache = { state: "none" };
  const root = rootElement();
  if (!root) return;
  root.setAttribute("lang", localeTag(code));
  if (options.direction ?? true) root.setAttribute("dir", isRtl(code) ? "rtl" : "ltr");
}

let switchCount = 0;

// Makes next the page's language and then calls done: at once when its table is loaded,
// otherwise after loading it. When switches overlap, the last one asked for wins; an earlier one
// whose table arrives later changes nothing.
export function switchLanguage(
  next: string,
  options: { direction?: boolean },
  done: () => void,
): void {
  const mine = ++switchCount;
  const apply = () => {
    if (mine !== switchCount) return;
    setLanguage(next, options);
    done();
  };
  if (hasLocale(next)) apply();
  else void loadLocale(next).then(apply);
}

export function currentLanguage(): string {
  return code;
}

export function isRtl(language: string = code): boolean {
  return RTL_LANGUAGES.has(language);
}

// The locale of every text, number, date and plural formatting of the pages.
export function localeTag(language: string = code): string {
  if (language === "zh") return "zh-CN";
  if (language === "no") return "nb";
  return language;
}

// The current table's text, else English's, else the key itself. An empty text counts as found.
export function lookupText(key: string): string {
  if (has(table, key)) return table[key];
  const english = englishTable();
  return has(english, key) ? english[key] : key;
}

function currentPluralRules(): Intl.PluralRules {
  pluralRules ??= new Intl.PluralRules(localeTag(), { type: "cardinal" });
  return pluralRules;
}

function localPluralText(key: string, count: number): string | undefined {
  try {
    const exact = `${key}_${currentPluralRules().select(count)}`;
    if (has(table, exact)) return table[exact];
  } catch {
    return undefined;
  }
  const other = `${key}_other`;
  return has(table, other) ? table[other] : undefined;
}

function englishPluralText(key: string, count: number): string {
  const english = englishTable();
  const one = `${key}_one`;
  const other = `${key}_other`;
  if (count === 1 && has(english, one)) return english[one];
  return has(english, other) ? english[other] : key;
}

// The plural form of key for count in the current language; when that language lacks both the
// selected category and "_other", or its plural rules fail, the English form.
export function pluralText(key: string, count: number): string {
  return localPluralText(key, count) ?? englishPluralText(key, count);
}

export function formatValue(value: unknown): unknown {
  return typeof value === "number" ? new Intl.NumberFormat(localeTag()).format(value) : value;
}

// Keeps an inserted value from reordering the sentence around it in a right-to-left language.
export function isolate(value: unknown): unknown {
  return isRtl() ? FIRST_STRONG_ISOLATE + String(value) + POP_DIRECTIONAL_ISOLATE : value;
}

// Keys pressed together, such as "Right Ctrl + Shift", read in the page's direction: each key
// name is isolated, so whether it holds words of the language or only Latin letters, it does not
// turn the order of the keys around it.
export function keyCombination(keys: readonly string[]): string {
  if (!isRtl()) return keys.join(" + ");
  const isolated = keys.map((key) => FIRST_STRONG_ISOLATE + key + POP_DIRECTIONAL_ISOLATE).join(" + ");
  return RIGHT_TO_LEFT_ISOLATE + isolated + POP_DIRECTIONAL_ISOLATE;
}

// Fills, in one pass, each placeholder named in vars; others stay as written, braces included.
export function fillPlaceholders(text: string, vars?: Vars | null): string {
  if (vars == null) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) =>
    has(vars, name) ? String(isolate(formatValue(vars[name]))) : placeholder,
  );
}

export function translate(key: string, vars?: Vars | null): string {
  return fillPlaceholders(lookupText(key), vars);
}

// The plural text for count with {count} filled (localised); a count in vars wins.
export function tPlural(key: string, count: number, vars?: Vars | null): string {
  return fillPlaceholders(pluralText(key, count), { count, ...vars });
}

// The platform's language names in the current language, created on first use after each
// language change; null when the platform cannot provide them (remembered until the next change).
export function languageDisplayNames(): Intl.DisplayNames | null {
  if (displayNamesCache.state === "none") {
    try {
      displayNamesCache = {
        state: "created",
        names: new Intl.DisplayNames([localeTag()], { type: "language" }),
      };
    } catch {
      displayNamesCache = { state: "failed" };
    }
  }
  return displayNamesCache.state === "created" ? displayNamesCache.names : null;
}
