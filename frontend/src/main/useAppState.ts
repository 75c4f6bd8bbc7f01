import { useEffect, useRef, useState } from "preact/hooks";
import { api, events, onEvent } from "../shared/api";
import type { HistoryEntry, Settings, Snapshot, Totals } from "../shared/types";
import {
  addHistoryEntry,
  isEntry,
  isSnapshot,
  mergeSettings,
  phaseAfterSnapshot,
  sameSnapshot,
  updateHistoryEntry,
} from "./appState";

export const POLL_MS = 2500;

export interface AppState {
  snap: Snapshot | undefined;
  setSnap: (snapshot: Snapshot) => void;
  phase: string;
  history: HistoryEntry[];
  setHistory: (next: HistoryEntry[] | ((list: HistoryEntry[]) => HistoryEntry[])) => void;
  totals: Totals | undefined;
  save: (partial: Partial<Settings>) => Promise<void>;
  refresh: () => Promise<void>;
}

// The main window's copy of the core's state, kept current by start-up reads, events, polling
// while visible and window focus. Background failures go to the console and change nothing.
export function useAppState(): AppState {
  const [snap, setSnapState] = useState<Snapshot | undefined>(undefined);
  const [phase, setPhase] = useState("idle");
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const [totals, setTotals] = useState<Totals | undefined>(undefined);
  const snapRef = useRef<Snapshot | undefined>(undefined);

  // The poll mostly reads a snapshot with nothing new: the page keeps the one it has, and the
  // window is not rendered again for it.
  const setSnap = (value: unknown) => {
    if (!isSnapshot(value)) return;
    if (!sameSnapshot(snapRef.current, value)) {
      snapRef.current = value;
      setSnapState(value);
    }
    setPhase((current) => phaseAfterSnapshot(current, value));
  };
  const refresh = () => api.snapshot().then(setSnap, (error: unknown) => console.error("snapshot", error));
  const refreshAccount = () => api.refreshAccount().then(setSnap, () => {});
  const rereadTotals = () => api.totals().then(setTotals, () => {});

  const save = async (partial: Partial<Settings>) => {
    const current = snapRef.current;
    if (!current) return;
    const optimistic = mergeSettings(current, partial);
    snapRef.current = optimistic;
    setSnapState(optimistic);
    try {
      setSnap(await api.updateSettings(optimistic.settings));
    } catch (error) {
      console.error("save settings", error);
      await refresh();
    }
  };

  useEffect(() => {
    void refresh();
    Promise.all([api.history(), api.totals()]).then(
      ([list, sums]) => {
        setHistory(Array.isArray(list) ? list : []);
        setTotals(sums);
      },
      (error: unknown) => console.error("history", error),
    );
    void refreshAccount();
    const stops = [
      onEvent(events.account, () => void refresh()),
      onEvent(events.update, () => void refresh()),
      onEvent<unknown>(events.state, (payload) => {
        const next = (payload as { phase?: unknown } | null)?.phase;
        if (typeof next === "string") setPhase(next);
      }),
      // An entry without an id is damaged: it changes nothing and costs no totals read.
      onEvent<unknown>(events.history, (entry) => {
        if (!isEntry(entry)) return;
        setHistory((list) => addHistoryEntry(list, entry));
        void rereadTotals();
      }),
      onEvent<unknown>(events.historyUpdated, (entry) => {
        if (!isEntry(entry)) return;
        setHistory((list) => updateHistoryEntry(list, entry));
        void rereadTotals();
      }),
    ];
    const onFocus = () => {
      void refresh();
      void refreshAccount();
    };
    window.addEventListener("focus", onFocus);
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") void refresh();
    }, POLL_MS);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener("focus", onFocus);
      clearInterval(timer);
    };
  }, []);

  return { snap, setSnap, phase, history, setHistory, totals, save, refresh };
}
