import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../../shared/api";
import { translate } from "../../shared/i18n";
import { Button, Card, CardHeader, SegmentedControl, SettingRow, Switch, onRadioGroupKey } from "../blocks";
import { overlayOf, type OverlayRecord } from "../settingsRead";
import type { AppState } from "../useAppState";
import { formatNumber } from "../vocabulary";

export const OVERLAY_POSITIONS = [
  "topLeft",
  "topCenter",
  "topRight",
  "bottomLeft",
  "bottomCenter",
  "bottomRight",
] as const;
type OverlayPosition = (typeof OVERLAY_POSITIONS)[number];

const LINE_CHOICES = [1, 2, 3, 4, 6, 8];
const SIZE_SAVE_DELAY_MS = 300;

// How the live transcript looks in the overlay. Each change is saved and then previewed, so the
// user sees the new look while no dictation runs.
export function LiveTextSettings({ app }: { app: AppState }) {
  const overlay = overlayOf(app.snap!.settings);
  if (!overlay) return null;
  return <LiveTextCard app={app} overlay={overlay} />;
}

function LiveTextCard({ app, overlay }: { app: AppState; overlay: OverlayRecord }) {
  const apply = async (partial: Partial<OverlayRecord>) => {
    const current = overlayOf(app.snap!.settings) ?? overlay;
    await app.save({ overlay: { ...current, ...partial } });
    await api.previewOverlay().catch(() => {});
  };
  const size = useDebouncedSize(overlay.textSize, (value) => void apply({ textSize: value }));
  const off = !overlay.showLiveText;
  const positionKey: OverlayPosition = OVERLAY_POSITIONS.includes(overlay.position as never)
    ? (overlay.position as OverlayPosition)
    : "bottomCenter";

  return (
    <Card>
      <CardHeader
        title={translate("liveText.title")}
        description={translate("liveText.description")}
        action={<Button onClick={() => void api.previewOverlay().catch(() => {})}>{translate("liveText.preview")}</Button>}
      />
      <SettingRow label={translate("liveText.show")} hint={translate("liveText.showHint")}>
        <Switch
          label={translate("liveText.show")}
          checked={overlay.showLiveText}
          onChange={(next) => void apply({ showLiveText: next })}
        />
      </SettingRow>
      <SettingRow
        label={translate("liveText.size")}
        hint={<span style={{ fontSize: `${size.value}px` }}>{translate("liveText.sizeSample", { size: size.value })}</span>}
      >
        <input
          type="range"
          class="size-slider"
          min={11}
          max={24}
          step={1}
          value={size.value}
          disabled={off}
          aria-label={translate("liveText.size")}
          onInput={(event) => size.set(Number(event.currentTarget.value))}
        />
      </SettingRow>
      <SettingRow label={translate("liveText.lines")} hint={translate("liveText.linesHint")}>
        <SegmentedControl
          label={translate("liveText.lines")}
          disabled={off}
          value={String(overlay.maxLines)}
          options={LINE_CHOICES.map((lines) => ({ value: String(lines), label: formatNumber(lines) }))}
          onChange={(value) => void apply({ maxLines: Number(value) })}
        />
      </SettingRow>
      <SettingRow label={translate("liveText.position")} hint={translate(`liveText.${positionKey}`)}>
        <PositionPicker value={positionKey} onChange={(position) => void apply({ position })} />
      </SettingRow>
    </Card>
  );
}

// The slider's own value: it moves at once, and is saved 300 ms after the last movement when it
// differs from the stored size, so a drag sends one save.
function useDebouncedSize(stored: number, save: (value: number) => void) {
  const [value, setValue] = useState(stored);
  const first = useRef(true);
  const storedRef = useRef(stored);
  storedRef.current = stored;
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (value === storedRef.current) return;
    const timer = setTimeout(() => saveRef.current(value), SIZE_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [value]);
  return { value, set: setValue };
}

// A small picture of the screen with six places, laid out left to right in every language: one
// radio group, whose arrow keys go through the places in reading order of the picture (top row
// first) and match Left and Right to the picture.
function PositionPicker(props: { value: OverlayPosition; onChange: (position: string) => void }) {
  const chosen = OVERLAY_POSITIONS.indexOf(props.value);
  return (
    <div
      class="position-picker"
      dir="ltr"
      role="radiogroup"
      aria-label={translate("liveText.position")}
      onKeyDown={(event) => onRadioGroupKey(event, (index) => props.onChange(OVERLAY_POSITIONS[index]))}
    >
      {OVERLAY_POSITIONS.map((position, index) => {
        const label = translate(`liveText.${position}`);
        return (
          <button
            type="button"
            role="radio"
            key={position}
            title={label}
            aria-label={label}
            aria-checked={index === chosen}
            tabIndex={index === chosen ? 0 : -1}
            class={`${position.startsWith("top") ? "at-top" : "at-bottom"} ${index === chosen ? "current" : ""}`}
            onClick={() => props.onChange(position)}
          >
            <span class="bar" />
          </button>
        );
      })}
    </div>
  );
}
