import { api } from "../shared/api";
import { NoteIcon } from "../shared/icons";
import { mountPage } from "../shared/page";
import { useCommand } from "../shared/useCommand";

function Scratchpad() {
  const language = useCommand(api.uiLanguage);
  return (
    <main class="page">
      <h1 class="title">
        <NoteIcon size={18} /> Scratchpad
      </h1>
      <p class="muted">{language.error ?? language.value ?? "…"}</p>
    </main>
  );
}

mountPage(<Scratchpad />);
