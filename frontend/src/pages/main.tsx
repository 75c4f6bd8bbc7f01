import { useRef, useState } from "preact/hooks";
import { MainWindow } from "../main/MainWindow";
import { runScreenDrive } from "../main/testDrive";
import { installDragRegions } from "../shared/dragRegion";
import { switchLanguage } from "../shared/i18n";
import { mountPage } from "../shared/page";

declare const __BRISEL_TEST_PAGES__: boolean;

// Loads a UI language's table when the snapshot asks for one the page does not have yet, then
// renders again. Each code is asked for once: a table that fails to load leaves the page in
// English rather than retrying on every render.
function App() {
  const [, setLoaded] = useState(0);
  const asked = useRef(new Set<string>());
  const load = (code: string) => {
    if (asked.current.has(code)) return;
    asked.current.add(code);
    switchLanguage(code, {}, () => setLoaded((n) => n + 1));
  };
  return <MainWindow onLanguageNeeded={load} />;
}

installDragRegions();
mountPage(<App />);
if (__BRISEL_TEST_PAGES__) void runScreenDrive();
