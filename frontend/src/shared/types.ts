// The records the core sends to the pages, as the pages read them. Every payload arrives as
// untrusted JSON: each page turns it into one of these through its own reader before use.

export type Phase = "idle" | "listening" | "processing" | "error" | "notice";

export interface OverlayState {
  phase: Phase;
  mode: string | null;
  message: string | null;
  keyLabel: string | null;
  task: string | null;
  badge: string | null;
  notice: string | null;
  detail: string | null;
}

export interface TranscriptPayload {
  finalText: string;
  partialText: string;
  sourceFinal: string;
  sourcePartial: string;
}

export type OverlayPosition =
  | "topLeft"
  | "topCenter"
  | "topRight"
  | "bottomLeft"
  | "bottomCenter"
  | "bottomRight";

export interface OverlaySettings {
  showLiveText: boolean;
  textSize: number;
  maxLines: number;
  position: OverlayPosition;
}

export interface Toast {
  id: number;
  text: string;
  action: string | null;
}

export interface BarLanguage {
  code: string;
  label: string;
}

export interface BarView {
  enabled: boolean;
  hovering: boolean;
  expanded: boolean;
  dragging: boolean;
  position: "left" | "center" | "right";
  toast: Toast | null;
  languages: BarLanguage[];
  activeLanguage: string | null;
  keyLabel: string;
  canUndoAi: boolean;
  place: WindowPlace | null;
}

// Where the core put a window as a view is drawn: its place on the screen and its size, in the
// page's pixels.
export interface WindowPlace {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Note {
  id: string;
  text: string;
  updatedAt: number;
}

export interface Notes {
  notes: Note[];
  activeId: string | null;
}

export interface UserSummary {
  plan?: string | null;
  credit?: number;
  reservedCredit?: number;
  [key: string]: unknown;
}

export interface Permissions {
  microphone: string;
  accessibility: boolean;
  inputMonitoring: boolean;
  required: boolean;
}

// Settings travel whole; the shell reads a few keys and hands the rest back unchanged.
export type Settings = Record<string, unknown> & {
  uiLanguage?: string | null;
  activeLanguage?: string | null;
};

export interface UpdateInfo {
  version: string;
  notes?: string;
}

// The last failed installation of an update, worded in the UI language of the snapshot.
export interface UpdateFailure {
  number: number;
  text: string;
}

export interface Snapshot {
  settings: Settings;
  account: { signedIn: boolean; user: UserSummary | null };
  permissions: Permissions;
  phase: string;
  update: UpdateInfo | null;
  updateFailure?: UpdateFailure | null;
  platform: string;
  version: string;
  webBaseUrl: string;
  systemLanguage: string | null;
  [key: string]: unknown;
}

export interface HistoryEntry {
  id: string;
  [key: string]: unknown;
}

export interface Totals {
  words: number;
  dictations: number;
  durationMs: number;
  since: number;
}
