import { readBoolean, readNullableString, readNumber, readString } from "../../shared/read";
import { translate } from "../../shared/i18n";
import type { HistoryEntry } from "../../shared/types";
import { formatDate } from "../vocabulary";

// History entries as the screens read them, and the rules of the history list that are not about
// drawing it.

export interface EntryView {
  id: string;
  text: string;
  rawText: string | null;
  app: string | null;
  mode: string;
  polished: boolean;
  failed: boolean;
  error: string | null;
  inserted: boolean;
  hasAudio: boolean;
  createdAt: number;
}

// An entry is outside input: members of the wrong kind read as absent.
export function readEntry(entry: HistoryEntry): EntryView {
  return {
    id: entry.id,
    text: readString(entry.text),
    rawText: readNullableString(entry.rawText),
    app: readNullableString(entry.app),
    mode: readString(entry.mode, "dictate"),
    polished: readBoolean(entry.polished, false),
    failed: readBoolean(entry.failed, false),
    error: readNullableString(entry.error),
    inserted: readBoolean(entry.inserted, true),
    hasAudio: readBoolean(entry.hasAudio, false),
    createdAt: readNumber(entry.createdAt, 0),
  };
}

// Entries whose text, raw text or application contains the query, ignoring case.
export function filterEntries(entries: readonly HistoryEntry[], search: string): HistoryEntry[] {
  const query = search.trim().toLowerCase();
  if (query === "") return [...entries];
  return entries.filter((entry) => {
    const view = readEntry(entry);
    return [view.text, view.rawText ?? "", view.app ?? ""].some((field) => field.toLowerCase().includes(query));
  });
}

function startOfDay(time: number): number {
  const day = new Date(time);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

// "Today", "Yesterday", else the weekday and date without the year, in local time.
export function dayLabel(time: number, now: number = Date.now()): string {
  const today = startOfDay(now);
  const day = startOfDay(time);
  if (day === today) return translate("history.today");
  const yesterday = new Date(today);
  yesterday.setDate(yesterday.getDate() - 1);
  if (day === yesterday.getTime()) return translate("history.yesterday");
  return formatDate(time, { weekday: "long", month: "short", day: "numeric" });
}

// Consecutive or not, entries with the same day label share a group; groups keep the order of
// their first entry and entries keep list order.
export function groupByDay(
  entries: readonly HistoryEntry[],
  now: number = Date.now(),
): { label: string; entries: HistoryEntry[] }[] {
  const groups = new Map<string, HistoryEntry[]>();
  for (const entry of entries) {
    const label = dayLabel(readEntry(entry).createdAt, now);
    const group = groups.get(label);
    if (group) group.push(entry);
    else groups.set(label, [entry]);
  }
  return [...groups].map(([label, list]) => ({ label, entries: list }));
}

export const MAX_WORD_LENGTH = 80;

// The dictionary after adding word, or null when nothing is to be saved: a blank or too long word,
// or one the dictionary already holds in any letter case.
export function dictionaryWith(dictionary: readonly string[], word: string): string[] | null {
  const trimmed = word.trim();
  if (trimmed === "" || trimmed.length > MAX_WORD_LENGTH) return null;
  const lower = trimmed.toLowerCase();
  if (dictionary.some((existing) => existing.toLowerCase() === lower)) return null;
  return [...dictionary, trimmed];
}

// Words per minute over the totals; 0 for less than three seconds of speech.
export function wordsPerMinute(words: number, durationMs: number): number {
  const minutes = durationMs / 60_000;
  return minutes > 0.05 ? Math.round(words / minutes) : 0;
}
