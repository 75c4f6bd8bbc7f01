import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { api, errorMessage } from "../shared/api";
import { currentLanguage, setLanguage, translate } from "../shared/i18n";
import { MicIcon, NoteIcon } from "../shared/icons";
import { LOCALE_CODES, hasLocale } from "../shared/locales";
import { tRich } from "../shared/i18nRich";
import type { Snapshot } from "../shared/types";
import { effectiveUiLanguage, isReady, updateFailureOf } from "./appState";
import { Button, StatusDot, type DotTone } from "./blocks";
import { desktopOf } from "./desktop";
import { SCREENS, type ScreenId } from "./screens";
import { useAppState } from "./useAppState";
import "./screens.css";
import { speechLanguageName } from "./vocabulary";

// The main window: a sidebar with the brand, seven screens, the Scratchpad button and the status
// line, and a content column with the update banner and the current screen. Empty until the first
// snapshot has arrived.
export function MainWindow({ onLanguageNeeded }: { onLanguageNeeded: (code: string) => void }) {
  const app = useAppState();
  const [current, setCurrent] = useState<ScreenId>("home");
  useSettingFocus(app.snap ? effectiveUiLanguage(app.snap) : null);
  const snap = app.snap;
  if (!snap) return <div class="main-empty" />;

  // A code without a table shows English, as setLanguage would choose.
  const wanted = effectiveUiLanguage(snap);
  const language = LOCALE_CODES.includes(wanted) ? wanted : "en";
  if (language !== currentLanguage()) {
    // A table not loaded yet is fetched first; the window renders again once it is there.
    if (hasLocale(language)) setLanguage(language);
    else onLanguageNeeded(language);
  }
  const ready = isReady(snap);
  const screen = SCREENS.find((entry) => entry.id === current) ?? SCREENS[0];
  const View = screen.view;
  const dragHeight = desktopOf(snap.platform).titleBarHeight;

  return (
    <div class="main-window">
      <aside class="sidebar">
        <div class="drag-strip" data-drag-region="" style={{ height: `${dragHeight}px` }} />
        <div class="brand" data-drag-region="">
          <span class="logo">
            <MicIcon size={15} />
          </span>
          <div>
            <div class="name">Parlwise Brisel</div>
            <div class="version muted">v{snap.version}</div>
          </div>
        </div>
        <nav class="nav">
          {SCREENS.map((entry) => (
            <button
              type="button"
              key={entry.id}
              data-screen={entry.id}
              class={`nav-item ${entry.id === current ? "current" : ""}`}
              aria-current={entry.id === current ? "page" : undefined}
              onClick={() => setCurrent(entry.id)}
            >
              <entry.icon size={15} />
              {translate(entry.labelKey)}
            </button>
          ))}
        </nav>
        <div class="sidebar-bottom">
          <button type="button" class="nav-item" onClick={() => void api.openScratchpad().catch(() => {})}>
            <NoteIcon size={15} />
            {translate("scratchpad.title")}
          </button>
          <StatusLine snap={snap} phase={app.phase} ready={ready} />
        </div>
      </aside>
      <div class="content">
        <div class="drag-strip" data-drag-region="" style={{ height: `${dragHeight}px` }} />
        <UpdateBanner snap={snap} phase={app.phase} refresh={app.refresh} />
        {/* A screen opens at its top, not where the previous one was scrolled to. */}
        <div class="scroll" key={screen.id}>
          <div class="screen" key={language} style={{ maxWidth: `${screen.width}px` }}>
            <View app={app} ready={ready} go={setCurrent} />
          </div>
        </div>
      </div>
    </div>
  );
}

