#!/usr/bin/env bash
# Measures the program's start-to-main-window time and its idle memory on a private Xvfb
# display and session bus with a tray watcher, in temporary XDG folders. Run by hand on a
# release build:
#   cmake --preset release && cmake --build --preset release --target parlwise-brisel desktop_probe
#   bench/shell_startup.sh build/release/src/parlwise-brisel build/release/tests/desktop_probe [runs]
# Prints one line per run: milliseconds until the main window is mapped, and the proportional set
# size after IDLE_SECONDS (default 10) idle of the program, of WebKit's web and network processes,
# and of all together. IDLE_SECONDS=0 measures the start only, for quick comparisons.
# With SIGNED_IN=1 each run starts with a stored sign-in, as a set-up user's every start does: the
# main window stays hidden, and the time is until the floating bar is mapped. With BENCH_JSON set
# to a file (docs/perf/shell_startup.json), the median and worst of the runs go there as well.
# It runs in a network of its own (see desktop_session.sh), and fails with the reason when the
# program ends early or shows no window within a minute.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: bench/shell_startup.sh <program> <desktop_probe> [runs]" >&2; exit 2; }
program=$1
probe=$2
runs=${3:-5}
idle_seconds=${IDLE_SECONDS:-10}

. "$(dirname "$0")/desktop_session.sh"

pss_mib() {  # proportional set size of the processes given, in MiB
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo $((total / 1024))
}

shown_runs=()
own_runs=()
all_runs=()
for run in $(seq "$runs"); do
  make_home "$run" >/dev/null
  window='Parlwise Brisel'
  if [ -n "${SIGNED_IN:-}" ]; then window='Parlwise Brisel Bar'; fi
  start=$(date +%s%N)
  start_program "$run"
  wait_for_window "$run" "$window"
  shown=$(( ($(date +%s%N) - start) / 1000000 ))
  sleep "$idle_seconds"
  check_running "$run" "while it was idle"
  tree=$(descendants $app)
  own=$(pss_mib $app)
  all=$(pss_mib $tree)
  echo "run $run: ${window} after ${shown} ms; idle memory after ${idle_seconds} s:" \
    "program ${own} MiB, web $(pss_mib $(named WebKitWebProc $tree)) MiB," \
    "network $(pss_mib $(named WebKitNetwork $tree)) MiB, all ${all} MiB"
  shown_runs+=("$shown")
  own_runs+=("$own")
  all_runs+=("$all")
  kill $app
  wait $app 2>/dev/null || true
done
if [ -n "${SIGNED_IN:-}" ]; then name=shell_startup_signed_in; else name=shell_startup; fi
write_bench_json "$name" "memory after ${idle_seconds} s idle" "window_mapped_ms=${shown_runs[*]}" \
  "program_pss_mib=${own_runs[*]}" "all_pss_mib=${all_runs[*]}"
