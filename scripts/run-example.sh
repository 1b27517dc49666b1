#!/usr/bin/env bash
# Installs what building and running needs (scripts/install-deps.sh --build:
# no test tools), builds the task runner and the example tasks, and runs the
# statistics example with parameters from the command line.
# Each stage says when it starts, and the build shows its own progress, so
# that a slow machine does not look hung.
#   scripts/run-example.sh [i386|native]    (default: i386, the library's target)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-i386}

echo "==> installing packages"
scripts/install-deps.sh --build
echo "==> configuring ($preset)"
# A new tree builds no tests (their tools are not installed); one configured
# before keeps its settings.
configure=()
[ -f "build/$preset/CMakeCache.txt" ] || configure=(-DMORV_BUILD_TESTS=OFF -DMORV_BUILD_BENCHMARKS=OFF)
cmake --preset "$preset" "${configure[@]}" >/dev/null
echo "==> building the runner and the examples"
cmake --build --preset "$preset" -j "$(nproc)" --target examples

run=(build/"$preset"/bin/morv-run build/"$preset"/examples/stats.so STATS
     DATA=10.1,9.9,10.3,10.0,9.8,10.2,12.5 CLIP=2)
echo "==> running the example"
echo "\$ ${run[*]}"
"${run[@]}"
