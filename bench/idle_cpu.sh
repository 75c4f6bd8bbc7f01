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

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" 2>/dev/null &
pids+=($!)
until [ -s "$work/bus" ]; do sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus") NO_AT_BRIDGE=1 GDK_BACKEND=x11

descendants() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1" || true); do descendants "$child"; done
}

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
  own0=$(ticks $app)
  all0=$(ticks $tree)
  sleep "$seconds"
  own=$(( ($(ticks $app) - own0) * 1000 / hz ))
  all=$(( ($(ticks $tree) - all0) * 1000 / hz ))
  echo "run $run: ${own} ms CPU in ${seconds} s; with its web processes ${all} ms"
  kill $app
  wait $app 2>/dev/null || true
done
