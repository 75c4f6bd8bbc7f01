#!/usr/bin/env bash
# The sanitizer build's program as a person or an outside harness runs it, with no sanitizer
# settings in its environment:
#   - a library built without type information (as the system's JavaScriptCore is) that
#     releases a shared_ptr while a weak_ptr is left does not kill it;
#   - a type fault of the project's own code is still reported (vptr_fault), also inside the
#     standard library's shared_ptr code.
#   sanitizer_reports_test.sh <program> <foreign library> <AddressSanitizer runtime> <vptr_fault>
set -uo pipefail
program=$1 foreign=$2 asan_runtime=$3 fault=$4
without_settings=(env -u UBSAN_OPTIONS -u ASAN_OPTIONS -u LSAN_OPTIONS)
status=0

fail() {
  echo "FAIL: $1"
  echo "--- output ---"
  echo "$2" | head -40
  status=1
}

# The sanitizer runtime is preloaded first, where the program's own link would put it.
output=$("${without_settings[@]}" LD_PRELOAD="$asan_runtime $foreign" "$program" 2>&1)
code=$?
if [ "$code" -ne 0 ] || [[ "$output" != *"foreign library: released"* ]]; then
  fail "the program loaded with a library without type information ended with $code" "$output"
fi

for case in member-call control-block; do
  output=$("${without_settings[@]}" "$fault" "$case" 2>&1)
  code=$?
  if [ "$code" -eq 0 ] || [[ "$output" != *"which does not point to an object of type"* ]]; then
    fail "the type fault '$case' was not reported (exit $code)" "$output"
  fi
done
exit "$status"
