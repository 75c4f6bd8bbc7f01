import { useEffect, useRef } from "preact/hooks";
import { events, onEvent } from "../shared/api";
import { BAR_COUNT, REST_HEIGHT, barHeight, levelTarget, smooth } from "./waveform";

// The 14-bar level meter. Level events only store a target; a frame loop writes the heights
// straight onto the bars, so the page never renders again for a level. Loop and subscription live
// as long as the meter, so every listening phase starts again from silence.
export function Waveform() {
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let target = 0;
    let shown = 0;
    let frame = 0;
    let handle = 0;
    const bars = Array.from(row.current?.children ?? []) as HTMLElement[];
    const step = () => {
      frame += 1;
      shown = smooth(shown, target);
      bars.forEach((bar, i) => {
        bar.style.height = `${barHeight(shown, frame, i).toFixed(1)}px`;
      });
      handle = requestAnimationFrame(step);
    };
    const unsubscribe = onEvent<unknown>(events.level, (payload) => {
      target = levelTarget(payload);
    });
    handle = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(handle);
      unsubscribe();
    };
  }, []);
  return (
    <div class="waveform" ref={row}>
      {Array.from({ length: BAR_COUNT }, () => (
        <span style={{ height: `${REST_HEIGHT}px` }} />
      ))}
    </div>
  );
}
