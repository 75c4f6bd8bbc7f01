// Run by the program (a test build) in each of its pages as the page starts listening. In the
// floating bar it stands for a page whose drawing reaches far past its window: it says the bar
// draws one box larger than any window, and keeps the page's own reports of what it draws from
// the program from then on, so that the shape stays made from that box while the window opens
// and closes.
(() => {
  if (!location.pathname.endsWith("/briselbar.html")) return;
  const handler = window.webkit.messageHandlers.brisel;
  const prototype = Object.getPrototypeOf(handler);
  const post = prototype.postMessage;
  const setShape = "plugin:window|set_shape";
  prototype.postMessage = function (message) {
    if (JSON.parse(message).cmd === setShape) {
      return Promise.resolve(JSON.stringify({ ok: true, value: null }));
    }
    return post.call(this, message);
  };
  const boxes = [{ x: 0, y: 0, width: 32768, height: 32768, radius: 0 }];
  post.call(handler, JSON.stringify({ cmd: setShape, args: { boxes } }));
})();
