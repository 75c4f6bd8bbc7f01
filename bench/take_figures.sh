#!/usr/bin/env bash
# Takes every figure of the table in docs/performance.md, writes each result into docs/perf/ and
# rewrites the table:
#   bench/take_figures.sh
# It builds the release build (build/release) and the release build with the pages' test hook
# (build/release-pages, for BM_PageRoundTrip) with at most $JOBS (default 3) compile jobs, then
# runs, one after another (about 35 minutes):
#   brisel_bench, every benchmark but BM_PageRoundTrip, 5 repetitions  -> brisel_bench.json
#   brisel_bench of build/release-pages, BM_PageRoundTrip               -> page_round_trip.json
#   bench/shell_startup.sh, first start and signed in                   -> shell_startup*.json
#   bench/idle_cpu.sh, signed in                                        -> idle_cpu_signed_in.json
#   brisel_soak 300                                                     -> dictation_soak.json, .txt
# and node bench/perf_table.mjs. Each runs in a network of its own, so the run goes beside other
# work on the machine; the machine's load is recorded with every result. A step that fails does
# not stop the others: a benchmark that could not run is in its result with the reason, a script
# that failed leaves a result that says why, the table shows each as "could not run", and the
# run ends with status 1. The prose about the soak in docs/performance.md is written by hand from
# docs/perf/dictation_soak.txt.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
jobs=${JOBS:-3}
perf=docs/perf
release=build/release
pages=build/release-pages
program=$release/src/parlwise-brisel
probe=$release/tests/desktop_probe
commit=$(git rev-parse --short HEAD)
failed=()

say() { printf '\n== %s\n' "$*" >&2; }

# Writes a result for a script's benchmark $1 that failed, with the last line it printed to
# standard error ($2) as the reason, in place of the result it did not write ($3).
write_failure() {
  local reason
  reason=$(tail -n 1 "$2" | sed 's/\\/\\\\/g; s/"/\\"/g')
  cat >"$3" <<JSON
{
  "context": {
    "date": "$(date -Iseconds)",
    "host_name": "$(hostname)",
    "num_cpus": $(nproc),
    "load_avg": [$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' ',')],
    "commit": "$commit"
  },
  "benchmarks": [
    {"name": "$1", "run_name": "$1", "run_type": "iteration", "error_occurred": true,
     "error_message": "${reason:-it ended with no message}"}
  ]
}
JSON
}

# Runs the command that follows with BENCH_JSON set to $2, the result of benchmark $1; on
# failure, writes the reason there instead.
run_script() {
  local name=$1 result=$2 errors
  shift 2
  say "$name"
  errors=$(mktemp)
  if { (export BENCH_JSON="$result" && "$@") 2>&1 1>&3 | tee "$errors" >&2; } 3>&1; then
    rm -f "$errors"
    return
  fi
  failed+=("$name")
  write_failure "$name" "$errors" "$result"
  rm -f "$errors"
}

# The soak; its printed report, of a failed soak too, goes beside its result.
soak() { "$release/bench/brisel_soak" 300 >"$perf/dictation_soak.txt"; }

say "building $release and $pages"
cmake --preset release >/dev/null &&
  cmake --build --preset release -j "$jobs" --target brisel_bench brisel_soak &&
  cmake --preset release -B "$pages" -DBRISEL_TEST_PAGES=ON >/dev/null &&
  cmake --build "$pages" -j "$jobs" --target brisel_bench || exit 1

say "brisel_bench"
"$release/bench/brisel_bench" --benchmark_filter=-BM_PageRoundTrip --benchmark_repetitions=5 \
  --benchmark_context=commit="$commit" \
  --benchmark_out="$perf/brisel_bench.json" --benchmark_out_format=json || failed+=(brisel_bench)

say "BM_PageRoundTrip"
"$pages/bench/brisel_bench" --benchmark_filter=BM_PageRoundTrip \
  --benchmark_context=commit="$commit" \
  --benchmark_out="$perf/page_round_trip.json" --benchmark_out_format=json ||
  failed+=(BM_PageRoundTrip)

run_script shell_startup "$perf/shell_startup.json" bench/shell_startup.sh "$program" "$probe" 5
run_script shell_startup_signed_in "$perf/shell_startup_signed_in.json" env SIGNED_IN=1 \
  IDLE_SECONDS=30 bench/shell_startup.sh "$program" "$probe" 5
run_script idle_cpu_signed_in "$perf/idle_cpu_signed_in.json" env SIGNED_IN=1 \
  bench/idle_cpu.sh "$program" 60 3
run_script dictation_soak "$perf/dictation_soak.json" soak

say "the table"
node bench/perf_table.mjs || failed+=(perf_table)
if [ ${#failed[@]} -gt 0 ]; then
  echo "take_figures: failed: ${failed[*]}" >&2
  exit 1
fi
node bench/perf_table.mjs --check
