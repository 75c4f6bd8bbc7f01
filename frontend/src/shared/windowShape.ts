import { invoke } from "./core";

// A transparent window (the overlay, the bar) tells the shell which boxes its page draws: where
// no compositor blends the window with what lies under it, the shell cuts the window to them, so
// that it hides nothing beyond what it shows. Boxes are in the window's pixels, where each box's
// layout puts it: an animation's transform (a pop-in) moves it only for a moment.
export interface ShapeBox {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

// The 1-pixel ring the drawn boxes have around them (in their box shadow) stays in the shape.
const RING = 1;

// Where an element's border box lies in the page, before transforms.
function layoutBox(element: HTMLElement): ShapeBox {
  let x = 0;
  let y = 0;
  for (let at: HTMLElement | null = element; at; at = at.offsetParent as HTMLElement | null) {
    x += at.offsetLeft + (at === element ? 0 : at.clientLeft - at.scrollLeft);
    y += at.offsetTop + (at === element ? 0 : at.clientTop - at.scrollTop);
  }
  const radius = parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0;
  return {
    x: Math.max(0, x - RING),
    y: Math.max(0, y - RING),
    width: element.offsetWidth + 2 * RING,
    height: element.offsetHeight + 2 * RING,
    radius: Math.min(radius + RING, (element.offsetWidth + 2 * RING) / 2, (element.offsetHeight + 2 * RING) / 2),
  };
}

// The boxes of the elements matching `selector` that take room in the page.
export function drawnBoxes(selector: string): ShapeBox[] {
  return [...document.querySelectorAll<HTMLElement>(selector)]
    .filter((element) => element.offsetWidth > 0 && element.offsetHeight > 0)
    .map(layoutBox);
}

// Reports the drawn boxes now and whenever they may have changed: an element added, removed or
// restyled, one resized, the window resized. A report that would repeat the last is left out.
export function reportWindowShape(selector: string): void {
  let last = "";
  let pending = false;
  const report = () => {
    pending = false;
    const boxes = drawnBoxes(selector);
    const text = JSON.stringify(boxes);
    if (text === last) return;
    last = text;
    void invoke("plugin:window|set_shape", { boxes }).catch(() => {});
  };
  const resized = new ResizeObserver(() => schedule());
  const observed = new Set<Element>();
  function schedule() {
    if (pending) return;
    pending = true;
    queueMicrotask(() => {
      for (const element of document.querySelectorAll(selector)) {
        if (!observed.has(element)) {
          observed.add(element);
          resized.observe(element);
        }
      }
      for (const element of observed) {
        if (!element.isConnected) {
          observed.delete(element);
          resized.unobserve(element);
        }
      }
      report();
    });
  }
  new MutationObserver(schedule).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["class"],
  });
  window.addEventListener("resize", schedule);
  schedule();
}
