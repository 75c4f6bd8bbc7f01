import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { tPlural, translate } from "../../shared/i18n";
import { Card, CardHeader, PageHeader, SettingRow } from "../blocks";
import type { ScreenProps } from "../screens";
import { formatDate, formatNumber } from "../vocabulary";
import { TYPING_WPM, compactCount, computeFigures, durationText, type DayRecord, type Figures } from "./figures";
import { fitStatValues } from "./fitValues";

// Usage figures drawn from the totals and the history list; changes nothing.
export function InsightsScreen({ app }: ScreenProps) {
  const figures = computeFigures(app.history, app.totals, Date.now());
  const since = app.totals?.since;
  return (
    <>
      <PageHeader
        title={translate("nav.insights")}
        subtitle={since ? translate("insights.since", { date: formatDate(since) }) : translate("insights.subtitle")}
      />
      <StatTiles>
        <StatTile label={translate("insights.words")} value={compactCount(figures.words)} />
        <StatTile
          label={translate("insights.timeSaved")}
          value={durationText(figures.savedMin)}
          hint={translate("insights.atWpm", { wpm: TYPING_WPM })}
        />
        <StatTile
          label={translate("insights.speed")}
          value={figures.wpm ? translate("insights.wpm", { wpm: figures.wpm }) : "—"}
        />
        <StatTile
          label={translate("insights.streak")}
          value={formatNumber(figures.streak)}
          hint={tPlural("insights.days", figures.streak)}
        />
      </StatTiles>
      <Card>
        <CardHeader title={translate("insights.perDay")} description={translate("insights.last14")} />
        <DayChart days={figures.perDay} />
      </Card>
      <div class="two-columns">
        <AppRanking figures={figures} />
        <Card>
          <CardHeader
            title={translate("insights.aiTitle")}
            description={tPlural("insights.aiDescription", figures.recentCount)}
          />
          {(
            [
              ["insights.polished", figures.polished],
              ["insights.translated", figures.translated],
              ["insights.commands", figures.commands],
            ] as const
          ).map(([key, count]) => (
            <SettingRow key={key} label={translate(key)}>
              <div class="stat-count">{formatNumber(count)}</div>
            </SettingRow>
          ))}
        </Card>
      </div>
    </>
  );
}

// The four tiles in one row. A value is never wrapped: when one does not fit its tile, the values
// of all four step down in size together until every one fits, and grow back when there is room;
// where that would make them small, the tiles take two rows.
function StatTiles({ children }: { children: ComponentChildren }) {
  const row = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = row.current;
    if (!element) return;
    fitStatValues(element);
    const observer = new ResizeObserver(() => fitStatValues(element));
    observer.observe(element);
    return () => observer.disconnect();
  });
  return (
    <div class="stat-tiles" ref={row}>
      {children}
    </div>
  );
}

function StatTile(props: { label: string; value: string; hint?: string }) {
  return (
    <section class="card stat-tile">
      <div class="muted stat-label">{props.label}</div>
      <div class="stat-value">
        <div class="number">{props.value}</div>
        {props.hint && " "}
        {props.hint && <div class="muted stat-hint">{props.hint}</div>}
      </div>
    </section>
  );
}

// Oldest day first in reading order; a day with words shows at least a sliver. Under the pointer
// a day's column tells its figures; a screen reader reads them as a list, one day an item (the
// short dates under the bars only repeat the list's dates).
function DayChart({ days }: { days: DayRecord[] }) {
  const max = Math.max(1, ...days.map((day) => day.words));
  return (
    <div class="day-chart">
      <ul class="bars" role="list" aria-label={translate("insights.perDay")}>
        {days.map((day) => {
          const figures = `${day.full} · ${tPlural("insights.wordsCount", day.words)} · ${tPlural("insights.dictationsCount", day.count)}`;
          return (
            <li class="column" key={day.full}>
              {day.words > 0 && (
                <div
                  class="bar"
                  style={{ height: `${Math.max(3, (day.words / max) * 100)}%` }}
                  data-words={day.words}
                />
              )}
              <p class="visually-hidden">{figures}</p>
              <div class="tooltip" aria-hidden="true">
                {figures}
              </div>
            </li>
          );
        })}
      </ul>
      <div class="labels" aria-hidden="true">
        {days.map((day) => (
          <div key={day.full} class="muted">
            {day.label}
          </div>
        ))}
      </div>
    </div>
  );
}

function AppRanking({ figures }: { figures: Figures }) {
  const max = Math.max(1, ...figures.topApps.map((entry) => entry.words));
  return (
    <Card>
      <CardHeader title={translate("insights.whereTitle")} description={translate("insights.whereDescription")} />
      {figures.topApps.length === 0 ? (
        <p class="muted no-data">{translate("insights.noData")}</p>
      ) : (
        <ul class="app-ranking">
          {figures.topApps.map((entry) => (
            <li key={entry.app} title={`${entry.app}: ${tPlural("insights.wordsCount", entry.words)}`}>
              <div class="app-line">
                <div class="app-name" dir="auto">{entry.app}</div>
                <div class="muted">{formatNumber(entry.words)}</div>
              </div>
              <div class="track">
                <div class="fill" style={{ width: `${(entry.words / max) * 100}%` }} />
              </div>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
