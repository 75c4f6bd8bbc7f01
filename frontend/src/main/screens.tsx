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
import { translate } from "../shared/i18n";
import type { AppState } from "./useAppState";
import { PageHeader } from "./blocks";
import { HistoryScreen } from "./history/HistoryScreen";
import { HomeScreen } from "./home/HomeScreen";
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

// Until a screen is built it shows its title and nothing else.
function placeholder(labelKey: string): ComponentType<ScreenProps> {
  return function Placeholder() {
    return <PageHeader title={translate(labelKey)} />;
  };
}

const BUILT: Partial<Record<ScreenId, ComponentType<ScreenProps>>> = {
  home: HomeScreen,
  history: HistoryScreen,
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
  view: BUILT[id] ?? placeholder(`nav.${id}`),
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
