#!/usr/bin/env bash
# What one run costs: a trivial task run by morv-run beside a Java program
# that prints one line, started by the same java with the launcher's VM
# options (interleaved, one after the other, ROUNDS times; medians); and the
# rows per second of a batch with one worker, against one morv-run per row,
# and with one worker per core. Prints a Markdown table per target.
#
#   bench/cost_per_run.sh [PRESET...]      (default: native i386; built trees)
#   ROUNDS=30 ROWS=2000 bench/cost_per_run.sh native
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-30} rows=${ROWS:-2000}
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native i386)
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# median of the numbers on standard input
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for preset in "${presets[@]}"; do
  build=build/$preset
  runner=$build/bin/morv-run
  task=$build/tests/tasks/nothing.so
  [ -x "$runner" ] && [ -f "$task" ] || { echo "build $preset first (cmake --build --preset $preset)" >&2; exit 2; }
  java=$(sed -n "s/^java=\${MORV_JAVA:-\(.*\)}$/\1/p" "$runner")
  options=$(sed -n 's/^set -- "$java" \(.*\) $jit .*/\1 -XX:TieredStopAtLevel=1/p' "$runner")
  mkdir -p "$work/$preset"
  printf 'public class Hello { public static void main(String[] a) { System.out.println("hello"); } }\n' \
    >"$work/$preset/Hello.java"
  "$(dirname "$java")/javac" -d "$work/$preset" "$work/$preset/Hello.java"

  # shellcheck disable=SC2086 # option list
  hello() { "$java" $options -cp "$work/$preset" Hello >/dev/null; }
  trivial() { "$runner" "$task" NOTHING >/dev/null; }
  : >"$work/hello.ns"; : >"$work/run.ns"
  hello; trivial   # the page cache warm for both
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2)); then first=hello second=trivial; else first=trivial second=hello; fi
    for what in $first $second; do
      start=$(now); $what; echo $(($(now) - start)) >>"$work/$([ $what = hello ] && echo hello || echo run).ns"
    done
  done
  hello_ms=$(median <"$work/hello.ns" | awk '{printf "%.1f", $1 / 1e6}')
  run_ms=$(median <"$work/run.ns" | awk '{printf "%.1f", $1 / 1e6}')

  { echo "N"; for ((i = 1; i <= rows; i++)); do echo "$i"; done; } >"$work/table.csv"
  start=$(now); "$runner" --batch "$work/table.csv" -j 1 "$task" NOTHING >/dev/null; one=$(($(now) - start))
  start=$(now); "$runner" --batch "$work/table.csv" -j "$cores" "$task" NOTHING >/dev/null; many=$(($(now) - start))

  awk -v p="$preset" -v h="$hello_ms" -v r="$run_ms" -v rows="$rows" -v one="$one" -v many="$many" \
      -v cores="$cores" -v rounds="$rounds" 'BEGIN {
    single = 1000 / r; batch = rows / (one / 1e9); parallel = rows / (many / 1e9)
    printf "\n%s (%d rounds, %d rows, %d cores)\n\n", p, rounds, rows, cores
    printf "| measure | result | goal |\n|---|---|---|\n"
    printf "| Java program printing one line | %.1f ms | |\n", h
    printf "| trivial task by morv-run | %.1f ms (%.2f of it) | within 1.25 |\n", r, r / h
    printf "| one morv-run per row | %.1f rows/s | |\n", single
    printf "| --batch -j 1 | %.0f rows/s (%.0f times as many) | at least 50 times |\n", batch, batch / single
    printf "| --batch -j %d | %.0f rows/s | |\n", cores, parallel
  }'
done
