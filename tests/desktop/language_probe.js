// Run by the program (a test build) in each of its pages as the page starts listening. Every
// page reports what it shows whenever that changes, as one line:
//   "shows <lang> <dir> | <text>"
// the document's lang and dir attributes ("-" when absent), then its text: the text nodes and
// the aria-label, title and placeholder attributes of the body, white space collapsed.
// The bar's page changes the UI language to German at once, through the command the main
// window's settings screen calls, unless the program started with a language chosen. The main
// page, once it shows German and the pointer is pressed in it, picks Arabic on its settings
// screen as a user does ("picked ar"), then Russian once F9 is pressed in it ("picked ru").
// The overlay's page reports its hint's words and where each is drawn (see lookAtHint).
// The bar's page also reports where the layout puts its hovered panel in the window whenever
// that changes, and whether the page has come to rest (no transition or animation running: the
// pill grows as the panel opens, which moves the panel up):
//   "panel <lang> <top> <bottom> <window height> <settled|moving>"   (CSS pixels)
(async () => {
  const handler = window.webkit.messageHandlers.brisel;
  const call = async (cmd, args) =>
    JSON.parse(String(await handler.postMessage(JSON.stringify({ cmd, args }))));
  const report = (text) => call("test_report", { text });
  const page = location.pathname.replace(/^\//, "").replace(/\.html$/, "");

  const attributeTexts = ["aria-label", "title", "placeholder"];
  const shownText = () => {
    const parts = [];
    const walker = document.createTreeWalker(
      document.body,
      NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT,
    );
    for (let node = walker.currentNode; node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        parts.push(node.data);
        continue;
      }
      if (node.tagName === "SCRIPT" || node.tagName === "STYLE") continue;
      for (const name of attributeTexts) {
        const value = node.getAttribute(name);
        if (value) parts.push(value);
      }
    }
    return parts.join(" ").replace(/\s+/g, " ").trim().slice(0, 8000);
  };
  const state = () => {
    const root = document.documentElement;
    return `${root.getAttribute("lang") || "-"} ${root.getAttribute("dir") || "-"} | ${shownText()}`;
  };
  let last = "";
  const look = () => {
    const now = state();
    if (now === last) return;
    last = now;
    void report("shows " + now);
  };
  let lastPanel = "";
  const lookAtPanel = () => {
    const panel = document.querySelector(".bar-panel");
    if (!panel) return;
    // Where the layout puts it: its pop-in animation moves and scales it for a moment.
    const top = panel.offsetTop;
    const bottom = top + panel.offsetHeight;
    const height = document.documentElement.clientHeight;
    const settled = document.getAnimations().length === 0 ? "settled" : "moving";
    const lang = document.documentElement.getAttribute("lang") || "-";
    const now = `${lang} ${top} ${bottom} ${height} ${settled}`;
    if (now === lastPanel) return;
    lastPanel = now;
    void report("panel " + now);
  };
  // The overlay's hint, word by word in the order written, with where each is drawn:
  //   "hint <lang> <word>@<x of its centre> ..."   (CSS pixels)
  // Bidirectional marks and the separator "·" are no words.
  let lastHint = "";
  const lookAtHint = () => {
    const text = document.querySelector(".overlay-pill .hint")?.firstChild;
    if (!text || text.nodeType !== Node.TEXT_NODE) return;
    const words = [];
    for (const word of text.data.matchAll(/[^\s\u2066-\u2069·]+/g)) {
      const range = document.createRange();
      range.setStart(text, word.index);
      range.setEnd(text, word.index + word[0].length);
      const box = range.getBoundingClientRect();
      words.push(`${word[0]}@${Math.round(box.left + box.width / 2)}`);
    }
    const lang = document.documentElement.getAttribute("lang") || "-";
    const now = `${lang} ${words.join(" ")}`;
    if (now === lastHint) return;
    lastHint = now;
    void report("hint " + now);
  };
  const lookAll = () => {
    look();
    if (page === "briselbar") lookAtPanel();
    if (page === "overlay") lookAtHint();
  };
  new MutationObserver(lookAll).observe(document.documentElement, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
  });
  window.addEventListener("resize", lookAll);
  // A transition's end moves the layout without a mutation.
  for (const ended of ["transitionend", "transitioncancel", "animationend", "animationcancel"]) {
    document.addEventListener(ended, lookAll, true);
  }
  lookAll();

  // Set up before the test can press: it presses once this page has shown German.
  const pressed = new Promise((resolve) =>
    window.addEventListener("pointerdown", resolve, { once: true, capture: true }),
  );
  const until = (found) =>
    new Promise((resolve) => {
      const check = () => (found() ? resolve() : setTimeout(check, 50));
      check();
    });

  const snapshot = page === "briselbar" ? await call("get_snapshot", {}) : null;
  if (page === "briselbar" && !snapshot.value.settings.uiLanguage) {
    const settings = { ...snapshot.value.settings, uiLanguage: "de" };
    const saved = await call("update_settings", { settings });
    await report("picked de " + (saved.ok ? "saved" : "refused " + saved.error));
  }

  if (page === "index") {
    await until(() => document.documentElement.getAttribute("lang") === "de");
    await pressed;
    document.querySelector(".nav [data-screen=settings]").click();
    await until(() => document.querySelector("[data-setting=uiLanguage] select"));
    const select = document.querySelector("[data-setting=uiLanguage] select");
    select.value = "ar";
    // Set up before the test can press F9: it does once this page has picked Arabic.
    const keyed = new Promise((resolve) =>
      window.addEventListener("keydown", (event) => event.key === "F9" && resolve(), {
        capture: true,
      }),
    );
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await report("picked ar");
    await keyed;
    await until(() => document.querySelector("[data-setting=uiLanguage] select"));
    const again = document.querySelector("[data-setting=uiLanguage] select");
    again.value = "ru";
    again.dispatchEvent(new Event("change", { bubbles: true }));
    await report("picked ru");
  }
})();
