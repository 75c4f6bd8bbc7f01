import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { api, events, onEvent } from "../shared/api";
import { CloseIcon, MicIcon, PencilIcon, RetryIcon } from "../shared/icons";
import { isRtl, translate } from "../shared/i18n";
import { LiveRegion } from "../shared/LiveRegion";
import type { BarView, Toast, WindowPlace } from "../shared/types";
import { useUiLanguage } from "../shared/useUiLanguage";
import { ALL_LANGUAGES, INITIAL_VIEW, chipCommandCode, isActiveChip, readBarView } from "./model";
import { PressTracker, movedPressPoint, withPlace } from "./pointer";

// Commands are sent without waiting; their effects come back as new views.
const send = (call: Promise<unknown>) => void call.catch(() => {});

// The floating bar's page: renders the last view the core sent and turns presses on the pill into
// clicks and drags. Hovering, sizing and moving the window are the core's.
export function Bar() {
  const language = useUiLanguage({ direction: false });
  const [view, setView] = useState<BarView>(INITIAL_VIEW);
  // The window's places as the views came, each view's own included at once (not with its drawing).
  const places = useRef<readonly WindowPlace[]>([]);
  useEffect(() => {
    const show = (value: unknown) => {
      const next = readBarView(value);
      places.current = withPlace(places.current, next.place);
      setView(next);
    };
    api.briselbarView().then(show, () => {});
    return onEvent<unknown>(events.briselbar, show);
  }, []);

  const tracker = useMemo(
    () =>
      new PressTracker({
        click: () => send(api.briselbarClick()),
        drag: (active) => send(api.briselbarDrag(active)),
      }),
    [],
  );
  useMovedPressTaken(tracker, places, view.position);

  const dir = isRtl(language) ? "rtl" : "ltr";
  const showPanel = !view.toast && view.expanded && !view.dragging;
  // The toast's place stays while empty, so that a toast that comes is an element added to a live
  // region, which WebKitGTK announces (the bar never takes the focus).
  return (
    <div class={`bar-root align-${view.position}`}>
      <LiveRegion class="toast-slot" live="polite" messageKey={view.toast ? `toast-${view.toast.id}` : null}>
        {view.toast && <ToastRow toast={view.toast} dir={dir} />}
      </LiveRegion>
      {showPanel && <Panel view={view} dir={dir} />}
      {view.enabled && <Pill view={view} tracker={tracker} />}
    </div>
  );
}

// A press that reaches the page after the window moved under it (the bar opened or closed as the
// pointer came) is taken by what is under it on the screen: the pill, which keeps its place on
// the screen as the bar opens, or else nothing. The element its stale coordinates name in the new
// layout (a chip, the Scratchpad button) was never under the pointer, so it gets neither the press
// nor the click. The document hears it first: such coordinates may lie outside the page's elements,
// even outside the page (a press reckoned for the opened bar, once it closed).
function useMovedPressTaken(tracker: PressTracker, places: { current: readonly WindowPlace[] }, align: BarView["position"]) {
  const alignNow = useRef(align);
  alignNow.current = align;
  useEffect(() => {
    let dropClick = false;
    const down = (event: PointerEvent) => {
      dropClick = false;
      const page = { width: innerWidth, height: innerHeight };
      const point = movedPressPoint(event, places.current, page, alignNow.current);
      if (!point) return;
      event.stopPropagation();
      dropClick = true;
      const pill = document.elementFromPoint(point.x, point.y)?.closest<HTMLElement>(".bar-pill");
      // The capturing element gets the release: the pill's ends the press, the page's goes nowhere.
      const taker = pill && tracker.down(event.button, event.screenX) ? pill : document.documentElement;
      taker.setPointerCapture?.(event.pointerId);
    };
    // The click that follows such a press; a click that no pointer made (detail 0) is never one.
    const click = (event: MouseEvent) => {
      if (!dropClick || event.detail === 0) return;
      dropClick = false;
      event.stopPropagation();
      event.preventDefault();
    };
    document.addEventListener("pointerdown", down, true);
    document.addEventListener("click", click, true);
    return () => {
      document.removeEventListener("pointerdown", down, true);
      document.removeEventListener("click", click, true);
    };
  }, [tracker, places]);
}

