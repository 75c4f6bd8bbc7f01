import { NoteIcon } from "../shared/icons";
import { translate } from "../shared/i18n";
import { mountPage } from "../shared/page";
import { useUiLanguage } from "../shared/useUiLanguage";

function Scratchpad() {
  // The whole document follows the language's direction.
  const language = useUiLanguage();
  return (
    <main class="page">
      <h1 class="title">
        <NoteIcon size={18} /> {translate("scratchpad.title")}
      </h1>
      <p class="muted">{language}</p>
    </main>
  );
}

mountPage(<Scratchpad />);
