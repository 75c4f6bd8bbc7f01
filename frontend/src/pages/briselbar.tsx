import { Bar } from "../bar/Bar";
import { mountPage } from "../shared/page";
import { reportWindowShape } from "../shared/windowShape";

mountPage(<Bar />);
reportWindowShape(".bar-pill, .bar-panel, .bar-toast");
