import { asObject, clamp, readBoolean, readChoice, readNullableString, readNumber, readString } from "../shared/read";
import type { OverlayPosition, OverlaySettings, OverlayState, Phase, TranscriptPayload } from "../shared/types";

// The overlay's records and the rules that turn the core's events into what the pill shows.

const PHASES: readonly Phase[] = ["idle", "listening", "processing", "error", "notice"];
const POSITIONS: readonly OverlayPosition[] = [
  "topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight",
];

export const IDLE_STATE: OverlayState = {
  phase: "idle", mode: null, message: null, keyLabel: null,
  task: null, badge: null, notice: null, detail: null,
};

export const EMPTY_TRANSCRIPT: TranscriptPayload = {
  finalText: "", partialText: "", sourceFinal: "", sourcePartial: "",
};

export const DEFAULT_OVERLAY_SETTINGS: OverlaySettings = {
  showLiveText: true, textSize: 13, maxLines: 3, position: "bottomCenter",
};

// An unknown phase is taken as idle: the overlay then shows nothing rather than a broken pill.
export function readOverlayState(payload: unknown): OverlayState {
  const raw = asObject(payload);
  return {
    phase: readChoice(raw.phase, PHASES, "idle"),
    mode: readNullableString(raw.mode),
    message: readNullableString(raw.message),
    keyLabel: readNullableString(raw.keyLabel),
    task: readNullableString(raw.task),
    badge: readNullableString(raw.badge),
    notice: readNullableString(raw.notice),
    detail: readNullableString(raw.detail),
  };
}

export function readTranscript(payload: unknown): TranscriptPayload {
  const raw = asObject(payload);
  return {
    finalText: readString(raw.finalText),
    partialText: readString(raw.partialText),
    sourceFinal: readString(raw.sourceFinal),
    sourcePartial: readString(raw.sourcePartial),
  };
}

export function readOverlaySettings(payload: unknown): OverlaySettings {
  const raw = asObject(payload);
  const base = DEFAULT_OVERLAY_SETTINGS;
  return {
    showLiveText: readBoolean(raw.showLiveText, base.showLiveText),
    textSize: clamp(readNumber(raw.textSize, base.textSize), 11, 24),
    maxLines: Math.round(clamp(readNumber(raw.maxLines, base.maxLines), 1, 8)),
    position: readChoice(raw.position, POSITIONS, base.position),
  };
}

export interface OverlayModel {
  state: OverlayState;
  transcript: TranscriptPayload;
  previousPhase: Phase;
  // How many errors and notices the core has sent: each is a message of its own, even when its
  // words repeat the one shown (a second press that fails as the first did).
  messages: number;
}

export const INITIAL_MODEL: OverlayModel = {
  state: IDLE_STATE,
  transcript: EMPTY_TRANSCRIPT,
  previousPhase: "idle",
  messages: 0,
};

// A new dictation (idle, or listening after anything else) starts with an empty text; further
// listening states and the step to processing keep it.
export function applyState(model: OverlayModel, payload: unknown): OverlayModel {
  const state = readOverlayState(payload);
  const fresh =
    state.phase === "idle" || (state.phase === "listening" && model.previousPhase !== "listening");
  const message = state.phase === "error" || state.phase === "notice";
  return {
    state,
    transcript: fresh ? EMPTY_TRANSCRIPT : model.transcript,
    previousPhase: state.phase,
    messages: model.messages + (message ? 1 : 0),
  };
}

const STEP_KEYS: Readonly<Record<string, string>> = {
  polishing: "overlay.polishing",
  translating: "overlay.translating",
  thinking: "overlay.thinking",
};

export interface OverlayLayout {
  text: string;
  source: string;
  showBox: boolean;
  showSource: boolean;
  showBanner: boolean;
  stepKey: string | null;
  top: boolean;
  align: "start" | "center" | "end";
  lineHeight: number;
}

const hasContent = (text: string) => /\S/.test(text);

export function layoutOf(model: OverlayModel, settings: OverlaySettings): OverlayLayout {
  const { state, transcript } = model;
  const text = transcript.finalText + transcript.partialText;
  const source = transcript.sourceFinal + transcript.sourcePartial;
  const active = state.phase === "listening" || state.phase === "processing";
  const position = settings.position;
  return {
    text,
    source,
    showBox: settings.showLiveText && active && (hasContent(text) || hasContent(source)),
    showSource: state.task === "translate" && hasContent(source),
    showBanner: active && !!state.notice,
    stepKey: state.phase === "processing" ? (STEP_KEYS[state.detail ?? ""] ?? null) : null,
    top: position.startsWith("top"),
    align: position.endsWith("Left") ? "start" : position.endsWith("Right") ? "end" : "center",
    lineHeight: Math.ceil(settings.textSize * 1.4),
  };
}
