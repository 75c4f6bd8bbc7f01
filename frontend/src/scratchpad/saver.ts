// Folds a burst of changes into one save 400 ms after the last, and saves at once on a flush (a
// focus loss, an unload). After the first change every flush sends the latest record again, so a
// save that failed is repeated by the next one.

export const SAVE_DELAY_MS = 400;

export interface Timers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export class Saver<T> {
  private pending: { value: T } | null = null;
  private timer: unknown = null;

  constructor(
    private readonly save: (value: T) => void,
    private readonly timers: Timers = {
      set: (callback, ms) => setTimeout(callback, ms),
      clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  ) {}

  changed(value: T): void {
    this.pending = { value };
    this.cancelTimer();
    this.timer = this.timers.set(() => this.flush(), SAVE_DELAY_MS);
  }

  flush(): void {
    this.cancelTimer();
    if (this.pending) this.save(this.pending.value);
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }
}
