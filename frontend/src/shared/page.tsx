import { render, type ComponentChild } from "preact";
import "./styles.css";
import { installEventReceiver } from "./core";
import { runTestProbe } from "./testProbe";

declare const __BRISEL_TEST_PAGES__: boolean;

// Mounts a page's view into #root and connects the page to the shell's events.
export function mountPage(view: ComponentChild): void {
  installEventReceiver();
  const root = document.getElementById("root");
  if (root) render(view, root);
  if (__BRISEL_TEST_PAGES__) void runTestProbe();
}
