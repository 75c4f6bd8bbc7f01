// Keyboard moves within a row of choices (option groups, tabs): the index the key moves to from
// current among count items, or null for a key that moves nothing. Left and Right follow the
// row's direction on screen; Up and Down go back and forth; both wrap around. Home and End go to
// the first and last.
export function arrowTarget(key: string, current: number, count: number, rtl: boolean): number | null {
  if (current < 0 || current >= count) return null;
  const back = (current - 1 + count) % count;
  const forth = (current + 1) % count;
  switch (key) {
    case "ArrowDown":
      return forth;
    case "ArrowUp":
      return back;
    case "ArrowRight":
      return rtl ? back : forth;
    case "ArrowLeft":
      return rtl ? forth : back;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function isRightToLeft(element: Element): boolean {
  return getComputedStyle(element).direction === "rtl";
}
