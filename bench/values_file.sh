#!/usr/bin/env bash
# What reading values costs: a values file of 10^5 values for a task that
# asks for two of them (tests/tasks/area.so), and a values file whose first
# value opens a double quote that the rest of its 1.3 MB never closes,
# beside the same task run with its two values on the command line (the
# VM's start-up and the run). Medians of ROUNDS runs; prints a Markdown
# table per target.
#
#   bench/values_file.sh [PRESET...]      (default: native i386; built trees)
#   ROUNDS=11 VALUES=100000 bench/values_file.sh native
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-11} count=${VALUES:-100000}
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native i386)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

{ echo 'WIDTH=3'; echo 'HEIGHT=2'; seq 1 "$count" | sed 's/.*/V&=value &/'; } >"$work/many.values"
{ echo 'TITLE="never closed'; seq 1 100000 | sed 's/.*/V&=value &/'; } >"$work/open.values"

for preset in "${presets[@]}"; do
  runner=build/$preset/bin/morv-run
  task=build/$preset/tests/tasks/area.so
  [ -x "$runner" ] && [ -f "$task" ] || { echo "build $preset first (cmake --build --preset $preset)" >&2; exit 2; }
  line() { "$runner" "$task" AREA WIDTH=3 HEIGHT=2 >/dev/null 2>&1; }
  many() { "$runner" -f "$work/many.values" "$task" AREA >/dev/null 2>&1; }
  # Refused with exit status 2, as it must be.
  open() { "$runner" -f "$work/open.values" "$task" AREA >/dev/null 2>&1 && return 1; [ $? = 2 ]; }
  line; many; open
  for what in line many open; do : >"$work/$what.ns"; done
  for ((i = 0; i < rounds; i++)); do
    for what in line many open; do
      start=$(now); $what; echo $(($(now) - start)) >>"$work/$what.ns"
    done
  done
  awk -v p="$preset" -v rounds="$rounds" -v count="$count" \
      -v line="$(median <"$work/line.ns")" -v many="$(median <"$work/many.ns")" \
      -v open="$(median <"$work/open.ns")" -v size="$(stat -c %s "$work/open.values")" 'BEGIN {
    printf "\n%s (%d rounds)\n\n", p, rounds
    printf "| run | time | beyond the command-line run | goal |\n|---|---|---|---|\n"
    printf "| two values on the command line | %.0f ms | | |\n", line / 1e6
    printf "| -f with %d values | %.0f ms | %.0f ms | well under 1 s |\n", count, many / 1e6, (many - line) / 1e6
    printf "| -f, a quote never closed in %.1f MB | %.0f ms | %.0f ms | well under 1 s |\n", size / 1e6, open / 1e6, (open - line) / 1e6
  }'
done
