import { errorMessage, events, onEvent } from "./api";
import { invoke } from "./core";

// Exercises the bridge from a real page for the desktop tests; compiled in only for builds
// with test pages. Every observation goes back to the core through "test_report".
function report(text: string): Promise<unknown> {
  return invoke("test_report", { text }).catch(() => undefined);
}

async function outcome(call: Promise<unknown>): Promise<string> {
  try {
    return "answered " + JSON.stringify(await call);
  } catch (error) {
    return "rejected " + errorMessage(error);
  }
}

// The overlay tells every state it is given, so that a desktop test can follow a dictation's
// phases as the page shows them: "overlay-state <phase> <message or ->".
function reportOverlayStates(): void {
  if (!location.pathname.endsWith("/overlay.html")) return;
  onEvent<{ phase?: unknown; message?: unknown }>(events.state, (payload) => {
    const message = typeof payload?.message === "string" ? payload.message : "-";
    void report(`overlay-state ${String(payload?.phase)} ${message}`);
  });
}

export async function runTestProbe(): Promise<void> {
  reportOverlayStates();
  await report("own-command " + (await outcome(invoke("get_ui_language", {}))));
  await report("plugin-command " + (await outcome(invoke("plugin:updater|check", {}))));
  await report("unknown-command " + (await outcome(invoke("no_such_command", {}))));
  // Leaving the program's pages must be refused: a file (as a dropped file would load), another
  // site and another host of the program's own scheme.
  const before = location.href;
  for (const target of ["file:///etc/hostname", "https://example.invalid/", "brisel://elsewhere/"]) {
    location.href = target;
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  window.open("https://example.invalid/", "_blank");
  await report("navigation " + (location.href === before ? "stayed" : "left for " + location.href));
  onEvent<unknown>("brisel://test-ping", (payload) => {
    void report("event " + JSON.stringify(payload));
  });
  // Let the subscription settle before telling the core it may emit.
  await new Promise((resolve) => setTimeout(resolve, 200));
  await report("listening");
}
