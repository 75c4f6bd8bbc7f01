import { Fragment, h, type ComponentChild, type VNode } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "./i18n";
import { tRich, tRichPlural } from "./i18nRich";
import { localeTables } from "./locales";

// Writes a node tree as markup: fragments add nothing, elements show as tags.
function markup(node: ComponentChild): string {
  if (node == null || typeof node === "boolean") return "";
  if (typeof node !== "object") return String(node);
  if (Array.isArray(node)) return node.map(markup).join("");
  const vnode = node as VNode<{ children?: ComponentChild }>;
  const inner = markup(vnode.props.children);
  const tag = String(vnode.type);
  return vnode.type === Fragment ? inner : `<${tag}>${inner}</${tag}>`;
}

const keyCap = h("kbd", null, "⌃");
const bold = h("b", null, "5");

afterEach(() => setLanguage("en"));

describe("rich translations", () => {
  it("puts nodes where the placeholders stand", () => {
    const text = markup(tRich("home.holdAndSpeak", { key: keyCap }));
    expect(text).toBe("Hold <kbd>⌃</kbd> and speak");
    expect(markup(tRich("home.holdAndSpeak", {}))).toBe("Hold {key} and speak");
  });

  it("wraps each value in <bdi> in a right-to-left language", () => {
    setLanguage("ar", { direction: false });
    const expected = localeTables.ar["home.holdAndSpeak"].replace(
      "{key}",
      "<bdi><kbd>⌃</kbd></bdi>",
    );
    expect(markup(tRich("home.holdAndSpeak", { key: keyCap }))).toBe(expected);
  });

  it("fills the count of a plural form, a caller's node first", () => {
    expect(markup(tRichPlural("home.wordsDictated", 5, { count: bold }))).toBe(
      "<b>5</b> words dictated",
    );
    expect(markup(tRichPlural("home.wordsDictated", 1234))).toBe("1,234 words dictated");
    expect(markup(tRichPlural("home.wordsDictated", 1))).toBe("1 word dictated");
  });
});
