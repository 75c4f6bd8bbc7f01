import { translate } from "../../shared/i18n";
import { Card, CardHeader, PageHeader, SegmentedControl, SettingRow, SignInNotice, Switch } from "../blocks";
import { asObject, readString } from "../../shared/read";
import type { ScreenProps } from "../screens";
import { flag, text } from "../settingsRead";
import type { AppState } from "../useAppState";

const CATEGORIES = ["chat", "email", "document", "code", "other"] as const;
const TONES = ["casual", "neutral", "formal"] as const;
const LEVELS = ["off", "light", "medium", "high"] as const;
const DEFAULT_TONES: Record<string, string> = { chat: "casual", email: "formal" };

const INFO: Record<string, string> = {
  off: "style.cleanupOffInfo",
  light: "style.cleanupLightInfo",
  medium: "style.cleanupMediumInfo",
  high: "style.cleanupHighInfo",
};

// The AI clean-up level, the tone per kind of application and whether the application's name is used.
export function StyleScreen({ app }: ScreenProps) {
  const level = text(app.snap!.settings, "cleanup") ?? "light";
  return (
    <>
      <PageHeader title={translate("nav.style")} subtitle={translate("style.subtitle")} />
      <CleanupCard app={app} level={level} />
      <ToneCard app={app} off={level === "off"} />
    </>
  );
}

function CleanupCard({ app, level }: { app: AppState; level: string }) {
  const off = level === "off";
  const said = translate("style.quote", { text: translate("style.sampleSaid") });
  const typed = off ? said : translate("style.quote", { text: translate("style.sampleCleaned") });
  return (
    <Card>
      <CardHeader title={translate("style.cleanup")} description={translate(INFO[level] ?? INFO.light)} />
      <div class="cleanup-levels" data-setting="cleanup">
        <SegmentedControl
          label={translate("style.cleanup")}
          value={level}
          options={LEVELS.map((value) => ({ value, label: translate(value === "off" ? "common.off" : `style.${value}`) }))}
          onChange={(cleanup) => void app.save({ cleanup })}
        />
      </div>
      <div class="samples">
        <div class="sample">
          <div class="muted">{translate("style.youSay")}</div>
          <p>{said}</p>
        </div>
        <div class="sample typed">
          <div class="muted">{translate("style.briselTypes")}</div>
          <p>{typed}</p>
        </div>
      </div>
      {!off && <p class="hint muted undo-hint">{translate("style.undoHint")}</p>}
      <SignInNotice signedIn={app.snap!.account.signedIn} text={translate("common.signInForAi")} />
    </Card>
  );
}

function ToneCard({ app, off }: { app: AppState; off: boolean }) {
  const styles = asObject(app.snap!.settings.styles);
  const tone = (id: string) => readString(styles[id], DEFAULT_TONES[id] ?? "neutral");
  return (
    <Card>
      <CardHeader title={translate("style.toneTitle")} description={translate("style.toneDescription")} />
      {CATEGORIES.map((id) => (
        <SettingRow key={id} label={translate(`style.${id}`)} hint={translate(`style.${id}Examples`)}>
          <span data-category={id}>
            <SegmentedControl
              label={translate(`style.${id}`)}
              disabled={off}
              value={tone(id)}
              options={TONES.map((value) => ({ value, label: translate(`style.${value}`) }))}
              onChange={(value) => void app.save({ styles: { ...styles, [id]: value } })}
            />
          </span>
        </SettingRow>
      ))}
      <dl class="tone-examples">
        {TONES.map((id) => (
          <div key={id}>
            <dt class="muted">{translate(`style.${id}`)}</dt>
            <dd>{translate(`style.${id}Example`)}</dd>
          </div>
        ))}
      </dl>
      <SettingRow
        label={translate("style.useAppName")}
        hint={translate("style.useAppNameHint", { other: translate("style.other") })}
      >
        <span data-setting="appContext">
          <Switch
            label={translate("style.useAppName")}
            checked={flag(app.snap!.settings, "appContext", true)}
            onChange={(appContext) => void app.save({ appContext })}
          />
        </span>
      </SettingRow>
    </Card>
  );
}