// A change of language rebuilds the screen. The setting whose control held the focus (the app
// language select, whose arrow keys step through the languages) gets it back in the new screen,
// rather than the focus falling back to the page at each step.
function useSettingFocus(language: string | null) {
  const shown = useRef(language);
  const setting = useRef<string | null>(null);
  if (shown.current !== language) {
    shown.current = language;
    setting.current = document.activeElement?.closest<HTMLElement>("[data-setting]")?.dataset.setting ?? null;
  }
  useLayoutEffect(() => {
    const key = setting.current;
    if (key === null) return;
    setting.current = null;
    const wrapper = document.querySelector(`[data-setting="${CSS.escape(key)}"]`);
    wrapper?.querySelector<HTMLElement>(':is(select, input, textarea, button):not([tabindex="-1"])')?.focus();
  });
}

export function statusOf(snap: Snapshot, phase: string, ready: boolean): { tone: DotTone; text: string } {
  const tone: DotTone =
    phase === "listening" ? "live" : phase === "error" ? "bad" : ready ? "good" : "warn";
  const active = snap.settings.activeLanguage;
  let text: string;
  if (phase === "listening") text = translate("status.listening");
  else if (phase === "processing") text = translate("status.working");
  else if (!ready) text = translate("status.setupNeeded");
  else if (active) text = translate("status.readyOnly", { language: speechLanguageName(active) });
  else text = translate("status.ready");
  return { tone, text };
}

function StatusLine({ snap, phase, ready }: { snap: Snapshot; phase: string; ready: boolean }) {
  const status = statusOf(snap, phase, ready);
  return (
    <div class="status-line">
      <StatusDot tone={status.tone} />
      <p>{status.text}</p>
    </div>
  );
}

// The update on offer, and why its installation failed. A failed update is gone from the core
// until it is fetched again, but the banner stays while it tells the failure: the snapshot carries
// it, worded in the UI language of the moment, until the next press. Meanwhile nothing is offered
// and the button waits for an update to install.
function UpdateBanner({ snap, phase, refresh }: { snap: Snapshot; phase: string; refresh: () => Promise<void> }) {
  const offered = useRef<string | null>(null);
  if (snap.update) offered.current = snap.update.version;
  const [installing, setInstalling] = useState(false);
  // The latest press: the core's failures up to `toldBefore` came before it and are no longer
  // told, and `answer` is its own rejection, told while no snapshot read since tells the failure
  // (one that cannot be read, or holds none). Each press's failure is an alert made afresh, so that
  // WebKitGTK speaks it also when the words repeat.
  const [press, setPress] = useState<{ count: number; toldBefore: number; answer: string | null }>({
    count: 0,
    toldBefore: 0,
    answer: null,
  });
  const reported = updateFailureOf(snap);
  const failure = reported && reported.number > press.toldBefore ? reported.text : press.answer;
  // While it installs or a dictation runs, the button is unavailable but keeps the keyboard focus
  // (a disabled one would drop it, and a failed install would leave the focus nowhere); presses
  // then do nothing.
  const unavailable = installing || phase !== "idle" || !snap.update;
  if (offered.current === null || (!snap.update && !failure && !installing)) return null;
  const install = () => {
    if (unavailable) return;
    setInstalling(true);
    setPress({ count: press.count + 1, toldBefore: reported?.number ?? 0, answer: null });
    // The banner stays until the snapshot that tells the failure has come.
    api
      .installUpdate()
      .catch((error: unknown) => {
        setPress((current) => ({ ...current, answer: errorMessage(error) }));
        return refresh();
      })
      .finally(() => setInstalling(false));
  };
  return (
    <div class="update-banner">
      <div class="update-offer">
        {(snap.update || installing) && (
          <p>{tRich("update.ready", { app: <strong>{`Parlwise Brisel ${offered.current}`}</strong> })}</p>
        )}
        {failure && (
          <p class="update-error error" role="alert" key={press.count}>
            {failure}
          </p>
        )}
      </div>
      <Button variant="primary" aria-disabled={unavailable} onClick={install}>
        {translate(installing ? "update.restarting" : "update.restart")}
      </Button>
    </div>
  );
}
