import { api } from "../../shared/api";
import { focusNextFrame } from "../../shared/focus";
import { isRtl, translate } from "../../shared/i18n";
import { tRich } from "../../shared/i18nRich";
import type { Snapshot } from "../../shared/types";
import { Button, Card, actionOn } from "../blocks";
import type { ScreenId } from "../screens";
import { text } from "../settingsRead";
import { holdKeyLabel } from "../vocabulary";

const MAC_KEYBOARD_SETTINGS = "x-apple.systempreferences:com.apple.preference.keyboard";

export type GlobeTipKind = "macos" | "linux";

// Advice that goes with the fn hold key. On a Mac, holding fn also opens the emoji picker unless
// the keyboard settings say otherwise. X11 reports no fn key at all, so on Linux a stored fn never
// starts a dictation and the advice is to choose another hold key here. No other hold key or
// platform needs advice.
export function globeTipKind(snap: Snapshot): GlobeTipKind | null {
  if (text(snap.settings, "holdKey") !== "fn") return null;
  if (snap.platform === "macos") return "macos";
  if (snap.platform === "linux") return "linux";
  return null;
}

// The tip as a section at the end of the setup checklist (inline) or as a card of its own on Home
// (compact). It cannot be dismissed: it stays while fn is the hold key.
export function GlobeKeyTip(props: { kind: GlobeTipKind; compact: boolean; go: (screen: ScreenId) => void }) {
  const bold = (key: string) => <strong>{translate(key)}</strong>;
  const linux = props.kind === "linux";
  // A path through the settings points the way the language reads, as the tables write it.
  const step = isRtl() ? "←" : "→";
  // Where the button leads: the setting here on Linux, the system's keyboard settings on a Mac.
  const place = linux ? `${translate("nav.settings")} ${step} ${translate("settings.keyTitle")}` : translate("globeTip.settings");
  const sentence = linux
    ? tRich("globeTip.textLinux", {
        settings: <strong>{place}</strong>,
        option: bold("settings.holdKey"),
        value: <strong>{holdKeyLabel("linux", "rightControl")}</strong>,
      })
    : tRich("globeTip.text", {
        settings: bold("globeTip.settings"),
        option: bold("globeTip.option"),
        value: bold("globeTip.value"),
      });
  const open = () => {
    if (!linux) return void api.openExternal(MAC_KEYBOARD_SETTINGS).catch(() => {});
    // The setting itself takes the focus (and comes into view), not just its screen.
    props.go("settings");
    focusNextFrame(() => document.querySelector<HTMLElement>("[data-setting=holdKey] select"));
  };
  const tip = (
    <div class={`globe-tip ${props.compact ? "" : "inline"}`} data-globe-tip={props.kind}>
      <p>{sentence}</p>
      <Button aria-label={actionOn(translate("common.open"), place)} onClick={open}>
        {translate("common.open")}
      </Button>
    </div>
  );
  return props.compact ? <Card>{tip}</Card> : tip;
}
