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

interface WindowPlace {
  screenX: number;
  screenY: number;
  innerWidth: number;
  innerHeight: number;
}

// The core moves and resizes the window as the bar opens and closes, also while a press is on its
// way to the page: that press's client coordinates were reckoned for the window's earlier place
// and size, and name whatever the new layout has there. Its screen coordinates stay right. Gives
// the point the press is on in the page as the window is placed now, or null when the client
// coordinates agree with it, or when that point is outside the page (the window's place is then
// not yet known to the page, which has the press's own coordinates right).
export function movedPressPoint(press: PressPoint, place: WindowPlace): PagePoint | null {
  const x = press.screenX - place.screenX;
  const y = press.screenY - place.screenY;
  if (Math.abs(x - press.clientX) <= 1 && Math.abs(y - press.clientY) <= 1) return null;
  if (x < 0 || y < 0 || x >= place.innerWidth || y >= place.innerHeight) return null;
  return { x, y };
}
