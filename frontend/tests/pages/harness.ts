import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { chromium, type Browser, type Locator, type Page } from "playwright-core";
import { afterAll, afterEach, expect, inject } from "vitest";

// Loads the built pages in Debian's Chromium behind a fake of the shell's "brisel" message
// handler. The fake answers commands from fixtures (the records the core sends), records every
// call, and lets a test deliver events as the shell does.

export const ORIGIN = "http://pages.test";
const CHROMIUM = process.env.BRISEL_CHROMIUM ?? "/usr/bin/chromium";

// storesSettings answers as the core's update_settings does: the snapshot fixture takes the sent
// settings record, and the new snapshot is the answer. A hanging command waits until the test
// answers it (answerHanging).
export type Reply = { ok: true; value: unknown } | { ok: false; error: unknown } | { storesSettings: true } | { hang: true };
export type Fixtures = Record<string, Reply>;
export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
};

// One browser per test file; pages opened at the same time share it.
let browser: Promise<Browser> | undefined;

export function openBrowser(): Promise<Browser> {
  browser ??= chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none"],
  });
  return browser;
}

export async function closeBrowser(): Promise<void> {
  const closing = browser;
  browser = undefined;
  await (await closing)?.close();
}

export interface PageOptions {
  fixtures?: Fixtures;
  width: number;
  height: number;
  dark?: boolean;
}

// The fake handler, run in the page before its scripts. Unknown commands answer null.
function installFakeShell(fixtures: Fixtures) {
  const w = window as any;
  let nextId = 0;
  w.__calls = [] as Call[];
  w.__fixtures = fixtures;
  w.__hanging = {} as Record<string, ((text: string) => void)[]>;
  w.webkit = {
    messageHandlers: {
      brisel: {
        postMessage: async (text: string) => {
          const call = JSON.parse(text);
          w.__calls.push(call);
          if (call.cmd === "plugin:event|listen") return JSON.stringify({ ok: true, value: ++nextId });
          const reply = w.__fixtures[call.cmd];
          if (reply && reply.hang) return new Promise((answer) => (w.__hanging[call.cmd] ??= []).push(answer));
          if (reply && reply.storesSettings && w.__fixtures.get_snapshot?.ok) {
            const next = { ...w.__fixtures.get_snapshot.value, settings: call.args.settings };
            w.__fixtures.get_snapshot = { ok: true, value: next };
            return JSON.stringify({ ok: true, value: next });
          }
          return JSON.stringify(reply ?? { ok: true, value: null });
        },
      },
    },
  };
}

