import { describe, expect, it } from "vitest";
import {
  DEFAULT_OVERLAY_SETTINGS,
  EMPTY_TRANSCRIPT,
  IDLE_STATE,
  INITIAL_MODEL,
  applyState,
  layoutOf,
  readOverlaySettings,
  readOverlayState,
  readTranscript,
  type OverlayModel,
} from "./model";
import { WEIGHTS, barHeight, levelTarget, smooth } from "./waveform";

const start = INITIAL_MODEL;
const words = { finalText: "hello ", partialText: "wor", sourceFinal: "", sourcePartial: "" };

describe("the state rule", () => {
  it.each([
    [["listening", "listening"], true],
    [["listening", "processing"], true],
    [["processing", "listening"], false],
    [["listening", "idle"], false],
    [["listening", "error"], true],
  ])("after %j the live text is kept: %s", (phases, kept) => {
    let model = applyState(start, { phase: phases[0] });
    model = { ...model, transcript: readTranscript(words) };
    for (const phase of phases.slice(1)) model = applyState(model, { phase });
    expect(model.transcript.finalText === "hello ").toBe(kept);
  });

  it("reads damaged states as far as it can", () => {
    expect(readOverlayState(null)).toEqual(IDLE_STATE);
    expect(readOverlayState({ phase: "dancing", message: "x" }).phase).toBe("idle");
    expect(readOverlayState({ phase: "error", message: 42, badge: null })).toMatchObject({
      phase: "error",
      message: null,
      badge: null,
    });
    expect(readTranscript({ finalText: null, partialText: ["x"] })).toEqual(EMPTY_TRANSCRIPT);
    expect(readOverlaySettings({ textSize: Number.NaN, maxLines: 99, position: "middle" })).toEqual({
      ...DEFAULT_OVERLAY_SETTINGS,
      maxLines: 8,
    });
  });
});

describe("layout", () => {
  const at = (phase: string, transcript = words, extra: object = {}) => ({
    state: readOverlayState({ phase, ...extra }),
    transcript: readTranscript(transcript),
    previousPhase: phase as OverlayModel["previousPhase"],
    messages: 0,
  });

  it.each([
    ["listening", words, {}, DEFAULT_OVERLAY_SETTINGS, true],
    ["processing", words, {}, DEFAULT_OVERLAY_SETTINGS, true],
    ["error", words, {}, DEFAULT_OVERLAY_SETTINGS, false],
    ["listening", { ...words, finalText: " \n", partialText: "\t" }, {}, DEFAULT_OVERLAY_SETTINGS, false],
    ["listening", words, {}, { ...DEFAULT_OVERLAY_SETTINGS, showLiveText: false }, false],
    ["listening", { ...EMPTY_TRANSCRIPT, sourceFinal: "hola" }, { task: "translate" }, DEFAULT_OVERLAY_SETTINGS, true],
  ])("%s with %j %j shows the box: %s", (phase, transcript, extra, settings, shown) => {
    expect(layoutOf(at(phase, transcript, extra), settings).showBox).toBe(shown);
  });

  it.each([
    ["transcribing", null],
    ["polishing", "overlay.polishing"],
    ["translating", "overlay.translating"],
    ["thinking", "overlay.thinking"],
    [null, null],
  ])("processing step %s has label %s", (detail, key) => {
    expect(layoutOf(at("processing", words, { detail }), DEFAULT_OVERLAY_SETTINGS).stepKey).toBe(key);
  });

  it.each([
    ["topRight", true, "end"],
    ["bottomLeft", false, "start"],
    ["bottomCenter", false, "center"],
  ] as const)("position %s: top %s, aligned %s", (position, top, align) => {
    const layout = layoutOf(at("listening"), { ...DEFAULT_OVERLAY_SETTINGS, position });
    expect([layout.top, layout.align]).toEqual([top, align]);
  });

  it.each([
    [11, 16],
    [13, 19],
    [24, 34],
  ])("text size %d gives lines of %d px", (textSize, lineHeight) => {
    expect(layoutOf(at("listening"), { ...DEFAULT_OVERLAY_SETTINGS, textSize }).lineHeight).toBe(lineHeight);
  });

  it("shows the notice banner only while a dictation is active", () => {
    const notice = { notice: "Microphone is quiet" };
    expect(layoutOf(at("listening", words, notice), DEFAULT_OVERLAY_SETTINGS).showBanner).toBe(true);
    expect(layoutOf(at("error", words, notice), DEFAULT_OVERLAY_SETTINGS).showBanner).toBe(false);
  });
});

describe("waveform", () => {
  it("has the fixed weights", () => {
    expect(WEIGHTS.map((w) => w.toFixed(3))).toEqual([
      "0.385", "0.480", "0.466", "0.641", "0.687", "0.621", "0.945",
      "0.745", "0.678", "0.764", "0.525", "0.534", "0.476", "0.373",
    ]);
  });

  it.each([
    [1.7, 1],
    [-0.2, 0],
    [null, 0],
    [Number.NaN, 0],
    ["0.5", 0],
    [0.25, 0.25],
  ])("level %j targets %d", (payload, target) => {
    expect(levelTarget(payload)).toBe(target);
  });

  it("rises fast, falls slow and stays inside its row", () => {
    expect(smooth(0, 1)).toBeCloseTo(0.45);
    expect(smooth(1, 0)).toBeCloseTo(0.88);
    const heights = Array.from({ length: 500 }, (_, frame) => barHeight(1, frame, 6));
    expect(Math.max(...heights).toFixed(1)).toBe("21.9");
    expect(barHeight(0, 7, 3)).toBe(3);
  });
});
