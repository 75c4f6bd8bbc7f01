import { languageDisplayNames, localeTag, translate } from "../shared/i18n";
import type { UserSummary } from "../shared/types";

// Tables and formatting the main window's screens share. Every label is computed at call time,
// so it follows the current UI language. Only the main window uses these, so they live in its
// script and the small pages never load them.

export interface LanguageName {
  code: string;
  name: string;
}

// In menu order, each in its own language.
export const UI_LANGUAGES: readonly LanguageName[] = [
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "ar", name: "العربية" },
  { code: "ko", name: "한국어" },
  { code: "ja", name: "日本語" },
  { code: "zh", name: "中文 (简体)" },
  { code: "zh-TW", name: "中文 (繁體)" },
  { code: "de", name: "Deutsch" },
  { code: "fr", name: "Français" },
  { code: "it", name: "Italiano" },
  { code: "pt", name: "Português" },
  { code: "tr", name: "Türkçe" },
  { code: "he", name: "עברית" },
  { code: "el", name: "Ελληνικά" },
  { code: "fi", name: "Suomi" },
  { code: "no", name: "Norsk" },
  { code: "hu", name: "Magyar" },
  { code: "da", name: "Dansk" },
  { code: "sv", name: "Svenska" },
  { code: "pl", name: "Polski" },
  { code: "nl", name: "Nederlands" },
  { code: "vi", name: "Tiếng Việt" },
  { code: "ru", name: "Русский" },
  { code: "uk", name: "Українська" },
  { code: "id", name: "Bahasa Indonesia" },
  { code: "th", name: "ไทย" },
];

// The languages a user can speak, in the core's order, each labelled in the language itself.
export const SPEECH_LANGUAGES: readonly { code: string; label: string }[] = [
  { code: "en", label: "English" },
  { code: "ko", label: "한국어" },
  { code: "ja", label: "日本語" },
  { code: "zh", label: "中文" },
  { code: "es", label: "Español" },
  { code: "fr", label: "Français" },
  { code: "de", label: "Deutsch" },
  { code: "pt", label: "Português" },
  { code: "it", label: "Italiano" },
  { code: "ru", label: "Русский" },
  { code: "vi", label: "Tiếng Việt" },
  { code: "id", label: "Bahasa Indonesia" },
  { code: "hi", label: "हिन्दी" },
  { code: "ar", label: "العربية" },
  { code: "nl", label: "Nederlands" },
  { code: "tr", label: "Türkçe" },
  { code: "pl", label: "Polski" },
  { code: "th", label: "ไทย" },
];

export type HoldKey = "fn" | "rightOption" | "rightCommand" | "rightControl" | "ctrlWin" | "off";

export interface Choice<T extends string = string> {
  value: T;
  label: string;
}

export function uiLanguageName(code: string): string {
  return UI_LANGUAGES.find((entry) => entry.code === code)?.name ?? code;
}

export function speechLanguageLabel(code: string): string {
  return SPEECH_LANGUAGES.find((entry) => entry.code === code)?.label ?? code.toUpperCase();
}

// The platform's name of the language in the current UI language, else the fallback.
export function intlLanguageName(code: string, fallback: string): string {
  const names = languageDisplayNames();
  if (!names) return fallback;
  try {
    const name = names.of(code);
    return name && name.toLowerCase() !== code.toLowerCase() ? name : fallback;
  } catch {
    return fallback;
  }
}

export function speechLanguageName(code: string): string {
  return intlLanguageName(code, speechLanguageLabel(code));
}

const right = (key: string) => translate("key.right", { key });

// X11 keyboards name the right-hand modifiers Alt, Super and Ctrl; the core stores them under the
// hold-key values it shares with the other platforms.
const LINUX_KEYS: readonly { value: HoldKey; key: string }[] = [
  { value: "rightOption", key: "Alt" },
  { value: "rightCommand", key: "Super" },
  { value: "rightControl", key: "Ctrl" },
];

