import { useEffect, useState } from "preact/hooks";
import { api } from "../../shared/api";
import { keepFocusInList } from "../../shared/focus";
import { translate } from "../../shared/i18n";
import { SearchIcon } from "../../shared/icons";
import { Button, Card, EmptyState, PageHeader, TextInput } from "../blocks";
import { desktopOf } from "../desktop";
import type { ScreenProps } from "../screens";
import { text } from "../settingsRead";
import { filterEntries, groupByDay } from "./entries";
import { HistoryEntryRow } from "./HistoryEntryRow";

const CONFIRM_MS = 3000;
const ROWS_PER_STEP = 100;

// Every dictation the window holds, by day, with search and clear-all.
export function HistoryScreen({ app }: ScreenProps) {
  const snap = app.snap!;
  const [search, setSearch] = useState("");
  const off = text(snap.settings, "historyRetention") === "never";
  const passing = off ? [] : filterEntries(app.history, search);
  const shown = useGrowingCount(passing.length);
  const groups = groupByDay(passing.slice(0, shown));
  // The Mac text names a Mac and the menu bar; the other desktops have a tray menu.
  const subtitle = translate(desktopOf(snap.platform).trayMenu ? "history.subtitleWindows" : "history.subtitleMac", {
    pasteLast: translate("tray.pasteLast"),
  });
  return (
    <>
      <PageHeader title={translate("nav.history")} subtitle={subtitle} />
      {off && <p class="notice muted">{translate("history.off")}</p>}
      <div class="search-row">
        <label class="search-field">
          <SearchIcon size={14} />
          <TextInput
            value={search}
            label={translate("history.search")}
            placeholder={translate("history.search")}
            onInput={setSearch}
          />
        </label>
        {app.history.length > 0 && <ClearAll onCleared={() => app.setHistory([])} />}
      </div>
      {groups.length === 0 ? (
        <Card>
          {search !== "" ? (
            <EmptyState title={translate("history.noMatches")} hint={translate("history.noMatchesHint")} />
          ) : (
            <EmptyState title={translate("history.empty")} hint={translate("history.emptyHint")} />
          )}
        </Card>
      ) : (
        groups.map((group) => (
          <section class="card history-day" key={group.label}>
            <h2 class="day-label muted">{group.label}</h2>
            {group.entries.map((entry) => (
              <HistoryEntryRow key={entry.id} entry={entry} app={app} />
            ))}
          </section>
        ))
      )}
    </>
  );
}

// The first click arms the button for three seconds; a second click within them clears.
function ClearAll({ onCleared }: { onCleared: () => void }) {
  const [confirming, setConfirming] = useState(false);
  const click = async () => {
    if (!confirming) {
      setConfirming(true);
      setTimeout(() => setConfirming(false), CONFIRM_MS);
      return;
    }
    // The button goes with the list; the focus goes to the search field.
    const refocus = keepFocusInList(".clear-all", ".search-field input");
    await api.clearHistory();
    onCleared();
    setConfirming(false);
    refocus();
  };
  return (
    <Button
      variant={confirming ? "danger" : "secondary"}
      class="clear-all"
      onClick={() => void click().catch(() => {})}
    >
      {translate(confirming ? "history.clearConfirm" : "history.clearAll")}
    </Button>
  );
}

// A long history is drawn a hundred rows at a time, one step per task, so that the window keeps
// answering input while the rest of the list is built.
function useGrowingCount(total: number): number {
  const [count, setCount] = useState(ROWS_PER_STEP);
  useEffect(() => {
    if (count >= total) return;
    const timer = setTimeout(() => setCount((current) => current + ROWS_PER_STEP), 0);
    return () => clearTimeout(timer);
  }, [count, total]);
  return count;
}
