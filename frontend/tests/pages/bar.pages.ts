import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  LOOKS,
  checkedAfterEachTest,
  commandCalls,
  emit,
  fontsOf,
  ok,
  openPage,
  screenshot,
  shapeAndDrawing,
  waitForCall,
} from "./harness";

const HOVERED = { width: 420, height: 138 };
const REST = { width: 136, height: 34 };
const languages = [
  { code: "en", label: "English" },
  { code: "de", label: "Deutsch" },
  { code: "ar", label: "العربية" },
];
const expanded = {
  enabled: true, hovering: true, expanded: true, dragging: false, position: "center",
  toast: null, languages, activeLanguage: null, keyLabel: "Right Ctrl", canUndoAi: true,
};
const checked = checkedAfterEachTest();

async function bar(view: object, options: { language?: string; dark?: boolean; size?: typeof HOVERED } = {}) {
  const page = checked(await openPage("briselbar.html", {
    ...(options.size ?? HOVERED),
    dark: options.dark,
    fixtures: { get_ui_language: ok(options.language ?? "en"), briselbar_view: ok(view) },
  }));
  await page.locator(".bar-pill").waitFor();
  return page;
}

// Where the browser of these tests shows the page on the screen: a press's point on the screen is
// its point in the page plus this corner.
async function pageCorner(page: Page) {
  await page.evaluate(() =>
    addEventListener("pointermove", (e) => ((window as any).__corner = [e.screenX - e.clientX, e.screenY - e.clientY]), { once: true }),
  );
  await page.mouse.move(1, 1);
  return (await (await page.waitForFunction(() => (window as any).__corner)).jsonValue()) as [number, number];
}

