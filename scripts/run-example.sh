#!/usr/bin/env bash
# Installs what is missing, builds the task runner and the example tasks,
# and runs the statistics example with parameters from the command line.
#   scripts/run-example.sh [i386|native]    (default: i386, the library's target)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-i386}

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target examples >/dev/null

run=(build/"$preset"/bin/morv-run build/"$preset"/examples/stats.so STATS
     DATA=10.1,9.9,10.3,10.0,9.8,10.2,12.5 CLIP=2)
echo "\$ ${run[*]}"
"${run[@]}"
