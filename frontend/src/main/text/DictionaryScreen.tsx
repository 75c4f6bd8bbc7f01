import { useState } from "preact/hooks";
import { keepFocusInList } from "../../shared/focus";
import { translate } from "../../shared/i18n";
import { CloseIcon } from "../../shared/icons";
import { Button, Card, PageHeader, PlaceholderWideInput, SettingRow, Switch } from "../blocks";
import { desktopOf } from "../desktop";
import type { ScreenProps } from "../screens";
import { flag, textList } from "../settingsRead";
import { addWords } from "./edits";

// The personal dictionary: words sent to the speech service and kept by the AI clean-up.
export function DictionaryScreen({ app }: ScreenProps) {
  const snap = app.snap!;
  const words = textList(snap.settings, "dictionary");
  const [input, setInput] = useState("");
  const autoLearnHint = desktopOf(snap.platform).autoLearnHint;
  // An empty field leaves Add unavailable, as it is right after an add, but it keeps the keyboard
  // focus there (a disabled button would drop it); a press then adds nothing.
  const empty = input.trim() === "";
  const add = () => {
    if (empty) return;
    const next = addWords(words, input);
    if (next) void app.save({ dictionary: next });
    setInput("");
  };
  return (
    <>
      <PageHeader title={translate("nav.dictionary")} subtitle={translate("dictionary.subtitle")} />
      {autoLearnHint && (
        <Card>
          <SettingRow label={translate("dictionary.autoLearn")} hint={translate(autoLearnHint)}>
            <Switch
              label={translate("dictionary.autoLearn")}
              checked={flag(snap.settings, "autoLearn", true)}
              onChange={(autoLearn) => void app.save({ autoLearn })}
            />
          </SettingRow>
        </Card>
      )}
      <Card>
        <div class="add-row">
          <PlaceholderWideInput
            value={input}
            label={translate("dictionary.placeholder")}
            placeholder={translate("dictionary.placeholder")}
            onInput={setInput}
            onSubmit={add}
          />
          <Button variant="primary" aria-disabled={empty} onClick={add}>
            {translate("common.add")}
          </Button>
        </div>
        {words.length === 0 ? (
          <p class="word-list-empty muted">{translate("dictionary.empty")}</p>
        ) : (
          <ul class="word-chips">
            {words.map((word, index) => (
              <li class="word-chip" key={`${index}-${word}`} dir="auto">
                {word}
                <button
                  type="button"
                  aria-label={translate("dictionary.remove", { word })}
                  title={translate("dictionary.remove", { word })}
                  onClick={() => {
                    const refocus = keepFocusInList(".word-chip button", ".add-row input");
                    void app.save({ dictionary: words.filter((other) => other !== word) });
                    refocus();
                  }}
                >
                  <CloseIcon size={11} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </>
  );
}
