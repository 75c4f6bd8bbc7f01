import { asObject, readBoolean, readChoice, readNullableString, readNumber, readString } from "../shared/read";
import type { BarLanguage, BarView, Toast } from "../shared/types";

// The floating bar's view as the core pushes it, read defensively: missing members keep their
// resting values, a toast without a numeric id or a text is dropped, odd language entries skipped.

export const INITIAL_VIEW: BarView = {
  enabled: true,
  hovering: false,
  expanded: false,
  dragging: false,
  position: "center",
  toast: null,
  languages: [],
  activeLanguage: null,
  keyLabel: "",
  canUndoAi: false,
  place: null,
};

function readToast(value: unknown): Toast | null {
  const raw = asObject(value);
  const id = readNumber(raw.id, Number.NaN);
  if (Number.isNaN(id) || typeof raw.text !== "string") return null;
  return { id, text: raw.text, action: readNullableString(raw.action) };
}

function readPlace(value: unknown): BarView["place"] {
  const raw = asObject(value);
  const [x, y, width, height] = [raw.x, raw.y, raw.width, raw.height].map((n) => readNumber(n, Number.NaN));
  return [x, y, width, height].every(Number.isFinite) && width > 0 && height > 0 ? { x, y, width, height } : null;
}

function readLanguages(value: unknown): BarLanguage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    const raw = asObject(entry);
    return typeof raw.code === "string" && raw.code !== ""
      ? [{ code: raw.code, label: readString(raw.label, raw.code) }]
      : [];
  });
}

export function readBarView(payload: unknown): BarView {
  const raw = asObject(payload);
  const base = INITIAL_VIEW;
  return {
    enabled: readBoolean(raw.enabled, base.enabled),
    hovering: readBoolean(raw.hovering, base.hovering),
    expanded: readBoolean(raw.expanded, base.expanded),
    dragging: readBoolean(raw.dragging, base.dragging),
    position: readChoice(raw.position, ["left", "center", "right"] as const, base.position),
    toast: readToast(raw.toast),
    languages: readLanguages(raw.languages),
    activeLanguage: readNullableString(raw.activeLanguage),
    keyLabel: readString(raw.keyLabel),
    canUndoAi: readBoolean(raw.canUndoAi, base.canUndoAi),
    place: readPlace(raw.place),
  };
}

// The chip for all languages carries the empty code.
export const ALL_LANGUAGES = "";

export function isActiveChip(view: BarView, code: string): boolean {
  return (view.activeLanguage ?? ALL_LANGUAGES) === code;
}

export function chipCommandCode(code: string): string | null {
  return code === ALL_LANGUAGES ? null : code;
}
