import { translate } from "../../shared/i18n";
import { Button, Card, CardHeader, SegmentedControl, Select, SettingRow, Switch } from "../blocks";
import { flag, text, textList } from "../settingsRead";
import { desktopOf } from "../desktop";
import type { AppState } from "../useAppState";
import { SPEECH_LANGUAGES, speechLanguageName } from "../vocabulary";

export function LanguagesCard({ app }: { app: AppState }) {
  const snap = app.snap!;
  const hints = textList(snap.settings, "languageHints");
  const active = text(snap.settings, "activeLanguage");
  const toggle = (code: string) =>
    void app.save({ languageHints: hints.includes(code) ? hints.filter((c) => c !== code) : [...hints, code] });
  return (
    <Card>
      <CardHeader title={translate("settings.languagesTitle")} description={translate("settings.languagesDescription")} />
      <div class="language-chips">
        {/* Each name is in its own language: lang lets a screen reader speak it so, and picks
            the glyphs its script uses there (Japanese and Chinese share characters). */}
        {SPEECH_LANGUAGES.map((language) => (
          <button
            type="button"
            key={language.code}
            class={`language-chip ${hints.includes(language.code) ? "selected" : ""}`}
            lang={language.code}
            aria-pressed={hints.includes(language.code)}
            onClick={() => toggle(language.code)}
          >
            {language.label}
          </button>
        ))}
      </div>
      {active && (
        <SettingRow
          label={translate("settings.speakingOnly", { language: speechLanguageName(active) })}
          hint={translate(desktopOf(snap.platform).trayMenu ? "settings.speakingOnlyHintWindows" : "settings.speakingOnlyHintMac", {
            menu: translate("tray.speakIn"),
          })}
        >
          <Button onClick={() => void app.save({ activeLanguage: null })}>{translate("settings.useAllLanguages")}</Button>
        </SettingRow>
      )}
      <FlagRow app={app} settingKey="languagePrompts" fallback label="settings.languagePrompts" hint="settings.languagePromptsHint" />
    </Card>
  );
}

function FlagRow(props: { app: AppState; settingKey: string; fallback: boolean; label: string; hint?: string }) {
  const label = translate(props.label);
  return (
    <SettingRow label={label} hint={props.hint ? translate(props.hint) : undefined}>
      <span data-setting={props.settingKey}>
        <Switch
          label={label}
          checked={flag(props.app.snap!.settings, props.settingKey, props.fallback)}
          onChange={(next) => void props.app.save({ [props.settingKey]: next })}
        />
      </span>
    </SettingRow>
  );
}

export function BehaviorCard({ app, devices }: { app: AppState; devices: string[] }) {
  return (
    <Card>
      <CardHeader title={translate("settings.behavior")} />
      <MicrophoneRow app={app} devices={devices} />
      <FlagRow app={app} settingKey="voiceCommands" fallback label="settings.voiceCommands" hint="settings.voiceCommandsHint" />
      <FlagRow app={app} settingKey="addTrailingSpace" fallback label="settings.trailingSpace" />
      <FlagRow app={app} settingKey="restoreClipboard" fallback label="settings.restoreClipboard" hint="settings.restoreClipboardHint" />
      <FlagRow app={app} settingKey="playSounds" fallback label="settings.sounds" />
      <FlagRow app={app} settingKey="muteAudio" fallback={false} label="settings.muteAudio" hint="settings.muteAudioHint" />
      <FlagRow app={app} settingKey="launchAtLogin" fallback={false} label="settings.launchAtLogin" />
    </Card>
  );
}

function MicrophoneRow({ app, devices }: { app: AppState; devices: string[] }) {
  const device = text(app.snap!.settings, "inputDevice");
  // An empty list says nothing about what is connected, so nothing is flagged then.
  const missing = device !== null && devices.length > 0 && !devices.includes(device);
  const options = [
    { value: "", label: translate("settings.systemDefault") },
    ...(missing ? [{ value: device, label: translate("settings.notConnected", { device }) }] : []),
    ...devices.map((name) => ({ value: name, label: name })),
  ];
  // Without a list (it failed or is empty) the only choice offered is the system default, so the
  // select shows that rather than a device it has no option for.
  const shown = options.some((option) => option.value === device) ? (device as string) : "";
  return (
    <SettingRow
      label={translate("settings.microphone")}
      hint={missing ? translate("settings.microphoneMissing", { device }) : translate("settings.microphoneHint")}
      wide
    >
      <div class="device-select" data-setting="inputDevice">
        <Select
          label={translate("settings.microphone")}
          value={shown}
          options={options}
          onChange={(value) => void app.save({ inputDevice: value === "" ? null : value })}
        />
      </div>
    </SettingRow>
  );
}

export function PrivacyCard({ app }: { app: AppState }) {
  const settings = app.snap!.settings;
  const retention = text(settings, "historyRetention") ?? "forever";
  const never = retention === "never";
  // "Never" keeps no recordings whatever keepAudio holds; the stored value is left for later.
  const keepAudio = flag(settings, "keepAudio", true) && !never;
  return (
    <Card>
      <CardHeader title={translate("settings.privacyTitle")} description={translate("settings.privacyDescription")} />
      <SettingRow label={translate("settings.historyRetention")}>
        <span data-setting="historyRetention">
          <SegmentedControl
            label={translate("settings.historyRetention")}
            value={retention}
            options={[
              { value: "forever", label: translate("settings.retentionForever") },
              { value: "day", label: translate("settings.retentionDay") },
              { value: "never", label: translate("settings.retentionNever") },
            ]}
            onChange={(historyRetention) => void app.save({ historyRetention })}
          />
        </span>
      </SettingRow>
      <SettingRow label={translate("settings.keepAudio")} hint={translate("settings.keepAudioHint")}>
        <span data-setting="keepAudio">
          <Switch
            label={translate("settings.keepAudio")}
            disabled={never}
            checked={keepAudio}
            onChange={(next) => void app.save({ keepAudio: next })}
          />
        </span>
      </SettingRow>
    </Card>
  );
}
