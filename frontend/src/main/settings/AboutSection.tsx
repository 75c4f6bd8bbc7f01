import { useState } from "preact/hooks";
import { api, errorMessage } from "../../shared/api";
import { currentLanguage, translate } from "../../shared/i18n";
import { localizedWebBase } from "../appState";
import { Button, Card, CardHeader, SettingRow } from "../blocks";
import type { AppState } from "../useAppState";

// The version, an update check (which also downloads a found update) and the website.
export function AboutSection({ app }: { app: AppState }) {
  const snap = app.snap!;
  const [checking, setChecking] = useState(false);
  // A failed check is shown in the error colour, an answer as a hint; either is announced.
  const [message, setMessage] = useState<{ text: string; failed: boolean } | null>(null);
  const check = async () => {
    setChecking(true);
    setMessage(null);
    try {
      const answer = await api.checkForUpdates();
      app.setSnap(answer);
      const version = answer?.update?.version;
      const text = version ? translate("about.updateReady", { version }) : translate("about.upToDate");
      setMessage({ text, failed: false });
    } catch (failure) {
      setMessage({ text: errorMessage(failure), failed: true });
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
          <span class={`about-message ${message?.failed ? "error" : ""}`} role="status">
            {message?.text ?? translate("about.autoUpdates")}
          </span>
        }
      >
        <div class="row-actions">
          <Button disabled={checking} onClick={() => void check()}>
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
