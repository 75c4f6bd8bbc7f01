import type { TargetedKeyboardEvent } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { focusNextFrame, keepFocusInList } from "../../shared/focus";
import { tPlural, translate } from "../../shared/i18n";
import { PencilIcon, PlusIcon, TrashIcon } from "../../shared/icons";
import { Button, Card, CardHeader, EmptyState, IconButton, PageHeader, TextInput, actionOn } from "../blocks";
import type { ScreenProps } from "../screens";
import { draftChanged, newSnippetId, previewText, readSnippets, saveSnippet, type Snippet } from "./edits";

// Spoken triggers and the text that replaces them. One snippet is edited at a time: what is typed
// in the open editor stays until it is saved or cancelled (Cancel or Escape).
export function SnippetsScreen({ app }: ScreenProps) {
  const snippets = readSnippets(app.snap!.settings.snippets);
  const [draft, setDraft] = useState<Snippet | null>(null);
  // Each error is an alert of its own, so that one repeated word for word is spoken again.
  const [error, setErrorState] = useState<{ id: number; text: string } | null>(null);
  const errors = useRef(0);
  const setError = (text: string | null) => setErrorState(text === null ? null : { id: ++errors.current, text });
  const isNew = draft !== null && !snippets.some((snippet) => snippet.id === draft.id);
  // Another snippet's editor opens in place of this one only when nothing typed would be lost;
  // otherwise the open editor keeps its draft and takes the focus.
  const open = (next: Snippet) => {
    if (draft && draftChanged(snippets, draft)) {
      setError(translate("snippets.finishFirst"));
      focusNextFrame(() => document.querySelector<HTMLElement>(".snippet-editor input"));
      return;
    }
    setError(null);
    setDraft(next);
  };
  // The editor takes the focus when it opens; when it closes with the focus inside, the focus goes
  // back to the button that opened it: New snippet, or the snippet's Edit.
  const close = () => {
    const inside = !!document.activeElement?.closest(".snippet-editor");
    const opener = isNew
      ? "[data-action=new-snippet]"
      : `.snippet-row[data-snippet="${CSS.escape(draft?.id ?? "")}"] [data-action=edit]`;
    setDraft(null);
    setError(null);
    if (inside) focusNextFrame(() => document.querySelector<HTMLElement>(opener));
  };
  const save = () => {
    if (!draft) return;
    const result = saveSnippet(snippets, draft);
    if (result.kind === "nothing") return;
    if (result.kind === "duplicate") {
      setError(translate("snippets.duplicate", { trigger: result.trigger }));
      return;
    }
    setError(null);
    void app.save({ snippets: result.snippets });
    close();
  };
  const editor = draft && <SnippetEditor draft={draft} onChange={setDraft} onSave={save} onCancel={close} />;
  return (
    <>
      <PageHeader title={translate("nav.snippets")} subtitle={translate("snippets.subtitle")} />
      <Card>
        <CardHeader
          title={tPlural("snippets.count", snippets.length)}
          action={
            !draft && (
              <Button
                variant="primary"
                data-action="new-snippet"
                onClick={() => open({ id: newSnippetId(), trigger: "", text: "" })}
              >
                <PlusIcon size={14} />
                {translate("snippets.new")}
              </Button>
            )
          }
        />
        {error && (
          <p class="card-error error" role="alert" key={error.id}>
            {error.text}
          </p>
        )}
        {isNew && editor}
        {snippets.length === 0 && !draft && (
          <EmptyState title={translate("snippets.empty")} hint={translate("snippets.emptyHint")} />
        )}
        {snippets.map((snippet) =>
          draft?.id === snippet.id ? (
            <div key={snippet.id}>{editor}</div>
          ) : (
            <div class="snippet-row" key={snippet.id} data-snippet={snippet.id}>
              <div class="snippet-trigger" dir="auto">{`“${snippet.trigger}”`}</div>
              <p class="snippet-text selectable" dir="auto">
                {previewText(snippet.text)}
              </p>
              <div class="snippet-actions">
                <IconButton
                  label={translate("common.edit")}
                  name={actionOn(translate("common.edit"), snippet.trigger)}
                  action="edit"
                  onClick={() => open({ ...snippet })}
                >
                  <PencilIcon size={14} />
                </IconButton>
                <IconButton
                  label={translate("common.delete")}
                  name={actionOn(translate("common.delete"), snippet.trigger)}
                  action="delete"
                  onClick={() => {
                    const refocus = keepFocusInList(".snippet-row [data-action=delete]", "[data-action=new-snippet]");
                    void app.save({ snippets: snippets.filter((other) => other.id !== snippet.id) });
                    refocus();
                  }}
                >
                  <TrashIcon size={14} />
                </IconButton>
              </div>
            </div>
          ),
        )}
      </Card>
    </>
  );
}

function SnippetEditor(props: { draft: Snippet; onChange: (draft: Snippet) => void; onSave: () => void; onCancel: () => void }) {
  const { draft } = props;
  const id = useId();
  useEffect(() => document.getElementById(`${id}-trigger`)?.focus(), [id]);
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    props.onCancel();
  };
  return (
    <div class="snippet-editor" onKeyDown={onKeyDown}>
      <label class="field-label" for={`${id}-trigger`}>
        {translate("snippets.whenISay")}
      </label>
      <TextInput
        id={`${id}-trigger`}
        value={draft.trigger}
        placeholder={translate("snippets.triggerPlaceholder")}
        onInput={(trigger) => props.onChange({ ...draft, trigger })}
      />
      <label class="field-label" for={`${id}-text`}>
        {translate("snippets.insert")}
      </label>
      <textarea
        id={`${id}-text`}
        class="snippet-input"
        dir="auto"
        value={draft.text}
        placeholder="https://calendar.example.com/your-name/30min"
        onInput={(event) => props.onChange({ ...draft, text: event.currentTarget.value })}
      />
      <div class="row-actions">
        <Button variant="ghost" onClick={props.onCancel}>
          {translate("common.cancel")}
        </Button>
        <Button variant="primary" disabled={draft.trigger.trim() === "" || draft.text.trim() === ""} onClick={props.onSave}>
          {translate("snippets.save")}
        </Button>
      </div>
    </div>
  );
}
