import { api } from "../shared/api";
import { MicIcon } from "../shared/icons";
import { mountPage } from "../shared/page";
import { useCommand } from "../shared/useCommand";

function Bar() {
  const language = useCommand(api.uiLanguage);
  return (
    <div class="pill">
      <MicIcon size={14} />
      {language.error ?? language.value ?? "…"}
    </div>
  );
}

mountPage(<Bar />);