// The hold-key menu. On Linux "fn" never fires (X11 has no such key), so it is offered only while
// it is the stored value, so that the menu can still show what is set.
export function holdKeyOptions(platform: string, stored?: string): Choice<HoldKey>[] {
  const off: Choice<HoldKey> = { value: "off", label: translate("common.off") };
  switch (platform) {
    case "macos":
      return [
        { value: "fn", label: "fn (🌐)" },
        { value: "rightOption", label: right("⌥ Option") },
        { value: "rightCommand", label: right("⌘ Command") },
        { value: "rightControl", label: right("⌃ Control") },
        off,
      ];
    case "windows":
      return [
        { value: "ctrlWin", label: "Ctrl + Win" },
        { value: "rightControl", label: right("Ctrl") },
        { value: "rightOption", label: right("Alt") },
        off,
      ];
    case "linux":
      return [
        ...(stored === "fn" ? [{ value: "fn" as HoldKey, label: "fn" }] : []),
        ...LINUX_KEYS.map(({ value, key }) => ({ value, label: right(key) })),
        off,
      ];
    default:
      return [off];
  }
}

// Short text naming the hold key; empty when none is in use.
export function holdKeyLabel(platform: string, holdKey: string): string {
  if (holdKey === "off") return "";
  if (platform === "windows") {
    if (holdKey === "ctrlWin") return "Ctrl + Win";
    if (holdKey === "rightControl") return right("Ctrl");
    if (holdKey === "rightOption") return right("Alt");
    return "";
  }
  if (platform === "linux") {
    if (holdKey === "fn") return "fn";
    const key = LINUX_KEYS.find((entry) => entry.value === holdKey)?.key;
    return key ? right(key) : "";
  }
  const symbols: Readonly<Record<string, string>> = {
    fn: "fn",
    rightOption: "⌥",
    rightCommand: "⌘",
    rightControl: "⌃",
  };
  return symbols[holdKey] ?? "";
}

// The modifier keys that turn a dictation into a translation or a Command Mode request; command
// is null where Command Mode has no key.
export function modeKeys(platform: string, holdKey: string): { translate: string; command: string | null } {
  if (platform === "windows") {
    return { translate: "Shift", command: holdKey === "rightOption" ? null : "Alt" };
  }
  if (platform === "linux") {
    return { translate: "Shift", command: holdKey === "rightControl" ? "Alt" : "Ctrl" };
  }
  return { translate: "⇧ Shift", command: holdKey === "rightControl" ? "⌥ Option" : "⌃ Control" };
}

export function planLabel(plan: string | null | undefined): string {
  const known = ["basic", "unlimited", "business"];
  return translate(`plan.${known.includes(plan ?? "") ? plan : "free"}`);
}

export function usesNoCredit(user: UserSummary | null | undefined): boolean {
  return !!user && (user.plan === "unlimited" || user.plan === "business");
}

export function creditMinutes(user: UserSummary | null | undefined): number {
  if (!user) return 0;
  const seconds = (Number(user.credit) || 0) + (Number(user.reservedCredit) || 0);
  return Math.max(0, Math.floor(seconds / 60));
}

export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(localeTag(), options).format(value);
}

// Creating a formatter costs far more than using one, and a long history formats two dates per
// entry at every render: formatters are kept per locale and options.
const dateFormatters = new Map<string, Intl.DateTimeFormat>();

function dateFormatter(options?: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${localeTag()}|${JSON.stringify(options ?? {})}`;
  let formatter = dateFormatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(localeTag(), options);
    dateFormatters.set(key, formatter);
  }
  return formatter;
}

// A time that is no valid date (a damaged record) formats as an empty text instead of throwing.
function formatWhen(time: number | Date, options?: Intl.DateTimeFormatOptions): string {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? "" : dateFormatter(options).format(date);
}

export function formatDate(time: number | Date, options?: Intl.DateTimeFormatOptions): string {
  return formatWhen(time, options);
}

export function formatTime(time: number | Date): string {
  return formatWhen(time, { hour: "numeric", minute: "2-digit" });
}
