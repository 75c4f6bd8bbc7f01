import type { HistoryEntry, Settings, Snapshot, UpdateFailure } from "../shared/types";

// The main window's state rules, kept free of the view so that they can be checked alone.

// A phase other than idle changes only through "brisel://state"; a snapshot moves it only from
// idle.
export function phaseAfterSnapshot(current: string, snapshot: Snapshot): string {
  return current === "idle" && typeof snapshot.phase === "string" ? snapshot.phase : current;
}

// A new entry goes to the front, replacing any entry with its id.
export function addHistoryEntry(list: HistoryEntry[], entry: unknown): HistoryEntry[] {
  if (!isEntry(entry)) return list;
  return [entry, ...list.filter((existing) => existing.id !== entry.id)];
}

// A changed entry replaces the one with its id where it stands; an unknown id changes nothing.
export function updateHistoryEntry(list: HistoryEntry[], entry: unknown): HistoryEntry[] {
  if (!isEntry(entry) || !list.some((existing) => existing.id === entry.id)) return list;
  return list.map((existing) => (existing.id === entry.id ? entry : existing));
}

export function isEntry(value: unknown): value is HistoryEntry {
  return typeof value === "object" && value !== null && typeof (value as HistoryEntry).id === "string";
}

// Ready to dictate: signed in, and either no permission is required or they are all granted (a
// microphone never asked counts as granted).
export function isReady(snapshot: Snapshot): boolean {
  if (snapshot.account?.signedIn !== true) return false;
  const permissions = snapshot.permissions;
  if (!permissions || permissions.required === false) return true;
  return (
    permissions.accessibility === true &&
    permissions.inputMonitoring === true &&
    permissions.microphone !== "denied"
  );
}

export function effectiveUiLanguage(snapshot: Snapshot): string {
  return snapshot.settings?.uiLanguage || snapshot.systemLanguage || "en";
}

export function localizedWebBase(snapshot: Snapshot, language: string): string {
  return language === "en" ? snapshot.webBaseUrl : `${snapshot.webBaseUrl}/${language}`;
}

// The whole settings record with partial laid over it; the core always receives a whole record.
export function mergeSettings(snapshot: Snapshot, partial: Partial<Settings>): Snapshot {
  return { ...snapshot, settings: { ...snapshot.settings, ...partial } };
}

// Whether a snapshot read holds exactly the values of the one the page has. The core writes a
// snapshot's fields in a fixed order, so equal values give equal text; a record put together in
// the page (an optimistic save) may order its fields otherwise and then counts as different.
export function sameSnapshot(current: Snapshot | undefined, next: Snapshot): boolean {
  return current !== undefined && JSON.stringify(current) === JSON.stringify(next);
}

// The snapshot's failed installation, when it carries a well-formed one.
export function updateFailureOf(snapshot: Snapshot): UpdateFailure | null {
  const failure = snapshot.updateFailure;
  if (typeof failure !== "object" || failure === null) return null;
  return typeof failure.number === "number" && typeof failure.text === "string" ? failure : null;
}

// Snapshots are outside input: one without the members the shell reads is not taken.
export function isSnapshot(value: unknown): value is Snapshot {
  if (typeof value !== "object" || value === null) return false;
  const raw = value as Record<string, unknown>;
  return typeof raw.settings === "object" && raw.settings !== null && typeof raw.account === "object" && raw.account !== null;
}
