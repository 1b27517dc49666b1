#!/usr/bin/env bash
# The source package, as a site rebuilds morv from its own tree:
# scripts/package.sh --source makes it (the tree's version, revision 1 by
# default) into a folder of its own; dpkg-source -x unpacks it into another,
# where dpkg-buildpackage -us -uc -b (which checks the build dependencies,
# all Debian's, on this machine) builds the binary packages of both word
# sizes, with the -dbgsym ones, of the changelog's version, and lists them
# in the .changes; lintian finds no error in the source package nor any
# file built without hardening. In the unpacked tree, package.sh keeps to
# the changelog's version.
#
#   source_package.sh WORK_DIR SOURCE_DIR
#
# The build is bounded (BUILD_SECONDS, 900 by default): on a machine of two
# cores it builds two trees without their tests in a few minutes.
set -uo pipefail
work=$1 source=$(cd "$2" && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
bound=${BUILD_SECONDS:-900}

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

upstream=$(sed -n 's/^project(morv VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
version=$upstream-1
must "scripts/package.sh --source makes the source package" \
  bash "$source/scripts/package.sh" --source "$work/source"
source_files() {
  local got
  got=$(cd "$work/source" && ls -A)
  [ "$got" = "morv_$version.debian.tar.xz
morv_$version.dsc
morv_$upstream.orig.tar.xz" ] || { printf 'made:\n%s\n' "$got"; return 1; }
}
step "it is morv_$version.dsc, its .orig.tar.xz and .debian.tar.xz (the tree's version, revision 1)" source_files
build_depends() {
  local depends
  depends=$(sed -n 's/^Build-Depends: //p' "$work/source/morv_$version.dsc")
  grep -q 'openjdk-17-jdk-headless:i386' <<<"$depends" && grep -q 'gfortran-multilib' <<<"$depends" \
    || { echo "Build-Depends: $depends"; return 1; }
}
step "the .dsc names the build dependencies of both word sizes" build_depends
source_lintian() {
  local log
  log=$(lintian -I --tag-display-limit 0 "$work/source/morv_$version.dsc" 2>&1)
  ! grep -E '^E: ' <<<"$log"
}
step "lintian -I finds no error in the source package" source_lintian

unpacked=$work/build/morv-$upstream
mkdir "$work/build"
must "dpkg-source -x unpacks it into a folder of its own" \
  dpkg-source -x "$work/source/morv_$version.dsc" "$unpacked"
# In the unpacked tree the changelog's version is the packages': package.sh
# refuses another, before it builds anything or makes its output folder.
other_version() {
  local got
  if got=$(bash "$unpacked/scripts/package.sh" --version 9.9 "$work/other" 2>&1); then
    echo "package.sh --version 9.9 succeeded"
    return 1
  fi
  [ "$got" = "package.sh: debian/changelog is of version $version, not 9.9-1: build with dpkg-buildpackage" ] \
    || { echo "$got"; return 1; }
  [ ! -e "$work/other" ] || { echo "it made its output folder"; return 1; }
}
step "in the unpacked tree package.sh refuses a version other than the changelog's" other_version
build_binaries() {
  (cd "$unpacked" && timeout "$bound" dpkg-buildpackage -us -uc -b) >"$work/dpkg-buildpackage.log" 2>&1
  local status=$?
  [ "$status" -ne 124 ] || { echo "dpkg-buildpackage had not ended after $bound s"; return 1; }
  [ "$status" -eq 0 ] || { tail -n 40 "$work/dpkg-buildpackage.log"; return 1; }
}
must "dpkg-buildpackage -us -uc -b builds it (within $bound s)" build_binaries

binaries=()
for package in libmorv-dbgsym:amd64 libmorv-dbgsym:i386 libmorv-dev-common:all libmorv-dev:amd64 \
               libmorv-dev:i386 libmorv-java:all libmorv:amd64 libmorv:i386 morv-dbgsym:amd64 morv-dbgsym:i386 \
               morv-doc:all morv:amd64 morv:i386; do
  binaries+=("${package%:*}_${version}_${package#*:}.deb")
done
built_binaries() {
  local got
  got=$(cd "$work/build" && ls -- *.deb)
  [ "$got" = "$(printf '%s\n' "${binaries[@]}")" ] || { printf 'built:\n%s\n' "$got"; return 1; }
}
step "it built the packages package.sh makes, of version $version" built_binaries
changes_list() {
  local changes=$work/build/morv_${version}_amd64.changes deb
  [ -f "$changes" ] || { echo "no $(basename "$changes"): $(ls "$work/build")"; return 1; }
  for deb in "${binaries[@]}"; do
    grep -q " $deb$" "$changes" || { echo "$(basename "$changes") does not list $deb"; return 1; }
  done
}
step "the .changes lists each of them" changes_list
private_and_hardened() {
  local contents
  contents=$(dpkg-deb -c "$work/build/libmorv_${version}_amd64.deb")
  grep -q ' \./usr/lib/x86_64-linux-gnu/morv/libbrel\.so$' <<<"$contents" \
    || { echo "libmorv has no /usr/lib/x86_64-linux-gnu/morv/libbrel.so"; return 1; }
  local log
  log=$(lintian -I --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs \
        "$work/build/morv_${version}_amd64.changes" 2>&1)
  ! grep -E '^E: | hardening-no-' <<<"$log"
}
step "lintian -I of the .changes finds no error and no file built without hardening; libbrel.so is private" \
  private_and_hardened

if [ "$failed" -eq 0 ]; then
  echo "source_package.sh: all $passed checks passed"
else
  echo "source_package.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
