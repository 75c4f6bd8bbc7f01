import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { LOOKS, checkedAfterEachTest, emit, ok, openPage, screenshot, shapeAndDrawing } from "./harness";

const SIZE = { width: 560, height: 240 };
const listening = { phase: "listening", mode: "handsFree", task: "dictate", keyLabel: "Right Ctrl", badge: null };
const checked = checkedAfterEachTest();

async function overlay(options: { language?: string; dark?: boolean; settings?: object } = {}) {
  const page = checked(await openPage("overlay.html", {
    ...SIZE,
    dark: options.dark,
    fixtures: {
      get_ui_language: ok(options.language ?? "en"),
      get_overlay_settings: ok({ showLiveText: true, textSize: 15, maxLines: 3, position: "bottomCenter", ...options.settings }),
    },
  }));
  return page;
}

const pill = (p: Page) => p.locator(".overlay-pill");
// What the overlay shows, top to bottom: its pill, live text and banner (each message's place
// stays in the page while empty, showing nothing).
const shows = (p: Page) =>
  p.locator(".overlay-root > *").evaluateAll((items) =>
    items
      .map((item) => (item.classList.contains("overlay-slot") ? item.firstElementChild : item))
      .filter((item) => item !== null)
      .map((item) => item!.className.split(" ")[0]),
  );

