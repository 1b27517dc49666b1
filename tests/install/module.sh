#!/usr/bin/env bash
# The install's environment module, loaded with Debian's environment-modules
# in a shell that has none of the paths it sets, as a user's: morv-run, its
# manual page (with the system's), pkg-config's morv (when this machine's
# word size is installed), find_package(morv) and the bash completion are
# found in PREFIX; through a site's link to the modulefile too; and unload
# gives the shell its paths back.
#
#   module.sh PREFIX WORK_DIR [FORTRAN_FLAG...]
set -uo pipefail
prefix=$(cd "$1" && pwd) work=$2
shift 2
fflags=("$@")
rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)
export HOME=$work/home
version=$(ls "$prefix/share/modulefiles/morv")
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

passed=0 failed=0
# check DESCRIPTION CONDITION...: CONDITION is a command run here, in this
# shell, so that it sees what the module set.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
equal() {  # WHAT GOT WANTED
  [ "$2" = "$3" ] && return 0
  printf '    %s is "%s", not "%s"\n' "$1" "$2" "$3"
  return 1
}
unset MANPATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH XDG_DATA_DIRS MODULEPATH LOADEDMODULES
path_before=$PATH

# shellcheck source=/dev/null
source /usr/share/modules/init/bash || { echo "FAILED: environment-modules' init for bash"; exit 1; }
module use "$prefix/share/modulefiles"
check "module avail lists morv/$version" \
  grep -q "morv/$version" <<<"$(module -t avail morv 2>&1)"
check "module load morv" module load morv

finds_morv_run() {
  equal "command -v morv-run" "$(command -v morv-run)" "$prefix/bin/morv-run" \
    && equal "morv-run --version's first line" "$(morv-run --version | head -1)" "morv-run $version"
}
finds_manual_page() {
  equal "man -w morv-run" "$(man -w morv-run 2>&1)" "$prefix/share/man/man1/morv-run.1" || return 1
  if ! grep -q ":/usr/share/man\(:\|$\)" <<<":$(manpath 2>/dev/null)"; then
    echo "    manpath: $(manpath 2>&1)"
    return 1
  fi
}
finds_pkgconfig() {
  if [ -d "$prefix/lib/$triplet/pkgconfig" ]; then
    equal "pkg-config --modversion morv" "$(pkg-config --modversion morv 2>&1)" "$version" \
      && equal "pkg-config --variable=morv_run morv" \
               "$(pkg-config --variable=morv_run morv 2>&1)" "$prefix/lib/$triplet/pkgconfig/../../../bin/morv-run"
  else
    # This machine's word size is not installed: its pkg-config files are not there to add.
    equal "PKG_CONFIG_PATH" "${PKG_CONFIG_PATH-unset}" unset
  fi
}
finds_cmake_package() {
  local project=$work/project
  mkdir -p "$project"
  cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES Fortran)
