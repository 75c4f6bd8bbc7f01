#!/usr/bin/env bash
# Desktop test of the application shell: starts Xvfb, a session bus and a StatusNotifier
# watcher of its own, runs the program in temporary XDG folders and checks what a user and the
# pages see. Everything it starts it stops again by process id.
#   shell_test.sh <program> <desktop_probe> <artifact folder>
set -euo pipefail
program=$1
probe=$2
artifacts=$3

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program log ---" >&2
  cat "$work/app.log" >&2 || true
  exit 1
}

# Waits up to $2 seconds for the command in $1 to succeed.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

mkdir -p "$work"/{runtime,data,config,cache,home} "$artifacts"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 LANGUAGE=en LANG=C.UTF-8
# Sanitizer builds: leaks of the system's libraries are not the program's.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for '[ -s "$work/display" ]' 10 || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

dbus-daemon --session --nofork --print-address=4 4>"$work/bus" 2>"$work/dbus.log" &
pids+=($!)
wait_for '[ -s "$work/bus" ]' 10 || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")

"$probe" watch >"$work/tray" 2>"$work/watch.log" &
pids+=($!)
sleep 0.5

"$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

report() { grep -c "test report $1: $2" "$work/app.log" || true; }

# Every page calls an own command (answered), a shell command it is not granted and an unknown
# one (both rejected); then all four listen, and the event the core sends reaches each of them.
for label in main overlay briselbar scratchpad; do
  wait_for "[ \$(report $label 'event \"ping\"') -ge 1 ]" 60 || fail "$label got no event"
  [ "$(report $label 'own-command answered \"en\"')" = 1 ] || fail "$label: own command not answered"
  [ "$(report $label 'plugin-command rejected Command plugin:updater|check not allowed by ACL')" = 1 ] ||
    fail "$label: a shell command outside its grant was not refused"
  [ "$(report $label 'unknown-command rejected Command no_such_command not found')" = 1 ] ||
    fail "$label: an unknown command was not rejected"
  [ "$(report $label 'navigation stayed')" = 1 ] || fail "$label: the page navigated away"
done
echo "ok: IPC answered and refused in all four windows; the event reached every page"
echo "ok: no page left the program's own pages"

mapped() { "$probe" mapped "$1"; }
[ "$(mapped 'Parlwise Brisel')" = 1 ] || fail "the main window is not shown"
# The floating bar is enabled by default, so its own update shows it once start-up is done.
wait_for "[ \$(mapped 'Parlwise Brisel Bar') = 1 ]" 30 || fail "the floating bar is not shown"
for title in 'Parlwise Brisel Overlay' 'Scratchpad'; do
  [ "$(mapped "$title")" = 0 ] || fail "window '$title' is not created hidden"
done
echo "ok: four windows, only the main window shown"

sleep 1
import -window root "$artifacts/main.png"
echo "ok: screenshot in $artifacts/main.png"

"$probe" close 'Parlwise Brisel'
wait_for '[ "$(mapped "Parlwise Brisel")" = 0 ]' 10 || fail "closing the main window did not hide it"
kill -0 $app || fail "closing the main window ended the program"
echo "ok: closing the main window hides it"

set +e
timeout 20 "$program" >"$work/second.log" 2>&1
second=$?
set -e
[ $second = 0 ] || fail "the second launch exited with $second"
wait_for '[ "$(mapped "Parlwise Brisel")" = 1 ]' 10 || fail "a second launch did not bring the main window forward"
echo "ok: a second launch brings the main window forward and exits 0"

wait_for 'grep -q "^item " "$work/tray"' 20 || fail "no tray item registered"
read -r _ bus path < <(grep "^item " "$work/tray" | head -n1)
"$probe" menu "$bus" "$path" >"$work/menu"
expected="1 Open Parlwise Brisel…
1 Start / Stop Dictation
1 Paste Last Dictation
1 Open Scratchpad
1 ---
1 Speak In
2 All My Languages [checked]
2 English
2 한국어
1 Translate To (hold + Shift)
2 English [checked]
2 한국어
2 日本語
2 中文
2 Español
2 Français
2 Deutsch
2 Português
1 ---
1 Quit Parlwise Brisel"
diff <(echo "$expected") "$work/menu" >&2 || fail "the tray menu differs"
echo "ok: the tray menu reads as expected"

"$probe" close 'Parlwise Brisel'
wait_for '[ "$(mapped "Parlwise Brisel")" = 0 ]' 10 || fail "the main window did not hide"
"$probe" click "$bus" "$path" 'Open Parlwise Brisel…'
wait_for '[ "$(mapped "Parlwise Brisel")" = 1 ]' 10 || fail "the tray's open item did not show the main window"
echo "ok: the tray's open item shows the main window"

"$probe" click "$bus" "$path" 'Quit Parlwise Brisel'
set +e
wait_for '! kill -0 $app 2>/dev/null' 10
wait $app
status=$?
set -e
[ $status = 0 ] || fail "quitting from the tray exited with $status"
echo "ok: quitting from the tray ends the program with 0"

# With a stored sign-in (here the legacy token of an old account file, as no keyring runs) and
# both input grants, which Xvfb's XTEST and XInput give, start-up leaves the main window hidden.
printf '{\n  "accessToken": "stored-token",\n  "user": null\n}' \
  >"$XDG_DATA_HOME/com.parlwise.brisel/secrets.json"
"$program" >"$work/signed_in.log" 2>&1 &
app=$!
pids+=($app)
wait_for "[ \$(mapped 'Parlwise Brisel Bar') = 1 ]" 30 || fail "the signed-in start did not finish"
sleep 1
[ "$(mapped 'Parlwise Brisel')" = 0 ] || fail "the main window was shown although a sign-in is stored"
echo "ok: with a stored sign-in the main window stays hidden"
