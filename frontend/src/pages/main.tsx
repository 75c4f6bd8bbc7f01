import { api } from "../shared/api";
import { MicIcon } from "../shared/icons";
import { mountPage } from "../shared/page";
import { useCommand } from "../shared/useCommand";

function MainWindow() {
  const language = useCommand(api.uiLanguage);
  return (
    <main class="page">
      <h1 class="title">
        <MicIcon size={20} /> Parlwise Brisel
      </h1>
      {language.error ? (
        <p class="error">{language.error}</p>
      ) : (
        <p class="muted" id="ui-language">
          UI language: {language.value ?? "…"}
        </p>
      )}
    </main>
  );
}

mountPage(<MainWindow />);
