import { useRef, useState } from "preact/hooks";
import { api, errorMessage } from "../../shared/api";
import { currentLanguage, translate } from "../../shared/i18n";
import { LiveRegion } from "../../shared/LiveRegion";
import { localizedWebBase } from "../appState";
import { Button, Card, CardHeader, SettingRow } from "../blocks";
import type { AppState } from "../useAppState";

// The version, an update check (which also downloads a found update) and the website.
export function AboutSection({ app }: { app: AppState }) {
  const snap = app.snap!;
  const [checking, setChecking] = useState(false);
  // A failed check is shown in the error colour, as an alert; an answer as a hint. Each is spoken
  // as it comes.
  const [message, setMessage] = useState<{ id: number; text: string; failed: boolean } | null>(null);
  const answers = useRef(0);
  const check = async () => {
    if (checking) return;
    setChecking(true);
    const answer = (text: string, failed: boolean) => setMessage({ id: ++answers.current, text, failed });
    try {
      const snapshot = await api.checkForUpdates();
      app.setSnap(snapshot);
      const version = snapshot?.update?.version;
      answer(version ? translate("about.updateReady", { version }) : translate("about.upToDate"), false);
    } catch (failure) {
      answer(errorMessage(failure), true);
    } finally {
      setChecking(false);
    }
  };
  return (
    <Card>
      <CardHeader title={translate("about.title")} />
      <SettingRow
        label={`Parlwise Brisel ${snap.version}`}
        hint={
          <LiveRegion live="polite" messageKey={message?.id ?? 0}>
            <p class={`about-message ${message?.failed ? "error" : ""}`} role={message?.failed ? "alert" : undefined}>
              {message?.text ?? translate("about.autoUpdates")}
            </p>
          </LiveRegion>
        }
      >
        <div class="row-actions">
          {/* Busy, the button keeps the keyboard focus: a disabled one would drop it. */}
          <Button aria-disabled={checking} onClick={() => void check()}>
            {translate(checking ? "about.checking" : "about.check")}
          </Button>
          <Button
            variant="ghost"
            onClick={() => void api.openExternal(`${localizedWebBase(snap, currentLanguage())}/desktop`).catch(() => {})}
          >
            {translate("about.website")}
          </Button>
        </div>
      </SettingRow>
    </Card>
  );
}
