#!/usr/bin/env bash
# Builds the benchmarks for both targets, runs them (each family's library
# routine, bare JNI sequence and floor side by side, repeated in random
# order), keeps build/<target>/bench.json and prints the ratio table.
# Extra arguments go to every morv_bench run, e.g. --benchmark_filter=get0.
# MORV_BENCH_PRESETS="native" limits the targets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >/dev/null
presets=${MORV_BENCH_PRESETS:-native i386}
runs=()
for preset in $presets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target morv_bench >/dev/null
  out="build/$preset/bench.json"
  echo "=== $preset" >&2
  "build/$preset/bench/morv_bench" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 --benchmark_display_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
  runs+=("$out")
done
python3 bench/ratios.py "${runs[@]}"
