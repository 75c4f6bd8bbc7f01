import { useRef, useState } from "preact/hooks";
import { api } from "../../shared/api";
import { translate } from "../../shared/i18n";
import { tRich, tRichPlural } from "../../shared/i18nRich";
import { MicIcon } from "../../shared/icons";
import { Button, Card, CardHeader, PageHeader } from "../blocks";
import { HistoryEntryRow } from "../history/HistoryEntryRow";
import { wordsPerMinute } from "../history/entries";
import { desktopOf, shortcutLabel } from "../desktop";
import type { ScreenProps } from "../screens";
import { text } from "../settingsRead";
import type { AppState } from "../useAppState";
import { formatNumber, holdKeyLabel } from "../vocabulary";
import { GlobeKeyTip, globeTipKind } from "./GlobeKeyTip";
import { ModeTiles } from "./ModeTiles";
import { SetupChecklist } from "./SetupChecklist";

// The landing screen: how to dictate, the usage counts, setup while not ready, a box to try
// dictation in and the latest dictation.
export function HomeScreen({ app, ready, go }: ScreenProps) {
  const snap = app.snap!;
  const label = holdKeyLabel(snap.platform, text(snap.settings, "holdKey") ?? "fn");
  const tip = globeTipKind(snap);
  return (
    <>
      <PageHeader title={translate("home.title")} />
      <section class="card hero-card">
        <div class="hero">
          <span class="hero-tile">
            <MicIcon size={24} />
          </span>
          <div>
            <KeyHeadline app={app} label={label} />
            <p class="hero-line">
              {translate("home.release")}
              {label && " "}
              {label && tRich("home.doubleTap", { key: <strong>{label}</strong>, esc: <strong>Esc</strong> })}
            </p>
          </div>
        </div>
        {label && <ModeTiles app={app} label={label} />}
        <Counts app={app} onInsights={() => go("insights")} />
      </section>
      {!ready && <SetupChecklist app={app} go={go} />}
      {ready && tip && <GlobeKeyTip kind={tip} compact go={go} />}
      <TryCard phase={app.phase} />
      {app.history.length > 0 && (
        <section class="card latest-card">
          <CardHeader
            title={translate("home.latest")}
            action={
              <Button variant="ghost" onClick={() => go("history")}>
                {translate("home.seeAll")}
              </Button>
            }
          />
          <HistoryEntryRow key={app.history[0].id} entry={app.history[0]} app={app} />
        </section>
      )}
    </>
  );
}

function KeyHeadline({ app, label }: { app: AppState; label: string }) {
  const snap = app.snap!;
  const shortcut = text(snap.settings, "shortcut");
  const holdKey = text(snap.settings, "holdKey");
  if (!label) {
    return (
      <h2 class="headline">
        {shortcut
          ? tRich("home.holdAndSpeak", { key: <kbd class="keycap">{shortcutLabel(desktopOf(snap.platform), shortcut)}</kbd> })
          : translate("home.setKey")}
      </h2>
    );
  }
  return (
    <h2 class="headline">
      {tRich("home.holdAndSpeak", { key: <kbd class="keycap">{label}</kbd> })}
      {desktopOf(snap.platform).keySymbols && holdKey !== "fn" && (
        <span class="right-side"> {translate("home.rightSide")}</span>
      )}
    </h2>
  );
}

function Counts({ app, onInsights }: { app: AppState; onInsights: () => void }) {
  const words = app.totals?.words ?? 0;
  const dictations = app.totals?.dictations ?? 0;
  const speed = wordsPerMinute(words, app.totals?.durationMs ?? 0);
  const bold = (count: number) => <strong>{formatNumber(count)}</strong>;
  return (
    <p class="counts muted">
      <span>{tRichPlural("home.wordsDictated", words, { count: bold(words) })}</span>
      <span>{tRichPlural("home.dictations", dictations, { count: bold(dictations) })}</span>
      {speed > 0 && <span>{translate("home.wordsPerMinute", { count: speed })}</span>}
      <button type="button" class="link" onClick={onInsights}>
        {translate("nav.insights")}
      </button>
    </p>
  );
}

// Hands-free dictation into the box: focus first, so the finished text is pasted there.
function TryCard({ phase }: { phase: string }) {
  const box = useRef<HTMLTextAreaElement>(null);
  // The text takes its direction from its own words; the placeholder reads in the page's.
  const [filled, setFilled] = useState(false);
  const listening = phase === "listening";
  const toggle = () => {
    box.current?.focus();
    void api.toggleDictation().catch(() => {});
  };
  return (
    <Card>
      <CardHeader
        title={translate("home.tryTitle")}
        description={translate("home.tryDescription")}
        action={
          <Button variant={listening ? "danger" : "primary"} onClick={toggle}>
            <MicIcon size={14} />
            {translate(listening ? "home.stop" : "home.start")}
          </Button>
        }
      />
      <textarea
        ref={box}
        class="try-box"
        dir={filled ? "auto" : undefined}
        onInput={(event) => setFilled(event.currentTarget.value !== "")}
        aria-label={translate("home.tryTitle")}
        placeholder={translate("home.tryPlaceholder")}
      />
    </Card>
  );
}
