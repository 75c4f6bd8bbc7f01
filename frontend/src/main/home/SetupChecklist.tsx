import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { api, errorMessage } from "../../shared/api";
import { focusNextFrame } from "../../shared/focus";
import { translate } from "../../shared/i18n";
import { CheckIcon } from "../../shared/icons";
import { Button, Card, CardHeader, SettingRow, actionOn } from "../blocks";
import type { ScreenId } from "../screens";
import type { AppState } from "../useAppState";
import { GlobeKeyTip, globeTipKind } from "./GlobeKeyTip";

interface Step {
  id: string;
  done: boolean;
  title: string;
  hint: string;
  action: ComponentChildren;
}

// The one-time steps before the first dictation: sign in, then the permissions where the system
// asks for them. Rows change only when a later snapshot reports the new state.
export function SetupChecklist({ app, go }: { app: AppState; go: (screen: ScreenId) => void }) {
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Waiting, the button keeps the keyboard focus (a disabled one would drop it). Signed in, the
  // step's button goes: the focus goes on to the next step's button, else to this screen's button
  // in the sidebar.
  const signIn = async () => {
    if (waiting) return;
    const focused = !!document.activeElement?.closest("[data-step=account]");
    setWaiting(true);
    setError(null);
    try {
      app.setSnap(await api.signIn());
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setWaiting(false);
      if (focused) {
        focusNextFrame(() =>
          document.activeElement === document.body
            ? (document.querySelector<HTMLElement>(".setup-step:not(.done) button") ??
              document.querySelector<HTMLElement>(".nav-item[aria-current=page]"))
            : null,
        );
      }
    }
  };
  const steps = setupSteps(app, waiting, () => void signIn());
  const tip = globeTipKind(app.snap!);
  return (
    <Card>
      <CardHeader title={translate("setup.title")} description={translate("setup.description")} />
      {steps.map((step) => (
        <div class={`setup-step ${step.done ? "done" : ""}`} key={step.id} data-step={step.id}>
          <SettingRow
            label={
              <>
                <span class="step-circle">{step.done && <CheckIcon size={11} />}</span>
                <div class="step-title">{step.title}</div>
              </>
            }
            hint={step.done ? undefined : step.hint}
          >
            {!step.done && step.action}
          </SettingRow>
        </div>
      ))}
      {error && (
        <p class="card-error error" role="alert">
          {error}
        </p>
      )}
      {tip && <GlobeKeyTip kind={tip} compact={false} go={go} />}
    </Card>
  );
}

function setupSteps(app: AppState, waiting: boolean, signIn: () => void): Step[] {
  const snap = app.snap!;
  const permissions = snap.permissions;
  // Each step's Allow says which permission it asks for.
  const allow = (kind: "microphone" | "inputMonitoring" | "accessibility", title: string) => (
    <Button
      aria-label={actionOn(translate("setup.allow"), title)}
      onClick={() => void api.requestPermission(kind).catch(() => {})}
    >
      {translate("setup.allow")}
    </Button>
  );
  const steps: Step[] = [
    {
      id: "account",
      done: snap.account.signedIn === true,
      title: translate("setup.signIn"),
      hint: translate(waiting ? "setup.signInWaiting" : "setup.signInHint"),
      action: (
        <Button variant="primary" aria-disabled={waiting} onClick={signIn}>
          {translate(waiting ? "common.waiting" : "common.signIn")}
        </Button>
      ),
    },
  ];
  if (permissions?.required !== true) return steps;
  const listening = snap.holdKeyActive === true;
  steps.push(
    {
      id: "microphone",
      done: permissions.microphone === "granted",
      title: translate("setup.microphone"),
      hint: translate(permissions.microphone === "denied" ? "setup.microphoneDenied" : "setup.microphoneHint"),
      action: allow("microphone", translate("setup.microphone")),
    },
    {
      id: "inputMonitoring",
      done: permissions.inputMonitoring === true && listening,
      title: translate("setup.inputMonitoring"),
      hint: translate(permissions.inputMonitoring === true ? "setup.inputMonitoringRestart" : "setup.inputMonitoringHint"),
      action: allow("inputMonitoring", translate("setup.inputMonitoring")),
    },
    {
      id: "accessibility",
      done: permissions.accessibility === true,
      title: translate("setup.accessibility"),
      hint: translate("setup.accessibilityHint"),
      action: allow("accessibility", translate("setup.accessibility")),
    },
  );
  return steps;
}
