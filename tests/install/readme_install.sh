#!/usr/bin/env bash
# The README's install section, as a newcomer reads it: in a copy of the
# source tree (its files as git knows them, no build), the quick start
# (scripts/run-example.sh), then every ```sh block of the section
# "## Installing", top to bottom, each in a login shell (as a user's, which
# has environment-modules' `module`), with a HOME of the test's own. Before
# the blocks, an install of the tree the quick start left, which is not
# built whole, must stop before it copies a file; after them, --version
# must print what the README shows, the build logs must show that no test
# or benchmark target was built (and the section say how long the builds
# take), and the section's removal must have left no prefix.
#
#   readme_install.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work/src" "$work/home"
work=$(cd "$work" && pwd)
src=$work/src
export HOME=$work/home
unset XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_DIRS MORV_JAVA MORV_JAVA_OPTIONS CMAKE_BUILD_PARALLEL_LEVEL

STEP_TAIL=40
# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

copy_source() {
  if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard \
      | tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$src"
  else
    (cd "$source" && tar --exclude=./build -cf - .) | tar -xf - -C "$src"
  fi
  [ ! -e "$src/build" ] || { echo "the copy holds a build folder"; return 1; }
}
must "a copy of the source tree, without a build" copy_source

quick_start() {
  local output
  output=$(cd "$src" && bash scripts/run-example.sh 2>&1 | tee "$work/quick-start.out"; exit "${PIPESTATUS[0]}") \
    || { printf '%s\n' "$output"; return 1; }
  [ "$(printf '%s\n' "$output" | tail -1)" = CLIPPED=TRUE ] || { printf '%s\n' "$output"; return 1; }
}
must "the quick start runs the example" quick_start

# What the quick start left is not built whole: an install stops first.
refused() {
  local output
  if output=$(cd "$src" && cmake --install build/i386 --prefix "$HOME/too-early" 2>&1); then
    printf 'the install did not fail:\n%s\n' "$output"
    return 1
  fi
  # CMake wraps its messages.
  local words
  words=$(tr -s ' \n' '  ' <<<"$output")
  if ! grep -q "nothing was installed" <<<"$words" || ! grep -q "cmake --build" <<<"$words"; then
    printf '%s\n' "$output"
    return 1
  fi
  [ ! -e "$HOME/too-early" ] || { echo "it copied:"; find "$HOME/too-early" -type f | head; return 1; }
}
step "an install of the quick start's tree stops before it copies a file, saying what to build" refused

# The section's ```sh blocks, one file each.
mkdir -p "$work/blocks"
awk -v dir="$work/blocks" '
  /^## / { inside = ($0 == "## Installing") ; next }
  inside && /^```sh$/ { block = sprintf("%s/%02d.sh", dir, ++n); next }
  inside && block && /^```$/ { close(block); block = ""; next }
  inside && block { print > block }
' "$src/README.md"
blocks=("$work"/blocks/*.sh)
must "the install section has its blocks of commands" test -f "${blocks[0]}"
for block in "${blocks[@]}"; do
  run_block() {
    (cd "$src" && bash --login -e -o pipefail "$1") >"$1.out" 2>&1 || { cat "$1.out"; return 1; }
  }
  start=$SECONDS
  must "README, install section: $(head -1 "$block") ..." run_block "$block"
  echo "    (took $((SECONDS - start)) s)"
done

# The --version lines the README shows (its /home/me the HOME here) are
# those the first block printed.
as_shown() {
  local line missing=0
  while IFS= read -r line; do
    line=${line#    }
    line=${line//\/home\/me/$HOME}
    grep -qxF -- "$line" "${blocks[0]}.out" || { echo "not printed: $line"; missing=1; }
  done < <(sed -n '/^## Installing$/,/^## /p' "$src/README.md" | grep -E '^    (morv-run [0-9]|[0-9]+-bit tasks: )')
  return $missing
}
step "morv-run --version prints what the README shows" as_shown

# The test and benchmark targets: those a tree configured with them has
# beyond the README's own (as the Makefiles list their targets).
targets() {
  cmake --build "$1" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | LC_ALL=C sort
}
test_targets() {
  cmake -S "$src" -B "$work/with-tests" -DMORV_BUILD_TESTS=ON >"$work/with-tests.log" 2>&1 \
    || { tail -20 "$work/with-tests.log"; return 1; }
  LC_ALL=C comm -23 <(targets "$work/with-tests") <(targets "$src/build/native") >"$work/test-targets"
  grep -qx morv_unit_tests "$work/test-targets" \
    || { echo "the tests' targets, as found, lack morv_unit_tests:"; cat "$work/test-targets"; return 1; }
}
must "a tree with the tests has the test and benchmark targets the README's trees lack" test_targets

# What the quick start and the section built, from their build logs.
nothing_of_tests_built() {
  local logs=("$work/quick-start.out" "$work"/blocks/*.out) built wrong
  built=$(sed -n 's/^\[ *[0-9]*%\] Built target \([^ ]*\)$/\1/p' "${logs[@]}" | LC_ALL=C sort -u)
  grep -qx morv <<<"$built" || { echo "the logs show no build of the library (Built target morv)"; return 1; }
  wrong=$(LC_ALL=C comm -12 <(printf '%s\n' "$built") "$work/test-targets")
  [ -z "$wrong" ] || { echo "built test or benchmark targets:"; sed 's/^/    /' <<<"$wrong"; return 1; }
  wrong=$(grep -hE 'Building [A-Za-z+]+ object (tests|bench)/' "${logs[@]}" | head -5)
  [ -z "$wrong" ] || { echo "compiled for the tests or benchmarks:"; printf '%s\n' "$wrong"; return 1; }
}
step "the quick start and the install section build no test or benchmark target (their build logs)" \
  nothing_of_tests_built

section() { sed -n '/^## Installing$/,/^## /p' "$src/README.md"; }
states_time() {
  section | tr -s ' \n' '  ' | grep -qE 'builds take (about )?([0-9]+ min )?[0-9]+ s\b' \
    || { echo "the section does not say how long its builds take (\"builds take N s\")"; return 1; }
  local build
  while IFS= read -r build; do
    grep -qE -- ' -j ' <<<"$build" || { echo "not in parallel: $build"; return 1; }
  done < <(cat "$work"/blocks/*.sh | grep -E '^cmake --build')
}
step "the install section builds in parallel and says how long its builds take" states_time

removed() {
  [ ! -e "$HOME/morv" ] || { echo "left in the prefix:"; find "$HOME/morv" | head -20; return 1; }
}
step "the section's removal of the install leaves no prefix" removed

if [ "$failed" -eq 0 ]; then
  echo "readme_install.sh: all $passed checks passed"
else
  echo "readme_install.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
