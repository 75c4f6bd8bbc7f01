import type { ComponentChildren } from "preact";
import { keyCombination, translate } from "../../shared/i18n";
import { TranslateIcon, WandIcon } from "../../shared/icons";
import { flag, text } from "../settingsRead";
import type { AppState } from "../useAppState";
import { modeKeys, speechLanguageName } from "../vocabulary";

// The two key combinations that change what a dictation does, under the hero's headline.
export function ModeTiles({ app, label }: { app: AppState; label: string }) {
  const snap = app.snap!;
  const keys = modeKeys(snap.platform, text(snap.settings, "holdKey") ?? "fn");
  const command = flag(snap.settings, "commandMode", true) ? keys.command : null;
  return (
    <div class="mode-tiles">
      <ModeTile
        icon={<TranslateIcon size={16} />}
        title={translate("home.translateTo", { language: speechLanguageName(text(snap.settings, "translateTo") ?? "en") })}
        badge={keyCombination([label, keys.translate])}
        hint={translate("home.translateHint")}
      />
      <ModeTile
        icon={<WandIcon size={16} />}
        title={translate("common.commandMode")}
        badge={command ? keyCombination([label, command]) : translate("common.off")}
        hint={translate("home.commandHint")}
        dimmed={!command || !snap.account.signedIn}
      />
    </div>
  );
}

function ModeTile(props: { icon: ComponentChildren; title: string; badge: string; hint: string; dimmed?: boolean }) {
  return (
    <div class={`mode-tile ${props.dimmed ? "dimmed" : ""}`}>
      <div class="mode-title">
        {props.icon}
        <div>{props.title}</div>
        <div class="mode-badge">{props.badge}</div>
      </div>
      <p class="muted">{props.hint}</p>
    </div>
  );
}
