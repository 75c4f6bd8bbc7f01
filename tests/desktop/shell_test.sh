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

log="$work/app.log"  # the log of the program launched last
fail() {
  echo "FAIL: $*" >&2
  echo "--- program log ---" >&2
  cat "$log" >&2 || true
  exit 1
}

# Any other failing step (a probe that finds the program gone) shows the program's log too.
trap 'fail "the step at line $LINENO failed"' ERR

# Waits up to $2 seconds for the command in $1 to succeed.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# The watcher's line for each tray item ends with the pid of the client that registered it: an
# item of a program that has ended can still be heard after the next one has started.
has_item() { grep -q "^item [^ ]* [^ ]* $1\$" "$work/tray"; }
# "$bus $path": the tray item of the process $1.
read_item() { read -r _ bus path _ < <(grep -m1 "^item [^ ]* [^ ]* $1\$" "$work/tray"); }

# Starts the program in the background, logging to $work/$1.log, and waits until its start-up is
# done, which its tray item shows; $app is its process, "$bus $path" its tray item.
launch() {
  start "$1"
  if ! wait_for "has_item $app" 30; then
    # Now and then (a few in a thousand starts, older builds alike) the tray library's bus
    # connection fails at start-up and the item never registers. That program is ended, in
    # order, and the start is tried once more.
    echo "note: $1: no tray item; trying once more. Its log:" >&2
    sed 's/^/  /' "$log" >&2
    kill $app
    await_end "$1 without a tray item"
    [ $status = 143 ] || fail "$1: a program without a tray item ended with $status"
    start "$1-again"
    wait_for "has_item $app" 30 || fail "$1: the program did not start"
  fi
  read_item $app
}

start() {
  log="$work/$1.log"
  "$program" >"$log" 2>&1 &
  app=$!
  pids+=($app)
}

# Waits for the program $app to end, 30 s at most; $status is its exit status.
await_end() {
  wait_for '! kill -0 $app 2>/dev/null' 30 || fail "$1: the program did not end"
  status=0
  wait $app || status=$?
}

# The single-instance guard: gone once a program has ended in order.
socket="$work/runtime/com.parlwise.brisel.socket"

# Whether the window titled $1 lies above the window titled $2.
above() {
  "$probe" stacking | awk -v top="$1" -v bottom="$2" '
    $0 == bottom { seen = 1 } $0 == top { if (seen) found = 1; else found = 0 } END { exit !found }'
}

mkdir -p "$work"/{runtime,data,config,cache,home} "$artifacts"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 LANGUAGE=en LANG=C.UTF-8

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
# one (both rejected); then it listens, and the event the core sends reaches it. The shown main
# window and the two panels load at start; the scratchpad's page only once it is first shown.
page_answers() {
  local label=$1
  wait_for "[ \$(report $label 'event \"ping\"') -ge 1 ]" 60 || fail "$label got no event"
  [ "$(report $label 'own-command answered \"en\"')" = 1 ] || fail "$label: own command not answered"
  [ "$(report $label 'plugin-command rejected Command plugin:updater|check not allowed by ACL')" = 1 ] ||
    fail "$label: a shell command outside its grant was not refused"
  [ "$(report $label 'unknown-command rejected Command no_such_command not found')" = 1 ] ||
    fail "$label: an unknown command was not rejected"
  [ "$(report $label 'navigation stayed')" = 1 ] || fail "$label: the page navigated away"
}
for label in main overlay briselbar; do page_answers $label; done
[ "$(grep -c 'test report scratchpad:' "$work/app.log")" = 0 ] ||
  fail "the hidden scratchpad's page loaded before it was shown"
echo "ok: IPC answered and refused in the three windows loaded at start; the event reached them"

