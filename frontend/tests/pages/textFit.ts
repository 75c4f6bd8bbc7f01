import type { Page } from "playwright-core";

// Finds text that a person could not read whole: text that runs past the edge of a box it sits in
// (and so paints over its neighbours), text cut off by a box that hides its overflow, and text
// that runs out of the window. A box that scrolls in a direction holds text beyond its edge in
// that direction on purpose. Placeholders and the shown choice of a select are measured too,
// since they are not text of the document. What is allowed is given by selectors:
// - ellipsis: boxes that may cut their text with an ellipsis (one line, or a clamp of lines);
// - clips: boxes that may cut text without one (the overlay's live text keeps its newest lines);
// - sideways: boxes that may scroll sideways (the scratchpad's tab strip).
export interface FitRules {
  ellipsis: string[];
  clips: string[];
  sideways: string[];
}

export function textProblems(page: Page, rules: FitRules): Promise<string[]> {
  return page.evaluate(findTextProblems, rules);
}

function findTextProblems(rules: FitRules): string[] {
  const SLACK = 1.5;
  const problems: string[] = [];
  const matches = (element: Element, selectors: string[]) => selectors.some((selector) => element.matches(selector));
  // Many texts share the same boxes: each box's style and place is read once.
  const styles = new Map<Element, CSSStyleDeclaration>();
  const styleOf = (element: Element) => {
    let style = styles.get(element);
    if (!style) styles.set(element, (style = getComputedStyle(element)));
    return style;
  };
  const places = new Map<Element, DOMRect>();
  const placeOf = (element: Element) => {
    let place = places.get(element);
    if (!place) {
      place = element === document.documentElement ? new DOMRect(0, 0, innerWidth, innerHeight) : element.getBoundingClientRect();
      places.set(element, place);
    }
    return place;
  };
  const name = (element: Element) => {
    const classes = typeof element.className === "string" ? element.className.trim().split(/\s+/).filter(Boolean) : [];
    return `${element.tagName.toLowerCase()}${classes.map((c) => `.${c}`).join("")}`;
  };
  const quote = (text: string) => `“${text.replace(/\s+/g, " ").trim().slice(0, 60)}”`;
  const inline = (style: CSSStyleDeclaration) => style.display === "inline" || style.display === "contents";
  const hides = (value: string) => value === "hidden" || value === "clip";
  const scrolls = (value: string) => value === "auto" || value === "scroll";
  const outOfFlow = (box: Element) =>
    box !== document.documentElement && ["absolute", "fixed"].includes(styleOf(box).position);

  // Where the text rect r leaves the box rect b: horizontally, vertically, or not at all. A
  // font's glyph box may stand a little above and below a tight line (CJK fonts do at a line
  // height of 1.3) without any ink outside, so up and down allow a quarter of the font size.
  const leaves = (r: DOMRect, b: DOMRect, fontSize: number) => {
    const slackY = Math.max(SLACK, fontSize / 4);
    return {
      x: r.left < b.left - SLACK || r.right > b.right + SLACK,
      y: r.top < b.top - slackY || r.bottom > b.bottom + slackY,
    };
  };
  const overBy = (r: DOMRect, b: DOMRect) =>
    Math.round(Math.max(b.left - r.left, r.right - b.right, b.top - r.top, r.bottom - b.bottom));

  // The rectangle of a text node's words. White space is left out: a space that hangs at the end
  // of a wrapped line may stand past the edge of its box unseen.
  const textRect = (node: Text): DOMRect | null => {
    const range = document.createRange();
    let left = Infinity;
    let top = Infinity;
    let right = -Infinity;
    let bottom = -Infinity;
    for (const word of node.data.matchAll(/\S+/g)) {
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      for (const rect of range.getClientRects()) {
        if (rect.width === 0 || rect.height === 0) continue;
        left = Math.min(left, rect.left);
        top = Math.min(top, rect.top);
        right = Math.max(right, rect.right);
        bottom = Math.max(bottom, rect.bottom);
      }
    }
    return left === Infinity ? null : new DOMRect(left, top, right - left, bottom - top);
  };

  // Follows the text up through every box around it until a box that scrolls, or the window. A
  // box taken out of the flow (a tooltip) may stand outside its ancestors, but not outside the
  // window: from there the window is the next box.
  const checkText = (node: Text) => {
    const parent = node.parentElement;
    if (!parent || parent.closest("script, style, textarea, select, option, svg")) return;
    if (!parent.checkVisibility({ checkVisibilityCSS: true })) return;
    const rect = textRect(node);
    if (!rect) return;
    const text = quote(node.data);
    const fontSize = parseFloat(styleOf(parent).fontSize);
    for (let box: Element | null = parent; box; box = outOfFlow(box) ? document.documentElement : box.parentElement) {
      const style = styleOf(box);
      if (inline(style)) continue;
      const bounds = placeOf(box);
      const out = leaves(rect, bounds, fontSize);
      const sideways = out.x && (scrolls(style.overflowX) ? !matches(box, rules.sideways) : true);
      const downwards = out.y && !scrolls(style.overflowY);
      if (out.x && scrolls(style.overflowX) && matches(box, rules.sideways)) return;
      if (out.y && scrolls(style.overflowY) && !out.x) return;
      if (sideways || downwards) {
        const clipped = (out.x && hides(style.overflowX)) || (out.y && hides(style.overflowY));
        const ellipsis = (out.x && style.textOverflow === "ellipsis") || (out.y && (style as unknown as { webkitLineClamp: string }).webkitLineClamp !== "none");
        if (!clipped) {
          problems.push(`${text} runs ${overBy(rect, bounds)} px out of ${box === document.documentElement ? "the window" : name(box)}`);
        } else if (ellipsis ? !matches(box, rules.ellipsis) : !matches(box, rules.clips)) {
          problems.push(`${text} is cut by ${overBy(rect, bounds)} px ${ellipsis ? "with an ellipsis " : ""}in ${name(box)}`);
        }
        return;
      }
    }
  };

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) checkText(node as Text);

  // Placeholders and a select's shown choice are drawn by the control, not by document text: a
  // copy in the same font tells how wide they are.
  const probe = document.createElement("span");
  probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;left:0;top:0";
  document.body.append(probe);
  const widthOf = (text: string, font: string, letterSpacing: string) => {
    probe.style.font = font;
    probe.style.letterSpacing = letterSpacing;
    probe.textContent = text;
    return probe.getBoundingClientRect().width;
  };
  for (const field of document.querySelectorAll<HTMLInputElement>("input:not([type=range]):not([type=checkbox])")) {
    if (field.value !== "" || !field.placeholder || !field.checkVisibility({ checkVisibilityCSS: true })) continue;
    const style = getComputedStyle(field);
    const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const needed = widthOf(field.placeholder, style.font, style.letterSpacing);
    if (needed > room + SLACK) problems.push(`placeholder ${quote(field.placeholder)} is cut by ${Math.round(needed - room)} px`);
  }
  for (const select of document.querySelectorAll("select")) {
    const shown = select.selectedOptions[0]?.textContent ?? "";
    if (!select.checkVisibility({ checkVisibilityCSS: true })) continue;
    if (shown === "" && select.value !== "") {
      problems.push(`select ${quote(select.getAttribute("aria-label") ?? "")} shows no choice for “${select.value}”`);
      continue;
    }
    // The control's own width around its text: a copy holding only an empty choice.
    const copy = select.cloneNode(false) as HTMLSelectElement;
    copy.style.cssText = "position:absolute;visibility:hidden;width:auto;max-width:none;min-width:0";
    copy.append(new Option(""));
    select.parentElement!.append(copy);
    const frame = copy.getBoundingClientRect().width;
    copy.remove();
    const style = getComputedStyle(select);
    const needed = frame + widthOf(shown, style.font, style.letterSpacing);
    const has = select.getBoundingClientRect().width;
    if (needed > has + SLACK) problems.push(`select's choice ${quote(shown)} is cut by ${Math.round(needed - has)} px`);
  }
  probe.remove();

  if (document.documentElement.scrollWidth > innerWidth + SLACK) {
    problems.push(`the page is ${document.documentElement.scrollWidth - innerWidth} px wider than the window`);
  }
  return problems;
}
