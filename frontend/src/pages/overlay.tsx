import { isRtl } from "../shared/i18n";
import { mountPage } from "../shared/page";
import { useUiLanguage } from "../shared/useUiLanguage";

function Overlay() {
  // The overlay keeps the document left-to-right and sets the direction on its own text.
  const language = useUiLanguage({ direction: false });
  return (
    <div class="pill" dir={isRtl(language) ? "rtl" : "ltr"}>
      {language}
    </div>
  );
}

mountPage(<Overlay />);
