import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { currentLanguage, setLanguage } from "./i18n";
import { followUiLanguage } from "./useUiLanguage";

// A fake of the shell's "brisel" message handler: get_ui_language answers through a function
// the test sets; events are delivered through the page's installed receiver.
let uiLanguageAnswer: () => { ok: boolean; value?: unknown; error?: unknown };
let attributes: Map<string, string>;

function fire(name: string, payload: unknown) {
  const receiver = (globalThis as any).__BRISEL_EVENT__ as (n: string, p: string) => void;
  receiver(name, JSON.stringify(payload));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  let nextId = 1;
  uiLanguageAnswer = () => ({ ok: true, value: "de" });
  attributes = new Map();
  (globalThis as any).document = {
    documentElement: { setAttribute: (name: string, value: string) => attributes.set(name, value) },
  };
  (globalThis as any).webkit = {
    messageHandlers: {
      brisel: {
        postMessage: async (text: string) => {
          const { cmd } = JSON.parse(text) as { cmd: string };
          if (cmd === "plugin:event|listen") return JSON.stringify({ ok: true, value: nextId++ });
          if (cmd === "get_ui_language") return JSON.stringify(uiLanguageAnswer());
          return JSON.stringify({ ok: true, value: null });
        },
      },
    },
  };
  setLanguage("en");
  attributes.clear();
});

afterEach(() => {
  delete (globalThis as any).webkit;
  delete (globalThis as any).document;
  setLanguage("en");
});

describe("followUiLanguage", () => {
  it("takes the core's answer, then every language event", async () => {
    const seen: string[] = [];
    const stop = followUiLanguage({}, () => seen.push(currentLanguage()));
    await settle();
    expect(seen).toEqual(["de"]);
    fire("brisel://ui-language", "he");
    expect(seen).toEqual(["de", "he"]);
    expect(attributes.get("dir")).toBe("rtl");
    stop();
    fire("brisel://ui-language", "fr");
    await settle();
    expect(seen).toEqual(["de", "he"]);
    expect(currentLanguage()).toBe("he");
  });

  it("leaves the direction alone when asked and ignores a failed question", async () => {
    uiLanguageAnswer = () => ({ ok: false, error: "no shell" });
    const seen: string[] = [];
    const stop = followUiLanguage({ direction: false }, () => seen.push(currentLanguage()));
    await settle();
    expect(seen).toEqual([]);
    expect(currentLanguage()).toBe("en");
    fire("brisel://ui-language", "ar");
    expect(seen).toEqual(["ar"]);
    expect(attributes.get("lang")).toBe("ar");
    expect(attributes.has("dir")).toBe(false);
    stop();
  });

  it("drops an answer that arrives after the view has gone", async () => {
    const seen: string[] = [];
    followUiLanguage({}, () => seen.push(currentLanguage()))();
    await settle();
    expect(seen).toEqual([]);
    expect(currentLanguage()).toBe("en");
  });
});
