import { invoke, listen } from "./core";
import { translate } from "./i18n";
import type {
  BarView,
  HistoryEntry,
  Notes,
  OverlaySettings,
  Settings,
  Snapshot,
  Totals,
} from "./types";

// One method per program command. Results are typed as the core documents them; pages that show
// a pushed or answered record still read it through their own reader, since it is outside input.

export const api = {
  snapshot: () => invoke<Snapshot>("get_snapshot", {}),
  updateSettings: (settings: Settings) => invoke<Snapshot>("update_settings", { settings }),
  signIn: () => invoke<Snapshot>("sign_in", {}),
  signOut: () => invoke<Snapshot>("sign_out", {}),
  refreshAccount: () => invoke<Snapshot>("refresh_account", {}),
  overlaySettings: () => invoke<OverlaySettings>("get_overlay_settings", {}),
  uiLanguage: () => invoke<string>("get_ui_language", {}),
  previewOverlay: () => invoke<null>("preview_overlay", {}),
  requestPermission: (kind: "microphone" | "accessibility" | "inputMonitoring") => invoke<null>("request_permission", { kind }),
  listInputDevices: () => invoke<string[]>("list_input_devices", {}),
  history: () => invoke<HistoryEntry[]>("get_history", {}),
  totals: () => invoke<Totals>("get_totals", {}),
  retryHistoryEntry: (id: string) => invoke<HistoryEntry>("retry_history_entry", { id }),
  historyAudio: (id: string) => invoke<string | null>("history_audio", { id }),
  deleteHistoryEntry: (id: string) => invoke<null>("delete_history_entry", { id }),
  clearHistory: () => invoke<null>("clear_history", {}),
  copyText: (text: string) => invoke<null>("copy_text", { text }),
  toggleDictation: () => invoke<null>("toggle_dictation", {}),
  cancelDictation: () => invoke<null>("cancel_dictation", {}),
  openExternal: (url: string) => invoke<null>("open_external", { url }),
  checkForUpdates: () => invoke<Snapshot>("check_for_updates", {}),
  installUpdate: () => invoke<null>("install_update", {}),
  briselbarView: () => invoke<BarView>("briselbar_view", {}),
  briselbarClick: () => invoke<null>("briselbar_click", {}),
  briselbarLanguage: (code: string | null) => invoke<null>("briselbar_language", { code }),
  briselbarDrag: (active: boolean) => invoke<null>("briselbar_drag", { active }),
  briselbarToastAction: (id: number, accept: boolean) =>
    invoke<null>("briselbar_toast_action", { id, accept }),
  briselbarUndoAi: () => invoke<null>("briselbar_undo_ai", {}),
  briselbarScratchpad: () => invoke<null>("briselbar_scratchpad", {}),
  briselbarPanelHeight: (height: number) => invoke<null>("briselbar_panel_height", { height }),
  scratchpadLoad: () => invoke<Notes>("scratchpad_load", {}),
  scratchpadSave: (notes: Notes) => invoke<null>("scratchpad_save", { notes }),
  openScratchpad: () => invoke<null>("open_scratchpad", {}),
} as const;

export const events = {
  state: "brisel://state",
  level: "brisel://level",
  transcript: "brisel://transcript",
  history: "brisel://history",
  historyUpdated: "brisel://history-updated",
  overlaySettings: "brisel://overlay-settings",
  uiLanguage: "brisel://ui-language",
  account: "brisel://account",
  update: "brisel://update",
  briselbar: "brisel://briselbar",
  scratchpadInsert: "brisel://scratchpad-insert",
} as const;

export type EventName = (typeof events)[keyof typeof events];

// Subscribes at once and returns an unsubscribe that works even before the subscription has
// been registered: whichever of the two comes second performs the unlisten.
export function onEvent<T>(name: string, handler: (payload: T) => void): () => void {
  let unlisten: (() => void) | undefined;
  let cancelled = false;
  listen<T>(name, (record) => handler(record.payload))
    .then((fn) => {
      if (cancelled) fn();
      else unlisten = fn;
    })
    .catch(() => {});
  return () => {
    cancelled = true;
    unlisten?.();
  };
}

export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return translate("common.somethingWrong");
}
