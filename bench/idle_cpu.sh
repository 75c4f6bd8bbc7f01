#!/usr/bin/env bash
# Measures the program's idle CPU with the floating bar shown (it is, by default): the user plus
# system time of the program, and of the program with its web processes, over a stretch of
# doing nothing, on a private Xvfb display and session bus, in temporary XDG folders. Run by
# hand on a release build:
#   cmake --preset release && cmake --build --preset release --target parlwise-brisel
#   bench/idle_cpu.sh build/release/src/parlwise-brisel [seconds] [runs]
set -euo pipefail
program=$1
seconds=${2:-60}
runs=${3:-1}

. "$(dirname "$0")/desktop_session.sh"

ticks() {  # user plus system clock ticks of the processes given
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo $total
}

hz=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home"/{runtime,data,config,cache}
  chmod 700 "$home/runtime"
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" "$program" >/dev/null 2>&1 &
  app=$!
  sleep 15  # start-up and the pages' first work are over
  tree=$(descendants $app)
  web=$(named WebKitWebProc $tree)
  own0=$(ticks $app)
  web0=$(ticks $web)
  all0=$(ticks $tree)
  sleep "$seconds"
  own=$(( ($(ticks $app) - own0) * 1000 / hz ))
  web=$(( ($(ticks $web) - web0) * 1000 / hz ))
  all=$(( ($(ticks $tree) - all0) * 1000 / hz ))
  percent() { awk -v ms="$1" -v s="$seconds" 'BEGIN { printf "%.2f %%", ms / (s * 10) }'; }
  echo "run $run: CPU in ${seconds} s: program ${own} ms ($(percent $own)), web process ${web} ms" \
    "($(percent $web)), all ${all} ms ($(percent $all)) of one core"
  kill $app
  wait $app 2>/dev/null || true
done
