// Run in the main window's page by the page round-trip benchmark: each command is called through
// the page's message handler as the pages' own bridge calls it, and the time from the call to the
// parsed answer is taken with performance.now(). The times go back through "test_report" as
// "bench <command> {"times":[ms...],"mean":ms,"bytes":N,"count":N}" and "bench done" at the
// end. The engine gives performance.now() to the millisecond only, so the mean of all calls
// together comes with the single times.
(async () => {
  const warmUp = 20;
  const runs = 200;
  const handler = window.webkit.messageHandlers.brisel;
  const call = async (cmd, args) =>
    JSON.parse(String(await handler.postMessage(JSON.stringify({ cmd, args }))));
  const report = (text) => call("test_report", { text });
  for (const cmd of ["get_snapshot", "get_history"]) {
    let reply = null;
    for (let i = 0; i < warmUp; ++i) reply = await call(cmd, {});
    if (!reply.ok) {
      await report("bench " + cmd + " rejected " + String(reply.error));
      continue;
    }
    const times = [];
    const first = performance.now();
    for (let i = 0; i < runs; ++i) {
      const start = performance.now();
      await call(cmd, {});
      times.push(performance.now() - start);
    }
    const mean = (performance.now() - first) / runs;
    const count = Array.isArray(reply.value) ? reply.value.length : 1;
    const bytes = JSON.stringify(reply.value).length;
    await report("bench " + cmd + " " + JSON.stringify({ times, mean, bytes, count }));
  }
  await report("bench done");
})();
