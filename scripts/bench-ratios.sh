#!/usr/bin/env bash
# Prints the speed ratios that the speed goals are measured by, each from
# benchmarks run side by side (bench/), repeated, medians compared.
#
#   scripts/bench-ratios.sh [storage|language] [REPETITIONS] [--instructions]
#
# Without a part named, both parts run, storage first.
#
# storage   the data files against SQLite on the same work: bench_storage and
#           bench_load (quillon-data load against the sqlite3 shell). A ratio is
#           ours over the peer's, or for the million records ours at 1,000,000
#           over ours at 100,000; wall times, and CPU times for the operations
#           that do not wait for the disk. Each program runs QUILLON_BENCH_RUNS
#           times (default 3), REPETITIONS times each (default 3), and the
#           medians are over all of them.
# language  quillon-eval on 90,000 expression lines from a pipe against Lua 5.4
#           loading and calling the same lines (>= 4 x faster); the same in one
#           process; one expression with 1,000 variables defined against 10
#           (<= 1.5 x). Default 5 repetitions.
#
# --instructions counts instructions under valgrind's callgrind instead of
# timing, a count that does not depend on the machine's load: for storage
# the instructions its code runs per lookup, add, rewrite and delete at
# 100,000 and at 1,000,000 records (the kernel's work not included; some
# minutes); for the language, after its timed table, the instructions of
# both programs on the 90,000 lines.
#
# The benchmarks are built (RelWithDebInfo) in build/bench, or the folder
# named by QUILLON_BENCH_BUILD. Run it on a quiet machine: other work on the
# same cores moves wall times more than CPU times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BENCH_BUILD:-$root/build/bench}
instructions=0
reps=""
parts=()
while [ $# -gt 0 ]; do
  case $1 in
    --instructions) instructions=1; shift ;;
    --repetitions) reps=$2; shift 2 ;;
    storage | language) parts+=("$1"); shift ;;
    [0-9]*) reps=$1; shift ;;
    *)
      echo "usage: $0 [storage|language] [REPETITIONS] [--instructions]" >&2
      exit 2
      ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(storage language)

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_BENCH=ON >/dev/null
fi
out="$build/ratios"
mkdir -p "$out"

storage_instructions() {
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
}

storage_times() {
  local reps=${reps:-3} runs=${QUILLON_BENCH_RUNS:-3}
  common=(--benchmark_repetitions="$reps" --benchmark_format=csv)
  : >"$out/storage.csv"
  : >"$out/load.csv"
  # Each program runs `runs` times and every repetition of every run counts
  # in the medians: a process draws its own memory (large pages or not,
  # where the files' pages lie), which moves the times of the million
  # records by a fifth from one process to the next.
  for run in $(seq "$runs"); do
    echo "running bench_storage, run $run of $runs ($reps repetitions)..." >&2
    "$build/bench/bench_storage" "${common[@]}" --benchmark_filter='/(100000|1000000)(/|$)' \
      >>"$out/storage.csv"
    echo "running bench_load, run $run of $runs ($reps repetitions)..." >&2
    "$build/bench/bench_load" "${common[@]}" >>"$out/load.csv"
  done

  cat "$out/storage.csv" "$out/load.csv" | awk -F, '
    # Every repetition of every run; the aggregates of each run are left out.
    $1 ~ /^"/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
      name = $1; gsub(/"/, "", name)
      sub(/\/iterations:[0-9]+/, "", name); sub(/\/real_time$/, "", name)
      n = ++count[name]; walls[name, n] = $3; cpus[name, n] = $4; unit[name] = $5
    }
    function median(values, name, n,   i, j, v, sorted) {
      for (i = 1; i <= n; ++i) {
        v = values[name, i]
        for (j = i - 1; j >= 1 && sorted[j] > v; --j) sorted[j + 1] = sorted[j]
        sorted[j + 1] = v
      }
      return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    function row(what, ours, peer, goal, use_cpu,   r, c) {
      if (!(ours in wall) || !(peer in wall)) { printf "| %s | (not measured) | | | %s |\n", what, goal; return }
      r = wall[ours] / wall[peer]
      c = use_cpu ? sprintf("%.2f", cpu[ours] / cpu[peer]) : "-"
      printf "| %s | %.3g %s | %.3g %s | %.2f | %s | %s |\n", what, wall[ours], unit[ours], \
        wall[peer], unit[peer], r, c, goal
    }
    END {
      for (name in count) {
        wall[name] = median(walls, name, count[name])
        cpu[name] = median(cpus, name, count[name])
      }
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
      # The peer on the same machine: how much of the growth the machine makes.
      row("SQLite: lookup at 1,000,000 vs at 100,000", "LookupSqlite/1000000", \
          "LookupSqlite/100000", "(peer)", 1)
      row("SQLite: add at 1,000,000 vs at 100,000", "AddSqlite/1000000", "AddSqlite/100000", \
          "(peer)", 1)
      row("SQLite: rewrite (key 2) at 1,000,000 vs at 100,000", "RewriteSqlite/key2/1000000", \
          "RewriteSqlite/key2/100000", "(peer)", 0)
      row("SQLite: delete at 1,000,000 vs at 100,000", "DeleteSqlite/1000000", \
          "DeleteSqlite/100000", "(peer)", 1)
    }'
}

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

# The value of COLUMN for NAME in the medians above ($results).
value() { awk -v n="$1" -v c="$2" '$1 == n && $2 == c { print $3 }' <<<"$results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

language_times() {
  local repetitions=${reps:-5}
  results=$(
    medians "$build/bench/bench_eval_vs_lua" '.'
    medians "$build/bench/bench_evaluator" 'Variables'
  )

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
}

language_instructions() {
  if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed: no instruction counts" >&2
    return 0
  fi
  local work="$out/language"
  mkdir -p "$work"
  "$build/bench/bench_eval_vs_lua" --write-workload "$work/lines.txt"
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/refs:/ { gsub(/,/, "", $NF); print $NF }'
  }
  ours=$(count "$build/tools/quillon-eval/quillon-eval" <"$work/lines.txt")
  peer=$(count "$build/bench/bench_eval_vs_lua" --lua-runner <"$work/lines.txt.lua")
  printf '| 90,000 lines, instructions (callgrind) | %s | %s | %s x fewer | >= 4 |\n' \
    "$ours" "$peer" "$(ratio "$peer" "$ours")"
}

for part in "${parts[@]}"; do
  case $part in
    storage)
      cmake --build "$build" -j 2 --target bench_storage bench_load quillon-data >/dev/null
      if [ "$instructions" = 1 ]; then storage_instructions; else storage_times; fi
      ;;
    language)
      cmake --build "$build" -j 2 --target bench_eval_vs_lua bench_evaluator quillon-eval >/dev/null
      language_times
      if [ "$instructions" = 1 ]; then language_instructions; fi
      ;;
  esac
  echo
done
