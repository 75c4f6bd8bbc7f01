#!/usr/bin/env bash
# Measures the program's idle CPU with the floating bar shown (it is, by default): the user plus
# system time of the program, and of the program with its web processes, over a stretch of
# doing nothing, on a private Xvfb display and session bus with a tray watcher, in temporary XDG
# folders. A first start shows the main window as well; with SIGNED_IN=1 each run starts with a
# stored sign-in, as a set-up user's every start does, and the main window stays hidden. Run by
# hand on a release build:
#   cmake --preset release && cmake --build --preset release --target parlwise-brisel desktop_probe
#   bench/idle_cpu.sh build/release/src/parlwise-brisel [seconds] [runs]
# Prints each run, then the median and the worst run in per cent of one core (the goal is at
# most 0.5 % for the program itself). With BENCH_JSON set to a file (docs/perf/idle_cpu.json),
# the median and the worst go there as well.
# It runs in a network of its own (see desktop_session.sh), and fails with the reason when the
# program ends early.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/idle_cpu.sh <program> [seconds] [runs]" >&2; exit 2; }
program=$1
seconds=${2:-60}
runs=${3:-3}

. "$(dirname "$0")/desktop_session.sh"

ticks() {  # user plus system clock ticks of the processes given
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo $total
}

# Median and worst of CPU milliseconds over the runs, as per cent of one core.
figures() {
  printf '%s\n' "$@" | sort -n | awk -v s="$seconds" '{ v[NR] = $1 }
    END { printf "median %.2f %%, worst %.2f %% of one core", v[int((NR + 1) / 2)] / (10 * s), v[NR] / (10 * s) }'
}

hz=$(getconf CLK_TCK)
own_runs=()
all_runs=()
for run in $(seq "$runs"); do
  make_home "$run" >/dev/null
  start_program "$run"
  sleep 15  # start-up and the pages' first work are over
  check_running "$run" "in its first 15 s"
  tree=$(descendants $app)
  web=$(named WebKitWebProc $tree)
  own0=$(ticks $app)
  web0=$(ticks $web)
  all0=$(ticks $tree)
  sleep "$seconds"
  check_running "$run" "while it was idle"
  own=$(( ($(ticks $app) - own0) * 1000 / hz ))
  web=$(( ($(ticks $web) - web0) * 1000 / hz ))
  all=$(( ($(ticks $tree) - all0) * 1000 / hz ))
  percent() { awk -v ms="$1" -v s="$seconds" 'BEGIN { printf "%.2f %%", ms / (s * 10) }'; }
  echo "run $run: CPU in ${seconds} s: program ${own} ms ($(percent $own)), web process ${web} ms" \
    "($(percent $web)), all ${all} ms ($(percent $all)) of one core"
  own_runs+=("$own")
  all_runs+=("$all")
  kill $app
  wait $app 2>/dev/null || true
done
echo "program: $(figures "${own_runs[@]}"); with its web processes: $(figures "${all_runs[@]}")"
pct() { for ms in "$@"; do awk -v ms="$ms" -v s="$seconds" 'BEGIN { printf "%.2f ", ms / (s * 10) }'; done; }
if [ -n "${SIGNED_IN:-}" ]; then name=idle_cpu_signed_in; else name=idle_cpu; fi
write_bench_json "$name" "${seconds} s after 15 s of start-up" "program_pct=$(pct "${own_runs[@]}")" \
  "all_pct=$(pct "${all_runs[@]}")"
