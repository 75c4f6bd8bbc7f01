import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { api, events, onEvent } from "../shared/api";
import { isRtl, translate } from "../shared/i18n";
import type { OverlaySettings, OverlayState } from "../shared/types";
import { useUiLanguage } from "../shared/useUiLanguage";
import {
  DEFAULT_OVERLAY_SETTINGS,
  EMPTY_TRANSCRIPT,
  IDLE_STATE,
  applyState,
  layoutOf,
  readOverlaySettings,
  readTranscript,
  type OverlayLayout,
  type OverlayModel,
} from "./model";
import { Waveform } from "./Waveform";

// The overlay window's page: driven only by the core's events; no controls, no commands beyond
// the two reads at start. While idle it renders nothing, so the window is fully transparent.
export function Overlay() {
  const language = useUiLanguage({ direction: false });
  const [model, setModel] = useState<OverlayModel>({
    state: IDLE_STATE,
    transcript: EMPTY_TRANSCRIPT,
    previousPhase: "idle",
  });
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

  if (model.state.phase === "idle") return null;
  const layout = layoutOf(model, settings);
  const dir = isRtl(language) ? "rtl" : "ltr";
  const items = [
    <Pill key={`pill-${model.state.phase}`} state={model.state} layout={layout} dir={dir} />,
    layout.showBox ? <LiveText key="box" model={model} layout={layout} settings={settings} /> : null,
    layout.showBanner ? (
      <div key="banner" class="overlay-banner brisel-pop" dir={dir}>
        {model.state.notice}
      </div>
    ) : null,
  ];
  return (
    <div class={`overlay-root ${layout.top ? "at-top" : "at-bottom"} align-${layout.align}`}>
      {layout.top ? items : items.reverse()}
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
          {layout.stepKey && <span class="step">{translate(layout.stepKey)}</span>}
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
      {state.badge && <span class="badge">{state.badge}</span>}
      <Waveform />
      {state.mode === "handsFree" && (
        <span class="hint" dir={dir}>
          {`${finish} · ${translate("overlay.escToCancel")}`}
        </span>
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