describe("floating bar page", () => {
  it.each(LOOKS)("expands with hint, chips and buttons ($name)", async ({ name, language, dark }) => {
    const p = await bar(expanded, { language, dark });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await p.locator(".bar-panel").waitFor();
    expect(await p.locator(".bar-panel").getAttribute("dir")).toBe(language === "ar" ? "rtl" : "ltr");
    expect(await p.evaluate(() => document.documentElement.dir)).toBe("");
    expect(await p.locator(".chip").count()).toBe(4);
    await screenshot(p, `bar-${name}`);
  });

  it("rests as a small pill and grows while hovered", async () => {
    const p = await bar({ ...expanded, hovering: false, expanded: false }, { size: REST });
    const small = await p.locator(".bar-pill").boundingBox();
    expect([small!.width, small!.height]).toEqual([56, 10]);
    expect(await p.locator(".bar-panel").count()).toBe(0);
    await screenshot(p, "bar-rest");
    await emit(p, "brisel://briselbar", expanded);
    await p.locator(".bar-panel").waitFor();
    // Measured once the pill has grown: its height moves there in a transition.
    await p.locator(".bar-pill").evaluate((pill) => Promise.all(pill.getAnimations().map((animation) => animation.finished)));
    expect((await p.locator(".bar-pill").boundingBox())!.height).toBe(28);
    expect(await p.locator(".bar-panel .hint").textContent()).toBe("Click to dictate · or hold Right Ctrl");
  });

  // The pill grows as the panel opens and moves the panel up without resizing it: the height the
  // page last asks the core for is what the panel needs once the pill has grown, not what it
  // needed while the pill was still small.
  it.each(["en", "ru"])("asks for the height its panel needs at rest (%s)", async (language) => {
    const p = await bar({ ...expanded, hovering: false, expanded: false }, { language });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await emit(p, "brisel://briselbar", expanded);
    await p.locator(".bar-panel").waitFor();
    await p.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    const needed = await p
      .locator(".bar-panel")
      .evaluate((panel: HTMLElement) => Math.ceil(document.documentElement.clientHeight - panel.offsetTop));
    await expect
      .poll(async () => (await commandCalls(p, "briselbar_panel_height")).at(-1)?.args)
      .toEqual({ height: needed });
  });

  // The window keeps its hovered size whatever the number of languages.
  it.each(["de", "ar"])("keeps many chips inside the window, each one reachable (%s)", async (language) => {
    const many = [...languages, ...["fi", "el", "th", "ja", "ko", "hi"].map((code) => ({ code, label: `${code} `.repeat(4).trim() }))];
    const p = await bar({ ...expanded, languages: many, activeLanguage: "hi" }, { language });
    await p.locator(".bar-panel").waitFor();
    await p.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    // Where a chip or the hint is seen: inside the window and inside the box that scrolls.
    const seen = (selector: string) =>
      p.locator(selector).evaluate((element) => {
        const r = element.getBoundingClientRect();
        const inside = (b: { top: number; bottom: number; left: number; right: number }) =>
          r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5 && r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
        const clip = element.closest(".chips")?.getBoundingClientRect() ?? document.body.getBoundingClientRect();
        return inside({ top: 0, bottom: innerHeight, left: 0, right: innerWidth }) && inside(clip);
      });
    expect(await seen(".bar-panel")).toBe(true);
    expect(await seen(".chip.active")).toBe(true);
    // A keyboard user reaches every chip, and sees the one with the focus.
    await p.locator(".chip").first().focus();
    for (let index = 0; index < many.length + 1; index++) {
      expect(await seen(".chip:focus"), `chip ${index}`).toBe(true);
      await p.keyboard.press("Tab");
    }
    expect(await p.evaluate(() => document.activeElement?.classList.contains("action"))).toBe(true);
    await screenshot(p, `bar-many-${language}`);
  });

  it("tells the shell the boxes it draws, at rest, opened and with a toast", async () => {
    const p = await bar({ ...expanded, hovering: false, expanded: false }, { size: REST });
    const agree = async (selector: string, count: number) => {
      await expect.poll(async () => (await shapeAndDrawing(p, selector)).drawn?.length).toBe(count);
      await expect.poll(async () => {
        const { told, drawn } = await shapeAndDrawing(p, selector);
        return JSON.stringify(told) === JSON.stringify(drawn);
      }).toBe(true);
    };
    await agree(".bar-pill", 1);
    // The core opens the window, then the view: both move what the page draws.
    await p.setViewportSize(HOVERED);
    await emit(p, "brisel://briselbar", expanded);
    await agree(".bar-pill, .bar-panel", 2);
    await emit(p, "brisel://briselbar", { ...expanded, toast: { id: 1, text: "Added “Brisel”", action: "Undo", kind: "learned" } });
    await agree(".bar-pill, .bar-toast", 2);
    await emit(p, "brisel://briselbar", { ...expanded, enabled: false, toast: null, expanded: false });
    await expect.poll(async () => (await shapeAndDrawing(p, ".bar-pill")).told).toEqual([]);
  });

  it("draws a language's name as its own language does", async () => {
    const p = await bar({ ...expanded, languages: [{ code: "ja", label: "日本語" }, { code: "zh", label: "中文" }] }, { language: "zh" });
    expect(await fontsOf(p.locator(".chip", { hasText: "日本語" }))).toEqual(["Noto Sans CJK JP"]);
  });

  it("sends the command of each control", async () => {
    const p = await bar({ ...expanded, activeLanguage: "de" });
    await p.locator(".bar-panel").waitFor();
    expect(await p.locator(".chip.active").textContent()).toBe("Deutsch");
    await p.locator(".chip", { hasText: "All" }).click();
    await p.locator(".chip", { hasText: "العربية" }).click();
    expect((await waitForCall(p, "briselbar_language", 2)).map((call) => call.args)).toEqual([{ code: null }, { code: "ar" }]);
    await p.getByText("Undo AI edit").click();
    await waitForCall(p, "briselbar_undo_ai");
    await p.getByText("Scratchpad").click();
    await waitForCall(p, "briselbar_scratchpad");
    await p.locator(".bar-pill").click();
    expect((await waitForCall(p, "briselbar_click")).length).toBe(1);
    expect(await commandCalls(p, "briselbar_drag")).toEqual([]);
  });

  it("starts a dictation from the keyboard and a screen reader's activation, once for each press", async () => {
    const p = await bar(expanded);
    const pill = p.getByRole("button", { name: "Click to dictate" });
    await pill.focus();
    await p.keyboard.press("Enter");
    await waitForCall(p, "briselbar_click", 1);
    await p.keyboard.press("Space");
    await waitForCall(p, "briselbar_click", 2);
    // What a screen reader's activation does: a click that no pointer made.
    await pill.evaluate((button) => (button as HTMLElement).click());
    await waitForCall(p, "briselbar_click", 3);
    // A press of the pointer is one click, not one from the pointer and one from the button; the
    // next key press comes after it.
    await pill.click();
    await waitForCall(p, "briselbar_click", 4);
    await p.keyboard.press("Enter");
    await waitForCall(p, "briselbar_click", 5);
    expect(await commandCalls(p, "briselbar_click")).toHaveLength(5);
    expect(await commandCalls(p, "briselbar_drag")).toEqual([]);
  });

  // The window moves and grows as the bar opens, also while a press is on its way to the page:
  // the press's page coordinates then belong to the window's earlier place and size, which the
  // core told the page. Here the page is told of an earlier place where the browser shows it, of
  // such a size that a press at the Scratchpad button, reckoned for it, is on the screen at the
  // pill of the page as it is now, and then at the panel's hint.
  it("takes a press reckoned for the window's earlier place by what is under it on the screen", async () => {
    const p = await bar(expanded);
    const centre = async (selector: string) => {
      const box = (await p.locator(selector).first().boundingBox())!;
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const stale = await centre(".actions .action:last-child");
    const [left, top] = await pageCorner(p);
    const placed = (place: object) => emit(p, "brisel://briselbar", { ...expanded, place });
    const reckonedSoThePressIsOn = async (to: { x: number; y: number }) => {
      const earlier = { width: HOVERED.width - 2 * (to.x - stale.x), height: HOVERED.height - (to.y - stale.y) };
      await placed({ x: left, y: top, ...earlier });
      await placed({ x: left - (HOVERED.width - earlier.width) / 2, y: top - (HOVERED.height - earlier.height), ...HOVERED });
    };

    await reckonedSoThePressIsOn(await centre(".bar-pill"));
    await p.mouse.click(stale.x, stale.y);
    await waitForCall(p, "briselbar_click", 1);

    // On the screen the press is on the hint, which takes no press: nothing happens, and the
    // Scratchpad button under its page coordinates gets no click. Once the page is where the
    // press was reckoned for, the pill's press is the second click.
    await reckonedSoThePressIsOn(await centre(".bar-panel .hint"));
    await p.mouse.click(stale.x, stale.y);
    await placed({ x: left, y: top, ...HOVERED });
    const pill = await centre(".bar-pill");
    await p.mouse.click(pill.x, pill.y);
    await waitForCall(p, "briselbar_click", 2);
    expect(await commandCalls(p, "briselbar_scratchpad")).toEqual([]);
    expect(await commandCalls(p, "briselbar_click")).toHaveLength(2);
  });

  // The other way round: the press was reckoned for the opened window, whose page was larger, and
  // reaches the page after it closed back to the resting pill: its page coordinates lie outside the
  // page, where no element of the bar is, while on the screen it is on the pill.
  it("takes a press reckoned for a larger window, outside the page as it is now, by the pill under it", async () => {
    const resting = { ...expanded, hovering: false, expanded: false };
    const p = await bar(resting, { size: REST });
    const [left, top] = await pageCorner(p);
    const grownX = HOVERED.width - REST.width;
    const grownY = HOVERED.height - REST.height;
    await emit(p, "brisel://briselbar", { ...resting, place: { x: left, y: top, ...HOVERED } });
    await emit(p, "brisel://briselbar", { ...resting, place: { x: left + grownX / 2, y: top + grownY, ...REST } });
    const box = (await p.locator(".bar-pill").boundingBox())!;
    await p.mouse.click(box.x + box.width / 2 + grownX / 2, box.y + box.height / 2 + grownY);
    await waitForCall(p, "briselbar_click", 1);
  });

  it("drags sideways instead of clicking", async () => {
    const p = await bar(expanded);
    const box = (await p.locator(".bar-pill").boundingBox())!;
    const y = box.y + box.height / 2;
    await p.mouse.move(box.x + 20, y);
    await p.mouse.down();
    await p.mouse.move(box.x + 60, y - 30);
    await waitForCall(p, "briselbar_drag");
    await emit(p, "brisel://briselbar", { ...expanded, dragging: true, expanded: false });
    await expect.poll(() => p.locator(".bar-panel").count()).toBe(0);
    expect(await p.locator(".bar-pill").evaluate((el) => getComputedStyle(el).cursor)).toBe("grabbing");
    await p.mouse.move(box.x + 20, y);
    await p.mouse.up();
    const drags = await waitForCall(p, "briselbar_drag", 2);
    expect(drags.map((call) => call.args)).toEqual([{ active: true }, { active: false }]);
    expect(await commandCalls(p, "briselbar_click")).toEqual([]);
  });

  it("shows a toast in the panel's place and answers it", async () => {
    const p = await bar(expanded);
    const toast = { id: 17, kind: "learned", text: "Added Brisel to your dictionary", action: "Undo" };
    await emit(p, "brisel://briselbar", { ...expanded, expanded: false, toast });
    await p.locator(".bar-toast").waitFor();
    expect(await p.locator(".bar-panel").count()).toBe(0);
    await screenshot(p, "bar-toast");
    await p.getByRole("button", { name: "Undo" }).click();
    await p.getByRole("button", { name: "Cancel" }).click();
    const answers = await waitForCall(p, "briselbar_toast_action", 2);
    expect(answers.map((call) => call.args)).toEqual([{ id: 17, accept: true }, { id: 17, accept: false }]);

    await emit(p, "brisel://briselbar", { ...expanded, enabled: false, toast: { id: 18, text: "Copied what you said.", action: null } });
    await expect.poll(() => p.locator(".bar-pill").count()).toBe(0);
    expect(await p.locator(".toast-action").count()).toBe(0);
  });

  it("keeps working on damaged views and shows service text as text", async () => {
    const p = await bar(expanded);
    await emit(p, "brisel://briselbar", null);
    await emit(p, "brisel://briselbar", "{not json", true);
    await emit(p, "brisel://briselbar", {
      ...expanded,
      languages: [{ code: "de" }, 5, { label: "x" }],
      toast: { id: 3, text: "<b>bold</b> " + "long ".repeat(20_000), action: "<i>go</i>" },
    });
    await p.locator(".bar-toast").waitFor();
    expect(await p.locator(".bar-toast b, .bar-toast i").count()).toBe(0);
    const box = (await p.locator(".bar-toast").boundingBox())!;
    expect(box.width).toBeLessThanOrEqual(380);
    expect(box.height).toBeLessThan(HOVERED.height);
  });
});
