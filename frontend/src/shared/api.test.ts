import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, errorMessage, events, onEvent } from "./api";

// A fake of the shell's "brisel" message handler: records every call and answers through a
// function the test sets; events are delivered through the page's installed receiver.
type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answer: (call: Call) => Promise<unknown>;

function fire(name: string, payload: unknown) {
  const receiver = (globalThis as any).__BRISEL_EVENT__ as (n: string, p: string) => void;
  receiver(name, JSON.stringify(payload));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  calls = [];
  let nextId = 1;
  answer = async (call) =>
    call.cmd === "plugin:event|listen" ? { ok: true, value: nextId++ } : { ok: true, value: null };
  (globalThis as any).webkit = {
    messageHandlers: {
      brisel: {
        postMessage: async (text: string) => {
          const call = JSON.parse(text) as Call;
          calls.push(call);
          return JSON.stringify(await answer(call));
        },
      },
    },
  };
});

afterEach(() => {
  delete (globalThis as any).webkit;
});

describe("api", () => {
  it("sends each command by name with its argument object", async () => {
    await api.snapshot();
    await api.briselbarLanguage(null);
    await api.briselbarToastAction(7, true);
    await api.updateSettings({ holdKey: "off" });
    expect(calls).toEqual([
      { cmd: "get_snapshot", args: {} },
      { cmd: "briselbar_language", args: { code: null } },
      { cmd: "briselbar_toast_action", args: { id: 7, accept: true } },
      { cmd: "update_settings", args: { settings: { holdKey: "off" } } },
    ]);
  });

  it("has one method per program command", () => {
    expect(Object.keys(api)).toHaveLength(33);
    expect(Object.keys(events)).toHaveLength(11);
  });

  it("resolves with the answer and rejects with the error text", async () => {
    answer = async () => ({ ok: true, value: "de" });
    await expect(api.uiLanguage()).resolves.toBe("de");
    answer = async () => ({ ok: false, error: "Clipboard unavailable: busy" });
    await expect(api.copyText("x")).rejects.toBe("Clipboard unavailable: busy");
  });
});

describe("onEvent", () => {
  it("hands the handler the payload alone, also a null one", async () => {
    const handler = vi.fn();
    const off = onEvent(events.account, handler);
    await settle();
    fire(events.account, null);
    fire(events.level, 0.5);
    expect(handler.mock.calls).toEqual([[null]]);
    off();
  });

  it("undoes a subscription cancelled before the listen resolved", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    answer = async (call) => {
      if (call.cmd === "plugin:event|listen") {
        await gate;
        return { ok: true, value: 41 };
      }
      return { ok: true, value: null };
    };
    const handler = vi.fn();
    const off = onEvent(events.history, handler);
    off();
    release();
    await settle();
    await settle();
    fire(events.history, { id: "a" });
    expect(handler).not.toHaveBeenCalled();
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
  });

  it("unlistens at once after the listen resolved", async () => {
    const handler = vi.fn();
    const off = onEvent(events.update, handler);
    await settle();
    off();
    fire(events.update, { version: "0.6.0" });
    expect(handler).not.toHaveBeenCalled();
    expect(calls.at(-1)?.cmd).toBe("plugin:event|unlisten");
  });
});

describe("errorMessage", () => {
  it.each([
    ["a string", "Sign-in timed out.", "Sign-in timed out."],
    ["an error object", new Error("boom"), "boom"],
    ["null", null, "Something went wrong."],
    ["a number", 3, "Something went wrong."],
  ])("of %s", (_name, error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
});
