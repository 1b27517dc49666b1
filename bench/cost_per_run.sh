#!/usr/bin/env bash
# What a run costs and how runs scale, for each built target, side by side:
#  - a trivial task run by morv-run beside a Java program that prints one
#    line, started by the same java with the launcher's VM options
#    (interleaved, ROUNDS times), and warm runs beside them: MORV_WARM=keep,
#    and MORV_WARM=fresh a second after the run before; one morv-run per row
#    against a batch;
#  - CHAIN_RUNS dependent single runs in a shell loop (each given a value
#    from the last one's output), MORV_WARM=keep against cold, CHAIN_REPEATS
#    times (1: the cold loop of 1000 runs takes about a minute);
#  - batches of trivial rows (TRIVIAL_ROWS, each size) at -j 1 and -j 8
#    against the floor: the same rows one after another in one Java VM
#    through the embedding API (bench/RunRates.java);
#  - batches of rows of about 5 ms of CPU (SPIN_ROWS for each worker) at
#    -j 1 and -j 8;
#  - a TaskPool of 8 workers against 1 on runs of about 5 ms, of 8 workers
#    on trivial runs against in-process runs, and the pool's cost per run
#    (1 worker) against an in-process run's;
#  - 150 callers on a pool of 4 workers, runs of about 3 ms: how long a
#    call takes (median, 99th percentile, longest) from the pool alone and
#    from behind a fair semaphore.
# Every compared set is run REPEATS times, in an order that turns from one
# repeat to the next; the table gives medians (of the ratios per repeat,
# for ratios). Prints a Markdown table per target.
#
#   bench/cost_per_run.sh [PRESET...]      (default: native i386; built trees)
#   REPEATS=5 TRIVIAL_ROWS="40000 200000" SPIN_ROWS=1500 bench/cost_per_run.sh native
# Also: ROUNDS (20) and ROWS (2000) for the single runs and their batch;
# CHAIN_RUNS (1000) and CHAIN_REPEATS (1) for the dependent runs;
# POOL_TRIVIAL_RUNS (100000) and POOL_SPIN_SECONDS (1.5, the time of each
# pool's timed 5 ms runs); WAIT_SECONDS (5, each of the four timed parts of
# the 150 callers).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-20} rows=${ROWS:-2000} repeats=${REPEATS:-3}
trivial_rows=${TRIVIAL_ROWS:-40000 200000} spin_rows=${SPIN_ROWS:-1500}
pool_trivial=${POOL_TRIVIAL_RUNS:-100000} pool_spin=${POOL_SPIN_SECONDS:-1.5}
wait_seconds=${WAIT_SECONDS:-5}
chain_runs=${CHAIN_RUNS:-1000} chain_repeats=${CHAIN_REPEATS:-1}
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native i386)
cores=$(nproc)
work=$(mktemp -d)
# The warm runs' server in a folder of the script's own, ended at the end
# (each target's runner ends its own).
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d /tmp/morv-bench.XXXXXX)
warm_stop() {
  local p
  for p in "$work"/*/prefix/bin/morv-run; do
    if [ -x "$p" ]; then "$p" --warm-stop || true; fi
  done
}
trap 'warm_stop; rm -rf "$work" "$XDG_RUNTIME_DIR"' EXIT
unset MORV_WARM

now() { date +%s%N; }
# median of the numbers on standard input
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# timed FILE COMMAND...: runs COMMAND with its standard output in FILE and
# prints its wall time in ns; a failed command ends the script with its errors.
timed() {
  local out=$1 start status=0
  shift
  start=$(now)
  "$@" >"$out" 2>"$work/stderr" || status=$?
  if ((status != 0)); then
    echo "cost_per_run.sh: failed with exit status $status: $*" >&2
    tail -5 "$work/stderr" >&2
    exit 1
  fi
  echo $(($(now) - start))
}

# The measurements of one target go to $results as "KEY VALUE" lines, one
# per repeat; med KEY and ratio A B (median of A/B per repeat) read them.
med() { awk -v k="$1" '$1 == k {print $2}' "$results" | median; }
ratio() {
  awk -v a="$1" -v b="$2" '$1 == a {x[++n] = $2} $1 == b {y[++m] = $2}
    END {for (i = 1; i <= n && i <= m; i++) print x[i] / y[i]}' "$results" | median
}
note() { echo "$1 $2" >>"$results"; }

echo "cost_per_run.sh: nproc $cores, load average $(load) at the start" >&2
for preset in "${presets[@]}"; do
  build=build/$preset
  runner=$build/bin/morv-run
  nothing=$build/tests/tasks/nothing.so
  task=$build/tests/pool/work.so
  dispatcher=$build/runner/install/bin/morv-run
  for file in "$runner" "$dispatcher" "$nothing" "$task" "$build/bench/run-rates.env"; do
    [ -e "$file" ] || { echo "build $preset first (cmake --build --preset $preset): no $file" >&2; exit 2; }
  done
  results=$work/$preset.results
  : >"$results"
  # The ELF class byte: 1 for 32-bit objects.
  target=$([ "$(od -An -tu1 -j4 -N1 "$task" | tr -d ' ')" = 1 ] && echo i386 || echo x86_64)
  java=$(sed -n "s/^java=\${given_java:-\(.*\)}$/\1/p" "$runner")
  # The launcher's VM options: those it always gives, and the compiler
  # limit of a single run (a batch's coordinator and workers go without).
  # shellcheck disable=SC2016 # the launcher's own text
  vm=$(sed -n 's/^\(exec\|set --\) "$java" \(.*\) $jit .*/\2/p' "$runner")
  jit=$(sed -n 's/^jit=\(-.*\)$/\1/p' "$runner")
  if [ -z "$java" ] || [ -z "$vm" ] || [ -z "$jit" ]; then
    echo "cannot read the VM options of $runner" >&2
    exit 2
  fi
  # run-rates.env sets java, class_path, natives (an option list) and main.
  # shellcheck disable=SC1090,SC1091
  rates_java=$(. "$build/bench/run-rates.env" && echo "$java")
  # shellcheck disable=SC1090,SC1091,SC2086,SC2154
  rates() { (. "$build/bench/run-rates.env" && exec "$java" $vm -cp "$class_path" $natives "$main" "$@"); }
  mkdir -p "$work/$preset"
  # Warm runs go through bin/morv-run: in a prefix laid out as an install
  # is, the tree's launcher (and the warm server beside it) as its own.
  triplet=$([ "$target" = i386 ] && echo i386-linux-gnu || echo x86_64-linux-gnu)
  mkdir -p "$work/$preset/prefix/bin" "$work/$preset/prefix/lib/$triplet"
  cp "$dispatcher" "$work/$preset/prefix/bin/morv-run"
  ln -s "$PWD/$build/bin" "$work/$preset/prefix/lib/$triplet/morv"
  ln -s "$PWD/$build/src/libmorv.so" "$work/$preset/prefix/lib/$triplet/libmorv.so"
  warm_runner=$work/$preset/prefix/bin/morv-run
  echo "cost_per_run.sh: $preset ($target, $rates_java), load average $(load)" >&2

  # ---- A single run beside the Java VM's own start; a batch beside single runs.
  printf 'public class Hello { public static void main(String[] a) { System.out.println("hello"); } }\n' \
    >"$work/$preset/Hello.java"
  "$(dirname "$java")/javac" -d "$work/$preset" "$work/$preset/Hello.java"
  # shellcheck disable=SC2086 # option lists
  hello() { "$java" $vm $jit -cp "$work/$preset" Hello; }
  trivial() { "$runner" "$nothing" NOTHING; }
  keep() { MORV_WARM=keep "$warm_runner" "$nothing" NOTHING; }
  fresh() { MORV_WARM=fresh "$warm_runner" "$nothing" NOTHING; }
  # The page cache warm for each; the server started, a worker of each mode.
  hello >/dev/null; trivial >/dev/null; keep >/dev/null; fresh >/dev/null
  for ((i = 0; i < rounds; i++)); do
    order=(hello trivial keep fresh)
    for ((k = 0; k < i % 4; k++)); do order=("${order[@]:1}" "${order[0]}"); done
    for what in "${order[@]}"; do
      # A fresh run's worker is started as the run before ends: a second
      # for it, as a script's own work between runs gives it.
      [ "$what" = fresh ] && sleep 1
      note "$what" "$(timed /dev/null "$what")"
    done
  done
  # Dependent runs: each run's N from the TWICE of the run before.
  chain() {
    local n=1 i out
    for ((i = 0; i < chain_runs; i++)); do
      out=$(MORV_WARM=$1 "$warm_runner" "$task" WORK N="$n") || return 1
      out=${out#*TWICE=}
      n=$((${out%%$'\n'*} % 1000 + 1))
    done
  }
  for ((r = 0; r < chain_repeats; r++)); do
    if ((r % 2)); then pair="cold keep"; else pair="keep cold"; fi
    for what in $pair; do note "chain_$what" "$(timed /dev/null chain "$what")"; done
  done
  { echo "N"; seq 1 "$rows"; } >"$work/table.csv"
  for ((r = 0; r < repeats; r++)); do
    note batch1 "$(timed /dev/null "$runner" --batch "$work/table.csv" -j 1 "$nothing" NOTHING)"
    note batchall "$(timed /dev/null "$runner" --batch "$work/table.csv" -j "$cores" "$nothing" NOTHING)"
  done

  # ---- Trivial rows: batches against the same rows in one Java VM.
  for size in $trivial_rows; do
    { echo "N"; seq 1 "$size"; } >"$work/trivial$size.csv"
    for ((r = 0; r < repeats; r++)); do
      order=(j1 j8 floor)
      for ((k = 0; k < r % 3; k++)); do order=("${order[@]:1}" "${order[0]}"); done
      for what in "${order[@]}"; do
        case $what in
          j1 | j8)
            note "t${size}_$what" "$(timed /dev/null "$runner" --batch "$work/trivial$size.csv" \
              -j "${what#j}" "$task" WORK)" ;;
          floor)
            note "t${size}_floor" "$(timed "$work/steady" rates inprocess "$task" WORK "$size")"
            note "t${size}_steady" "$(cat "$work/steady")" ;;
        esac
      done
    done
  done

  # ---- Rows of about 5 ms of CPU: SPIN million steps, picked in process.
  rates inprocess "$task" WORK 200 MODE=7 SPIN=1 >"$work/spin1"
  spin=$(awk '{s = int(5 / (1000 / $1) + 0.5); print s < 1 ? 1 : s}' "$work/spin1")
  rates inprocess "$task" WORK 200 MODE=7 SPIN="$spin" >"$work/spin"
  spin_ms=$(awk '{printf "%.1f", 1000 / $1}' "$work/spin")
  # SPIN_ROWS rows for each worker: both batches run about as long, so that
  # their start (a Java VM for the coordinator and one for each worker) is
  # as small a part of the one as of the other.
  for j in 1 8; do { echo "N"; seq 1 $((j * spin_rows)); } >"$work/spin$j.csv"; done
  for ((r = 0; r < repeats; r++)); do
    # and, for comparison, -j 8 on -j 1's table: its start counts more.
    if ((r % 2)); then pair="8 1 8same"; else pair="1 8same 8"; fi
    for what in $pair; do
      case $what in
        8same) j=8 n=$spin_rows ;;
        *) j=$what n=$((what * spin_rows)) ;;
      esac
      table=$work/spin$((n / spin_rows)).csv
      ns=$(timed /dev/null "$runner" --batch "$table" -j "$j" "$task" WORK MODE=7 SPIN="$spin")
      note "s_j$what" "$(awk -v n="$n" -v ns="$ns" 'BEGIN {print n / (ns / 1e9)}')"
    done
  done

  # ---- The pool API: runs per second after a warm-up of a second.
  per_worker=$(awk -v s="$pool_spin" -v ms="$spin_ms" 'BEGIN {print int(s * 1000 / ms)}')
  for ((r = 0; r < repeats; r++)); do
    order=(p1 p8 p8t in p1t)
    for ((k = 0; k < r % 5; k++)); do order=("${order[@]:1}" "${order[0]}"); done
    for what in "${order[@]}"; do
      case $what in
        p1) rates pool "$runner" 1 1 1 "$task" WORK "$per_worker" MODE=7 SPIN="$spin" ;;
        p8) rates pool "$runner" 8 8 1 "$task" WORK $((8 * per_worker)) MODE=7 SPIN="$spin" ;;
        p8t) rates pool "$runner" 8 8 1 "$task" WORK "$pool_trivial" ;;
        p1t) rates pool "$runner" 1 1 1 "$task" WORK $((pool_trivial / 4)) ;;
        in) rates inprocess "$task" WORK "$pool_trivial" ;;
      esac >"$work/rate" 2>"$work/stderr" || { tail -5 "$work/stderr" >&2; exit 1; }
      note "pool_$what" "$(cat "$work/rate")"
    done
    # Fair service: 150 callers, 4 workers, runs of SPIN=1.
    rates waits "$runner" 4 150 "$wait_seconds" "$task" WORK MODE=7 SPIN=1 >"$work/waits" 2>"$work/stderr" \
      || { tail -5 "$work/stderr" >&2; exit 1; }
    read -r wp50 wp99 wmax sp50 sp99 smax <"$work/waits"
    note wait_p50 "$wp50"; note wait_p99 "$wp99"; note wait_max "$wmax"
    note fair_p50 "$sp50"; note fair_p99 "$sp99"; note fair_max "$smax"
  done

  # ---- The table.
  {
    printf '\n%s (%s): nproc %d; medians of %d repeats (%d rounds for the single run);' \
      "$preset" "$target" "$cores" "$repeats" "$rounds"
    printf ' 5 ms rows: MODE=7 SPIN=%d, %s ms a run in process\n\n' "$spin" "$spin_ms"
    echo "| measure | result | goal | met |"
    echo "|---|---|---|---|"
  }
  hello_ns=$(med hello) run_ns=$(med trivial)
  awk -v h="$hello_ns" -v r="$run_ns" -v rows="$rows" -v one="$(med batch1)" \
      -v k="$(med keep)" -v f="$(med fresh)" -v chain="$chain_runs" \
      -v cc="$(med chain_cold)" -v ck="$(med chain_keep)" \
      -v many="$(med batchall)" -v cores="$cores" 'BEGIN {
    h /= 1e6; r /= 1e6; k /= 1e6; f /= 1e6; single = 1000 / r; batch = rows / (one / 1e9)
    printf "| Java program printing one line | %.1f ms | | |\n", h
    printf "| trivial task by morv-run | %.1f ms (%.2f of it) | within 1.25 | %s |\n", r, r / h,
      (r / h <= 1.25 ? "yes" : "**no**")
    printf "| the same, MORV_WARM=keep | %.1f ms (%.2f of it) | at most 0.15 | %s |\n", k, k / h,
      (k / h <= 0.15 ? "yes" : "**no**")
    printf "| the same, MORV_WARM=fresh, a second after the run before | %.1f ms (%.2f of it) | at most 0.25 | %s |\n",
      f, f / h, (f / h <= 0.25 ? "yes" : "**no**")
    printf "| %d dependent runs in a shell loop, cold | %.1f s | | |\n", chain, cc / 1e9
    printf "| the same, MORV_WARM=keep | %.1f s (%.1f times as fast) | at least 10 times | %s |\n",
      ck / 1e9, cc / ck, (cc / ck >= 10 ? "yes" : "**no**")
    printf "| one morv-run per row | %.1f rows/s | | |\n", single
    printf "| --batch -j 1, %d trivial rows | %.0f rows/s (%.0f times as many) | at least 50 times | %s |\n",
      rows, batch, batch / single, (batch / single >= 50 ? "yes" : "**no**")
    printf "| --batch -j %d, %d trivial rows | %.0f rows/s | | |\n", cores, rows, rows / (many / 1e9)
  }'
  for size in $trivial_rows; do
    awk -v n="$size" -v j1="$(med "t${size}_j1")" -v j8="$(med "t${size}_j8")" \
        -v fl="$(med "t${size}_floor")" -v st="$(med "t${size}_steady")" \
        -v r8="$(ratio "t${size}_floor" "t${size}_j8")" 'BEGIN {
      printf "| --batch -j 1, %d trivial rows | %.0f rows/s | | |\n", n, n / (j1 / 1e9)
      printf "| --batch -j 8, %d trivial rows | %.0f rows/s (%.2f of the floor) | at least the floor | %s |\n",
        n, n / (j8 / 1e9), r8, (r8 >= 1 ? "yes" : "**no**")
      printf "| floor: %d runs in one JVM, whole program | %.0f rows/s (%.2f s; steady %.0f runs/s) | | |\n",
        n, n / (fl / 1e9), fl / 1e9, st
    }'
  done
  awk -v n="$spin_rows" -v j1="$(med s_j1)" -v j8="$(med s_j8)" -v r="$(ratio s_j8 s_j1)" \
      -v same="$(med s_j8same)" -v rs="$(ratio s_j8same s_j1)" -v cores="$cores" 'BEGIN {
    met = cores < 9 ? "n/a (< 9 cores)" : r >= 7 ? "yes" : "**no**"
    printf "| --batch -j 1, %d rows of 5 ms | %.0f rows/s | | |\n", n, j1
    printf "| --batch -j 8, %d rows of 5 ms | %.0f rows/s (%.2f times -j 1) | at least 7 times | %s |\n",
      8 * n, j8, r, met
    printf "| --batch -j 8, the same %d rows of 5 ms as -j 1 | %.0f rows/s (%.2f times -j 1) | | |\n",
      n, same, rs
  }'
  awk -v p1="$(med pool_p1)" -v p8="$(med pool_p8)" -v r8="$(ratio pool_p8 pool_p1)" \
      -v p8t="$(med pool_p8t)" -v in_="$(med pool_in)" -v rt="$(ratio pool_p8t pool_in)" \
      -v p1t="$(med pool_p1t)" -v rc="$(ratio pool_in pool_p1t)" -v cores="$cores" 'BEGIN {
    met = cores < 9 ? "n/a (< 9 cores)" : r8 >= 7 ? "yes" : "**no**"
    printf "| TaskPool, 1 worker, runs of 5 ms | %.0f runs/s | | |\n", p1
    printf "| TaskPool, 8 workers, runs of 5 ms | %.0f runs/s (%.2f times 1 worker) | at least 7 times | %s |\n",
      p8, r8, met
    printf "| in process, trivial runs one after another | %.0f runs/s (%.1f µs a run) | | |\n",
      in_, 1e6 / in_
    printf "| TaskPool, 8 workers, trivial runs | %.0f runs/s (%.2f of in process) | at least in process | %s |\n",
      p8t, rt, (rt >= 1 ? "yes" : "**no**")
    printf "| TaskPool, 1 worker, trivial runs: cost per run | %.1f µs (%.1f times in process) | | |\n",
      1e6 / p1t, rc
  }'
  awk -v wp50="$(med wait_p50)" -v wp99="$(med wait_p99)" -v wmax="$(med wait_max)" \
      -v sp50="$(med fair_p50)" -v sp99="$(med fair_p99)" -v smax="$(med fair_max)" \
      -v r99="$(ratio wait_p99 fair_p99)" -v rmax="$(ratio wait_max fair_max)" 'BEGIN {
    printf "| 150 callers on 4 workers, 3 ms runs, behind a fair semaphore: call p50 / p99 / max | %.0f / %.0f / %.0f ms | | |\n",
      sp50, sp99, smax
    printf "| the same callers on the pool alone: call p50 / p99 / max | %.0f / %.0f / %.0f ms (p99 %.2f, max %.2f of the semaphore'"'"'s) | no worse than 1.25 | %s |\n",
      wp50, wp99, wmax, r99, rmax, (r99 <= 1.25 && rmax <= 1.25 ? "yes" : "**no**")
  }'
done
echo "cost_per_run.sh: load average $(load) at the end" >&2
