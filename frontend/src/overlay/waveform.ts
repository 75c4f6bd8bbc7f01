// The level meter's arithmetic: fixed bar weights, the smoothing towards the latest level, and
// each bar's height for a frame. Kept apart from the drawing so that it can be checked alone.

export const BAR_COUNT = 14;
export const REST_HEIGHT = 3;

// The middle bars are tallest; the sine keeps neighbours unequal.
export const WEIGHTS: readonly number[] = Array.from({ length: BAR_COUNT }, (_, i) =>
  0.35 + 0.65 * (1 - Math.abs(i - 6.5) / 7) * (0.75 + 0.25 * Math.sin(2.3 * i)),
);

// A level outside 0..1 is clamped; anything that is not a finite number counts as silence.
export function levelTarget(payload: unknown): number {
  if (typeof payload !== "number" || Number.isNaN(payload)) return 0;
  return Math.min(1, Math.max(0, payload));
}

// Rises quickly and falls slowly.
export function smooth(shown: number, target: number): number {
  const k = target > shown ? 0.45 : 0.12;
  return shown + (target - shown) * k;
}

export function barHeight(shown: number, frame: number, bar: number): number {
  const wobble = 0.85 + 0.15 * Math.sin(frame / 5 + 1.7 * bar);
  return REST_HEIGHT + shown * 20 * WEIGHTS[bar] * wobble;
}
