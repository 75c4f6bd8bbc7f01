import type { TargetedKeyboardEvent } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { api, events, onEvent } from "../shared/api";
import { arrowTarget, isRightToLeft } from "../shared/arrowKeys";
import { CheckIcon, CopyIcon, PlusIcon, TrashIcon } from "../shared/icons";
import { translate } from "../shared/i18n";
import type { Note, Notes } from "../shared/types";
import { useUiLanguage } from "../shared/useUiLanguage";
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
import { Saver } from "./saver";

const COPIED_MS = 1200;

function freshNote() {
  const uuid = globalThis.crypto?.randomUUID?.bind(globalThis.crypto);
  return makeNote(Date.now(), uuid);
}

// Focus and caret wait one frame, until the editor shows the new text.
function nextFrame(action: () => void) {
  requestAnimationFrame(action);
}

// The scratchpad window's page: notes as tabs, one editor, copy, delete and new note. Loads once,
// saves the whole record 400 ms after the last change and at once on focus loss or unload, and
// inserts dictated text at the caret.
export function Scratchpad() {
  const language = useUiLanguage();
  // The document's title is the name a screen reader gives the page inside the window, as the
  // window's title is the window's: the heading, in the UI language.
  useEffect(() => {
    document.title = translate("scratchpad.title");
  }, [language]);
  const [record, setRecord] = useState<Notes | null>(null);
  const [copied, setCopied] = useState(false);
  const editor = useRef<HTMLTextAreaElement>(null);
  const latest = useRef<Notes | null>(null);
  latest.current = record;
  const saver = useMemo(
    () =>
      new Saver<Notes>((notes) =>
        api.scratchpadSave(notes).catch((error: unknown) => console.error("scratchpad save", error)),
      ),
    [],
  );

  const change = (next: Notes) => {
    latest.current = next;
    setRecord(next);
    saver.changed(next);
  };

  useEffect(() => {
    api.scratchpadLoad().then(
      (answer) => setRecord(startingNotes(answer, freshNote)),
      () => setRecord(startingNotes(null, freshNote, false)),
    );
    const flush = () => saver.flush();
    window.addEventListener("blur", flush);
    window.addEventListener("beforeunload", flush);
    const stop = onEvent<unknown>(events.scratchpadInsert, (text) => {
      const field = editor.current;
      const current = latest.current;
      if (!field || !current || typeof text !== "string") return;
      const start = field.selectionStart ?? field.value.length;
      const end = field.selectionEnd ?? start;
      const result = insertAt(field.value, start, end, text);
      change(editActive(current, result.text, Date.now()));
      nextFrame(() => {
        field.focus();
        field.setSelectionRange(result.caret, result.caret);
      });
    });
    return () => {
      stop();
      window.removeEventListener("blur", flush);
      window.removeEventListener("beforeunload", flush);
    };
  }, []);

  const loaded = record !== null;
  useEffect(() => {
    if (loaded) editor.current?.focus();
  }, [loaded]);

  if (!record) return <main class="scratchpad" />;
  const note = activeNote(record);
  const canCopy = /\S/.test(note.text);
  const copy = () =>
    api.copyText(note.text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  const startNote = () => {
    change(addNote(record, freshNote()));
    nextFrame(() => editor.current?.focus());
  };

  return (
    <main class="scratchpad">
      <header class="title-bar" data-drag-region="" style={{ paddingInlineStart: isMac() ? "78px" : "12px" }}>
        <h1 class="title" data-drag-region="">
          {translate("scratchpad.title")}
        </h1>
        <ToolButton label={translate("common.copy")} disabled={!canCopy} onClick={copy}>
          {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
        </ToolButton>
        <ToolButton
          label={translate("scratchpad.delete")}
          onClick={() => change(deleteActive(record, freshNote))}
        >
          <TrashIcon size={14} />
        </ToolButton>
      </header>
      <div class="tabs">
        <button
          type="button"
          class="new-note"
          title={translate("scratchpad.new")}
          aria-label={translate("scratchpad.new")}
          onClick={startNote}
        >
          <PlusIcon size={12} />
        </button>
        <NoteTabs record={record} active={note} onChoose={(id) => change(chooseNote(record, id))} />
      </div>
      <div class="editor-panel" role="tabpanel" id={PANEL_ID} aria-labelledby={tabId(record.notes.indexOf(note))}>
        {/* The text takes its direction from its own words; the placeholder of an empty note
            reads in the page's direction. */}
        <textarea
          ref={editor}
          class="editor"
          dir={note.text === "" ? undefined : "auto"}
          aria-labelledby={tabId(record.notes.indexOf(note))}
          value={note.text}
          placeholder={translate("scratchpad.placeholder")}
          onInput={(event) => change(editActive(record, event.currentTarget.value, Date.now()))}
        />
      </div>
    </main>
  );
}

const PANEL_ID = "note-panel";
// Tab element ids go by position: a note's id is outside input and may hold any character.
const tabId = (index: number) => `note-tab-${index}`;

// The notes as tabs, one Tab stop (the active note's); the arrow keys, Home and End choose
// another note at once, as the tabs of a desktop notebook do. A title takes its direction from its
// own words, so a shortened left-to-right title ends in its "…" on the right in any page.
function NoteTabs(props: { record: Notes; active: Note; onChoose: (id: string) => void }) {
  const notes = props.record.notes;
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLDivElement>) => {
    const from = notes.indexOf(props.active);
    const next = arrowTarget(event.key, from, notes.length, isRightToLeft(event.currentTarget));
    if (next === null) return;
    event.preventDefault();
    props.onChoose(notes[next].id);
    const id = tabId(next);
    nextFrame(() => {
      const tab = document.getElementById(id);
      tab?.focus();
      tab?.scrollIntoView({ block: "nearest", inline: "nearest" });
    });
  };
  return (
    <div class="tab-list" role="tablist" aria-label={translate("scratchpad.title")} onKeyDown={onKeyDown}>
      {notes.map((entry, index) => {
        const selected = entry === props.active;
        return (
          <button
            type="button"
            role="tab"
            key={entry.id}
            id={tabId(index)}
            class={`tab ${selected ? "active" : ""}`}
            aria-selected={selected}
            aria-controls={PANEL_ID}
            tabIndex={selected ? 0 : -1}
            dir="auto"
            onClick={() => props.onChoose(entry.id)}
          >
            {noteTitle(entry.text, translate("scratchpad.empty"))}
          </button>
        );
      })}
    </div>
  );
}

function isMac(): boolean {
  return navigator.userAgent.includes("Mac");
}

function ToolButton(props: {
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: preact.ComponentChildren;
}) {
  return (
    <button
      type="button"
      class="tool-button"
      title={props.label}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
