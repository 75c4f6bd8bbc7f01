import { describe, expect, it } from "vitest";
import { compactCount, computeFigures, durationText, streakOf } from "./figures";

const NOW = new Date(2026, 2, 10, 15).getTime();
const daysAgo = (days: number) => new Date(2026, 2, 10 - days, 12).getTime();
const totals = (words: number, durationMs: number) => ({ words, dictations: 1, durationMs, since: 0 });

describe("insights figures", () => {
  it.each([
    { words: 800, durationMs: 600_000, wpm: 80, saved: "10 min" },
    { words: 400, durationMs: 1_800_000, wpm: 13, saved: "0 s" },
    { words: 100, durationMs: 3000, wpm: 0, saved: "2 min" },
  ])("speed and time saved for $words words in $durationMs ms", ({ words, durationMs, wpm, saved }) => {
    const figures = computeFigures([], totals(words, durationMs), NOW);
    expect(figures.wpm).toBe(wpm);
    expect(durationText(figures.savedMin)).toBe(saved);
  });

  it.each([
    [119.7, "2 h"],
    [61.2, "1 h 1 min"],
    [0.5, "30 s"],
    [59.6, "60 min"],
    [0, "0 s"],
  ])("writes %d minutes as %s", (minutes, text) => {
    expect(durationText(minutes)).toBe(text);
  });

  it.each([
    [9999, "9,999"],
    [10_000, "10K"],
    [12_345, "12.3K"],
    [123_456, "123K"],
    [250_000, "250K"],
  ])("counts %d as %s", (count, text) => {
    expect(compactCount(count)).toBe(text);
  });

  it.each([
    { days: [1, 2], streak: 2 },
    { days: [0, 2], streak: 1 },
    { days: [0, 1, 2, 3], streak: 4 },
    { days: [2, 3], streak: 0 },
    { days: [], streak: 0 },
  ])("streak of entries $days days ago is $streak", ({ days, streak }) => {
    expect(streakOf(days.map(daysAgo), NOW)).toBe(streak);
  });

  it("charts, ranks and counts only entries that did not fail", () => {
    const history = [
      { id: "f", failed: true, words: 999, app: "Failing", createdAt: daysAgo(0), mode: "command" },
      ...["A", "B", "C", "D", "E", "F", "G"].map((app, i) => ({ id: app, app, words: 10 + i, createdAt: daysAgo(0) })),
      { id: "n1", app: null, words: 5, createdAt: daysAgo(1), polished: true, mode: "translate" },
      { id: "n2", app: null, words: 100, createdAt: daysAgo(13), mode: "command" },
      { id: "old", app: "Old", words: 1, createdAt: daysAgo(14) },
    ];
    const figures = computeFigures(history, undefined, NOW);
    expect(figures.topApps.map((entry) => entry.app)).toEqual(["Unknown app", "G", "F", "E", "D", "C"]);
    expect(figures.topApps[0].words).toBe(105);
    expect(figures.perDay.map((day) => day.words)).toEqual([100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 91]);
    expect(figures.perDay[13]).toMatchObject({ label: "10", full: "Tue, Mar 10", count: 7 });
    expect([figures.polished, figures.translated, figures.commands, figures.recentCount]).toEqual([1, 1, 1, 10]);
    expect(figures.words).toBe(0);
  });
});