function Pill({ view, tracker }: { view: BarView; tracker: PressTracker }) {
  const large = view.hovering || view.dragging;
  const label = translate("briselbar.clickToDictate");
  return (
    <button
      type="button"
      class={`bar-pill ${large ? "large" : "small"} ${view.dragging ? "dragging" : ""}`}
      aria-label={label}
      // A click that no pointer made: Enter or Space on the focused pill, or a screen reader's
      // activation. The pointer's own presses go through the tracker (a press may be a drag).
      onClick={(event) => {
        if (event.detail === 0) send(api.briselbarClick());
      }}
      onPointerDown={(event) => {
        if (tracker.down(event.button, event.screenX)) {
          event.currentTarget.setPointerCapture?.(event.pointerId);
        }
      }}
      onPointerMove={(event) => tracker.move(event.screenX)}
      onPointerUp={() => tracker.up()}
      onPointerCancel={() => tracker.cancel()}
    >
      {large && (
        <>
          <MicIcon size={13} />
          <span>{label}</span>
        </>
      )}
    </button>
  );
}

// The chips' rows that do not fit the window scroll: the row of the active chip is the one shown.
function useActiveChipShown(view: BarView) {
  const chipsRef = useRef<HTMLDivElement>(null);
  const codes = view.languages.map((language) => language.code).join(" ");
  useLayoutEffect(() => {
    const box = chipsRef.current;
    const active = box?.querySelector<HTMLElement>(".chip.active");
    if (!box || !active) return;
    // The box is the chips' offset parent.
    const top = active.offsetTop - parseFloat(getComputedStyle(box).paddingTop);
    if (top < box.scrollTop || top + active.offsetHeight > box.scrollTop + box.clientHeight) box.scrollTop = top;
  }, [view.activeLanguage, codes]);
  return chipsRef;
}

// The window is sized by the core: it is told how tall the panel and the pill below it are, from
// the panel's top to the window's bottom, whenever the panel's size, the pill's or the window's
// changes (a language whose hint wraps, another set of chips, the pill growing as the panel
// opens), so that the panel is never cut off. The layout's offsets are measured, which the
// panel's pop-in animation does not move.
function usePanelHeightReported() {
  const panelRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    let reported = 0;
    const report = () => {
      const needed = Math.ceil(document.documentElement.clientHeight - panel.offsetTop);
      if (needed <= 0 || needed === reported) return;
      reported = needed;
      send(api.briselbarPanelHeight(needed));
    };
    const observer = new ResizeObserver(report);
    observer.observe(panel);
    // The pill below grows while the panel opens: it moves the panel up without resizing it.
    const pill = panel.parentElement?.querySelector(".bar-pill");
    if (pill) observer.observe(pill);
    window.addEventListener("resize", report);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", report);
    };
  }, []);
  return panelRef;
}

function Panel({ view, dir }: { view: BarView; dir: "ltr" | "rtl" }) {
  const chips = [{ code: ALL_LANGUAGES, label: translate("briselbar.all") }, ...view.languages];
  const chipsRef = useActiveChipShown(view);
  const panelRef = usePanelHeightReported();
  return (
    <div class="bar-panel brisel-pop" dir={dir} ref={panelRef}>
      <p class="hint">
        <strong>{translate("briselbar.clickToDictate")}</strong>
        {view.keyLabel && ` · ${translate("briselbar.orHold", { key: view.keyLabel })}`}
      </p>
      {view.languages.length > 0 && (
        <div class="chips" ref={chipsRef}>
          {chips.map((chip) => (
            <button
              type="button"
              key={chip.code}
              class={`chip ${isActiveChip(view, chip.code) ? "active" : ""}`}
              lang={chip.code === ALL_LANGUAGES ? undefined : chip.code}
              aria-pressed={isActiveChip(view, chip.code)}
              onClick={() => send(api.briselbarLanguage(chipCommandCode(chip.code)))}
            >
              {chip.label}
            </button>
          ))}
        </div>
      )}
      <div class="actions">
        {view.canUndoAi && (
          <button type="button" class="action" onClick={() => send(api.briselbarUndoAi())}>
            <RetryIcon size={12} />
            {translate("briselbar.undoAi")}
          </button>
        )}
        <button type="button" class="action" onClick={() => send(api.briselbarScratchpad())}>
          <PencilIcon size={12} />
          {translate("briselbar.scratchpad")}
        </button>
      </div>
    </div>
  );
}

function ToastRow({ toast, dir }: { toast: Toast; dir: "ltr" | "rtl" }) {
  return (
    <div class="bar-toast brisel-pop" dir={dir}>
      <p class="text">{toast.text}</p>
      {toast.action && (
        <button
          type="button"
          class="toast-action"
          onClick={() => send(api.briselbarToastAction(toast.id, true))}
        >
          {toast.action}
        </button>
      )}
      <button
        type="button"
        class="toast-close"
        aria-label={translate("common.cancel")}
        title={translate("common.cancel")}
        onClick={() => send(api.briselbarToastAction(toast.id, false))}
      >
        <CloseIcon size={12} />
      </button>
    </div>
  );
}
