import { describe, expect, it } from "vitest";
import { INITIAL_VIEW, chipCommandCode, isActiveChip, readBarView } from "./model";
import { PressTracker, movedPressPoint } from "./pointer";

function tracker() {
  const sent: string[] = [];
  const press = new PressTracker({
    click: () => sent.push("click"),
    drag: (active) => sent.push(`drag ${active}`),
  });
  return { press, sent };
}

type Step = ["down", number, number] | ["move", number] | ["up"] | ["cancel"];

describe("presses on the pill", () => {
  it.each<[string, Step[], string[]]>([
    ["5 px sideways is a click", [["down", 0, 100], ["move", 105], ["up"]], ["click"]],
    ["6 px sideways drags at once", [["down", 0, 100], ["move", 94]], ["drag true"]],
    ["a drag ends on release without a click", [["down", 0, 100], ["move", 106], ["move", 140], ["up"]], ["drag true", "drag false"]],
    ["moving back still ends the drag", [["down", 0, 100], ["move", 110], ["move", 100], ["up"]], ["drag true", "drag false"]],
    ["vertical movement never counts", [["down", 0, 100], ["up"]], ["click"]],
    ["secondary button", [["down", 2, 100], ["move", 200], ["up"]], []],
    ["middle button", [["down", 1, 100], ["up"]], []],
    ["cancel during a drag ends it", [["down", 0, 0], ["move", 50], ["cancel"], ["up"]], ["drag true", "drag false"]],
    ["cancel before the threshold sends nothing", [["down", 0, 0], ["move", 3], ["cancel"], ["up"]], []],
    ["release without a press", [["up"], ["move", 50]], []],
  ])("%s", (_, steps, expected) => {
    const { press, sent } = tracker();
    for (const step of steps) {
      if (step[0] === "down") press.down(step[1], step[2]);
      else if (step[0] === "move") press.move(step[1]);
      else if (step[0] === "up") press.up();
      else press.cancel();
    }
    expect(sent).toEqual(expected);
  });
});

// The window at 500,700 and 420 by 138 now; where does a press land in its page?
describe("presses reckoned for the window's earlier place", () => {
  const place = { screenX: 500, screenY: 700, innerWidth: 420, innerHeight: 138 };
  it.each<[string, [number, number, number, number], { x: number; y: number } | null]>([
    ["client and screen agree", [210, 120, 710, 820], null],
    ["they differ by rounding only", [210.4, 119.2, 711, 820], null],
    ["the window moved up and grew under the press", [68, 20, 710, 820], { x: 210, y: 120 }],
    ["on the screen the press is outside the page", [68, 20, 640, 690], null],
    ["past the page's far edge", [68, 20, 920, 820], null],
  ])("%s", (_, [clientX, clientY, screenX, screenY], expected) => {
    expect(movedPressPoint({ clientX, clientY, screenX, screenY }, place)).toEqual(expected);
  });
});

describe("bar view", () => {
  it("reads a damaged view with resting values", () => {
    expect(readBarView(null)).toEqual(INITIAL_VIEW);
    expect(
      readBarView({
        enabled: "yes",
        position: "up",
        toast: { id: "7", text: "hi" },
        languages: [{ code: "de", label: "Deutsch" }, { code: "" }, null, { code: "fr" }],
        keyLabel: null,
      }),
    ).toEqual({ ...INITIAL_VIEW, languages: [{ code: "de", label: "Deutsch" }, { code: "fr", label: "fr" }] });
    expect(readBarView({ toast: { id: 3, text: "t", action: 5 } }).toast).toEqual({ id: 3, text: "t", action: null });
  });

  it.each([
    [null, "", true],
    [null, "de", false],
    ["de", "de", true],
    ["de", "", false],
  ])("active %j: chip %j active %s", (activeLanguage, code, active) => {
    expect(isActiveChip({ ...INITIAL_VIEW, activeLanguage }, code)).toBe(active);
  });

  it("the chip for all languages sends null", () => {
    expect(chipCommandCode("")).toBeNull();
    expect(chipCommandCode("de")).toBe("de");
  });
});
