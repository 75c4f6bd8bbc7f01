import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { api, events, onEvent } from "../shared/api";
import { isRtl, translate } from "../shared/i18n";
import { LiveRegion } from "../shared/LiveRegion";
import type { OverlaySettings, OverlayState } from "../shared/types";
import { useUiLanguage } from "../shared/useUiLanguage";
import {
  DEFAULT_OVERLAY_SETTINGS,
  INITIAL_MODEL,
  applyState,
  layoutOf,
  readOverlaySettings,
  readTranscript,
  type OverlayLayout,
  type OverlayModel,
} from "./model";
import { Waveform } from "./Waveform";

// The overlay window's page: driven only by the core's events; no controls, no commands beyond
// the two reads at start. While idle it shows nothing, so the window is fully transparent. The
// places of an error, a notice and the banner stay, empty, while nothing is in them: each is a
// live region, so that a message that comes is an element added to it, which WebKitGTK announces
// to a screen reader (the window never takes the focus). The listening and processing pills stand
// outside them: a screen reader's voice would be dictated.
export function Overlay() {
  const language = useUiLanguage({ direction: false });
  const [model, setModel] = useState<OverlayModel>(INITIAL_MODEL);
  const [settings, setSettings] = useState<OverlaySettings>(DEFAULT_OVERLAY_SETTINGS);

  useEffect(() => {
    api.overlaySettings().then((value) => setSettings(readOverlaySettings(value)), () => {});
    const stops = [
      onEvent<unknown>(events.overlaySettings, (value) => setSettings(readOverlaySettings(value))),
      onEvent<unknown>(events.state, (value) => setModel((current) => applyState(current, value))),
      onEvent<unknown>(events.transcript, (value) =>
        setModel((current) => ({ ...current, transcript: readTranscript(value) })),
      ),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const state = model.state;
  const layout = state.phase === "idle" ? null : layoutOf(model, settings);
  const dir = isRtl(language) ? "rtl" : "ltr";
  const pill = layout && <Pill state={state} layout={layout} dir={dir} />;
  const message = (phase: string) => (state.phase === phase ? `${phase} ${model.messages}` : null);
  const spoken = state.phase === "error" || state.phase === "notice";
  const items = [
    spoken || !layout ? null : <Pill key={`pill-${state.phase}`} state={state} layout={layout} dir={dir} />,
    <LiveRegion key="error" class="overlay-slot" live="assertive" messageKey={message("error")}>
      {pill}
    </LiveRegion>,
    <LiveRegion key="notice" class="overlay-slot" live="polite" messageKey={message("notice")}>
      {pill}
    </LiveRegion>,
    layout?.showBox ? <LiveText key="box" model={model} layout={layout} settings={settings} /> : null,
    <LiveRegion key="banner" class="overlay-slot" live="polite" messageKey={layout?.showBanner ? state.notice : null}>
      <div class="overlay-banner brisel-pop" dir={dir}>
        {state.notice}
      </div>
    </LiveRegion>,
  ];
  const top = layout?.top ?? true;
  return (
    <div class={`overlay-root ${top ? "at-top" : "at-bottom"} align-${layout?.align ?? "center"}`}>
      {top ? items : items.reverse()}
    </div>
  );
}

function Pill({ state, layout, dir }: { state: OverlayState; layout: OverlayLayout; dir: "ltr" | "rtl" }) {
  const phase = state.phase;
  return (
    <div class={`overlay-pill phase-${phase} brisel-pop`} data-phase={phase}>
      {phase === "listening" && <Listening state={state} dir={dir} />}
      {phase === "processing" && (
        <div class="processing">
          <span class="dots">
            <span class="brisel-dot" />
            <span class="brisel-dot" style={{ animationDelay: "0.15s" }} />
            <span class="brisel-dot" style={{ animationDelay: "0.3s" }} />
          </span>
          {layout.stepKey && <div class="step">{translate(layout.stepKey)}</div>}
        </div>
      )}
      {(phase === "error" || phase === "notice") && (
        <p class="message" dir={dir}>
          {state.message ?? ""}
        </p>
      )}
    </div>
  );
}

function Listening({ state, dir }: { state: OverlayState; dir: "ltr" | "rtl" }) {
  const tone = state.task === "translate" || state.task === "command" ? "sky" : "red";
  const finish = state.keyLabel
    ? translate("overlay.keyToFinish", { key: state.keyLabel })
    : translate("overlay.tapToFinish");
  return (
    <>
      <span class={`rec-dot tone-${tone}`}>
        <span class="halo" />
      </span>
      {state.badge && <div class="badge">{state.badge}</div>}
      <Waveform />
      {state.mode === "handsFree" && (
        <div class="hint" dir={dir}>
          {`${finish} · ${translate("overlay.escToCancel")}`}
        </div>
      )}
    </>
  );
}

function LiveText({
  model,
  layout,
  settings,
}: {
  model: OverlayModel;
  layout: OverlayLayout;
  settings: OverlaySettings;
}) {
  const box = useRef<HTMLDivElement>(null);
  // The newest line stays in view; older lines leave at the top.
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [model.transcript]);
  const n = layout.lineHeight;
  // The source line and the text each take their direction from their own words (and so does
  // every line within them), so an Arabic source stands right-aligned above a German
  // translation that runs left to right.
  return (
    <div
      ref={box}
      class="live-text brisel-pop"
      style={{
        fontSize: `${settings.textSize}px`,
        lineHeight: `${n}px`,
        maxHeight: `${settings.maxLines * n + 16}px`,
      }}
    >
      {layout.showSource && (
        <div class="source" dir="auto">
          {layout.source}
        </div>
      )}
      <div class="text" dir="auto">
        <span class="final">{model.transcript.finalText}</span>
        <span class="partial">{model.transcript.partialText}</span>
      </div>
    </div>
  );
}
