// Run by the program (a test build) in each of its pages as the page starts listening. Whenever
// what the page shows has changed and settled (a frame after the last change), the page reports
// the texts a person sees, in document order, as lines of the program's log:
//   "texts <n> <count>"        then, once per text,  "text <n> <JSON string>"
// where n counts the page's reports. Seen is a text node with something besides white space whose
// element is rendered and visible, outside anything hidden from assistive technology; a select
// shows the text of its chosen option; a field shows its value. White space is collapsed.
(() => {
  const handler = window.webkit.messageHandlers.brisel;
  const report = (text) =>
    handler.postMessage(JSON.stringify({ cmd: "test_report", args: { text } })).catch(() => {});

  const skipped = (element) =>
    ["SCRIPT", "STYLE", "TEMPLATE"].includes(element.tagName) ||
    element.getAttribute("aria-hidden") === "true" ||
    !element.checkVisibility({ visibilityProperty: true });
  const tidy = (text) => text.replace(/\s+/g, " ").trim();

  // As the text is drawn: a capitalised heading is read in capitals too.
  const shown = (text, element) => {
    const transform = getComputedStyle(element).textTransform;
    if (transform === "uppercase") return text.toLocaleUpperCase(element.lang || undefined);
    if (transform === "lowercase") return text.toLocaleLowerCase(element.lang || undefined);
    return text;
  };
  const collect = (element, texts) => {
    for (const node of element.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) {
        texts.push(shown(tidy(node.data), element));
      } else if (node.nodeType === Node.ELEMENT_NODE && !skipped(node)) {
        if (node.tagName === "SELECT") texts.push(tidy(node.selectedOptions[0]?.text ?? ""));
        else if (node.tagName === "TEXTAREA") texts.push(tidy(node.value));
        else if (node.tagName === "INPUT") texts.push(node.type === "range" ? "" : tidy(node.value));
        else collect(node, texts);
      }
    }
    return texts;
  };
  const seenTexts = () => collect(document.body, []).filter((text) => text !== "");

  let reports = 0;
  let last = "";
  let pending = false;
  const look = () => {
    pending = false;
    const texts = seenTexts();
    const now = JSON.stringify(texts);
    if (now === last) return;
    last = now;
    reports += 1;
    const n = reports;
    void report(`texts ${n} ${texts.length}`);
    for (const text of texts) void report(`text ${n} ${JSON.stringify(text)}`);
  };
  const changed = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => setTimeout(look, 0));
  };
  new MutationObserver(changed).observe(document.documentElement, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
  });
  document.addEventListener("input", changed, true);
  changed();
})();
