// Run in the main window's page by the page round-trip benchmark: each command is called through
// the page's message handler as the pages' own bridge calls it, and the time from the call to the
// parsed answer is taken with performance.now(). The engine gives performance.now() to the
// millisecond only, less than one get_snapshot takes, so the calls are also timed in groups of 20
// in a row: a group's time over 20 is the time of one call to a twentieth of a millisecond. The
// times go back through "test_report" as
// "bench <command> {"times":[ms...],"groups":[ms...],"mean":ms,"bytes":N,"count":N}", with
// "times" each single call and "groups" each group's time per call, and "bench done" at the end.
(async () => {
  const warmUp = 20;
  const runs = 400;
  const group = 20;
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
    const groups = [];
    const first = performance.now();
    let groupStart = first;
    for (let i = 0; i < runs; ++i) {
      const start = performance.now();
      await call(cmd, {});
      const end = performance.now();
      times.push(end - start);
      if ((i + 1) % group === 0) {
        groups.push((end - groupStart) / group);
        groupStart = end;
      }
    }
    const mean = (performance.now() - first) / runs;
    const count = Array.isArray(reply.value) ? reply.value.length : 1;
    const bytes = JSON.stringify(reply.value).length;
    await report("bench " + cmd + " " + JSON.stringify({ times, groups, mean, bytes, count }));
  }
  await report("bench done");
})();
