// Sizes the stat tiles' values so that each fits its tile on one line: the largest size, in
// half-pixel steps from 20 px, at which every value fits. Text width grows in proportion to the
// font size, so one measurement gives the size; a second pass steps down where rounding of glyph
// widths still leaves a value too wide. Where four tiles in a row would need values smaller than
// 14 px, the tiles take two rows of two instead; below 12 px a value is cut with an ellipsis.

const LARGEST_VALUE_PX = 20;
const SMALLEST_VALUE_PX = 12;
const TWO_ROWS_BELOW_PX = 14;
const STEP_PX = 0.5;

// needed and available widths of each value, measured at size px.
function fittingSize(size: number, widths: { needed: number; available: number }[]): number {
  let ratio = 1;
  for (const { needed, available } of widths) {
    if (needed > available && needed > 0) ratio = Math.min(ratio, available / needed);
  }
  const stepped = Math.floor((size * ratio) / STEP_PX) * STEP_PX;
  return Math.max(SMALLEST_VALUE_PX, Math.min(LARGEST_VALUE_PX, stepped));
}

function measure(row: HTMLElement): { needed: number; available: number }[] {
  return [...row.querySelectorAll<HTMLElement>(".stat-value")].map((value) => {
    const number = value.querySelector<HTMLElement>(".number");
    return { needed: number?.scrollWidth ?? 0, available: value.clientWidth };
  });
}

const overflowing = (row: HTMLElement) => measure(row).some(({ needed, available }) => needed > available);

function fit(row: HTMLElement): number {
  row.style.setProperty("--stat-value-size", `${LARGEST_VALUE_PX}px`);
  let size = fittingSize(LARGEST_VALUE_PX, measure(row));
  row.style.setProperty("--stat-value-size", `${size}px`);
  while (size > SMALLEST_VALUE_PX && overflowing(row)) {
    size -= STEP_PX;
    row.style.setProperty("--stat-value-size", `${size}px`);
  }
  return size;
}

export function fitStatValues(row: HTMLElement): void {
  row.classList.remove("two-rows");
  if (fit(row) >= TWO_ROWS_BELOW_PX) return;
  row.classList.add("two-rows");
  fit(row);
}
