import { useState } from "preact/hooks";
import { api, errorMessage } from "../../shared/api";
import { currentLanguage, tPlural, translate } from "../../shared/i18n";
import type { Snapshot, UserSummary } from "../../shared/types";
import { localizedWebBase } from "../appState";
import { Button, Card, CardHeader, SettingRow } from "../blocks";
import type { AppState } from "../useAppState";
import { creditMinutes, planLabel, usesNoCredit } from "../vocabulary";

// The account card: who is signed in and on which plan, with refresh, upgrade and sign-out, or the
// sign-in button. One account command runs at a time; its answer replaces the snapshot.
export function AccountSection({ app }: { app: AppState }) {
  const snap = app.snap!;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (command: () => Promise<Snapshot>) => {
    setBusy(true);
    setError(null);
    try {
      app.setSnap(await command());
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  const user = snap.account.user;
  return (
    <Card>
      <CardHeader title={translate("settings.account")} />
      {snap.account.signedIn ? (
        <SettingRow label={accountName(user)} hint={user ? planHint(user) : undefined}>
          <div class="row-actions">
            <Button disabled={busy} onClick={() => void run(api.refreshAccount)}>
              {translate("settings.refresh")}
            </Button>
            {!usesNoCredit(user) && (
              <Button
                onClick={() =>
                  void api.openExternal(`${localizedWebBase(snap, currentLanguage())}/pricing`).catch(() => {})
                }
              >
                {translate("settings.upgrade")}
              </Button>
            )}
            <Button variant="danger" disabled={busy} onClick={() => void run(api.signOut)}>
              {translate("settings.signOut")}
            </Button>
          </div>
        </SettingRow>
      ) : (
        <SettingRow label={translate("settings.notSignedIn")} hint={translate("settings.notSignedInHint")}>
          <Button variant="primary" disabled={busy} onClick={() => void run(api.signIn)}>
            {translate(busy ? "settings.waitingBrowser" : "common.signIn")}
          </Button>
        </SettingRow>
      )}
      {error && (
        <p class="card-error error" role="alert">
          {error}
        </p>
      )}
    </Card>
  );
}

function accountName(user: UserSummary | null): string {
  for (const key of ["email", "userName", "phoneNumber"]) {
    const value = user?.[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return translate("settings.signedIn");
}

function planHint(user: UserSummary): string {
  const plan = planLabel(user.plan);
  return usesNoCredit(user)
    ? translate("settings.planNoCredit", { plan })
    : tPlural("settings.planCredit", creditMinutes(user), { plan });
}
