import { Overlay } from "../overlay/Overlay";
import { mountPage } from "../shared/page";

mountPage(<Overlay />);
