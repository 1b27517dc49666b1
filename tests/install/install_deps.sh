#!/usr/bin/env bash
# scripts/install-deps.sh as an administrator sees it, with dpkg, dpkg-query
# and apt-get stood in for at their boundary (commands first on PATH that
# note how they were called, in order with what the script printed): what
# the quick start's --build installs (no test tools: no Slurm, munge, gdb,
# lintian, GoogleTest, Benchmark, Maven), what --test adds, each named in a
# line before apt-get runs, and the i386 architecture said before it is
# added.
#
#   install_deps.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
log=$work/log

# The stand-ins: INSTALLED (a file, a package a line, or "all") is what
# dpkg-query finds; FOREIGN what dpkg prints as foreign architectures.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
package=$(for last; do :; done; echo "$last")
if [ "$INSTALLED" = all ] || grep -qx "$package" "$INSTALLED" 2>/dev/null; then
  printf 'install ok installed'
else
  exit 1
fi
EOF
cat >"$work/bin/dpkg" <<'EOF'
#!/bin/sh
case $1 in
  --print-foreign-architectures) [ -z "$FOREIGN" ] || echo "$FOREIGN" ;;
  *) echo "ran: dpkg $*" >>"$LOG" ;;
esac
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "ran: apt-get $*" >>"$LOG"
EOF
chmod +x "$work/bin"/*

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

# What apt-get was asked to install, a package a line.
apt_installed() {
  sed -n 's/^ran: apt-get install .* --no-install-recommends //p' "$log" | tr ' ' '\n' | LC_ALL=C sort
}
# What the script said it would install, a package a line.
announced() {
  sed -n 's/^install-deps.sh: installing for .*: //p' "$log" | tr ' ' '\n' | LC_ALL=C sort
}

test_tools="slurm-wlm munge gdb lintian googletest libbenchmark-dev maven environment-modules"
build_tools="cmake g++ gfortran gfortran-multilib openjdk-17-jdk-headless openjdk-17-jdk-headless:i386 libcommons-csv-java"

# case ARGUMENTS INSTALLED FOREIGN WANTED UNWANTED: runs the script, then
# checks that every WANTED package (none: apt-get must not install) was
# named, then installed, and no UNWANTED one.
run_case() {
  local arguments=$1 installed=$2 foreign=$3 wanted=$4 unwanted=$5 package
  : >"$log"
  # shellcheck disable=SC2086 # the arguments are words
  PATH=$work/bin:$PATH INSTALLED=$installed FOREIGN=$foreign LOG=$log \
    bash "$source/scripts/install-deps.sh" $arguments >>"$log" 2>&1 || { cat "$log"; return 1; }
  if [ "$wanted" = none ]; then
    ! grep -q '^ran: apt-get install' "$log" || { cat "$log"; return 1; }
    grep -q '^install-deps.sh: the packages for .* are all present$' "$log" || { cat "$log"; return 1; }
    return 0
  fi
  [ "$(announced)" = "$(apt_installed)" ] || { echo "named other packages than apt-get installed:"; cat "$log"; return 1; }
  # The line that names them comes before apt-get runs.
  [ "$(grep -n -m1 '^install-deps.sh: installing' "$log" | cut -d: -f1)" -lt \
    "$(grep -n -m1 '^ran: apt-get' "$log" | cut -d: -f1)" ] || { cat "$log"; return 1; }
  for package in $wanted; do
    apt_installed | grep -qxF "$package" || { echo "did not install $package:"; cat "$log"; return 1; }
  done
  for package in $unwanted; do
    ! apt_installed | grep -qxF "$package" || { echo "installed $package:"; cat "$log"; return 1; }
  done
}
: >"$work/none"
while IFS='|' read -r what arguments installed foreign wanted unwanted; do
  step "$what" run_case "$arguments" "$installed" "$foreign" "$wanted" "$unwanted"
done <<EOF
--build installs what building and running needs, no test tools|--build|$work/none|i386|$build_tools|$test_tools
no argument is --build||$work/none|i386|$build_tools|$test_tools
--test installs the test tools only|--test|$work/none|i386|$test_tools|$build_tools
--build --test installs both|--build --test|$work/none|i386|$build_tools $test_tools|
what is there already is not installed again|--build --test|all|i386|none|
EOF

# Without the i386 architecture: said, then added, then the packages.
foreign_added() {
  run_case --build all '' none '' || return 1
  local said added
  said=$(grep -n -m1 '^install-deps.sh: adding the i386 architecture' "$log" | cut -d: -f1)
  added=$(grep -n -m1 '^ran: dpkg --add-architecture i386$' "$log" | cut -d: -f1)
  [ -n "$said" ] && [ -n "$added" ] && [ "$said" -lt "$added" ] || { cat "$log"; return 1; }
}
step "the i386 architecture is said, then added, where it is missing" foreign_added

refused() {
  local output
  if output=$(PATH=$work/bin:$PATH LOG=$log bash "$source/scripts/install-deps.sh" --tests 2>&1); then
    echo "--tests was taken"
    return 1
  fi
  grep -q "^install-deps.sh: unknown argument '--tests'; give --build, --test or both$" <<<"$output" \
    || { printf '%s\n' "$output"; return 1; }
}
step "an unknown argument is refused, naming the ones there are" refused

if [ "$failed" -eq 0 ]; then
  echo "install_deps.sh: all $passed checks passed"
else
  echo "install_deps.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
