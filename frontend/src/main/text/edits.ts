import { readString } from "../../shared/read";
import { shortened } from "../../shared/shorten";

// The edits of the dictionary and the snippets list, kept apart from the screens. The page checks
// only what is stated here; the core's normalisation applies every other limit.

// The dictionary after adding the comma- or line-separated words of input; null when no new word
// is left (blank pieces and words stored in any letter case are dropped).
export function addWords(dictionary: readonly string[], input: string): string[] | null {
  const known = new Set(dictionary.map((word) => word.toLowerCase()));
  const pieces = input
    .split(/[,\n\r]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "" && !known.has(piece.toLowerCase()));
  return pieces.length > 0 ? [...dictionary, ...pieces] : null;
}

export interface Snippet {
  id: string;
  trigger: string;
  text: string;
}

export function readSnippets(value: unknown): Snippet[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null)
    .map((item) => ({ ...item, id: readString(item.id), trigger: readString(item.trigger), text: readString(item.text) }));
}

export function cleanTrigger(trigger: string): string {
  return trigger.trim().replace(/\s+/g, " ");
}

export function cleanText(text: string): string {
  return text.replace(/\s+$/, "");
}

// Whether the working copy holds typing that the list does not: words in a new snippet, or a
// change to a stored one.
export function draftChanged(snippets: readonly Snippet[], draft: Snippet): boolean {
  const stored = snippets.find((snippet) => snippet.id === draft.id);
  return stored ? stored.trigger !== draft.trigger || stored.text !== draft.text : draft.trigger !== "" || draft.text !== "";
}

export type SnippetSave =
  | { kind: "nothing" }
  | { kind: "duplicate"; trigger: string }
  | { kind: "saved"; snippets: Snippet[] };

// Stores the working copy in place of the snippet with its id, or at the end when it is new.
export function saveSnippet(snippets: readonly Snippet[], draft: Snippet): SnippetSave {
  const trigger = cleanTrigger(draft.trigger);
  const text = cleanText(draft.text);
  if (trigger === "" || text.trim() === "") return { kind: "nothing" };
  const lower = trigger.toLowerCase();
  if (snippets.some((other) => other.id !== draft.id && other.trigger.toLowerCase() === lower)) {
    return { kind: "duplicate", trigger };
  }
  const saved = { ...draft, trigger, text };
  const exists = snippets.some((other) => other.id === draft.id);
  return {
    kind: "saved",
    snippets: exists ? snippets.map((other) => (other.id === draft.id ? saved : other)) : [...snippets, saved],
  };
}

export const PREVIEW_LENGTH = 240;

export function previewText(text: string): string {
  return shortened(text, PREVIEW_LENGTH);
}

// A random UUID where the webview offers one; else a time, which the core replaces if blank.
export function newSnippetId(): string {
  return typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : String(Date.now());
}
