#!/usr/bin/env bash
# Installs what is missing, builds both targets (x86_64 and 32-bit x86),
# installs both into one prefix and builds and runs tasks of both word sizes
# there, then runs every test on each target; then once more on x86_64 with
# the host classes under another package (preset native-prefix), so that
# every class name the build makes is seen to follow MORV_HOST_PACKAGE_PREFIX.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build --test

jobs=$(nproc)
presets=(native i386 native-prefix)
for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  # The tests and benchmarks on, also in a tree the quick start configured without.
  cmake --preset "$preset" -DMORV_BUILD_TESTS=ON -DMORV_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
status=0
echo "=== both word sizes in one prefix"
bash tests/install/both_word_sizes.sh build/native build/i386 build/both-word-sizes || status=1
echo "=== both word sizes staged (DESTDIR) into one prefix"
bash tests/install/staged.sh build/staged-install . build/native build/i386 || status=1
echo "=== Debian packages of both word sizes, installed into a scratch root"
bash tests/install/debian_packages.sh build/debian-packages . || status=1
echo "=== the source package, built by dpkg-buildpackage in a folder of its own"
bash tests/install/source_package.sh build/source-package . || status=1
echo "=== the README's install section, after its quick start, in a copy of the source tree"
bash tests/install/readme_install.sh . build/readme-install || status=1
for preset in "${presets[@]}"; do
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" --timeout 600 --output-on-failure || status=1
done
exit $status
