#!/usr/bin/env bash
# Prints the speed ratios that the speed goals are measured by, each from
# benchmarks run side by side in one program (bench/), repeated, medians
# compared:
#   expressions  quillon-eval on 90,000 expression lines from a pipe against
#                Lua 5.4 loading and calling the same lines (>= 4 x faster);
#                the same in one process; one expression with 1,000 variables
#                defined against 10 (<= 1.5 x)
# Options:
#   --repetitions N   runs of each benchmark (default 5)
#   --instructions    also count the instructions of both programs on the
#                     90,000 lines with callgrind (needs valgrind; slow)
# The benchmarks are built in build/bench (QUILLON_BENCH_BUILD overrides).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BENCH_BUILD:-$root/build/bench}
repetitions=5
instructions=0
while [ $# -gt 0 ]; do
  case $1 in
    --repetitions) repetitions=$2; shift 2 ;;
    --instructions) instructions=1; shift ;;
    *) echo "usage: $0 [--repetitions N] [--instructions]" >&2; exit 2 ;;
  esac
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_BENCH=ON >/dev/null
fi
cmake --build "$build" -j 2 --target bench_eval_vs_lua bench_evaluator quillon-eval >/dev/null

# Runs one benchmark program and prints "NAME COLUMN VALUE" for the medians:
# real_time, cpu_time and the child_cpu_ms counter when there is one.
medians() {
  local program=$1 filter=$2
  "$program" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '
      NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); col[$i] = i }; next }
      {
        name = $1; gsub(/"/, "", name)
        if (name !~ /_median$/) next
        sub(/_median$/, "", name); sub(/\/real_time$/, "", name)
        print name, "real", $col["real_time"]
        print name, "cpu", $col["cpu_time"]
        if ("child_cpu_ms" in col && $col["child_cpu_ms"] != "") print name, "child", $col["child_cpu_ms"]
      }'
}

results=$(
  medians "$build/bench/bench_eval_vs_lua" '.'
  medians "$build/bench/bench_evaluator" 'Variables'
)
value() { awk -v n="$1" -v c="$2" '$1 == n && $2 == c { print $3 }' <<<"$results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

pipe_q_real=$(value Pipe/QuillonEval real); pipe_l_real=$(value Pipe/Lua real)
pipe_q_cpu=$(value Pipe/QuillonEval child); pipe_l_cpu=$(value Pipe/Lua child)
in_q=$(value InProcess/Quillon cpu); in_l=$(value InProcess/Lua cpu)
var10=$(value Variables/10 cpu); var1000=$(value Variables/1000 cpu)

echo "Medians of $repetitions runs (ms for the 90,000 lines, ns for one expression)."
echo
echo "| what | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
printf '| 90,000 lines, quillon-eval from a pipe vs Lua 5.4 load+call (clock) | %s ms | %s ms | %s x faster | >= 4 |\n' \
  "$pipe_q_real" "$pipe_l_real" "$(ratio "$pipe_l_real" "$pipe_q_real")"
printf '| the same, processor time of the two programs | %s ms | %s ms | %s x faster | >= 4 |\n' \
  "$pipe_q_cpu" "$pipe_l_cpu" "$(ratio "$pipe_l_cpu" "$pipe_q_cpu")"
printf '| 90,000 lines in one process (processor time) | %s ms | %s ms | %s x faster | |\n' \
  "$in_q" "$in_l" "$(ratio "$in_l" "$in_q")"
printf '| one expression, 1,000 variables vs 10 (processor time) | %s ns | %s ns | %s x the cost | <= 1.5 |\n' \
  "$var1000" "$var10" "$(ratio "$var1000" "$var10")"

if [ "$instructions" = 1 ]; then
  if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed: no instruction counts" >&2
    exit 0
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$build/bench/bench_eval_vs_lua" --write-workload "$work/lines.txt"
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/refs:/ { gsub(/,/, "", $NF); print $NF }'
  }
  ours=$(count "$build/tools/quillon-eval/quillon-eval" <"$work/lines.txt")
  peer=$(count "$build/bench/bench_eval_vs_lua" --lua-runner <"$work/lines.txt.lua")
  printf '| 90,000 lines, instructions (callgrind) | %s | %s | %s x fewer | >= 4 |\n' \
    "$ours" "$peer" "$(ratio "$peer" "$ours")"
fi
