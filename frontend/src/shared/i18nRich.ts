import { Fragment, h, type ComponentChild, type VNode } from "preact";
import { formatValue, isRtl, lookupText, pluralText } from "./i18n";

// Translations that put UI nodes (bold numbers, key caps, styled names) into a sentence.

export type RichVars = Readonly<Record<string, ComponentChild>>;

const PLACEHOLDER_SPLIT = /\{(\w+)\}/;

// Literal pieces (even positions) alternate with placeholder names (odd positions). Each value
// goes in as given; in a right-to-left language it sits in a <bdi> so that it keeps its own
// direction inside the sentence.
export function fillPlaceholdersRich(text: string, vars: RichVars): VNode {
  const wrapper = isRtl() ? "bdi" : Fragment;
  const children = text.split(PLACEHOLDER_SPLIT).map((piece, index) => {
    if (index % 2 === 0) return piece;
    const value = Object.prototype.hasOwnProperty.call(vars, piece) ? vars[piece] : `{${piece}}`;
    return h(wrapper, null, value);
  });
  return h(Fragment, null, ...children);
}

export function tRich(key: string, vars: RichVars): VNode {
  return fillPlaceholdersRich(lookupText(key), vars);
}

// A count member of vars (for example the number in bold) replaces the plain formatted count.
export function tRichPlural(key: string, count: number, vars: RichVars = {}): VNode {
  return fillPlaceholdersRich(pluralText(key, count), {
    count: formatValue(count) as ComponentChild,
    ...vars,
  });
}
