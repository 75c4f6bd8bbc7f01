import { invoke } from "./core";

// Elements marked data-drag-region move their window: a primary press starts the window manager's
// move, a double click toggles the window's zoom. Presses on a control inside a region (a button)
// stay with the control.
function inDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("button, input, textarea, select, a")) return false;
  const region = target.closest("[data-drag-region]");
  return region !== null && region.getAttribute("data-drag-region") !== "false";
}

export function installDragRegions(): void {
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    if (event.detail === 2) void invoke("plugin:window|internal_toggle_maximize").catch(() => {});
    else void invoke("plugin:window|start_dragging").catch(() => {});
  });
}
