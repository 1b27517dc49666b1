#!/usr/bin/env bash
# Installs what is missing, builds both targets (x86_64 and 32-bit x86),
# installs both into one prefix and builds and runs tasks of both word sizes
# there, then runs every test on each target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in native i386; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
status=0
echo "=== both word sizes in one prefix"
bash tests/install/both_word_sizes.sh build/native build/i386 build/both-word-sizes || status=1
for preset in native i386; do
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
