import { keyCombination, translate } from "../../shared/i18n";
import { tRich } from "../../shared/i18nRich";
import { TranslateIcon, WandIcon } from "../../shared/icons";
import { Card, CardHeader, SegmentedControl, Select, SettingRow, SignInNotice, Switch } from "../blocks";
import { desktopOf, shortcutLabel } from "../desktop";
import { briselBarOf, flag, text } from "../settingsRead";
import type { AppState } from "../useAppState";
import {
  SPEECH_LANGUAGES,
  UI_LANGUAGES,
  holdKeyLabel,
  holdKeyOptions,
  modeKeys,
  uiLanguageName,
} from "../vocabulary";
import { ShortcutField } from "./ShortcutField";

export function AppLanguageCard({ app }: { app: AppState }) {
  const snap = app.snap!;
  const system = translate("settings.systemLanguage", { language: uiLanguageName(snap.systemLanguage ?? "en") });
  return (
    <Card>
      <CardHeader
        title={translate("settings.appLanguage")}
        description={translate("settings.appLanguageHint")}
        action={
          <div class="narrow-select" data-setting="uiLanguage">
            <Select
              label={translate("settings.appLanguage")}
              value={text(snap.settings, "uiLanguage") ?? ""}
              options={[{ value: "", label: system }, ...UI_LANGUAGES.map((l) => ({ value: l.code, label: l.name }))]}
              onChange={(value) => void app.save({ uiLanguage: value === "" ? null : value })}
            />
          </div>
        }
      />
    </Card>
  );
}

export function DictationKeyCard({ app }: { app: AppState }) {
  const snap = app.snap!;
  const desktop = desktopOf(snap.platform);
  const holdKey = text(snap.settings, "holdKey") ?? "fn";
  const options = holdKeyOptions(snap.platform, holdKey);
  const listenerDown = snap.holdKeyActive === false && holdKey !== "off";
  const code = (value: string) => <code>{value}</code>;
  return (
    <Card>
      <CardHeader title={translate("settings.keyTitle")} description={translate("settings.keyDescription")} />
      {options.length > 1 && (
        <SettingRow
          label={translate("settings.holdKey")}
          hint={listenerDown ? translate(desktop.keyPermission ? "settings.holdKeyWaiting" : "settings.holdKeyNotRunning") : undefined}
        >
          <div data-setting="holdKey">
            <Select
              label={translate("settings.holdKey")}
              value={holdKey}
              options={options}
              onChange={(value) => void app.save({ holdKey: value })}
            />
          </div>
        </SettingRow>
      )}
      <ShortcutField
        app={app}
        settingKey="shortcut"
        label={translate("settings.shortcut")}
        hint={
          <>
            {desktop.shortcutOptional && `${translate("settings.optional")} `}
            {tRich("settings.shortcutHint", {
              example1: code("Alt+Space"),
              example2: code(shortcutLabel(desktop, "CommandOrControl+Shift+D")),
            })}
          </>
        }
      />
      <ShortcutField
        app={app}
        settingKey="handsFreeShortcut"
        label={translate("settings.handsFreeShortcut")}
        hint={translate("settings.handsFreeShortcutHint")}
      />
      <ShortcutField
        app={app}
        settingKey="pasteLastShortcut"
        label={translate("tray.pasteLast")}
        placeholder={desktop.pasteLastExample}
      />
      <ShortcutField
        app={app}
        settingKey="scratchpadShortcut"
        label={translate("settings.scratchpadShortcut")}
        placeholder="Alt+Shift+S"
      />
      <ShortcutField
        app={app}
        settingKey="cancelShortcut"
        label={translate("settings.cancelShortcut")}
        hint={translate("settings.cancelShortcutHint")}
      />
      {desktop.mouseButton && <MouseButtonRow app={app} />}
    </Card>
  );
}

function MouseButtonRow({ app }: { app: AppState }) {
  const value = text(app.snap!.settings, "mouseButton") ?? "off";
  return (
    <SettingRow label={translate("settings.mouseButton")} hint={translate("settings.mouseButtonHint")}>
      <Select
        label={translate("settings.mouseButton")}
        value={value}
        options={[
          { value: "off", label: translate("common.off") },
          { value: "middle", label: translate("settings.mouseMiddle") },
          { value: "back", label: translate("settings.mouseBack") },
          { value: "forward", label: translate("settings.mouseForward") },
        ]}
        onChange={(next) => void app.save({ mouseButton: next })}
      />
    </SettingRow>
  );
}

export function BriselBarCard({ app }: { app: AppState }) {
  const bar = briselBarOf(app.snap!.settings);
  const change = (partial: Partial<typeof bar>) => void app.save({ briselBar: { ...bar, ...partial } });
  return (
    <Card>
      <CardHeader title={translate("settings.briselBarTitle")} description={translate("settings.briselBarDescription")} />
      <SettingRow label={translate("settings.briselBarShow")}>
        <Switch label={translate("settings.briselBarShow")} checked={bar.enabled} onChange={(enabled) => change({ enabled })} />
      </SettingRow>
      <SettingRow label={translate("settings.briselBarPosition")}>
        <SegmentedControl
          label={translate("settings.briselBarPosition")}
          dir="ltr"
          disabled={!bar.enabled}
          value={bar.position}
          options={["left", "center", "right"].map((value) => ({ value, label: translate(`settings.${value}`) }))}
          onChange={(position) => change({ position })}
        />
      </SettingRow>
    </Card>
  );
}

export function ModesCard({ app }: { app: AppState }) {
  const snap = app.snap!;
  const holdKey = text(snap.settings, "holdKey") ?? "fn";
  const label = holdKeyLabel(snap.platform, holdKey);
  const keys = modeKeys(snap.platform, holdKey);
  const trayMenu = desktopOf(snap.platform).trayMenu;
  const translateHint = label
    ? translate(trayMenu ? "settings.translateHintWindows" : "settings.translateHintMac", { keys: keyCombination([label, keys.translate]) })
    : undefined;
  let commandHint: string;
  if (!keys.command) commandHint = translate("settings.commandUnavailable", { key: translate("key.right", { key: "Alt" }) });
  else if (label) commandHint = translate("settings.commandHint", { keys: keyCombination([label, keys.command]) });
  else commandHint = translate("settings.modesNoKey");
  return (
    <Card>
      <CardHeader
        title={translate("settings.modesTitle")}
        description={label ? translate("settings.modesDescription", { key: label }) : translate("settings.modesNoKey")}
      />
      <SettingRow label={translate("settings.translateTo")} hint={translateHint}>
        <div class="labelled-control">
          <TranslateIcon size={14} />
          <Select
            label={translate("settings.translateTo")}
            value={text(snap.settings, "translateTo") ?? "en"}
            options={SPEECH_LANGUAGES.map((l) => ({ value: l.code, label: l.label }))}
            onChange={(translateTo) => void app.save({ translateTo })}
          />
        </div>
      </SettingRow>
      <SettingRow label={translate("common.commandMode")} hint={commandHint}>
        <div class="labelled-control">
          <WandIcon size={14} />
          <Switch
            label={translate("common.commandMode")}
            checked={flag(snap.settings, "commandMode", true)}
            disabled={!keys.command}
            onChange={(commandMode) => void app.save({ commandMode })}
          />
        </div>
      </SettingRow>
      <SignInNotice signedIn={snap.account.signedIn} text={translate("common.signInForAi")} />
    </Card>
  );
}
