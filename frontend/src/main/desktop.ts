// What the main window does differently on each desktop, decided in one place. Linux takes the
// Mac's side (the hold key works from the start, auto-learn reads the focused field, a mouse
// button can dictate) except where its desktop is a PC's: the program's menu is in the tray, key
// names are words ("Right Alt"), no permission is granted per application, and the window
// manager draws the title bar.
export interface Desktop {
  // The program's menu sits in the tray (not the Mac's menu bar): the texts that point to it.
  trayMenu: boolean;
  // The hold keys are named by symbols (⌥), so their side is said beside them.
  keySymbols: boolean;
  // The key listener waits for a permission while it is not running (Input Monitoring).
  keyPermission: boolean;
  // The hold key works from the start, so a shortcut is optional.
  shortcutOptional: boolean;
  // The auto-learn switch's hint (it reads the focused text field only on this machine); null
  // where auto-learn is not offered.
  autoLearnHint: string | null;
  mouseButton: boolean;
  // An example of a shortcut in this desktop's key names.
  pasteLastExample: string;
  // This desktop's names of the modifiers that a stored shortcut may name the Mac's way (the
  // stored default of Paste Last Dictation is "Cmd+Ctrl+V"), by the stored name in lower case.
  // The core reads both names alike, so a shortcut is shown in these and saved as typed.
  keyNames: Readonly<Record<string, string>>;
  // Room at the window's top for the title bar's buttons drawn over the page (the Mac's), else
  // a thin strip to drag the window by.
  titleBarHeight: number;
}

const MAC: Desktop = {
  trayMenu: false,
  keySymbols: true,
  keyPermission: true,
  shortcutOptional: true,
  autoLearnHint: "dictionary.autoLearnHint",
  mouseButton: true,
  pasteLastExample: "Cmd+Ctrl+V",
  keyNames: {},
  titleBarHeight: 48,
};

const PC = {
  trayMenu: true,
  keySymbols: false,
  keyPermission: false,
  pasteLastExample: "Alt+Shift+V",
  keyNames: {},
  titleBarHeight: 16,
} as const;

// X11 calls the Mac's Command key Super, and its Option key Alt.
const X11_KEY_NAMES = {
  cmd: "Super",
  command: "Super",
  meta: "Super",
  win: "Super",
  option: "Alt",
  cmdorctrl: "Ctrl",
  commandorcontrol: "Ctrl",
} as const;

const DESKTOPS: Readonly<Record<string, Desktop>> = {
  macos: MAC,
  windows: { ...PC, shortcutOptional: false, autoLearnHint: null, mouseButton: true },
  linux: {
    ...PC,
    shortcutOptional: true,
    autoLearnHint: "dictionary.autoLearnHintLinux",
    mouseButton: true,
    keyNames: X11_KEY_NAMES,
  },
};

// A platform the pages do not know gets the PC's texts and none of the features that need the
// core's help there.
export function desktopOf(platform: string): Desktop {
  return DESKTOPS[platform] ?? { ...PC, shortcutOptional: false, autoLearnHint: null, mouseButton: false };
}

// A shortcut as the settings hold it ("Cmd+Ctrl+V"), in this desktop's key names ("Super+Ctrl+V");
// the other parts stay as written.
export function shortcutLabel(desktop: Desktop, shortcut: string): string {
  return shortcut
    .split("+")
    .map((part) => {
      const stored = part.trim();
      const key = stored.toLowerCase();
      return Object.hasOwn(desktop.keyNames, key) ? part.replace(stored, desktop.keyNames[key]) : part;
    })
    .join("+");
}
