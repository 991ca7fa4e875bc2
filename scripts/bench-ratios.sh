#!/usr/bin/env bash
# Measures the storage against SQLite, side by side in one run, and prints
# the ratios of the storage goals (the README's table of results).
#
#   scripts/bench-ratios.sh [repetitions]     (default 3)
#   scripts/bench-ratios.sh --instructions
#
# Builds the benchmarks (RelWithDebInfo, in build/bench, or the folder named
# by QUILLON_BENCH_BUILD), runs bench_storage and bench_load with the
# repetitions asked and reads the median of each benchmark's wall time (and
# CPU time, for the operations that do not wait for the disk). A ratio is
# ours over the peer's, or for the million records ours at 1,000,000 over
# ours at 100,000. Run it on a quiet machine: other work on the same cores
# moves wall times more than CPU times.
#
# With --instructions it counts instead, under valgrind's callgrind, the
# instructions the storage code runs per lookup, add, rewrite and delete at
# 100,000 and at 1,000,000 records (the kernel's work not included): a
# count that does not depend on the machine's load, for the growth from
# 100,000 to 1,000,000 records. It takes some minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
instructions=0
if [ "${1:-}" = "--instructions" ]; then
  instructions=1
  shift
fi
reps=${1:-3}
build=${QUILLON_BENCH_BUILD:-$root/build/bench}
out="$build/ratios"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BENCH=ON \
  >/dev/null
ninja -C "$build" -j2 bench/bench_storage bench/bench_load tools/quillon-data/quillon-data \
  >/dev/null
mkdir -p "$out"

if [ "$instructions" = 1 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
  # benchmark, then the functions whose instructions count
  ops=("LookupFixed:FileReadKey" "Add:FileAdd" "Rewrite/payload:FileReadKey,FileRewrite"
    "Rewrite/key2:FileReadKey,FileRewrite" "Delete:FileReadKey,FileDelete")
  echo "| operation | instructions at 100,000 | at 1,000,000 | ratio | goal |"
  echo "|---|---|---|---|---|"
  for op in "${ops[@]}"; do
    name=${op%%:*}
    funcs=${op#*:}
    toggles=()
    for fn in ${funcs//,/ }; do toggles+=(--toggle-collect="$fn*"); done
    per=()
    for size in 100000 1000000; do
      echo "counting $name at $size..." >&2
      log="$out/callgrind-${name//\//-}-$size.txt"
      valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
        "${toggles[@]}" "$build/bench/bench_storage" \
        --benchmark_filter="^$name/$size(/|\$)" >"$log" 2>&1
      collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")
      iterations=$(awk -v n="$name/$size" 'index($1, n) == 1 { print $(NF) }' "$log")
      per+=("$((collected / iterations))")
    done
    awk -v n="$name" -v a="${per[0]}" -v b="${per[1]}" \
      'BEGIN { printf "| %s | %d | %d | %.2f | <= 2 |\n", n, a, b, b / a }'
  done
  exit 0
fi

common=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
  --benchmark_format=csv)
echo "running bench_storage ($reps repetitions)..." >&2
"$build/bench/bench_storage" "${common[@]}" --benchmark_filter='/(100000|1000000)(/|$)' \
  >"$out/storage.csv"
echo "running bench_load ($reps repetitions)..." >&2
"$build/bench/bench_load" "${common[@]}" >"$out/load.csv"

cat "$out/storage.csv" "$out/load.csv" | awk -F, '
  # The medians of repeated runs; with one repetition, the runs themselves.
  $1 ~ /^"/ && $1 !~ /_(mean|stddev|cv)"$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    sub(/\/iterations:[0-9]+/, "", name); sub(/\/real_time$/, "", name)
    wall[name] = $3; cpu[name] = $4; unit[name] = $5
  }
  function row(what, ours, peer, goal, use_cpu,   r, c) {
    if (!(ours in wall) || !(peer in wall)) { printf "| %s | (not measured) | | | %s |\n", what, goal; return }
    r = wall[ours] / wall[peer]
    c = use_cpu ? sprintf("%.2f", cpu[ours] / cpu[peer]) : "-"
    printf "| %s | %.3g %s | %.3g %s | %.2f | %s | %s |\n", what, wall[ours], unit[ours], \
      wall[peer], unit[peer], r, c, goal
  }
  END {
    print "| what | ours | peer | ratio (wall) | ratio (CPU) | goal |"
    print "|---|---|---|---|---|---|"
    row("load 100,000 rows, two keys: quillon-data vs sqlite3 .import", \
        "LoadQuillonData/100000", "LoadSqliteShell/100000", "<= 1.0", 0)
    row("keyed lookup, 100,000 records", "Lookup/100000", "LookupSqlite/100000", "<= 0.5", 1)
    row("add, 100,000 records", "Add/100000", "AddSqlite/100000", "<= 1.0", 1)
    row("rewrite (payload), 100,000 records", "Rewrite/payload/100000", \
        "RewriteSqlite/payload/100000", "<= 1.0", 0)
    row("rewrite (payload) vs SQLite syncing each update", "Rewrite/payload/100000", \
        "RewriteSqlite/payload_synced/100000", "<= 1.0", 0)
    row("rewrite (key 2 moves), 100,000 records", "Rewrite/key2/100000", \
        "RewriteSqlite/key2/100000", "<= 1.0", 0)
    row("rewrite (key 2 moves) vs SQLite syncing each update", "Rewrite/key2/100000", \
        "RewriteSqlite/key2_synced/100000", "<= 1.0", 0)
    row("delete, 100,000 records", "Delete/100000", "DeleteSqlite/100000", "<= 1.0", 1)
    row("lookup at 1,000,000 vs at 100,000", "Lookup/1000000", "Lookup/100000", "<= 2", 1)
    row("add at 1,000,000 vs at 100,000", "Add/1000000", "Add/100000", "<= 2", 1)
    row("rewrite (payload) at 1,000,000 vs at 100,000", "Rewrite/payload/1000000", \
        "Rewrite/payload/100000", "<= 2", 0)
    row("rewrite (key 2) at 1,000,000 vs at 100,000", "Rewrite/key2/1000000", \
        "Rewrite/key2/100000", "<= 2", 0)
    row("delete at 1,000,000 vs at 100,000", "Delete/1000000", "Delete/100000", "<= 2", 1)
  }'
