import { Overlay } from "../overlay/Overlay";
import { mountPage } from "../shared/page";
import { reportWindowShape } from "../shared/windowShape";

mountPage(<Overlay />);
reportWindowShape(".overlay-pill, .live-text, .overlay-banner");
