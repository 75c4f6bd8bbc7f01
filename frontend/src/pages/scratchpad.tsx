import { Scratchpad } from "../scratchpad/Scratchpad";
import { installDragRegions } from "../shared/dragRegion";
import { mountPage } from "../shared/page";

installDragRegions();
mountPage(<Scratchpad />);
