import { asObject, readBoolean, readNumber, readString } from "../shared/read";
import type { Settings } from "../shared/types";

// Typed reads of the settings record the snapshot carries. The record is outside input: a
// missing or mistyped member reads as the documented default.

export function text(settings: Settings, key: string): string | null {
  const value = settings[key];
  return typeof value === "string" ? value : null;
}

export function flag(settings: Settings, key: string, fallback: boolean): boolean {
  return readBoolean(settings[key], fallback);
}

export function textList(settings: Settings, key: string): string[] {
  const value = settings[key];
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

export interface OverlayRecord {
  showLiveText: boolean;
  textSize: number;
  maxLines: number;
  position: string;
  [key: string]: unknown;
}

// null while the snapshot has no overlay record at all.
export function overlayOf(settings: Settings): OverlayRecord | null {
  const raw = settings.overlay;
  if (typeof raw !== "object" || raw === null) return null;
  const record = asObject(raw);
  return {
    ...record,
    showLiveText: readBoolean(record.showLiveText, true),
    textSize: readNumber(record.textSize, 13),
    maxLines: readNumber(record.maxLines, 3),
    position: readString(record.position, "bottomCenter"),
  };
}

export function briselBarOf(settings: Settings): { enabled: boolean; position: string } {
  const record = asObject(settings.briselBar);
  return {
    ...record,
    enabled: readBoolean(record.enabled, true),
    position: readString(record.position, "center"),
  };
}
