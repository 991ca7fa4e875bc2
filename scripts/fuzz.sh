#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/, clang with ASan and UBSan) and
# runs each for a while, niced, one after the other.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
#
# SECONDS is the time per target (default 60); TARGETs are names such as
# expression or ui_script (default: every fuzz_* target built). Each target
# grows its own corpus in build/fuzz/corpus/NAME (seeded from
# tests/fuzz/corpus/NAME) and leaves what it found (crash-*, leak-*,
# timeout-*, oom-*) in build/fuzz/findings/NAME/, its log beside it. The last
# lines sum up each target: executions, coverage, corpus, CPU seconds,
# findings, and the CPU seconds of every run so far (findings/NAME/history).
# Exit status 1 when any target has a finding.
# With FUZZ_CPU=1, SECONDS are processor seconds rather than wall seconds: on
# a machine shared with other work a niced target gets less than its wall
# time, so the target is run again on its grown corpus until it has had them.
# FUZZ_BUILD (default build/fuzz), FUZZ_TIMEOUT (seconds of wall time one
# input may take, default 120: the targets run niced, and on a busy machine a
# niced process may wait long for the processor) and FUZZ_ARGS (more
# libFuzzer options) may be set in the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
"$root/scripts/deps.sh"
build=${FUZZ_BUILD:-$root/build/fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_FUZZ=ON -DQUILLON_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

# The targets write their files in a scratch folder under TMPDIR: in memory
# where the machine offers it, so that the syncs of the data files cost no
# waits for the disk and the runs are bound by the processor.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
summary=()
found_any=0
for name in "${targets[@]}"; do
  program="$build/tests/fuzz/fuzz_$name"
  if [ ! -x "$program" ]; then
    echo "fuzz: no target $name" >&2
    exit 2
  fi
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  seeds="$root/tests/fuzz/corpus/$name"
  mkdir -p "$corpus" "$findings"
  log="$findings/fuzz.log"
  echo "== fuzz $name for ${seconds}s$([ "${FUZZ_CPU:-0}" = 1 ] && echo ' of CPU')"
  : >"$log"
  status=0
  cpu=0
  left=$seconds
  # One run, or with FUZZ_CPU=1 as many as it takes to use SECONDS of CPU,
  # each at most FUZZ_SLICE wall seconds (default 900) so that a run cut
  # short by the machine stopping loses little of the count; what is left
  # under a twentieth is not worth loading the corpus again. Each run's CPU
  # is added to the history as soon as it ends.
  while [ "$status" -eq 0 ] && [ "$left" -gt 0 ]; do
    wall=$left
    if [ "${FUZZ_CPU:-0}" = 1 ] && [ "$wall" -gt "${FUZZ_SLICE:-900}" ]; then
      wall=${FUZZ_SLICE:-900}
    fi
    # shellcheck disable=SC2086
    /usr/bin/time -f "%U %S" -o "$findings/cpu" nice -n 19 "$program" \
      -max_total_time="$wall" -timeout="${FUZZ_TIMEOUT:-120}" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" ${FUZZ_ARGS:-} "$corpus" "$seeds" >"$findings/run.log" 2>&1 || status=$?
    cat "$findings/run.log" >>"$log"
    used=$(awk '{printf "%.0f", $1 + $2}' "$findings/cpu" 2>/dev/null || echo 0)
    run_execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/run.log" | tail -1)
    run_cov=$(grep -ao 'cov: [0-9]*' "$findings/run.log" | tail -1 | cut -d' ' -f2)
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) cpu $used execs ${run_execs:-0} cov ${run_cov:-0}" \
      >>"$findings/history"
    cpu=$((cpu + used))
    left=0
    if [ "${FUZZ_CPU:-0}" = 1 ] && [ $((seconds - cpu)) -gt $((seconds / 20 + 5)) ]; then
      left=$((seconds - cpu))
    fi
  done
  rm -f "$findings/run.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{n += $1} END {print n + 0}')
  cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -ao 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  units=$(find "$corpus" -type f | wc -l)
  total=$(awk '{n += $3} END {print n + 0}' "$findings/history")
  artifacts=$(find "$findings" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$status" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
    found_any=1
    echo "fuzz $name: FINDING (exit $status); the log is $log" >&2
    grep -a -m 20 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" >&2 || true
  fi
  summary+=("$name: ${execs:-0} execs, cov ${cov:-0}, ft ${ft:-0}, corpus $units, cpu ${cpu}s, findings $artifacts, cpu so far ${total}s")
done
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $found_any
