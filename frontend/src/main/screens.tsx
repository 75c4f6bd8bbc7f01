import type { ComponentType } from "preact";
import {
  BookIcon,
  ChartIcon,
  GearIcon,
  HistoryIcon,
  HomeIcon,
  MessageIcon,
  SparklesIcon,
} from "../shared/icons";
import type { AppState } from "./useAppState";
import { HistoryScreen } from "./history/HistoryScreen";
import { HomeScreen } from "./home/HomeScreen";
import { InsightsScreen } from "./insights/InsightsScreen";
import { SettingsScreen } from "./settings/SettingsScreen";
import { DictionaryScreen } from "./text/DictionaryScreen";
import { SnippetsScreen } from "./text/SnippetsScreen";
import { StyleScreen } from "./text/StyleScreen";

export type ScreenId = "home" | "history" | "insights" | "dictionary" | "snippets" | "style" | "settings";

export interface ScreenProps {
  app: AppState;
  ready: boolean;
  go: (screen: ScreenId) => void;
}

export interface Screen {
  id: ScreenId;
  labelKey: string;
  icon: ComponentType<{ size?: number }>;
  width: number;
  view: ComponentType<ScreenProps>;
}

const VIEWS: Record<ScreenId, ComponentType<ScreenProps>> = {
  home: HomeScreen,
  history: HistoryScreen,
  insights: InsightsScreen,
  dictionary: DictionaryScreen,
  snippets: SnippetsScreen,
  style: StyleScreen,
  settings: SettingsScreen,
};

const screen = (id: ScreenId, icon: Screen["icon"], width: number): Screen => ({
  id,
  labelKey: `nav.${id}`,
  icon,
  width,
  view: VIEWS[id],
});

// In sidebar order.
export const SCREENS: readonly Screen[] = [
  screen("home", HomeIcon, 680),
  screen("history", HistoryIcon, 760),
  screen("insights", ChartIcon, 760),
  screen("dictionary", BookIcon, 680),
  screen("snippets", MessageIcon, 680),
  screen("style", SparklesIcon, 680),
  screen("settings", GearIcon, 680),
];
