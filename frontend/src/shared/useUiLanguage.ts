import { useEffect, useState } from "preact/hooks";
import { api, events, onEvent } from "./api";
import { currentLanguage, switchLanguage } from "./i18n";

export type LanguageOptions = { direction?: boolean };

// Follows the core's UI language: asks for it once and then takes every "brisel://ui-language"
// event. Both go through switchLanguage (which loads the table first), then changed() so that the page renders again. A failed
// question is ignored and the page keeps its language. Returns the unsubscribe.
export function followUiLanguage(options: LanguageOptions, changed: () => void): () => void {
  let active = true;
  const apply = (code: string) => {
    if (!active || typeof code !== "string") return;
    switchLanguage(code, options, () => {
      if (active) changed();
    });
  };
  const unsubscribe = onEvent<string>(events.uiLanguage, apply);
  api.uiLanguage().then(apply, () => {});
  return () => {
    active = false;
    unsubscribe();
  };
}

// The view's hook: the current UI language code, following the core while the view is mounted.
export function useUiLanguage(options: LanguageOptions = {}): string {
  const [language, setLanguageState] = useState(currentLanguage);
  const direction = options.direction ?? true;
  useEffect(
    () => followUiLanguage({ direction }, () => setLanguageState(currentLanguage())),
    [direction],
  );
  return language;
}