export async function openPage(file: string, options: PageOptions): Promise<Page> {
  const context = await (await openBrowser()).newContext({
    viewport: { width: options.width, height: options.height },
    colorScheme: options.dark ? "dark" : "light",
  });
  const dist = inject("dist");
  await context.route(`${ORIGIN}/**`, async (route) => {
    const path = normalize(new URL(route.request().url()).pathname).replace(/^\/+/, "");
    try {
      const body = await readFile(join(dist, path));
      await route.fulfill({ body, contentType: TYPES[extname(path)] ?? "application/octet-stream" });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  (page as any).__errors = errors;
  await page.addInitScript(installFakeShell, options.fixtures ?? {});
  await page.goto(`${ORIGIN}/${file}`);
  return page;
}

export function pageErrors(page: Page): string[] {
  return (page as any).__errors;
}

export async function closePage(page: Page): Promise<void> {
  await page.context().close();
}

// For a test file whose tests open pages: the page last given to the returned function must have
// raised no page error by the end of its test, and is closed then; the browser is closed after
// the file's tests. The function gives its page back.
export function checkedAfterEachTest(): (page: Page) => Page {
  let page: Page | undefined;
  afterEach(async () => {
    if (page) {
      expect(pageErrors(page)).toEqual([]);
      await closePage(page);
    }
    page = undefined;
  });
  afterAll(closeBrowser);
  return (opened) => (page = opened);
}

export function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => (window as any).__calls);
}

export async function commandCalls(page: Page, cmd: string): Promise<Call[]> {
  return (await calls(page)).filter((call) => call.cmd === cmd);
}

// Waits until the page has subscribed to the event, then delivers it as the shell does: the
// payload as JSON text (or as given, to try text that is not JSON).
export async function emit(page: Page, event: string, payload: unknown, raw = false): Promise<void> {
  await page.waitForFunction(
    (name) => (window as any).__calls.some((c: Call) => c.cmd === "plugin:event|listen" && c.args.event === name),
    event,
  );
  await page.evaluate(
    ([name, text]) => (window as any).__BRISEL_EVENT__(name, text),
    [event, raw ? (payload as string) : JSON.stringify(payload)] as const,
  );
}

export async function setFixture(page: Page, cmd: string, reply: Reply): Promise<void> {
  await page.evaluate(([name, value]) => ((window as any).__fixtures[name as string] = value), [cmd, reply] as const);
}

// Answers the calls of a command whose fixture hangs, once the test has seen what the page does
// while it waits.
export async function answerHanging(page: Page, cmd: string, reply: Reply): Promise<void> {
  await page.evaluate(([name, value]) => {
    const w = window as any;
    for (const answer of w.__hanging[name as string] ?? []) answer(JSON.stringify(value));
    w.__hanging[name as string] = [];
  }, [cmd, reply] as const);
}

export async function waitForCall(page: Page, cmd: string, count = 1): Promise<Call[]> {
  await page.waitForFunction(
    ([name, n]) => (window as any).__calls.filter((c: Call) => c.cmd === name).length >= (n as number),
    [cmd, count] as const,
  );
  return commandCalls(page, cmd);
}

export async function screenshot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: join(inject("artifacts"), `${name}.png`), omitBackground: true, animations: "disabled" });
}

// The fonts the browser drew an element's text with.
export async function fontsOf(element: Locator): Promise<string[]> {
  const page = element.page();
  await element.evaluate((node) => node.setAttribute("data-font-probe", ""));
  const session = await page.context().newCDPSession(page);
  try {
    await session.send("DOM.enable");
    await session.send("CSS.enable");
    const { root } = await session.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId, selector: "[data-font-probe]" });
    const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
    return fonts.map((font) => font.familyName);
  } finally {
    await session.detach();
    await element.evaluate((node) => node.removeAttribute("data-font-probe"));
  }
}

export const ok = (value: unknown): Reply => ({ ok: true, value });
export const fail = (error: unknown): Reply => ({ ok: false, error });

// Every page is shown in light and dark, left to right and right to left.
export const LOOKS = [
  { name: "en-light", language: "en", dark: false },
  { name: "en-dark", language: "en", dark: true },
  { name: "ar-light", language: "ar", dark: false },
  { name: "ar-dark", language: "ar", dark: true },
] as const;

// The boxes the page last told the shell it draws (plugin:window|set_shape), and the boxes the
// elements matching `selector` take on the page once their pop-in has ended, each grown by the
// 1-pixel ring around it. The two agree when the shell cuts the window to what the page shows.
export async function shapeAndDrawing(page: Page, selector: string) {
  const told = (await commandCalls(page, "plugin:window|set_shape")).at(-1)?.args.boxes as
    | { x: number; y: number; width: number; height: number; radius: number }[]
    | undefined;
  const drawn = await page.locator(selector).evaluateAll(async (elements) => {
    // A box that pops in is scaled and moved until its animation ends, and the page tells its
    // layout's place. An animation cut short (its element gone) ends the wait all the same.
    await Promise.all(elements.flatMap((element) => element.getAnimations()).map((animation) => animation.finished.catch(() => {})));
    return elements.map((element) => {
      const box = element.getBoundingClientRect();
      return { x: box.x - 1, y: box.y - 1, width: box.width + 2, height: box.height + 2 };
    });
  });
  const round = (boxes: { x: number; y: number; width: number; height: number }[] | undefined) =>
    boxes?.map(({ x, y, width, height }) => [x, y, width, height].map(Math.round));
  return { told: round(told), drawn: round(drawn) };
}