describe("overlay page", () => {
  it.each(LOOKS)("renders listening with live text and a notice ($name)", async ({ name, language, dark }) => {
    const p = await overlay({ language, dark });
    await p.waitForFunction((code) => document.documentElement.lang === code, language);
    await emit(p, "brisel://state", { ...listening, badge: "→ Deutsch", notice: "Using the built-in microphone" });
    await emit(p, "brisel://transcript", { finalText: "Meet me at the station ", partialText: "at seven" });
    await emit(p, "brisel://level", 0.8);
    await p.locator(".live-text").waitFor();
    // The document itself stays left to right; the hint follows the UI language.
    expect(await p.evaluate(() => document.documentElement.dir)).toBe("");
    expect(await p.locator(".overlay-pill .hint").getAttribute("dir")).toBe(language === "ar" ? "rtl" : "ltr");
    expect(await p.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    await screenshot(p, `overlay-${name}`);
  });

  it("goes through listening, processing and error from the core's events", async () => {
    const p = await overlay();
    await p.locator(".overlay-root").waitFor();
    expect(await shows(p)).toEqual([]);
    await emit(p, "brisel://state", listening);
    await expect.poll(() => pill(p).getAttribute("data-phase")).toBe("listening");
    expect(await p.locator(".overlay-pill .hint").textContent()).toBe("Right Ctrl to finish · Esc to cancel");
    expect(await p.locator(".waveform span").count()).toBe(14);

    await emit(p, "brisel://level", 1);
    await p.waitForFunction(() => parseFloat((document.querySelectorAll(".waveform span")[6] as HTMLElement).style.height) > 15);

    await emit(p, "brisel://transcript", { finalText: "hello ", partialText: "world" });
    await expect.poll(() => p.locator(".live-text").textContent()).toBe("hello world");

    await emit(p, "brisel://state", { phase: "processing", detail: "polishing" });
    await expect.poll(() => pill(p).getAttribute("data-phase")).toBe("processing");
    expect(await p.locator(".processing .brisel-dot").count()).toBe(3);
    expect(await p.locator(".processing .step").textContent()).toBe("Polishing");
    expect(await p.locator(".live-text").textContent()).toBe("hello world");
    await screenshot(p, "overlay-processing");

    await emit(p, "brisel://state", { phase: "error", message: "No speech was detected." });
    await expect.poll(() => pill(p).getAttribute("data-phase")).toBe("error");
    expect(await p.locator(".overlay-pill .message").textContent()).toBe("No speech was detected.");
    expect(await p.locator(".live-text").count()).toBe(0);
    await screenshot(p, "overlay-error");

    await emit(p, "brisel://state", { phase: "idle" });
    await expect.poll(() => shows(p)).toEqual([]);
  });

  it("tells the shell the boxes it draws, for a screen that cannot show its transparent parts", async () => {
    const p = await overlay();
    await p.locator(".overlay-root").waitFor();
    await expect.poll(async () => (await shapeAndDrawing(p, ".overlay-pill")).told).toEqual([]);
    await emit(p, "brisel://state", { ...listening, notice: "Using the built-in microphone" });
    await emit(p, "brisel://transcript", { finalText: "hello ", partialText: "world" });
    const drawn = ".overlay-pill, .live-text, .overlay-banner";
    await expect.poll(async () => (await shapeAndDrawing(p, drawn)).drawn?.length).toBe(3);
    await expect.poll(async () => {
      const { told, drawn: boxes } = await shapeAndDrawing(p, drawn);
      return JSON.stringify(told) === JSON.stringify(boxes);
    }).toBe(true);
    // The pill's round ends: the radius is half its height (40 px and the ring), while the
    // banner's and the live text's corners keep their own.
    const told: { height: number; radius: number }[] = (await p.evaluate(() => (window as any).__calls))
      .filter((call: { cmd: string }) => call.cmd === "plugin:window|set_shape")
      .at(-1).args.boxes;
    expect(told.map((box) => box.radius).sort()).toEqual([13, 17, 21]);

    await emit(p, "brisel://state", { phase: "idle" });
    await expect.poll(async () => (await shapeAndDrawing(p, drawn)).told).toEqual([]);
  });

  it("places the pill at the screen edge and the live text beside it", async () => {
    const p = await overlay({ settings: { position: "topRight" } });
    await emit(p, "brisel://state", { ...listening, notice: "Quiet microphone" });
    await emit(p, "brisel://transcript", { finalText: "text", partialText: "" });
    await p.locator(".overlay-banner").waitFor();
    expect(await shows(p)).toEqual(["overlay-pill", "live-text", "overlay-banner"]);
    const box = await pill(p).boundingBox();
    expect(box!.y).toBeLessThan(20);
    expect(box!.x + box!.width).toBeGreaterThan(SIZE.width - 20);
  });

  it("gives each line of the live text its own direction", async () => {
    const p = await overlay();
    await emit(p, "brisel://state", { ...listening, mode: "hold", task: "translate", badge: "→ Deutsch" });
    await emit(p, "brisel://transcript", {
      finalText: "Bis morgen.\nمرحبا بالعالم، نلتقي غدًا في المكتب بعد الاجتماع", partialText: "",
      sourceFinal: "نلتقي غدًا في المكتب", sourcePartial: "",
    });
    await p.locator(".live-text .source").waitFor();
    // Each line sits at the start side of its own language: Arabic at the right of the box,
    // German at the left, whatever the first line's language. Measured once the box has popped
    // in: while it grows from its smaller scale, every edge is nearer the middle.
    const lines = await p.locator(".live-text").evaluate(async (box) => {
      await Promise.all(box.getAnimations().map((animation) => animation.finished));
      const inner = box.getBoundingClientRect();
      const edges = (node: Node, from: number, to: number) => {
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        const rect = range.getBoundingClientRect();
        return { left: Math.round(rect.left - inner.left), right: Math.round(inner.right - rect.right) };
      };
      const source = box.querySelector(".source")!.firstChild!;
      const text = box.querySelector(".final")!.firstChild as Text;
      const breakAt = text.data.indexOf("\n");
      return {
        source: edges(source, 0, (source as Text).length),
        german: edges(text, 0, breakAt),
        arabic: edges(text, breakAt + 1, text.length),
      };
    });
    const padding = 14;
    expect(lines.source.right).toBe(padding);
    expect(lines.german.left).toBe(padding);
    expect(lines.arabic.right).toBe(padding);
    expect(lines.source.left).toBeGreaterThan(padding);
    expect(lines.german.right).toBeGreaterThan(padding);
    await screenshot(p, "overlay-directions");
  });

  it("keeps working on damaged and hostile payloads", async () => {
    const p = await overlay();
    await emit(p, "brisel://state", null);
    await emit(p, "brisel://state", { phase: "listening", mode: null, keyLabel: 7 });
    await emit(p, "brisel://level", "NaN", true);
    await emit(p, "brisel://level", { level: 1 });
    await emit(p, "brisel://transcript", { finalText: "x".repeat(100_000), partialText: null });
    await emit(p, "brisel://overlay-settings", { textSize: "huge", maxLines: -3, position: 4 });
    await p.locator(".live-text").waitFor();
    const box = await p.locator(".live-text").boundingBox();
    expect(box!.height).toBeLessThanOrEqual(1 * Math.ceil(13 * 1.4) + 16 + 1);
    expect(box!.width).toBeLessThanOrEqual(SIZE.width);

    await emit(p, "brisel://transcript", { finalText: "مرحبا بالعالم", partialText: "" });
    await expect.poll(() => p.locator(".live-text").textContent()).toBe("مرحبا بالعالم");

    const hostile = '<img src=x onerror="window.__owned=1">';
    await emit(p, "brisel://state", { phase: "error", message: hostile });
    await expect.poll(() => p.locator(".overlay-pill .message").textContent()).toBe(hostile);
    expect(await p.locator(".overlay-pill img").count()).toBe(0);
    expect(await p.evaluate(() => (window as any).__owned)).toBeUndefined();
    await screenshot(p, "overlay-hostile");
  });
});
