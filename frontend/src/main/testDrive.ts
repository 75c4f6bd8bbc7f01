import { onEvent } from "../shared/api";
import { invoke } from "../shared/core";

// Test builds only: when the history holds the desktop test's entry, this drives the screens as
// a user would (a setting switched on the settings screen, the entry deleted on the history
// screen), so that the desktop test can check the files the core writes.

export const DRIVE_TEXT = "desktop test: drive the screens";
const WAIT_MS = 60_000;

function report(text: string): Promise<unknown> {
  return invoke("test_report", { text }).catch(() => undefined);
}

function until<T>(find: () => T | null | undefined | false): Promise<T> {
  const deadline = Date.now() + WAIT_MS;
  return new Promise((resolve, reject) => {
    const look = () => {
      const found = find();
      if (found) resolve(found);
      else if (Date.now() > deadline) reject(new Error("timed out"));
      else setTimeout(look, 100);
    };
    look();
  });
}

function element(selector: string): Promise<HTMLElement> {
  return until(() => document.querySelector<HTMLElement>(selector));
}

// The core's own page script saves a whole settings record once every page listens, which
// changes the overlay's text size; the drive starts after that, so that record cannot undo it.
function afterPageScript(): Promise<void> {
  return new Promise((resolve) => {
    const stop = onEvent("brisel://overlay-settings", () => {
      stop();
      resolve();
    });
  });
}

export async function runScreenDrive(): Promise<void> {
  const settled = afterPageScript();
  const history = await invoke<{ id: string; text: string }[]>("get_history", {}).catch(() => []);
  const entry = history.find((item) => item.text === DRIVE_TEXT);
  if (!entry) return;
  try {
    await settled;
    (await element(".nav [data-screen=settings]")).click();
    const sounds = await element("[data-setting=playSounds] .switch");
    if (sounds.getAttribute("aria-checked") === "true") sounds.click();
    await until(() => sounds.getAttribute("aria-checked") === "false");
    (await element(".nav [data-screen=history]")).click();
    const row = await element(`.history-row[data-entry="${entry.id}"]`);
    [...row.querySelectorAll<HTMLElement>(".row-actions-group button")].at(-1)?.click();
    await until(() => !document.querySelector(`.history-row[data-entry="${entry.id}"]`));
    await report("drive done");
  } catch (error) {
    await report(`drive failed: ${String(error)}`);
  }
}
