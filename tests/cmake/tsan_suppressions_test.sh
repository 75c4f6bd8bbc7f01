#!/usr/bin/env bash
# The suppressions of the thread sanitizer's build hide reports inside the system's libraries
# only: a race of the project's own code that runs under GLib's main loop is still reported
# with them in force.
#   tsan_suppressions_test.sh <main_loop_race> <suppressions file>
set -uo pipefail
fixture=$1 suppressions=$2
output=$(TSAN_OPTIONS="suppressions=$suppressions" "$fixture" 2>&1)
code=$?
if [ "$code" -eq 0 ] || [[ "$output" != *"WARNING: ThreadSanitizer: data race"* ]] ||
   [[ "$output" != *"write_value"* ]]; then
  echo "FAIL: the race in a callback of the main loop was not reported (exit $code)"
  echo "$output" | head -40
  exit 1
fi
