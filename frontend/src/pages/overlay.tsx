import { api } from "../shared/api";
import { mountPage } from "../shared/page";
import { useCommand } from "../shared/useCommand";

function Overlay() {
  const language = useCommand(api.uiLanguage);
  return <div class="pill">{language.error ?? language.value ?? "…"}</div>;
}

mountPage(<Overlay />);
