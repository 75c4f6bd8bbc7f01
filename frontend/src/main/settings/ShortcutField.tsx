import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { translate } from "../../shared/i18n";
import type { Snapshot } from "../../shared/types";
import { Button, SettingRow, TextInput, actionOn } from "../blocks";
import { desktopOf, shortcutLabel } from "../desktop";
import { text } from "../settingsRead";
import type { AppState } from "../useAppState";

// One shortcut setting: a text field with its own Save. The core parses and registers the text;
// a problem comes back in the snapshot's shortcutErrors and replaces the hint, as an alert made
// afresh for each problem: WebKitGTK speaks an alert that is added, not one whose words change
// (the next shortcut tried fails in other words). The field shows the stored shortcut in this
// desktop's key names; only a shortcut the user changed is saved, as typed.
export function ShortcutField(props: {
  app: AppState;
  settingKey: string;
  label: string;
  hint?: ComponentChildren;
  placeholder?: string;
}) {
  const snap = props.app.snap!;
  const stored = text(snap.settings, props.settingKey) ?? "";
  const shown = shortcutLabel(desktopOf(snap.platform), stored);
  const [edit, setEdit] = useState(shown);
  // A value the core normalised shows at once.
  useEffect(() => setEdit(shown), [shown]);
  const trimmed = edit.trim();
  const unchanged = trimmed === shown || trimmed === stored;
  // With nothing new to save (as right after a save) the button is unavailable but keeps the
  // keyboard focus, which a disabled one would drop; a press then saves nothing.
  const save = () => {
    if (!unchanged) void props.app.save({ [props.settingKey]: trimmed === "" ? null : trimmed });
  };
  const problem = shortcutError(snap, props.settingKey);
  return (
    <SettingRow
      label={props.label}
      hint={
        problem ? (
          <span class="error" role="alert" key={problem}>
            {problem}
          </span>
        ) : (
          props.hint
        )
      }
    >
      <div class="shortcut-field" data-setting={props.settingKey}>
        <TextInput
          label={props.label}
          value={edit}
          placeholder={props.placeholder ?? translate("settings.none")}
          onInput={setEdit}
          onSubmit={save}
        />
        <Button aria-disabled={unchanged} aria-label={actionOn(translate("common.save"), props.label)} onClick={save}>
          {translate("common.save")}
        </Button>
      </div>
    </SettingRow>
  );
}

function shortcutError(snap: Snapshot, key: string): string | null {
  const errors = snap.shortcutErrors;
  if (typeof errors !== "object" || errors === null) return null;
  const value = (errors as Record<string, unknown>)[key];
  return typeof value === "string" && value !== "" ? value : null;
}