find_package(morv REQUIRED)
file(WRITE ${CMAKE_BINARY_DIR}/found.txt "${MORV_RUN_EXECUTABLE}")
EOF
  cmake -S "$project" -B "$project/build" -DCMAKE_Fortran_FLAGS="${fflags[*]}" >"$project.log" 2>&1 \
    || { sed 's/^/    /' "$project.log"; return 1; }
  equal "find_package(morv)'s MORV_RUN_EXECUTABLE" "$(cat "$project/build/found.txt")" "$prefix/bin/morv-run"
}
finds_completion() {
  local got
  got=$(BASH_COMPLETION_USER_DIR=$work bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion morv-run && complete -p morv-run' 2>&1)
  equal "the completion bash-completion loads" "$got" "complete -F _morv_run morv-run"
}
check "morv-run is the prefix's" finds_morv_run
check "man finds morv-run(1) in the prefix, and the system's pages still" finds_manual_page
check "pkg-config finds the prefix's morv of this machine's word size" finds_pkgconfig
check "find_package(morv) finds the prefix's package" finds_cmake_package
check "bash-completion finds the prefix's completion of morv-run" finds_completion

gone() {
  equal PATH "$PATH" "$path_before" && equal MANPATH "${MANPATH:-}" "" \
    && equal PKG_CONFIG_PATH "${PKG_CONFIG_PATH:-}" "" && equal CMAKE_PREFIX_PATH "${CMAKE_PREFIX_PATH:-}" "" \
    && equal XDG_DATA_DIRS "${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" /usr/local/share:/usr/share
}
check "module unload morv" module unload morv
check "unloaded, the shell's paths are as they were" gone

# A site's modulefiles folder that links to the install's modulefile.
mkdir -p "$work/site/morv"
ln -s "$prefix/share/modulefiles/morv/$version" "$work/site/morv/$version"
module unuse "$prefix/share/modulefiles"
module use "$work/site"
check "module load morv, through the site's link" module load morv
check "morv-run is the linked install's" finds_morv_run
module unload morv

# Paths the user had are kept, after the prefix's.
export MANPATH=/opt/other/man PKG_CONFIG_PATH=/opt/other/pkgconfig
module load morv
kept() {
  local pc=/opt/other/pkgconfig
  [ -d "$prefix/lib/$triplet/pkgconfig" ] && pc=$prefix/lib/$triplet/pkgconfig:$pc
  equal MANPATH "$MANPATH" "$prefix/share/man:/opt/other/man" && equal PKG_CONFIG_PATH "$PKG_CONFIG_PATH" "$pc"
}
check "the user's MANPATH and PKG_CONFIG_PATH are kept after the prefix's" kept
module unload morv

# Load then unload (and between them a reload, or a switch to the same
# version) leaves the environment as it was, whatever the user had: each
# variable the module changes set, unset or empty (which comes back unset:
# empty is unset to man, pkg-config, CMake and the XDG folders), and a PATH
# that holds the prefix's bin already. Only environment-modules' own list
# of loaded modules is left out of the comparison. Each case in a subshell.
changed="MANPATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH XDG_DATA_DIRS"
environment() {
  env -0 | grep -zv '^\(LOADEDMODULES\|_LMFILES_\)=' | LC_ALL=C sort -z | tr '\0' '\n'
}
as_it_was() (  # MODULE_COMMAND ASSIGNMENT... (NAME=VALUE sets NAME, a bare NAME unsets it)
  between=$1
  shift
  for assignment in "$@"; do
    if [[ $assignment == *=* ]]; then export "${assignment?}"; else unset "$assignment"; fi
  done
  environment >"$work/before"
  module load morv || exit 1
  # An empty variable the load changed is to come back unset.
  for name in $changed; do
    if [ "${!name-unset}" != "" ]; then
      grep -vx "$name=" "$work/before" >"$work/before.new"
      mv "$work/before.new" "$work/before"
    fi
  done
  [ "$(command -v morv-run)" = "$prefix/bin/morv-run" ] || { echo "    the load did not take"; exit 1; }
  case $between in
    reload) module reload || exit 1 ;;
    switch) module switch morv "morv/$version" || exit 1 ;;
  esac
  [ "$(command -v morv-run)" = "$prefix/bin/morv-run" ] || { echo "    not loaded after $between"; exit 1; }
  module unload morv || exit 1
  environment >"$work/after"
  diff "$work/before" "$work/after" | sed 's/^/    /'
  cmp -s "$work/before" "$work/after"
)
while IFS='|' read -r what between assignments; do
  steps="load, $between and unload"
  [ "$between" != nothing ] || steps="load and unload"
  # shellcheck disable=SC2086 # the assignments are words
  check "$steps leave the environment as it was: $what" as_it_was "$between" $assignments
done <<EOF
every variable unset|nothing|$changed
every variable set|nothing|MANPATH=/opt/other/man PKG_CONFIG_PATH=/opt/other/pkgconfig CMAKE_PREFIX_PATH=/opt/other XDG_DATA_DIRS=/opt/other/share:/usr/share
every variable empty|nothing|MANPATH= PKG_CONFIG_PATH= CMAKE_PREFIX_PATH= XDG_DATA_DIRS=
MANPATH set, XDG_DATA_DIRS empty, the others unset|nothing|MANPATH=/opt/other/man XDG_DATA_DIRS= PKG_CONFIG_PATH CMAKE_PREFIX_PATH
PATH holding the prefix's bin already|nothing|PATH=$prefix/bin:$PATH $changed
every variable unset|reload|$changed
every variable unset|switch|$changed
every variable set|reload|MANPATH=/opt/other/man PKG_CONFIG_PATH=/opt/other/pkgconfig CMAKE_PREFIX_PATH=/opt/other XDG_DATA_DIRS=/opt/other/share:/usr/share
EOF

if [ "$failed" -eq 0 ]; then
  echo "module.sh: all $passed checks passed"
else
  echo "module.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
