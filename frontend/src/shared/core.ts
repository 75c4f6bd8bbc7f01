// The page side of the application shell: command calls and event listening over the
// webview's "brisel" script-message handler. The shell answers every call with a JSON text,
// {"ok":true,"value":...} or {"ok":false,"error":"..."}, and delivers events by calling the
// receiver this module installs on the window.

type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface ShellWindow {
  webkit?: { messageHandlers?: { brisel?: MessageHandler } };
  __BRISEL_EVENT__?: (name: string, payload: string) => void;
}

export interface EventRecord<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

const listeners = new Map<number, { event: string; handler: (record: EventRecord<unknown>) => void }>();

function shellWindow(): ShellWindow {
  return globalThis as unknown as ShellWindow;
}

function deliver(name: string, payload: string): void {
  let value: unknown;
  try {
    value = JSON.parse(payload);
  } catch {
    return;
  }
  for (const listener of [...listeners.values()]) {
    if (listener.event === name) listener.handler({ event: name, payload: value });
  }
}

export function installEventReceiver(): void {
  shellWindow().__BRISEL_EVENT__ = deliver;
}

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = shellWindow().webkit?.messageHandlers?.brisel;
  if (!handler) throw new Error("The application shell is not available.");
  const answer = await handler.postMessage(JSON.stringify({ cmd, args }));
  const reply = JSON.parse(String(answer)) as Reply;
  if (reply.ok) return reply.value as T;
  throw reply.error;
}

export async function listen<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
): Promise<UnlistenFn> {
  installEventReceiver();
  const id = await invoke<number>("plugin:event|listen", { event });
  listeners.set(id, { event, handler: handler as (record: EventRecord<unknown>) => void });
  return () => {
    if (listeners.delete(id)) void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}
