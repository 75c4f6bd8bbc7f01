import { describe, expect, it } from "vitest";
import type { Note, Notes } from "../shared/types";
import {
  activeNote,
  addNote,
  chooseNote,
  deleteActive,
  editActive,
  insertAt,
  makeNote,
  noteTitle,
  startingNotes,
} from "./notes";
import { Saver, type Timers } from "./saver";

const note = (id: string, text = ""): Note => ({ id, text, updatedAt: 1 });
let counter = 0;
const fresh = () => note(`new-${++counter}`);

describe("loading", () => {
  it.each<[string, unknown, boolean, Partial<Notes>]>([
    ["keeps stored notes and their choice", { notes: [note("a"), note("b")], activeId: "b" }, true, { activeId: "b" }],
    ["fills a null choice with the first note", { notes: [note("a"), note("b")], activeId: null }, true, { activeId: "a" }],
    ["drops notes without an id", { notes: [{ id: " ", text: "x" }, null, note("b")] }, true, { activeId: "b" }],
  ])("%s", (_, answer, loaded, expected) => {
    expect(startingNotes(answer, fresh, loaded)).toMatchObject(expected);
  });

  it("starts with one new note when there are none, and with activeId null when the load failed", () => {
    const empty = startingNotes({ notes: [], activeId: null }, fresh);
    expect(empty.notes).toHaveLength(1);
    expect(empty.activeId).toBe(empty.notes[0].id);
    const failed = startingNotes(undefined, fresh, false);
    expect(failed.activeId).toBeNull();
    expect(activeNote(failed)).toBe(failed.notes[0]);
  });

  it("makes ids from the UUID source, else from the time", () => {
    expect(makeNote(42, () => "uuid").id).toBe("uuid");
    expect(makeNote(42).id).toBe("42");
    expect(makeNote(42, () => { throw new Error("no"); }).id).toBe("42");
  });
});

describe("record changes", () => {
  const five: Notes = { notes: ["a", "b", "c", "d", "e"].map((id) => note(id, id)), activeId: "c" };

  it("deletes the active note and makes the first note active", () => {
    const after = deleteActive(five, fresh);
    expect(after.notes.map((n) => n.id)).toEqual(["a", "b", "d", "e"]);
    expect(after.activeId).toBe("a");
    const last = deleteActive({ notes: [note("only")], activeId: "only" }, fresh);
    expect(last.notes).toHaveLength(1);
    expect(last.notes[0].id).not.toBe("only");
    expect(last.activeId).toBe(last.notes[0].id);
  });

  it("puts a new note first and active; a tab choice keeps the texts", () => {
    const added = addNote(five, note("n"));
    expect(added.notes[0].id).toBe("n");
    expect(added.activeId).toBe("n");
    expect(chooseNote(five, "e")).toEqual({ ...five, activeId: "e" });
  });

  it("edits only the active note and stamps it", () => {
    const edited = editActive(five, "new text", 99);
    expect(edited.notes[2]).toEqual({ id: "c", text: "new text", updatedAt: 99 });
    expect(edited.notes.filter((n) => n.updatedAt === 99)).toHaveLength(1);
  });
});

describe("titles", () => {
  it.each([
    ["\n   \n  Shopping list  \nmilk", "Shopping list"],
    ["x".repeat(40), `${"x".repeat(28)}…`],
    ["x".repeat(28), "x".repeat(28)],
    [" \n\t ", "Empty note"],
    ["", "Empty note"],
    ["\u05e9\u05dc\u05d5\u05dd", "\u05e9\u05dc\u05d5\u05dd"],
    // The cut falls inside the fourteenth emoji: the half is dropped, not shown as a broken glyph.
    [`a${"😀".repeat(20)}`, `a${"😀".repeat(13)}…`],
    ["😀".repeat(20), `${"😀".repeat(14)}…`],
  ])("%j is titled %j", (text, title) => {
    expect(noteTitle(text, "Empty note")).toBe(title);
  });
});

describe("inserting dictated text", () => {
  it.each([
    ["hello", 5, 5, "hello world", 11],
    ["hello ", 6, 6, "hello world", 11],
    ["hello\n", 6, 6, "hello\nworld", 11],
    ["", 0, 0, "world", 5],
    ["hello", 1, 4, "h worldo", 7],
    ["😀", 2, 2, "😀 world", 8],
  ])("into %j at %d..%d gives %j with the caret at %d", (text, start, end, result, caret) => {
    expect(insertAt(text, start, end, "world")).toEqual({ text: result, caret });
  });
});

describe("saving", () => {
  function fakeTimers() {
    const pending = new Map<number, () => void>();
    let next = 0;
    const timers: Timers = {
      set: (callback) => {
        pending.set(++next, callback);
        return next;
      },
      clear: (handle) => pending.delete(handle as number),
    };
    const fire = () => [...pending.values()].forEach((callback) => callback());
    return { timers, fire, pending };
  }

  it("folds a burst into one save of the latest record", () => {
    const saved: string[] = [];
    const clock = fakeTimers();
    const saver = new Saver<string>((value) => saved.push(value), clock.timers);
    saver.changed("a");
    saver.changed("ab");
    saver.changed("abc");
    expect(clock.pending.size).toBe(1);
    clock.fire();
    expect(saved).toEqual(["abc"]);
  });

  it("flushes at once, cancels the timer, and sends nothing before the first change", () => {
    const saved: string[] = [];
    const clock = fakeTimers();
    const saver = new Saver<string>((value) => saved.push(value), clock.timers);
    saver.flush();
    expect(saved).toEqual([]);
    saver.changed("x");
    saver.flush();
    expect(clock.pending.size).toBe(0);
    saver.flush();
    expect(saved).toEqual(["x", "x"]);
  });
});
