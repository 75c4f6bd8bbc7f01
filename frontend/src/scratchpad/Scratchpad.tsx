import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { api, events, onEvent } from "../shared/api";
import { CheckIcon, CopyIcon, PlusIcon, TrashIcon } from "../shared/icons";
import { translate } from "../shared/i18n";
import type { Notes } from "../shared/types";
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
  useUiLanguage();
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
      <nav class="tabs">
        <button
          type="button"
          class="new-note"
          title={translate("scratchpad.new")}
          aria-label={translate("scratchpad.new")}
          onClick={startNote}
        >
          <PlusIcon size={12} />
        </button>
        {record.notes.map((entry) => (
          <button
            type="button"
            key={entry.id}
            class={`tab ${entry === note ? "active" : ""}`}
            aria-selected={entry === note}
            onClick={() => change(chooseNote(record, entry.id))}
          >
            {noteTitle(entry.text, translate("scratchpad.empty"))}
          </button>
        ))}
      </nav>
      <textarea
        ref={editor}
        class="editor"
        dir="auto"
        value={note.text}
        placeholder={translate("scratchpad.placeholder")}
        onInput={(event) => change(editActive(record, event.currentTarget.value, Date.now()))}
      />
    </main>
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
