import { useState } from "preact/hooks";
import { api, errorMessage } from "../../shared/api";
import { focusNextFrame } from "../../shared/focus";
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
  // Busy, the buttons keep the keyboard focus (a disabled button would drop it); a button that the
  // answer takes away (Sign out, Sign in) hands it to the one that takes its place.
  const run = async (command: () => Promise<Snapshot>, successor: AccountAction) => {
    if (busy) return;
    const focused = (ACCOUNT_ACTIONS as readonly string[]).includes(
      (document.activeElement as HTMLElement | null)?.dataset.action ?? "",
    );
    setBusy(true);
    setError(null);
    try {
      app.setSnap(await command());
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
      if (focused) focusNextFrame(() => (document.activeElement === document.body ? actionButton(successor) : null));
    }
  };
  const user = snap.account.user;
  return (
    <Card>
      <CardHeader title={translate("settings.account")} />
      {snap.account.signedIn ? (
        <SettingRow label={accountName(user)} hint={user ? planHint(user) : undefined}>
          <div class="row-actions">
            <Button data-action="refresh" aria-disabled={busy} onClick={() => void run(api.refreshAccount, "refresh")}>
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
            <Button variant="danger" data-action="sign-out" aria-disabled={busy} onClick={() => void run(api.signOut, "sign-in")}>
              {translate("settings.signOut")}
            </Button>
          </div>
        </SettingRow>
      ) : (
        <SettingRow label={translate("settings.notSignedIn")} hint={translate("settings.notSignedInHint")}>
          <Button variant="primary" data-action="sign-in" aria-disabled={busy} onClick={() => void run(api.signIn, "sign-out")}>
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

const ACCOUNT_ACTIONS = ["refresh", "sign-out", "sign-in"] as const;
type AccountAction = (typeof ACCOUNT_ACTIONS)[number];

const actionButton = (action: AccountAction) => document.querySelector<HTMLElement>(`[data-action=${action}]`);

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
