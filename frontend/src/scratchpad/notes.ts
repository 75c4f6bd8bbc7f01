import { asObject, readNumber } from "../shared/read";
import { shortened } from "../shared/shorten";
import type { Note, Notes } from "../shared/types";

// The scratchpad's notes: pure record operations, each returning a new record.

export const TITLE_LENGTH = 28;

export function newNoteId(now: number, uuid?: () => string): string {
  try {
    if (uuid) return uuid();
  } catch {
    // A webview without a UUID source falls back to the time.
  }
  return String(now);
}

export function makeNote(now: number, uuid?: () => string): Note {
  return { id: newNoteId(now, uuid), text: "", updatedAt: now };
}

function readNotes(value: unknown): Note[] {
  const list = asObject(value).notes;
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry) => {
    const raw = asObject(entry);
    if (typeof raw.id !== "string" || raw.id.trim() === "") return [];
    const text = typeof raw.text === "string" ? raw.text : "";
    return [{ id: raw.id, text, updatedAt: readNumber(raw.updatedAt, 0) }];
  });
}

// What the page starts with: the stored notes (activeId filled when null), or one new note when
// there are none. A failed load passes no answer and gets a new note with activeId null.
export function startingNotes(answer: unknown, fresh: () => Note, loaded = true): Notes {
  const notes = loaded ? readNotes(answer) : [];
  if (notes.length === 0) {
    const note = fresh();
    return { notes: [note], activeId: loaded ? note.id : null };
  }
  const activeId = asObject(answer).activeId;
  return { notes, activeId: typeof activeId === "string" ? activeId : notes[0].id };
}

export function activeNote(record: Notes): Note {
  return record.notes.find((note) => note.id === record.activeId) ?? record.notes[0];
}

export function editActive(record: Notes, text: string, now: number): Notes {
  const target = activeNote(record);
  return {
    ...record,
    notes: record.notes.map((note) => (note === target ? { ...note, text, updatedAt: now } : note)),
  };
}

export function addNote(record: Notes, note: Note): Notes {
  return { notes: [note, ...record.notes], activeId: note.id };
}

// The first note of what remains becomes active, not the neighbour of the deleted tab.
export function deleteActive(record: Notes, fresh: () => Note): Notes {
  const target = activeNote(record);
  const rest = record.notes.filter((note) => note !== target);
  const notes = rest.length > 0 ? rest : [fresh()];
  return { notes, activeId: notes[0].id };
}

export function chooseNote(record: Notes, id: string): Notes {
  return { ...record, activeId: id };
}

export function noteTitle(text: string, empty: string): string {
  const line = text.split("\n").find((candidate) => /\S/.test(candidate));
  if (line === undefined) return empty;
  return shortened(line.trim(), TITLE_LENGTH);
}

export interface Insertion {
  text: string;
  caret: number;
}

// Puts inserted at the selection (replacing it), after one space when the text before does not
// already end in white space. Positions count UTF-16 code units, as the editor does.
export function insertAt(current: string, start: number, end: number, inserted: string): Insertion {
  const before = current.slice(0, start);
  const separator = before !== "" && !/\s$/.test(before) ? " " : "";
  return {
    text: before + separator + inserted + current.slice(end),
    caret: start + separator.length + inserted.length,
  };
}
