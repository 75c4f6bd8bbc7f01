import { describe, expect, it } from "vitest";
import { addWords, previewText, readSnippets, saveSnippet } from "./edits";

describe("dictionary and snippet edits", () => {
  it.each([
    { stored: ["kubernetes"], input: "Kubernetes, kubectl\nKubernetes", result: ["kubernetes", "kubectl"] },
    { stored: [], input: " , \n ", result: null },
    { stored: ["a"], input: "A", result: null },
    { stored: [], input: "مرحبا,🚀 rocket,x,x", result: ["مرحبا", "🚀 rocket", "x", "x"] },
  ])("adds $input to $stored", ({ stored, input, result }) => {
    expect(addWords(stored, input)).toEqual(result);
  });

  const first = { id: "1", trigger: "my email", text: "me@example.test" };
  it.each([
    { name: "cleans the trigger and the text's end", draft: { id: "2", trigger: "  my\tcalendar  link ", text: "  link\n\n \n" },
      result: { kind: "saved", snippets: [first, { id: "2", trigger: "my calendar link", text: "  link" }] } },
    { name: "refuses another snippet's trigger in other case", draft: { id: "2", trigger: "My  Email", text: "x" },
      result: { kind: "duplicate", trigger: "My Email" } },
    { name: "lets a snippet keep its own trigger in other case", draft: { id: "1", trigger: "My Email", text: "new" },
      result: { kind: "saved", snippets: [{ id: "1", trigger: "My Email", text: "new" }] } },
    { name: "saves nothing for blank text", draft: { id: "2", trigger: "t", text: "   \n" }, result: { kind: "nothing" } },
    { name: "saves nothing for a blank trigger", draft: { id: "2", trigger: " \t", text: "x" }, result: { kind: "nothing" } },
  ])("$name", ({ draft, result }) => {
    expect(saveSnippet([first], draft)).toEqual(result);
  });

  it("shortens long texts for the list and reads damaged records", () => {
    expect(previewText("a".repeat(300))).toBe(`${"a".repeat(240)}…`);
    expect(previewText("a".repeat(240))).toBe("a".repeat(240));
    // The cut falls inside a CJK ideograph outside the Basic Multilingual Plane: the half goes.
    expect(previewText(`a${"𠮷".repeat(150)}`)).toBe(`a${"𠮷".repeat(119)}…`);
    expect(readSnippets([null, { id: 1, trigger: "t", text: ["x"] }, "x"])).toEqual([{ id: "", trigger: "t", text: "" }]);
    expect(readSnippets({})).toEqual([]);
  });
});
