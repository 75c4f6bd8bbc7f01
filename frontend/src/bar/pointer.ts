import type { WindowPlace } from "../shared/types";

// Turns the pill's pointer events into a click or a sideways drag. Horizontal screen coordinates
// are used because the core moves the window under the pointer while dragging; vertical movement
// never counts.

export const DRAG_THRESHOLD = 6;

export interface PressOutput {
  click(): void;
  drag(active: boolean): void;
}

export class PressTracker {
  private press: { startX: number; dragging: boolean } | null = null;

  constructor(private readonly output: PressOutput) {}

  // Only the primary button starts a press; the caller captures the pointer when this is true.
  down(button: number, screenX: number): boolean {
    if (button !== 0) return false;
    this.press = { startX: screenX, dragging: false };
    return true;
  }

  move(screenX: number): void {
    const press = this.press;
    if (!press || press.dragging) return;
    if (Math.abs(screenX - press.startX) >= DRAG_THRESHOLD) {
      press.dragging = true;
      this.output.drag(true);
    }
  }

  up(): void {
    const press = this.press;
    this.press = null;
    if (!press) return;
    if (press.dragging) this.output.drag(false);
    else this.output.click();
  }

  // The system withdrew the pointer: never a click.
  cancel(): void {
    const press = this.press;
    this.press = null;
    if (press?.dragging) this.output.drag(false);
  }
}

export interface PagePoint {
  x: number;
  y: number;
}

interface PressPoint {
  clientX: number;
  clientY: number;
  screenX: number;
  screenY: number;
}

const near = (a: number, b: number) => Math.abs(a - b) <= 1;

// The core moves and resizes the window as the bar opens and closes, also while a press is on its
// way to the page: that press's page coordinates were reckoned for the window's earlier place and
// size, and name whatever the page's layout has there now. The window keeps its bottom edge and
// its side (its middle, for a centred bar) on the screen as it changes size, and the page is laid
// out from that edge and side: on the screen the press is as far from them as it was.
// `places` are the places the core gave the window (the press's own is among them, found by its
// corner on the screen), `page` the size the page is laid out in now. Gives the press's point in
// the page as it is now, or null when its own coordinates already are (reckoned for a window of
// the page's size, or for a place the core never gave, where a window manager moved the window).
export function movedPressPoint(
  press: PressPoint,
  places: readonly WindowPlace[],
  page: { width: number; height: number },
  align: "left" | "center" | "right",
): PagePoint | null {
  const cornerX = press.screenX - press.clientX;
  const cornerY = press.screenY - press.clientY;
  const reckoned = [...places].reverse().find((place) => near(place.x, cornerX) && near(place.y, cornerY));
  if (!reckoned) return null;
  const grownX = page.width - reckoned.width;
  const x = press.clientX + (align === "left" ? 0 : align === "right" ? grownX : grownX / 2);
  const y = press.clientY + page.height - reckoned.height;
  return near(x, press.clientX) && near(y, press.clientY) ? null : { x, y };
}

// Adds the window's latest place to those a press may have been reckoned for; the few latest are
// enough, as a press is on its way for moments only.
export function withPlace(places: readonly WindowPlace[], place: WindowPlace | null): readonly WindowPlace[] {
  const last = places.at(-1);
  const same = last && place && (["x", "y", "width", "height"] as const).every((key) => last[key] === place[key]);
  return !place || same ? places : [...places, place].slice(-8);
}
