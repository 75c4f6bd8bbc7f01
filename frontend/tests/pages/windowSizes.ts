// The windows' sizes as the program opens them: the main window and the scratchpad at the sizes of
// the application manifest, the overlay at the size the core gives it for the default live-text
// settings (text size 13, three lines), the floating bar at its size for each state. Also the
// smallest size the manifest lets a user make the main window.
export const WINDOW_SIZES = {
  main: { width: 920, height: 640 },
  mainSmallest: { width: 760, height: 520 },
  scratchpad: { width: 440, height: 520 },
  overlay: { width: 520, height: 201 },
  barRest: { width: 136, height: 34 },
  barHovered: { width: 420, height: 138 },
  barToast: { width: 400, height: 100 },
} as const;
