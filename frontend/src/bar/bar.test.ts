import { describe, expect, it } from "vitest";
import { INITIAL_VIEW, chipCommandCode, isActiveChip, readBarView } from "./model";
import { type PagePoint, PressTracker, movedPressPoint, withPlace } from "./pointer";
import type { WindowPlace } from "../shared/types";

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

// A 1280 by 800 screen: the core put the resting bar and then the opened one at the bottom, in
// the middle or at a side. Where in the page, laid out at its size now, is a press whose page
// coordinates were reckoned for the window where the press found it?
describe("presses reckoned for the window's earlier place", () => {
  const resting = { x: 572, y: 762, width: 136, height: 34 };
  const opened = { x: 430, y: 662, width: 420, height: 134 };
  const atLeft = [{ x: 16, y: 762, width: 136, height: 34 }, { x: 16, y: 662, width: 420, height: 134 }];
  const atRight = [{ x: 1128, y: 762, width: 136, height: 34 }, { x: 844, y: 662, width: 420, height: 134 }];
  const open = { width: 420, height: 134 };
  it.each<[string, WindowPlace[], typeof open, "left" | "center" | "right", number[], PagePoint | null]>([
    ["reckoned for the window the page is laid out in", [resting, opened], open, "center", [210, 120, 640, 782], null],
    ["reckoned for the resting window, the page opened since", [resting, opened], open, "center", [68, 20, 640, 782], { x: 210, y: 120 }],
    ["the same, the page not yet opened", [resting, opened], { width: 136, height: 34 }, "center", [68, 20, 640, 782], null],
    ["reckoned for the opened window, the page closed since", [resting, opened], { width: 136, height: 34 }, "center", [300, 40, 730, 702], { x: 158, y: -60 }],
    ["a bar at the left side", atLeft, open, "left", [68, 20, 84, 782], { x: 68, y: 120 }],
    ["a bar at the right side", atRight, open, "right", [68, 20, 1196, 782], { x: 352, y: 120 }],
    ["a window somewhere the core never put it (a window manager moved it)", [resting, opened], open, "center", [68, 20, 700, 800], null],
    ["no place known yet", [], open, "center", [68, 20, 640, 782], null],
  ])("%s", (_, places, page, align, [clientX, clientY, screenX, screenY], expected) => {
    expect(movedPressPoint({ clientX, clientY, screenX, screenY }, places, page, align)).toEqual(expected);
  });

  it("remembers each place once, the latest few", () => {
    let places: readonly WindowPlace[] = [];
    for (let y = 0; y < 12; y++) places = withPlace(withPlace(places, { ...resting, y }), null);
    places = withPlace(places, { ...resting, y: 11 });
    expect(places.map((place) => place.y)).toEqual([4, 5, 6, 7, 8, 9, 10, 11]);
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
        place: { x: 1, y: 2, width: 0, height: 34 },
      }),
    ).toEqual({ ...INITIAL_VIEW, languages: [{ code: "de", label: "Deutsch" }, { code: "fr", label: "fr" }] });
    expect(readBarView({ toast: { id: 3, text: "t", action: 5 } }).toast).toEqual({ id: 3, text: "t", action: null });
    expect(readBarView({ place: { x: -5, y: 2.5, width: 136, height: 34 } }).place).toEqual({ x: -5, y: 2.5, width: 136, height: 34 });
    expect(readBarView({ place: { x: "1", y: 2, width: 136, height: 34 } }).place).toBeNull();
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