# The main page then calls one command of each group as a page does, through WebKitGTK, and
# sees the answers and the events they send.
wait_for "[ \$(report main 'events ') -ge 1 ]" 60 || fail "main: the command calls did not finish"
answered() { [ "$(report main "cmd $1")" = 1 ] || fail "main: no '$1'"; }
answered 'get_snapshot answered "linux"'
answered 'update_settings answered 14'
answered 'request_permission rejected Unknown permission: camera'
answered 'briselbar_view answered true'
answered 'briselbar_language answered null'
answered 'scratchpad_save answered null'
answered 'scratchpad_load answered "n1"'
answered 'get_history answered 0'
answered 'history_audio answered null'
answered 'open_external rejected Unsupported link'
answered 'copy_text rejected invalid args `text` for command `copy_text`: missing required key'
answered 'refresh_account answered false'
answered 'install_update rejected No update is ready yet'
events=$(grep -o "test report main: events .*" "$work/app.log" | tail -n1)
for event in brisel://overlay-settings brisel://account; do
  [[ $events == *"$event"* ]] || fail "main: the event $event did not reach the page ($events)"
done
[ -f "$XDG_DATA_HOME/com.parlwise.brisel/scratchpad.json" ] || fail "the scratchpad was not saved"
echo "ok: the main page's calls of each command group answered, with their events"

mapped() { "$probe" mapped "$1"; }
[ "$(mapped 'Parlwise Brisel')" = 1 ] || fail "the main window is not shown"
# The floating bar is enabled by default, so its own update shows it once start-up is done.
wait_for "[ \"\$(mapped 'Parlwise Brisel Bar')\" = 1 ]" 30 || fail "the floating bar is not shown"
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

second=0
timeout 20 "$program" >"$work/second.log" 2>&1 || second=$?
[ $second = 0 ] || fail "the second launch exited with $second"
wait_for '[ "$(mapped "Parlwise Brisel")" = 1 ]' 10 || fail "a second launch did not bring the main window forward"
echo "ok: a second launch brings the main window forward and exits 0"

wait_for "has_item $app" 20 || fail "no tray item registered"
read_item $app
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

# "main" comes forward over the program's other windows and stays in front.
"$probe" click "$bus" "$path" 'Open Scratchpad'
wait_for '[ "$(mapped Scratchpad)" = 1 ] && above Scratchpad "Parlwise Brisel"' 10 ||
  fail "the scratchpad did not come forward"
# Its page loads on this first show and answers as the others did.
page_answers scratchpad
echo "ok: IPC answered and refused in all four windows; the event reached every page"
echo "ok: no page left the program's own pages"
"$probe" click "$bus" "$path" 'Open Parlwise Brisel…'
wait_for 'above "Parlwise Brisel" Scratchpad' 10 || fail "the tray's open item left main behind"
sleep 1
above "Parlwise Brisel" Scratchpad || fail "main did not stay in front after the tray's open item"
"$probe" click "$bus" "$path" 'Open Scratchpad'
wait_for 'above Scratchpad "Parlwise Brisel"' 10 || fail "the scratchpad did not come forward"
timeout 20 "$program" >"$work/third.log" 2>&1 || fail "the third launch failed"
wait_for 'above "Parlwise Brisel" Scratchpad' 10 || fail "a second launch left main behind"
sleep 1
above "Parlwise Brisel" Scratchpad || fail "main did not stay in front after a second launch"
import -window root "$artifacts/front.png"
echo "ok: the tray's open item and a second launch leave main in front of the scratchpad"

"$probe" click "$bus" "$path" 'Quit Parlwise Brisel'
await_end "the first quit"
[ $status = 0 ] || fail "quitting from the tray exited with $status"
[ ! -e "$socket" ] || fail "quitting left the single-instance socket behind"
echo "ok: quitting from the tray ends the program with 0"

# Quit always ends the program, whatever the bar's tracking and the pages are doing then.
for round in $(seq 1 10); do
  launch "quit-$round"
  "$probe" click "$bus" "$path" 'Quit Parlwise Brisel'
  await_end "quit round $round"
  [ $status = 0 ] || fail "quit round $round exited with $status"
  [ ! -e "$socket" ] || fail "quit round $round left the single-instance socket behind"
done
echo "ok: ten launches, each ended by the tray's quit item with 0"

# SIGTERM, SIGINT and SIGHUP end the program in order: its status tells the signal, and the
# guard is released, so the next launch starts a program of its own.
for signal in TERM:143 INT:130 HUP:129; do
  launch "signal-${signal%%:*}"
  kill -s "${signal%%:*}" $app
  await_end "SIG${signal%%:*}"
  [ $status = "${signal##*:}" ] || fail "SIG${signal%%:*} ended the program with $status"
  [ ! -e "$socket" ] || fail "SIG${signal%%:*} left the single-instance socket behind"
