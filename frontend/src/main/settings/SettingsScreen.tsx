import { useEffect, useState } from "preact/hooks";
import { api } from "../../shared/api";
import { translate } from "../../shared/i18n";
import { PageHeader } from "../blocks";
import type { ScreenProps } from "../screens";
import { AboutSection } from "./AboutSection";
import { AccountSection } from "./AccountSection";
import { AppLanguageCard, BriselBarCard, DictationKeyCard, ModesCard } from "./KeySettings";
import { LiveTextSettings } from "./LiveTextSettings";
import { BehaviorCard, LanguagesCard, PrivacyCard } from "./PreferenceSettings";

// Every user setting the window offers, each written through the window's save.
export function SettingsScreen({ app }: ScreenProps) {
  const devices = useInputDevices();
  return (
    <>
      <PageHeader title={translate("nav.settings")} />
      <div class="cards">
        <AppLanguageCard app={app} />
        <DictationKeyCard app={app} />
        <BriselBarCard app={app} />
        <ModesCard app={app} />
        <LiveTextSettings app={app} />
        <LanguagesCard app={app} />
        <BehaviorCard app={app} devices={devices} />
        <PrivacyCard app={app} />
        <AccountSection app={app} />
        <AboutSection app={app} />
      </div>
    </>
  );
}

// Read once per opening of the screen; a failed read leaves only the system default.
function useInputDevices(): string[] {
  const [devices, setDevices] = useState<string[]>([]);
  useEffect(() => {
    api.listInputDevices().then(
      (list) => setDevices(Array.isArray(list) ? list.filter((name) => typeof name === "string") : []),
      () => setDevices([]),
    );
  }, []);
  return devices;
}
