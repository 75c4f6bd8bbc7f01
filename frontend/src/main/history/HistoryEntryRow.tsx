import { useRef, useState } from "preact/hooks";
import { api, errorMessage } from "../../shared/api";
import { focusNextFrame, keepFocusInList } from "../../shared/focus";
import { translate } from "../../shared/i18n";
import { BookIcon, CheckIcon, CopyIcon, PlayIcon, RetryIcon, TrashIcon } from "../../shared/icons";
import type { HistoryEntry } from "../../shared/types";
import { LiveRegion } from "../../shared/LiveRegion";
import { shortened } from "../../shared/shorten";
import { Button, IconButton, PlaceholderWideInput, Tag, actionOn } from "../blocks";
import { textList } from "../settingsRead";
import type { AppState } from "../useAppState";
import { formatTime } from "../vocabulary";
import { MAX_WORD_LENGTH, dictionaryWith, readEntry, type EntryView } from "./entries";

const COPIED_MS = 1200;
const WORD_ADDED_MS = 1800;
// How much of a row's text its controls' names carry.
const ROW_ITEM_LENGTH = 40;

// One dictation: its time, text and tags, and what can be done with it.
export function HistoryEntryRow({ entry, app }: { entry: HistoryEntry; app: AppState }) {
  const view = readEntry(entry);
  const [showRaw, setShowRaw] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [addedWord, setAddedWord] = useState<{ id: number; word: string } | null>(null);
  const addedCount = useRef(0);
  const [addInput, setAddInput] = useState<string | null>(null);
  const textRef = useRef<HTMLParagraphElement>(null);
  const rowRef = useRef<HTMLDivElement>(null);
  const shown = showRaw && view.rawText !== null ? view.rawText : view.text;
  const actions = useEntryActions(view, shown, app, setError);
  const item = rowItem(view, shown);

  // The field takes the focus when it opens, and gives it back to the add-word button when it
  // closes with the focus inside.
  const openField = () => {
    setAddInput("");
    focusNextFrame(() => rowRef.current?.querySelector<HTMLInputElement>(".add-word input"));
  };
  const closeField = () => {
    const inside = !!document.activeElement?.closest(".add-word");
    setAddInput(null);
    if (inside) focusNextFrame(() => rowRef.current?.querySelector<HTMLElement>("[data-action=add-word]"));
  };
  const addWord = (word: string) => {
    closeField();
    const trimmed = word.trim();
    if (trimmed === "" || trimmed.length > MAX_WORD_LENGTH) return;
    const next = dictionaryWith(textList(app.snap!.settings, "dictionary"), trimmed);
    if (next) void app.save({ dictionary: next });
    const added = { id: ++addedCount.current, word: trimmed };
    setAddedWord(added);
    setTimeout(() => setAddedWord((current) => (current === added ? null : current)), WORD_ADDED_MS);
  };
  const addSelected = () => {
    const selection = window.getSelection();
    const inside = selection?.anchorNode && textRef.current?.contains(selection.anchorNode);
    const word = inside ? selection.toString().trim() : "";
    if (word) addWord(word);
    else openField();
  };

  return (
    <div class={`history-row ${view.failed ? "failed" : ""}`} data-entry={view.id} ref={rowRef}>
      <div class="time muted">{formatTime(view.createdAt)}</div>
      <div class="body">
        {view.failed ? (
          <p class="muted">{failedText(view)}</p>
        ) : (
          <p class="entry-text selectable" dir="auto" ref={textRef}>
            {shown}
          </p>
        )}
        <EntryTags view={view} item={item} showRaw={showRaw} onFlip={() => setShowRaw(!showRaw)} addedWord={addedWord} />
      </div>
      <ActionButtons view={view} item={item} actions={actions} onAddWord={addSelected} />
      {/* The field, the player and an error take a line of their own under the text and the
          row's buttons, so that the field has room for its placeholder. */}
      {(addInput !== null || actions.audio || error) && (
        <div class="row-more">
          {addInput !== null && (
            <div class="add-word">
              {/* The two buttons go to the next line together when there is no room for them
                  beside the field. */}
              <PlaceholderWideInput
                value={addInput}
                label={translate("history.addWordPlaceholder")}
                placeholder={translate("history.addWordPlaceholder")}
                onInput={setAddInput}
                onSubmit={() => addWord(addInput)}
                onCancel={closeField}
              />
              <span class="add-word-buttons">
                <Button variant="primary" disabled={addInput.trim() === ""} onClick={() => addWord(addInput)}>
                  {translate("common.add")}
                </Button>
                <Button variant="ghost" onClick={closeField}>
                  {translate("common.cancel")}
                </Button>
              </span>
            </div>
          )}
          {actions.audio && <audio class="player" src={actions.audio} controls autoPlay />}
          {error && (
            <p class="row-error error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

// What the row's controls name their row by: the start of its text, or the time of a failed one.
function rowItem(view: EntryView, shown: string): string {
  const words = shown.replace(/\s+/g, " ").trim();
  return view.failed || words === "" ? formatTime(view.createdAt) : shortened(words, ROW_ITEM_LENGTH);
}

function failedText(view: EntryView): string {
  const reason = view.error
    ? translate("history.failedWith", { error: view.error })
    : translate("history.failed");
  return view.hasAudio ? `${reason} ${translate("history.failedRetry")}` : reason;
}

function EntryTags(props: {
  view: EntryView;
  item: string;
  showRaw: boolean;
  onFlip: () => void;
  addedWord: { id: number; word: string } | null;
}) {
  const { view } = props;
  const flipLabel = props.showRaw
    ? "history.showResult"
    : view.mode === "command"
      ? "history.showInstruction"
      : "history.showSaid";
  return (
    <div class="tags">
      {view.app && <Tag>{view.app}</Tag>}
      {view.mode === "translate" && <Tag tone="accent">{translate("history.tagTranslated")}</Tag>}
      {view.mode === "command" && <Tag tone="accent">{translate("history.tagCommand")}</Tag>}
      {view.polished && <Tag tone="accent">{translate("history.tagPolished")}</Tag>}
      {view.failed && <Tag tone="bad">{translate("history.tagFailed")}</Tag>}
      {!view.failed && !view.inserted && <Tag tone="warn">{translate("history.tagNotInserted")}</Tag>}
      {view.rawText !== null && !view.failed && (
        <button type="button" class="link" aria-label={actionOn(translate(flipLabel), props.item)} onClick={props.onFlip}>
          {translate(flipLabel)}
        </button>
      )}
      <LiveRegion class="word-added" live="polite" messageKey={props.addedWord?.id ?? null}>
        <p class="good">{translate("history.wordAdded", { word: props.addedWord?.word ?? "" })}</p>
      </LiveRegion>
    </div>
  );
}

type EntryActions = ReturnType<typeof useEntryActions>;

// The row's commands and the state they leave: the recording's URL, a running retry, a copy just
// made. Failures of copy, delete and playback change nothing on the page.
function useEntryActions(view: EntryView, shown: string, app: AppState, setError: (error: string | null) => void) {
  const [audio, setAudio] = useState<string | null>(null);
  const [retrying, setRetrying] = useState(false);
  const [copied, setCopied] = useState(false);

  const play = async () => {
    if (audio) return setAudio(null);
    const data = await api.historyAudio(view.id).catch(() => undefined);
    if (typeof data === "string") setAudio(`data:audio/wav;base64,${data}`);
    else if (data === null) setError(translate("history.recordingGone"));
  };
  const retry = async () => {
    if (retrying) return;
    setRetrying(true);
    setError(null);
    try {
      const updated = await api.retryHistoryEntry(view.id);
      if (updated && typeof updated.id === "string") {
        app.setHistory((list) => list.map((entry) => (entry.id === updated.id ? updated : entry)));
      }
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setRetrying(false);
    }
  };
  const copy = async () => {
    await api.copyText(shown);
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_MS);
  };
  const remove = async () => {
    // On Home, the latest dictation's row has no search field beside it: the focus goes to the
    // screen's own button in the sidebar when the last dictation goes.
    const refocus = keepFocusInList(".history-row [data-action=delete]", [
      ".search-field input",
      ".nav-item[aria-current=page]",
    ]);
    await api.deleteHistoryEntry(view.id);
    app.setHistory((list) => list.filter((entry) => entry.id !== view.id));
    refocus();
  };
  return { audio, retrying, copied, play, retry, copy, remove };
}

function ActionButtons(props: { view: EntryView; item: string; actions: EntryActions; onAddWord: () => void }) {
  const { view, actions, onAddWord } = props;
  const pinned = view.failed || actions.retrying;
  // Each button's tooltip is its action; its name adds the row's.
  const named = (key: string) => ({ label: translate(key), name: actionOn(translate(key), props.item) });
  return (
    <div class={`row-actions-group ${pinned ? "pinned" : ""}`}>
      {view.hasAudio && (
        <>
          <IconButton {...named(actions.audio ? "history.hideRecording" : "history.playRecording")} onClick={() => void actions.play()}>
            <PlayIcon size={14} />
          </IconButton>
          <IconButton
            {...named(view.failed ? "history.retry" : "history.transcribeAgain")}
            busy={actions.retrying}
            onClick={() => void actions.retry()}
          >
            <span class={actions.retrying ? "spin" : ""}>
              <RetryIcon size={14} />
            </span>
          </IconButton>
        </>
      )}
      {!view.failed && (
        <>
          <IconButton {...named("history.addWord")} action="add-word" onClick={onAddWord}>
            <BookIcon size={14} />
          </IconButton>
          <IconButton {...named("common.copy")} onClick={() => void actions.copy().catch(() => {})}>
            {actions.copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
          </IconButton>
        </>
      )}
      <IconButton {...named("common.delete")} action="delete" onClick={() => void actions.remove().catch(() => {})}>
        <TrashIcon size={14} />
      </IconButton>
    </div>
  );
}