done
launch "after-signals"
"$probe" click "$bus" "$path" 'Quit Parlwise Brisel'
await_end "the launch after the signals"
echo "ok: SIGTERM, SIGINT and SIGHUP end the program in order, and the next launch starts"

# A start that fails (here the tray icon cannot be written: its folder is taken by a file)
# ends the program with 1 instead of leaving it running, invisible, holding the guard.
rm -rf "$XDG_RUNTIME_DIR/com.parlwise.brisel"
touch "$XDG_RUNTIME_DIR/com.parlwise.brisel"
log="$work/failed.log"
status=0
timeout 30 "$program" >"$log" 2>&1 || status=$?
rm "$XDG_RUNTIME_DIR/com.parlwise.brisel"
[ $status = 1 ] || fail "a failed start exited with $status"
grep -q "^Failed to setup app: " "$log" || fail "a failed start said nothing"
[ ! -e "$socket" ] || fail "a failed start left the single-instance socket behind"
echo "ok: a failed start ends the program with 1"

# Losing the X server ends the program with 1 rather than leaving it hung.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display2" 2>"$work/xvfb2.log" &
lost_display=$!
pids+=($lost_display)
wait_for '[ -s "$work/display2" ]' 10 || fail "the second Xvfb did not start"
DISPLAY=":$(cat "$work/display2")" launch "lost-display"
kill $lost_display
await_end "the lost display"
[ $status = 1 ] || fail "losing the display ended the program with $status"
grep -q "lost the connection to the X display" "$work/lost-display.log" ||
  fail "losing the display said nothing"
launch "after-lost-display"
"$probe" click "$bus" "$path" 'Quit Parlwise Brisel'
await_end "the launch after the lost display"
echo "ok: losing the display ends the program with 1, and the next launch starts"

# With a stored sign-in (here the legacy token of an old account file, as no keyring runs) and
# both input grants, which Xvfb's XTEST and XInput give, start-up leaves the main window hidden.
printf '{\n  "accessToken": "stored-token",\n  "user": null\n}' \
  >"$XDG_DATA_HOME/com.parlwise.brisel/secrets.json"
"$program" >"$work/signed_in.log" 2>&1 &
app=$!
pids+=($app)
wait_for "[ \"\$(mapped 'Parlwise Brisel Bar')\" = 1 ]" 30 || fail "the signed-in start did not finish"
sleep 1
[ "$(mapped 'Parlwise Brisel')" = 0 ] || fail "the main window was shown although a sign-in is stored"
echo "ok: with a stored sign-in the main window stays hidden"

# The main window's screens write through the core: with the history holding the entry the test
# pages look for, the main page switches the sounds off on the settings screen and deletes the
# entry on the history screen; settings.json and the recording show both.
kill $app
await_end "the signed-in start"
folder="$XDG_DATA_HOME/com.parlwise.brisel"
rm -f "$folder/secrets.json" "$folder/settings.json"
entry=6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b
now_ms=$(($(date +%s) * 1000))
mkdir -p "$folder/audio"
printf '{"entries":[{"id":"%s","text":"desktop test: drive the screens","createdAt":%s,"durationMs":1000,"words":5,"inserted":true,"hasAudio":true}]}' \
  "$entry" "$now_ms" >"$folder/history.json"
printf 'RIFF\044\000\000\000WAVEfmt ' >"$folder/audio/$entry.wav"
launch "screens"
wait_for "grep -q 'test report main: drive ' \"\$log\"" 90 || fail "the screens were not driven"
grep -q "test report main: drive done" "$log" || fail "driving the screens failed"
wait_for "grep -q '\"playSounds\": *false' \"$folder/settings.json\"" 10 ||
  fail "switching the sounds off on the settings screen did not reach settings.json"
wait_for "[ ! -e \"$folder/audio/$entry.wav\" ]" 10 || fail "deleting the entry left its recording"
wait_for "! grep -q $entry \"$folder/history.json\"" 10 || fail "deleting the entry left it in history.json"
"$probe" click "$bus" "$path" 'Quit Parlwise Brisel'
await_end "the screens run"
[ $status = 0 ] || fail "quitting after the screens run exited with $status"
echo "ok: a setting changed and a history entry deleted on the main window's screens reach the files"
