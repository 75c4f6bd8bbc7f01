import { Bar } from "../bar/Bar";
import { mountPage } from "../shared/page";

mountPage(<Bar />);
