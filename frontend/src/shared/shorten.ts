// Cuts text to at most length UTF-16 units, ending it in "…". A cut between the two halves of a
// character outside the Basic Multilingual Plane (an emoji, a rarer CJK ideograph) would leave
// one half, drawn as a broken glyph: that half goes too.
export function shortened(text: string, length: number): string {
  if (text.length <= length) return text;
  const cut = /[\uD800-\uDBFF]/.test(text[length - 1]) ? length - 1 : length;
  return `${text.slice(0, cut)}…`;
}
