# Sourced by the desktop benchmarks after they have set $program (the program under test, in
# <build>/src/) and, if they like, $probe (the desktop probe, else <build>/tests/desktop_probe):
# moves the run into a network of its own, then makes a temporary folder $work and starts a
# private Xvfb display and session bus there, and a tray watcher on that bus, as a desktop has
# one (their processes in $pids, stopped on exit). Gives `fail`, which ends the run with a reason, `descendants`, which lists a process and
# all its children (the program and its web processes), `named`, `make_home`, which makes a
# run's private folders (with a stored sign-in when SIGNED_IN is set), `start_program` and
# `wait_for_window`.

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# The program talks to the development service's fixed port (a signed-in start asks it about the
# account, every start about updates). The run moves into a network of its own, through
# brisel_private_network (built beside the benchmarks), where nothing listens on that port: a
# service that another run on this machine started is neither asked nor disturbed.
if [ -z "${BRISEL_PRIVATE_NETWORK:-}" ]; then
  own_network="$(dirname "$(dirname "$program")")/bench/brisel_private_network"
  [ -x "$own_network" ] || fail "$own_network is missing: build the target brisel_private_network"
  exec "$own_network" "$BASH" "$0" "$@"
fi

for needed in Xvfb dbus-daemon; do
  command -v "$needed" >/dev/null || fail "$needed is needed"
done
[ -x "$program" ] || fail "$program is not a program"
probe=${probe:-$(dirname "$(dirname "$program")")/tests/desktop_probe}
[ -x "$probe" ] || fail "$probe is missing: build the target desktop_probe"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the file $1 has content, while the process $2 that writes it runs; fails with $3
# when it ends first or after 10 s.
wait_for_file() {
  local deadline=$((SECONDS + 10))
  until [ -s "$1" ]; do
    kill -0 "$2" 2>/dev/null && [ $SECONDS -lt $deadline ] || fail "$3"
    sleep 0.05
  done
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for_file "$work/display" $! "the X server did not start"
export DISPLAY=":$(cat "$work/display")"
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" 2>/dev/null &
pids+=($!)
wait_for_file "$work/bus" $! "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus") NO_AT_BRIDGE=1 GDK_BACKEND=x11
# The program shows its tray item there; without a tray it would open its main window instead.
"$probe" watch >"$work/watcher" &
pids+=($!)
wait_for_file "$work/watcher" $! "the tray watcher did not start"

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

# Starts the program in the folders of make_home $1, its output in $work/program$1.log; its
# process id is then in $app.
start_program() {
  local home="$work/home$1"
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" \
    "$program" >"$work/program$1.log" 2>&1 &
  app=$!
}

# Fails with the end of the program's log, saying what it waited for ($2), unless the program
# of run $1 ($app) still runs.
check_running() {
  kill -0 "$app" 2>/dev/null && return 0
  local status=0
  wait "$app" || status=$?
  fail "the program ended (status $status) $2; the end of its log:
$(tail -n 20 "$work/program$1.log")"
}

# Waits until the program of run $1 ($app) has mapped the window titled $2; fails when the
# program ends first or after a minute.
wait_for_window() {
  local deadline=$((SECONDS + 60))
  until [ "$("$probe" mapped "$2")" = 1 ]; do
    check_running "$1" "before its window \"$2\" was mapped"
    [ $SECONDS -lt $deadline ] || fail "the window \"$2\" was not mapped within a minute"
    sleep 0.01
  done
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
