#!/usr/bin/env bash
# A machine with only what building needs (scripts/install-deps.sh --build):
# in a mount namespace of the test's own, GoogleTest's source and Google
# Benchmark's CMake package are hidden under empty folders. A tree
# configured as it is by default stops at once, naming the package to
# install and the option that does without; one configured with
# -DMORV_BUILD_TESTS=OFF, as the quick start and the install section do,
# configures, and has no test or benchmark target.
#
#   without_test_tools.sh SOURCE_DIR WORK_DIR [TOOLCHAIN_FILE]
set -uo pipefail
source=$(cd "$1" && pwd) work=$2 toolchain=${3:-}
rm -rf "$work"
mkdir -p "$work/empty"
work=$(cd "$work" && pwd)
hidden=(/usr/src/googletest /usr/lib/*/cmake/benchmark)
if ! unshare -m true 2>/dev/null; then
  echo "without_test_tools.sh: skipped: no mount namespace here (unshare -m)"
  exit 77
fi

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

# configure TREE CMAKE_ARGUMENT...: cmake in a namespace without the tools.
configure() {
  local tree=$work/$1 hide=''
  shift
  local folder
  for folder in "${hidden[@]}"; do
    [ -d "$folder" ] && hide+="mount --bind '$work/empty' '$folder' && "
  done
  unshare -m bash -c "${hide}cmake \"\$@\"" configure -S "$source" -B "$tree" \
    ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} "$@" >"$tree.log" 2>&1
}

stops() {
  if configure default; then
    echo "the configure did not stop:"
    tail -5 "$work/default.log"
    return 1
  fi
  local words
  words=$(tr -s ' \n' '  ' <"$work/default.log")
  grep -q "install Debian's googletest (scripts/install-deps.sh --test), or configure with -DMORV_BUILD_TESTS=OFF" \
    <<<"$words" || { tail -12 "$work/default.log"; return 1; }
}
step "without GoogleTest, a tree with the tests stops, naming googletest and -DMORV_BUILD_TESTS=OFF" stops

builds_without() {
  configure without-tests -DMORV_BUILD_TESTS=OFF || { tail -20 "$work/without-tests.log"; return 1; }
  grep -qx 'MORV_BUILD_BENCHMARKS:BOOL=OFF' "$work/without-tests/CMakeCache.txt" \
    || { grep MORV_BUILD "$work/without-tests/CMakeCache.txt"; return 1; }
  local targets
  targets=$(cmake --build "$work/without-tests" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
  grep -qx morv <<<"$targets" || { echo "no target morv"; return 1; }
  ! grep -E '^(gtest|gmock|morv_unit_tests|morv_bench|task_[a-z_]+)$' <<<"$targets" \
    || { echo "test or benchmark targets above"; return 1; }
}
step "without GoogleTest and Benchmark, -DMORV_BUILD_TESTS=OFF configures, with no test or benchmark target" \
  builds_without

if [ "$failed" -eq 0 ]; then
  echo "without_test_tools.sh: all $passed checks passed"
else
  echo "without_test_tools.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
