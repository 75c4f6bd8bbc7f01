import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  LOOKS,
  checkedAfterEachTest,
  commandCalls,
  emit,
  fail,
  ok,
  openPage,
  screenshot,
  waitForCall,
  type Fixtures,
} from "./harness";

const SIZE = { width: 420, height: 360 };
const stored = {
  notes: [
    { id: "n1", text: "\n  Shopping list  \nmilk\nbread", updatedAt: 1 },
    { id: "n2", text: "Call the garage about the winter tyres before Friday", updatedAt: 2 },
    { id: "n3", text: "   ", updatedAt: 3 },
  ],
  activeId: "n1",
};
const checked = checkedAfterEachTest();

async function scratchpad(fixtures: Fixtures = {}, options: { dark?: boolean } = {}) {
  const page = checked(await openPage("scratchpad.html", {
    ...SIZE,
    dark: options.dark,
    fixtures: { get_ui_language: ok("en"), scratchpad_load: ok(stored), ...fixtures },
  }));
  await page.locator(".editor").waitFor();
  return page;
}

const savedRecords = async (p: Page) => (await commandCalls(p, "scratchpad_save")).map((call) => call.args.notes as typeof stored);

describe("scratchpad page", () => {
  it.each(LOOKS)("shows the notes as tabs and the active one in the editor ($name)", async ({ name, language, dark }) => {
    const p = await scratchpad({ get_ui_language: ok(language) }, { dark });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    expect(await p.evaluate(() => document.documentElement.dir)).toBe(language === "ar" ? "rtl" : "ltr");
    expect(await p.locator(".tab").allTextContents()).toEqual([
      "Shopping list",
      "Call the garage about the wi…",
      language === "ar" ? expect.any(String) : "Empty note",
    ]);
    expect(await p.locator(".editor").inputValue()).toBe(stored.notes[0].text);
    expect(await p.locator(".editor").evaluate((el) => el === document.activeElement)).toBe(true);
    await screenshot(p, `scratchpad-${name}`);
  });

  // The document's title is the name a screen reader gives the page inside its window: the
  // heading, in the UI language at start and after it changes.
  it("is titled as its heading in the UI language of the moment", async () => {
    const p = await scratchpad({ get_ui_language: ok("ar") });
    await p.waitForFunction(() => document.documentElement.lang === "ar");
    await expect.poll(() => p.title()).toBe("المسودة");
    await emit(p, "brisel://ui-language", "de");
    await p.waitForFunction(() => document.documentElement.lang === "de");
    await expect.poll(() => p.title()).toBe("Notizblock");
  });

  it("saves once after typing and again at once when the window loses the focus", async () => {
    const p = await scratchpad();
    await p.evaluate(() => window.dispatchEvent(new Event("blur")));
    await p.locator(".editor").press("Control+End");
    // Three letters typed in one burst: given one task of the page, so that no save can come
    // between them however slowly the browser is driven.
    await p.locator(".editor").evaluate((editor: HTMLTextAreaElement) => {
      for (const letter of "abc") {
        editor.setRangeText(letter, editor.value.length, editor.value.length, "end");
        editor.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: letter }));
      }
    });
    const first = await waitForCall(p, "scratchpad_save");
    expect(first).toHaveLength(1);
    const saved = first[0].args.notes as typeof stored;
    expect(saved.activeId).toBe("n1");
    expect(saved.notes.map((note) => note.text)).toEqual([`${stored.notes[0].text}abc`, stored.notes[1].text, stored.notes[2].text]);
    await p.evaluate(() => window.dispatchEvent(new Event("blur")));
    expect(await savedRecords(p)).toHaveLength(2);

    await p.locator(".tab", { hasText: "Call the garage" }).click();
    await waitForCall(p, "scratchpad_save", 3);
    expect((await savedRecords(p))[2].activeId).toBe("n2");
  });

  it("inserts dictated text at the caret", async () => {
    const p = await scratchpad({ scratchpad_load: ok({ notes: [{ id: "a", text: "hello", updatedAt: 1 }], activeId: "a" }) });
    await p.locator(".editor").evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(1, 4));
    await emit(p, "brisel://scratchpad-insert", "world");
    await expect.poll(() => p.locator(".editor").inputValue()).toBe("h worldo");
    // The caret is placed on the frame after the text: the text alone puts it at the end.
    await expect
      .poll(() => p.locator(".editor").evaluate((el: HTMLTextAreaElement) => [el.selectionStart, el.selectionEnd]))
      .toEqual([7, 7]);
    await waitForCall(p, "scratchpad_save");
    expect((await savedRecords(p))[0].notes[0].text).toBe("h worldo");
  });

  it("adds, copies and deletes notes", async () => {
    const p = await scratchpad();
    await p.getByRole("button", { name: "New note" }).click();
    expect(await p.locator(".tab").count()).toBe(4);
    expect(await p.locator(".tab").first().getAttribute("class")).toContain("active");
    expect(await p.getByRole("button", { name: "Copy" }).isDisabled()).toBe(true);
    await p.locator(".editor").fill("  a  ");
    await p.getByRole("button", { name: "Copy" }).click();
    expect((await waitForCall(p, "copy_text"))[0].args).toEqual({ text: "  a  " });

    await p.locator(".tab", { hasText: "Call the garage" }).click();
    await p.getByRole("button", { name: "Delete note" }).click();
    expect(await p.locator(".tab").allTextContents()).toEqual(["a", "Shopping list", "Empty note"]);
    expect(await p.locator(".editor").inputValue()).toBe("  a  ");
  });

  it("starts with one empty note when the load fails, and keeps its edits when saving fails", async () => {
    const p = await scratchpad({ scratchpad_load: fail("The notes could not be read."), scratchpad_save: fail("Disk full") });
    expect(await p.locator(".tab").allTextContents()).toEqual(["Empty note"]);
    expect(await commandCalls(p, "scratchpad_save")).toEqual([]);
    await p.locator(".editor").fill("<b>kept</b>");
    await waitForCall(p, "scratchpad_save");
    expect(await p.locator(".editor").inputValue()).toBe("<b>kept</b>");
    expect(await p.locator(".tab").allTextContents()).toEqual(["<b>kept</b>"]);
  });

  it("is a tab list that the arrow keys move through, mirrored right to left", async () => {
    const p = await scratchpad();
    const tabs = p.getByRole("tablist", { name: "Scratchpad" }).getByRole("tab");
    expect(await tabs.count()).toBe(3);
    const selected = () => p.getByRole("tab", { selected: true }).textContent();
    expect(await selected()).toBe("Shopping list");
    // One Tab stop in the list, and the editor is the chosen note's panel.
    expect(await tabs.evaluateAll((all) => all.map((tab) => (tab as HTMLElement).tabIndex))).toEqual([0, -1, -1]);
    expect(await p.getByRole("tabpanel", { name: "Shopping list" }).getByRole("textbox", { name: "Shopping list" }).count()).toBe(1);

    await tabs.first().focus();
    await p.keyboard.press("ArrowRight");
    await expect.poll(selected).toBe("Call the garage about the wi…");
    // The focus follows the choice once the list has drawn it.
    await expect.poll(() => p.evaluate(() => document.activeElement?.textContent)).toBe("Call the garage about the wi…");
    await expect.poll(() => p.locator(".editor").inputValue()).toBe(stored.notes[1].text);
    await p.keyboard.press("End");
    await expect.poll(selected).toBe("Empty note");
    await p.keyboard.press("ArrowRight");
    await expect.poll(selected).toBe("Shopping list");
    // A choice the keys passed over may have been saved on its own while the page waited; the last
    // save names the note chosen last.
    await expect.poll(async () => (await savedRecords(p)).at(-1)?.activeId).toBe("n1");

    // In Hebrew the list runs right to left: the left arrow goes on to the next tab.
    await emit(p, "brisel://ui-language", "he");
    await p.waitForFunction(() => document.documentElement.dir === "rtl");
    await p.locator(".tab").first().focus();
    await p.keyboard.press("ArrowLeft");
    await expect.poll(selected).toBe("Call the garage about the wi…");
  });

  it("gives titles and notes their own direction in a right-to-left page", async () => {
    const p = await scratchpad({ get_ui_language: ok("he") });
    await p.waitForFunction(() => document.documentElement.dir === "rtl");
    const tab = p.locator(".tab", { hasText: "Call the garage" });
    // Where the first and the last character of the title stand on screen.
    const [first, last] = await tab.evaluate((element) => {
      const text = element.firstChild as Text;
      const at = (index: number) => {
        const range = document.createRange();
        range.setStart(text, index);
        range.setEnd(text, index + 1);
        return range.getBoundingClientRect().x;
      };
      return [at(0), at(text.length - 1)];
    });
    // A shortened left-to-right title ends in its "…" on the right.
    expect(await tab.textContent()).toBe("Call the garage about the wi…");
    expect(last).toBeGreaterThan(first);

    // An empty note's placeholder reads right to left; typed text takes its own direction.
    const editor = p.locator(".editor");
    const direction = () => editor.evaluate((element) => getComputedStyle(element).direction);
    await editor.fill("");
    expect(await direction()).toBe("rtl");
    await editor.fill("Shopping list");
    await expect.poll(direction).toBe("ltr");
  });
});
