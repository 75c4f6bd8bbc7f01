/*
 * Holds the page script as one string constant, which runs as an async function as soon as the
 * page evaluates it.
 */
#include "commands/page_drive_script.hpp"

namespace brisel::commands {

// The accessor put over __BRISEL_EVENT__ keeps the recorder in place: a receiver the page assigns
// later only replaces inner, so event names are still noted before it runs. The steps run one at a
// time, each awaited and reported before the next, so scratchpad_load comes after the save. A
// refused command is reported and the run goes on; an update_settings reply holding textSize 14
// gives "cmd update_settings answered 14". The 500 ms pause lets late events join the final list.
const std::string_view page_drive_script = R"js((async () => {
  const handler = window.webkit.messageHandlers.brisel;
  const call = async (cmd, args) =>
    JSON.parse(String(await handler.postMessage(JSON.stringify({ cmd, args }))));
  const report = (text) => call("test_report", { text });
  const seen = new Set();
  let inner = window.__BRISEL_EVENT__;
  const outer = (name, payload) => {
    seen.add(name);
    if (inner) inner(name, payload);
  };
  Object.defineProperty(window, "__BRISEL_EVENT__", {
    configurable: true,
    get: () => outer,
    set: (receiver) => { inner = receiver; },
  });
  const snapshot = (await call("get_snapshot", {})).value;
  const settings = { ...snapshot.settings, overlay: { ...snapshot.settings.overlay, textSize: 14 } };
  const notes = { notes: [{ id: "n1", text: "hello", updatedAt: 1 }], activeId: null };
  const steps = [
    ["get_snapshot", {}, (v) => v.platform],
    ["update_settings", { settings }, (v) => v.settings.overlay.textSize],
    ["request_permission", { kind: "camera" }, (v) => v],
    ["briselbar_view", {}, (v) => v.enabled],
    ["briselbar_language", { code: null }, (v) => v],
    ["scratchpad_save", { notes }, (v) => v],
    ["scratchpad_load", {}, (v) => v.activeId],
    ["get_history", {}, (v) => v.length],
    ["history_audio", { id: "../settings" }, (v) => v],
    ["open_external", { url: "file:///etc/passwd" }, (v) => v],
    ["copy_text", {}, (v) => v],
    ["refresh_account", {}, (v) => v.account.signedIn],
    ["install_update", {}, (v) => v],
  ];
  for (const [cmd, args, pick] of steps) {
    const reply = await call(cmd, args);
    await report("cmd " + cmd + " " +
                 (reply.ok ? "answered " + JSON.stringify(pick(reply.value)) : "rejected " + reply.error));
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report("events " + [...seen].sort().join(","));
})();
)js";

}  // namespace brisel::commands
