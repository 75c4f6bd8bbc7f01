import { describe, expect, it } from "vitest";
import { dayLabel, dictionaryWith, filterEntries, groupByDay, wordsPerMinute } from "./entries";

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
const NOW = at(2026, 3, 10, 9);

describe("history list rules", () => {
  it("searches text, raw text and application without regard to case", () => {
    const entries = [
      { id: "a", text: "hello there", rawText: null, app: "Slack" },
      { id: "b", text: "Shown result", rawText: "what I actually said", app: null },
      { id: "c", text: 42, rawText: 7, app: {} },
    ];
    const ids = (search: string) => filterEntries(entries, search).map((entry) => entry.id);
    expect(ids("SLACK")).toEqual(["a"]);
    expect(ids("  actually ")).toEqual(["b"]);
    expect(ids("")).toEqual(["a", "b", "c"]);
    expect(ids("42")).toEqual([]);
  });

  it.each([
    { time: at(2026, 3, 10, 0), label: "Today" },
    { time: at(2026, 3, 9, 23), label: "Yesterday" },
    { time: at(2026, 3, 1), label: "Sunday, Mar 1" },
    { time: at(2025, 12, 31), label: "Wednesday, Dec 31" },
  ])("labels $label", ({ time, label }) => {
    expect(dayLabel(time, NOW)).toBe(label);
  });

  it("groups entries by day label in order of first appearance", () => {
    const entries = [
      { id: "1", createdAt: at(2026, 3, 10) },
      { id: "2", createdAt: at(2026, 3, 9) },
      { id: "3", createdAt: at(2026, 3, 10, 1) },
      { id: "4", createdAt: "damaged" },
    ];
    const groups = groupByDay(entries, NOW).map((group) => [group.label, group.entries.map((entry) => entry.id)]);
    expect(groups).toEqual([
      ["Today", ["1", "3"]],
      ["Yesterday", ["2"]],
      [dayLabel(0, NOW), ["4"]],
    ]);
  });

  it.each([
    { word: "  Brisel ", result: ["Parlwise", "Brisel"] },
    { word: "PARLWISE", result: null },
    { word: "   ", result: null },
    { word: "x".repeat(80), result: ["Parlwise", "x".repeat(80)] },
    { word: "x".repeat(81), result: null },
    { word: "مرحبا 👋", result: ["Parlwise", "مرحبا 👋"] },
  ])("adds $word to the dictionary or refuses it", ({ word, result }) => {
    expect(dictionaryWith(["Parlwise"], word)).toEqual(result);
  });

  it.each([
    { words: 100, durationMs: 3000, speed: 0 },
    { words: 100, durationMs: 3001, speed: 1999 },
    { words: 150, durationMs: 60_000, speed: 150 },
    { words: 0, durationMs: 0, speed: 0 },
  ])("speed of $words words in $durationMs ms is $speed", ({ words, durationMs, speed }) => {
    expect(wordsPerMinute(words, durationMs)).toBe(speed);
  });
});
