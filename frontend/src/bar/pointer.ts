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
