// Keyboard focus around controls that go away with what they act on. Without care the focus falls
// back to the page, and a keyboard user starts again from the window's first control.

// Call before removing an item of a list when one of its controls (matched by selector, such as
// the items' delete buttons) holds the focus; call the answer once the list has changed. The
// focus then moves to the same control of the item that took the removed one's place, else of
// the new last item, else to the first fallback that the page shows (selectors tried in order: a
// list shown on several screens falls back to what each screen has). Nothing moves when the
// focus was elsewhere.
export function keepFocusInList(selector: string, fallback: string | readonly string[]): () => void {
  const index = [...document.querySelectorAll(selector)].indexOf(document.activeElement as Element);
  const fallbacks = typeof fallback === "string" ? [fallback] : fallback;
  return () => {
    if (index < 0) return;
    focusNextFrame(() => {
      const left = document.querySelectorAll<HTMLElement>(selector);
      const kept = left[Math.min(index, left.length - 1)];
      if (kept) return kept;
      for (const other of fallbacks) {
        const found = document.querySelector<HTMLElement>(other);
        if (found) return found;
      }
      return null;
    });
  };
}

// Focuses what find answers once the page shows the latest change.
export function focusNextFrame(find: () => HTMLElement | null | undefined): void {
  requestAnimationFrame(() => find()?.focus());
}
