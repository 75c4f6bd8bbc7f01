import { translate } from "../../shared/i18n";
import { readBoolean, readNullableString, readNumber, readString } from "../../shared/read";
import type { HistoryEntry, Totals } from "../../shared/types";
import { wordsPerMinute } from "../history/entries";
import { formatDate, formatNumber } from "../vocabulary";

// The figures of the insights screen, computed from the totals and the history list the window
// already holds.

export const TYPING_WPM = 40;
const CHART_DAYS = 14;
const TOP_APPS = 6;

interface Recent {
  createdAt: number;
  words: number;
  app: string | null;
  mode: string;
  polished: boolean;
}

export interface DayRecord {
  label: string;
  full: string;
  words: number;
  count: number;
}

export interface Figures {
  words: number;
  wpm: number;
  savedMin: number;
  streak: number;
  perDay: DayRecord[];
  topApps: { app: string; words: number }[];
  polished: number;
  translated: number;
  commands: number;
  recentCount: number;
}

function dayKey(time: number | Date): string {
  const date = new Date(time);
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

function daysBack(now: number, days: number): Date {
  const date = new Date(now);
  date.setDate(date.getDate() - days);
  return date;
}

// Entries that did not fail; members of the wrong kind read as absent.
function recentEntries(history: readonly HistoryEntry[]): Recent[] {
  return history
    .filter((entry) => !readBoolean(entry.failed, false))
    .map((entry) => ({
      createdAt: readNumber(entry.createdAt, 0),
      words: Math.max(0, readNumber(entry.words, 0)),
      app: readNullableString(entry.app),
      mode: readString(entry.mode),
      polished: readBoolean(entry.polished, false),
    }));
}

// Consecutive days with a dictation, back from today, or from yesterday when today has none.
export function streakOf(times: readonly number[], now: number): number {
  const days = new Set(times.map(dayKey));
  let back = days.has(dayKey(now)) ? 0 : 1;
  let streak = 0;
  while (days.has(dayKey(daysBack(now, back)))) {
    streak += 1;
    back += 1;
  }
  return streak;
}

function perDayOf(recent: readonly Recent[], now: number): DayRecord[] {
  return Array.from({ length: CHART_DAYS }, (_, index) => {
    const day = daysBack(now, CHART_DAYS - 1 - index);
    const key = dayKey(day);
    const entries = recent.filter((entry) => dayKey(entry.createdAt) === key);
    return {
      label: formatDate(day, { day: "numeric" }),
      full: formatDate(day, { weekday: "short", month: "short", day: "numeric" }),
      words: entries.reduce((sum, entry) => sum + entry.words, 0),
      count: entries.length,
    };
  });
}

// Most words first; among equal totals the application seen first (newest) stays first.
function topAppsOf(recent: readonly Recent[]): { app: string; words: number }[] {
  const totals = new Map<string, number>();
  for (const entry of recent) {
    const app = entry.app ?? translate("insights.unknownApp");
    totals.set(app, (totals.get(app) ?? 0) + entry.words);
  }
  return [...totals]
    .map(([app, words]) => ({ app, words }))
    .sort((a, b) => b.words - a.words)
    .slice(0, TOP_APPS);
}

export function computeFigures(history: readonly HistoryEntry[], totals: Totals | undefined, now: number): Figures {
  const recent = recentEntries(history);
  const words = readNumber(totals?.words, 0);
  const minutes = readNumber(totals?.durationMs, 0) / 60_000;
  return {
    words,
    wpm: wordsPerMinute(words, readNumber(totals?.durationMs, 0)),
    savedMin: Math.max(0, words / TYPING_WPM - minutes),
    streak: streakOf(
      recent.map((entry) => entry.createdAt),
      now,
    ),
    perDay: perDayOf(recent, now),
    topApps: topAppsOf(recent),
    polished: recent.filter((entry) => entry.polished).length,
    translated: recent.filter((entry) => entry.mode === "translate").length,
    commands: recent.filter((entry) => entry.mode === "command").length,
    recentCount: recent.length,
  };
}

export function compactCount(count: number): string {
  if (count < 10_000) return formatNumber(count);
  return formatNumber(count, { notation: "compact", maximumFractionDigits: count >= 100_000 ? 0 : 1 });
}

export function durationText(minutes: number): string {
  if (minutes < 1) return translate("time.seconds", { s: Math.round(minutes * 60) });
  if (minutes < 60) return translate("time.minutes", { m: Math.round(minutes) });
  let hours = Math.floor(minutes / 60);
  let rest = Math.round(minutes - 60 * hours);
  if (rest === 60) {
    hours += 1;
    rest = 0;
  }
  return rest !== 0 ? translate("time.hoursMinutes", { h: hours, m: rest }) : translate("time.hours", { h: hours });
}
