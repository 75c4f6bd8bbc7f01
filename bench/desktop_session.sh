# Sourced by the desktop benchmarks: a temporary folder $work, a private Xvfb display and
# session bus started there (their processes in $pids, stopped on exit), `descendants`, which
# lists a process and all its children (the program and its web processes), `named`, and
# `make_home`, which makes a run's private folders (with a stored sign-in when SIGNED_IN is set).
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

# The processes among $2... whose name starts with $1 (WebKitWebProc, WebKitNetwork).
named() {
  local prefix=$1 pid
  shift
  for pid in "$@"; do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$prefix"* ]] && echo "$pid"
  done
  true
}

# Makes $work/home$1 with the XDG folders a run starts in and prints its path. With SIGNED_IN set
# it holds a stored sign-in, as a set-up user's every start does: the main window stays hidden.
make_home() {
  local home="$work/home$1"
  mkdir -p "$home"/{runtime,data,config,cache}
  chmod 700 "$home/runtime"
  if [ -n "${SIGNED_IN:-}" ]; then
    mkdir -p "$home/data/com.parlwise.brisel"
    printf '{"accessToken": "stored-token", "user": null}' >"$home/data/com.parlwise.brisel/secrets.json"
  fi
  echo "$home"
}

# With BENCH_JSON set, writes the figures of a run as Google Benchmark JSON to that file, for
# bench/perf_table.mjs: `write_bench_json <name> <label> <counter>=<values>...`, each counter's
# values a space-separated list of the runs' figures; its name ends in its unit (_ms, _mib,
# _pct), and the file gets <counter>_median_<unit> and <counter>_worst_<unit> (the largest).
write_bench_json() {
  [ -n "${BENCH_JSON:-}" ] || return 0
  local name=$1 label=$2 counters="" pair key values unit
  shift 2
  for pair in "$@"; do
    key=${pair%%=*}
    values=${pair#*=}
    unit=${key##*_}
    counters+=$(printf '%s\n' $values | sort -n | awk -v k="${key%_*}" -v u="$unit" \
      '{ v[NR] = $1 } END { printf ", \"%s_median_%s\": %s, \"%s_worst_%s\": %s", k, u, v[int((NR + 1) / 2)], k, u, v[NR] }')
  done
  cat >"$BENCH_JSON" <<JSON
{
  "context": {
    "date": "$(date -Iseconds)",
    "host_name": "$(hostname)",
    "num_cpus": $(nproc),
    "load_avg": [$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' ',')],
    "commit": "$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --short HEAD 2>/dev/null || echo '?')"
  },
  "benchmarks": [
    {"name": "$name", "run_name": "$name", "run_type": "iteration", "label": "$label"$counters}
  ]
}
JSON
}
