import { describe, expect, it } from "vitest";
import type { Snapshot } from "../shared/types";
import {
  addHistoryEntry,
  effectiveUiLanguage,
  isReady,
  isSnapshot,
  localizedWebBase,
  mergeSettings,
  phaseAfterSnapshot,
  sameSnapshot,
  updateHistoryEntry,
} from "./appState";

const snapshot = (overrides: Partial<Snapshot> = {}): Snapshot => ({
  settings: { uiLanguage: null, activeLanguage: null, holdKey: "rightControl" },
  account: { signedIn: true, user: null },
  permissions: { microphone: "granted", accessibility: true, inputMonitoring: true, required: true },
  phase: "idle",
  update: null,
  platform: "linux",
  version: "1.0.0",
  webBaseUrl: "https://example.test",
  systemLanguage: null,
  ...overrides,
});
const perms = (p: Partial<Snapshot["permissions"]>) => ({ ...snapshot().permissions, ...p });

describe("ready rule", () => {
  it.each([
    ["signed in, all granted", snapshot(), true],
    ["signed out", snapshot({ account: { signedIn: false, user: null } }), false],
    ["microphone never asked", snapshot({ permissions: perms({ microphone: "notDetermined" }) }), true],
    ["microphone denied", snapshot({ permissions: perms({ microphone: "denied" }) }), false],
    ["no accessibility", snapshot({ permissions: perms({ accessibility: false }) }), false],
    ["no input monitoring", snapshot({ permissions: perms({ inputMonitoring: false }) }), false],
    ["nothing required", snapshot({ permissions: perms({ required: false, microphone: "denied" }) }), true],
  ])("%s: %s", (_, snap, ready) => {
    expect(isReady(snap)).toBe(ready);
  });
});

describe("history", () => {
  const list = [{ id: "b", text: "B" }, { id: "a", text: "A" }];

  it("puts a new entry first without duplicates", () => {
    expect(addHistoryEntry(list, { id: "a", text: "A2" }).map((e) => e.text)).toEqual(["A2", "B"]);
    expect(addHistoryEntry(list, { id: "c" }).map((e) => e.id)).toEqual(["c", "b", "a"]);
  });

  it("replaces a changed entry in place and ignores unknown ids and damaged payloads", () => {
    expect(updateHistoryEntry(list, { id: "a", text: "A2" }).map((e) => e.text)).toEqual(["B", "A2"]);
    expect(updateHistoryEntry(list, { id: "zz" })).toBe(list);
    for (const bad of [null, 7, { text: "no id" }]) {
      expect(addHistoryEntry(list, bad)).toBe(list);
      expect(updateHistoryEntry(list, bad)).toBe(list);
    }
  });
});

describe("phase", () => {
  it.each([
    ["idle", "listening", "listening"],
    ["listening", "idle", "listening"],
    ["processing", "idle", "processing"],
  ])("page %s, snapshot %s: %s", (page, snap, expected) => {
    expect(phaseAfterSnapshot(page, snapshot({ phase: snap }))).toBe(expected);
  });
});

describe("language and links", () => {
  it.each([
    [{ uiLanguage: "de" }, "fr", "de"],
    [{ uiLanguage: null }, "fr", "fr"],
    [{ uiLanguage: "" }, null, "en"],
  ])("settings %j with system %j: %s", (settings, systemLanguage, expected) => {
    expect(effectiveUiLanguage(snapshot({ settings, systemLanguage }))).toBe(expected);
  });

  it("adds the language to the web links except in English", () => {
    expect(localizedWebBase(snapshot(), "en")).toBe("https://example.test");
    expect(localizedWebBase(snapshot(), "fr")).toBe("https://example.test/fr");
  });
});

describe("settings and snapshots", () => {
  it("lays a partial change over the whole record", () => {
    const merged = mergeSettings(snapshot(), { holdKey: "off", overlay: { textSize: 20 } });
    expect(merged.settings).toEqual({ uiLanguage: null, activeLanguage: null, holdKey: "off", overlay: { textSize: 20 } });
  });

  it.each([
    [snapshot(), true],
    [null, false],
    ["snapshot", false],
    [{ settings: {} }, false],
  ])("%j is a snapshot: %s", (value, expected) => {
    expect(isSnapshot(value)).toBe(expected);
  });

  // A read equal to the page's snapshot is kept out of the page; any changed value goes in.
  it.each([
    ["a fresh copy of the same values", snapshot(), true],
    ["a changed phase", snapshot({ phase: "listening" }), false],
    ["a changed nested setting", snapshot({ settings: { ...snapshot().settings, holdKey: "off" } }), false],
    ["a permission granted", snapshot({ permissions: perms({ microphone: "denied" }) }), false],
    ["an update found", snapshot({ update: { version: "2.0.0" } } as Partial<Snapshot>), false],
  ])("%s is the same snapshot: %s", (_, next, same) => {
    expect(sameSnapshot(snapshot(), next)).toBe(same);
  });

  it("takes the first snapshot whatever it holds", () => {
    expect(sameSnapshot(undefined, snapshot())).toBe(false);
  });
});
