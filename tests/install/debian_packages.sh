#!/usr/bin/env bash
# The Debian packages, as a site installs them: scripts/package.sh makes
# them (building its hardened trees of both word sizes as needed), of the
# version and revision it is given, into a folder that holds other files,
# which it leaves as they were; lintian -I finds no error and no file built
# without hardening; they are split as Multi-Arch wants (morv, whose
# bin/morv-run is a program of one word size, of each architecture and
# foreign), without maintainer scripts, the private libraries in morv's own folder, the debugging
# symbols in -dbgsym packages, which gdb finds by build id;
# both architectures' libraries install side by side, with the machine's
# architecture's morv, into a scratch root of their own (its own dpkg
# database, never the machine's), with only outside packages missing; from there tasks of both word sizes, built against the
# packages' pkg-config files, run and print only their results; and they
# remove cleanly.
#
#   debian_packages.sh WORK_DIR SOURCE_DIR
#
# The scratch root has none of the packages they depend on: the Java VM is
# the machine's (at its absolute path), and the one file of another package
# in the root that they need, Commons CSV's jar, is linked to the machine's.
set -uo pipefail
work=$1 source=$(cd "$2" && pwd)
rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)
packages=$work/packages root=$work/root
tasks=$source/tests/tasks
check=$tasks/check.sh
# The first run's class archive goes to this user's cache: the test's.
export HOME=$work/home XDG_CACHE_HOME='' MORV_JAVA_OPTIONS=-Xcheck:jni

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

ours=(libmorv-dev-common libmorv-dev libmorv libmorv-dbgsym libmorv-java morv-doc morv morv-dbgsym)

# What package.sh refuses, before it builds anything or makes its output
# folder.
refused_options() {
  local args expected got usage
  usage="usage: scripts/package.sh [--version VERSION] [--revision REVISION] [--source] [--no-lintian] [OUTPUT_DIR]"
  while IFS='|' read -r args expected; do
    # shellcheck disable=SC2086 # the arguments are words
    if got=$(bash "$source/scripts/package.sh" $args "$work/refused" 2>&1); then
      echo "package.sh $args succeeded"
      return 1
    fi
    [ "$got" = "package.sh: $expected" ] || { printf 'package.sh %s said:\n%s\n' "$args" "$got"; return 1; }
    [ ! -e "$work/refused" ] || { echo "package.sh $args made its output folder"; return 1; }
  done <<EOF
--revision 1-2|--revision 1-2: a revision holds only letters, digits and . + ~
--version v0.2|--version v0.2: a version starts with a digit and holds only letters, digits and . + ~
--version 0.2_1|--version 0.2_1: a version starts with a digit and holds only letters, digits and . + ~
--jobs 2|unknown option --jobs; $usage
EOF
}
step "package.sh refuses a version or revision Debian does not take, and an unknown option" refused_options

# The output folder holds files of others before: a package of another's,
# a work/ folder, and an older file of the name of one of ours. The
# packages are of a site's own version and revision, not the tree's.
upstream=$(sed -n 's/^project(morv VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
version=$upstream+site1-2
mkdir -p "$packages/work"
echo "not a package of ours" >"$packages/unrelated_1.0_all.deb"
echo "someone's notes" >"$packages/work/important.txt"
echo "an older morv package" >"$packages/morv_${version}_amd64.deb"
# What build/ holds but package.sh's own trees, which it keeps for the next run.
build_folder() { ls -a "$source/build" | grep -v -x -e package-amd64 -e package-i386; }
before=$(build_folder)
must "scripts/package.sh --version $upstream+site1 --revision 2 makes the packages" \
  bash "$source/scripts/package.sh" --version "$upstream+site1" --revision 2 "$packages"
step "the output folder's package of another's is left as it was" \
  grep -qx "not a package of ours" "$packages/unrelated_1.0_all.deb"
step "the output folder's work/important.txt is left as it was" \
  grep -qx "someone's notes" "$packages/work/important.txt"
step "an older file of a package's name is replaced by the package" \
  test "$(dpkg-deb -f "$packages/morv_${version}_amd64.deb" Package)" = morv
only_packages_added() {
  local got
  got=$(cd "$packages" && ls -A | grep -v -x -e unrelated_1.0_all.deb -e work -e '[a-z-]*_[^_]*_[a-z0-9]*\.deb')
  [ -z "$got" ] || { echo "also in the output folder: $got"; return 1; }
  [ "$(build_folder)" = "$before" ] || { echo "left in build/: $(build_folder)"; return 1; }
}
step "package.sh leaves nothing else there, nor in build/ but its own trees" only_packages_added
rm -rf "${packages:?}/work" "$packages/unrelated_1.0_all.deb"
expected_debs() {
  local got want
  got=$(cd "$packages" && ls -- *.deb)
  want="libmorv-dbgsym_${version}_amd64.deb
libmorv-dbgsym_${version}_i386.deb
libmorv-dev-common_${version}_all.deb
libmorv-dev_${version}_amd64.deb
libmorv-dev_${version}_i386.deb
libmorv-java_${version}_all.deb
libmorv_${version}_amd64.deb
libmorv_${version}_i386.deb
morv-dbgsym_${version}_amd64.deb
morv-dbgsym_${version}_i386.deb
morv-doc_${version}_all.deb
morv_${version}_amd64.deb
morv_${version}_i386.deb"
  [ "$got" = "$want" ] || { printf 'packages made:\n%s\n' "$got"; return 1; }
}
step "the packages are those of debian-packages/control.in and libmorv's and morv's -dbgsym, of version $version" \
  expected_debs
# Debian's hardening: stack protector, fortify, relro and bind now.
lintian_clean() {
  local log
  log=$(lintian -I --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs "$packages"/*.deb 2>&1)
  ! grep -E '^E: | hardening-no-' <<<"$log"
}
step "lintian -I finds no error and no file built without hardening" lintian_clean

split_as_multiarch() {
  local deb arch multiarch package
  for deb in "$packages"/*.deb; do
    arch=$(dpkg-deb -f "$deb" Architecture) multiarch=$(dpkg-deb -f "$deb" Multi-Arch)
    package=$(dpkg-deb -f "$deb" Package)
    case $package:$arch:$multiarch in
      *:all:foreign | *:amd64:same | *:i386:same | morv:amd64:foreign | morv:i386:foreign) ;;
      *) echo "$(basename "$deb"): Architecture $arch, Multi-Arch '$multiarch'"; return 1 ;;
    esac
    # Per-architecture files only in per-architecture packages.
    if [ "$arch" = all ] && grep -q -- '-linux-gnu/' <<<"$(dpkg-deb -c "$deb")"; then
      echo "$(basename "$deb") holds files of one architecture"
      return 1
    fi
  done
}
no_maintainer_scripts() {
  local deb scripts
  for deb in "$packages"/*.deb; do
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(pre|post)(inst|rm)$|config$')
    [ -z "$scripts" ] || { echo "$(basename "$deb") has $scripts"; return 1; }
  done
}
copyright_and_changelog() {
  local deb package contents
  for deb in "$packages"/*.deb; do
    package=$(dpkg-deb -f "$deb" Package)
    contents=$(dpkg-deb -c "$deb")
    # A -dbgsym's documents are its package's, as Debian's are.
    if [ "${package%-dbgsym}" != "$package" ]; then
      grep -q " ./usr/share/doc/$package -> ${package%-dbgsym}$" <<<"$contents" \
        || { echo "$(basename "$deb")'s /usr/share/doc/$package is no link to ${package%-dbgsym}"; return 1; }
      continue
    fi
    for file in copyright changelog.Debian.gz; do
      grep -q " ./usr/share/doc/$package/$file$" <<<"$contents" \
        || { echo "$(basename "$deb") has no /usr/share/doc/$package/$file"; return 1; }
    done
  done
}
# The library keeps its name, which the tasks built against it need.
library_named_as_before() {
  local dir=$work/libmorv
  dpkg-deb -x "$packages/libmorv_${version}_amd64.deb" "$dir"
  readelf -d "$dir/usr/lib/x86_64-linux-gnu/libmorv.so" | grep -q 'Library soname: \[libmorv.so\]' \
    || { echo "libmorv.so's SONAME changed"; return 1; }
}
step "every package of one architecture is Multi-Arch: same (morv foreign), every other Architecture: all" \
  split_as_multiarch
# bin/morv-run is a program of its package's architecture.
dispatcher_of_its_architecture() {
  local arch class want
  for arch in amd64 i386; do
    dpkg-deb -x "$packages/morv_${version}_$arch.deb" "$work/morv-$arch"
    class=$(od -An -tx1 -j4 -N1 -- "$work/morv-$arch/usr/bin/morv-run" | tr -d ' ')
    want=02
    [ "$arch" = i386 ] && want=01
    [ "$class" = "$want" ] || { echo "morv:$arch's bin/morv-run has ELF class '$class', not $want"; return 1; }
  done
}
step "each morv's /usr/bin/morv-run is a program of its architecture" dispatcher_of_its_architecture
# A site installs libmorv of each architecture and morv of its own (amd64
# here), whose bin/morv-run runs the tasks of both.
installed_debs() {
  local deb
  for deb in "$packages"/*.deb; do
    case ${deb##*/} in morv_*_i386.deb | morv-dbgsym_*_i386.deb) continue ;; esac
    printf '%s\n' "$deb"
  done
}
step "no package has a maintainer script" no_maintainer_scripts
step "every package has its copyright and changelog.Debian.gz (a -dbgsym its package's)" copyright_and_changelog
step "libmorv.so keeps its SONAME" library_named_as_before
# Only libmorv.so, which tasks link with, in the public library folder; the
# libraries of generic names in morv's own, where libmorv.so's run path
# finds libbrel.so.
private_folder() {
  local arch triplet dir public file
  for arch in amd64 i386; do
    triplet=x86_64-linux-gnu
    [ "$arch" = i386 ] && triplet=i386-linux-gnu
    dir=$work/private-$arch
    dpkg-deb -x "$packages/libmorv_${version}_$arch.deb" "$dir"
    public=$(cd "$dir/usr/lib/$triplet" && ls -- *.so)
    [ "$public" = libmorv.so ] || { echo "$arch: in /usr/lib/$triplet: $public"; return 1; }
    for file in libbrel.so libmorv-glue.so libmorv-report-console.so; do
      [ -f "$dir/usr/lib/$triplet/morv/$file" ] || { echo "$arch: no /usr/lib/$triplet/morv/$file"; return 1; }
    done
    readelf -d "$dir/usr/lib/$triplet/libmorv.so" | grep -qF 'Library runpath: [$ORIGIN/morv]' \
      || { echo "$arch: libmorv.so's run path: $(readelf -d "$dir/usr/lib/$triplet/libmorv.so" | grep -i path)"; return 1; }
  done
}
step "libmorv's private libraries are in /usr/lib/<triplet>/morv/, which libmorv.so's run path names" \
  private_folder

# scratch_root DIR: a root with a dpkg database of its own, told of i386.
scratch_root() {
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers"
  touch "$1/var/lib/dpkg/status" "$1/var/lib/dpkg/available"
  dpkg --root="$1" --add-architecture i386
}

# The packages' dependencies, with dpkg's own Multi-Arch rules: in a root of
# their own that holds an empty stand-in for each Debian package they name
# (its Architecture, Multi-Arch and version as on this machine; one of an
# architecture for each architecture), they install with no --force-depends.
stand_ins() {
  local dir=$work/stand-ins name fields arch multiarch version archs
  mkdir -p "$dir"
  for name in $(for deb in "$packages"/*.deb; do dpkg-deb -f "$deb" Depends; done \
                | tr ',|' '\n' | sed -e 's/(.*)//' -e 's/ //g' | LC_ALL=C sort -u); do
    case " ${ours[*]} " in *" $name "*) continue ;; esac
    fields=$(dpkg-query -W -f '${Architecture} ${Multi-Arch} ${Version}\n' "$name" 2>/dev/null | head -1)
    [ -n "$fields" ] || { echo "$name, which a package needs, is not on this machine"; return 1; }
    read -r arch multiarch version <<<"$fields"
    archs=$arch
    [ "$arch" = all ] || archs="amd64 i386"
    for arch in $archs; do
      mkdir -p "$dir/$name-$arch/DEBIAN"
      printf 'Package: %s\nVersion: %s\nArchitecture: %s\nMulti-Arch: %s\nMaintainer: %s\nDescription: %s\n' \
        "$name" "$version" "$arch" "${multiarch:-no}" "stand-in <stand-in@localhost>" "stand-in of $name" \
        >"$dir/$name-$arch/DEBIAN/control"
      dpkg-deb --build "$dir/$name-$arch" "$dir/${name}_$arch.deb" >/dev/null || return 1
    done
  done
  scratch_root "$work/strict" || return 1
  dpkg --root="$work/strict" -i "$dir"/*.deb >"$work/stand-ins.log" 2>&1 || { cat "$work/stand-ins.log"; return 1; }
  installed_debs | xargs -d '\n' dpkg --root="$work/strict" -i >"$work/strict.log" 2>&1 || { cat "$work/strict.log"; return 1; }
}
step "with stand-ins of the Debian packages they need, both architectures' install without --force-depends" \
  stand_ins
# Another package's libbrel.so, in the public library folder of each
# architecture, installs beside ours, which is in morv's own folder: dpkg
# finds no file of two packages.
another_libbrel() {
  local dir=$work/other-brel arch triplet
  for arch in amd64 i386; do
    triplet=x86_64-linux-gnu
    [ "$arch" = i386 ] && triplet=i386-linux-gnu
    mkdir -p "$dir/$arch/DEBIAN" "$dir/$arch/usr/lib/$triplet"
    echo "another libbrel.so" >"$dir/$arch/usr/lib/$triplet/libbrel.so"
    printf 'Package: libbrel-other\nVersion: 1.0\nArchitecture: %s\nMulti-Arch: same\nMaintainer: %s\nDescription: %s\n' \
      "$arch" "stand-in <stand-in@localhost>" "another libbrel.so" >"$dir/$arch/DEBIAN/control"
    dpkg-deb --build "$dir/$arch" "$dir/libbrel-other_$arch.deb" >/dev/null || return 1
  done
  dpkg --root="$work/strict" -i "$dir"/*.deb >"$work/other-brel.log" 2>&1 || { cat "$work/other-brel.log"; return 1; }
}
step "another package's libbrel.so in /usr/lib/<triplet> installs beside libmorv of both architectures" \
  another_libbrel

# The scratch root of the runs, with none of the packages they need.
must "a scratch root with a dpkg database of its own takes i386" scratch_root "$root"
install_both() {
  installed_debs | xargs -d '\n' dpkg --root="$root" --force-depends -i >"$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; return 1; }
}
must "both architectures' packages install side by side into the scratch root (--force-depends)" install_both
installed_both() {
  local got
  got=$(dpkg-query --root="$root" -W -f '${Package}:${Architecture} ${Version} ${Status}\n' | LC_ALL=C sort)
  [ "$got" = "libmorv-dbgsym:amd64 $version install ok installed
libmorv-dbgsym:i386 $version install ok installed
libmorv-dev-common:all $version install ok installed
libmorv-dev:amd64 $version install ok installed
libmorv-dev:i386 $version install ok installed
libmorv-java:all $version install ok installed
libmorv:amd64 $version install ok installed
libmorv:i386 $version install ok installed
morv-dbgsym:amd64 $version install ok installed
morv-doc:all $version install ok installed
morv:amd64 $version install ok installed" ] || { echo "$got"; return 1; }
}
step "the scratch root's database holds every package, both libmorv and libmorv-dev, of version $version" \
  installed_both
status_version() {
  local got
  got=$(dpkg --root="$root" -s libmorv:i386 | sed -n 's/^Version: //p')
  [ "$got" = "$version" ] || { echo "dpkg -s libmorv:i386 says version $got"; return 1; }
}
step "dpkg -s gives the version and revision package.sh was given" status_version

# Every ELF file of libmorv is stripped, and its symbols are those of
# libmorv-dbgsym: the file of its build id under /usr/lib/debug/.build-id/,
# which gdb finds and reads the library's source lines from.
debug_symbols() {
  local arch file id debug count=0 got triplet
  for arch in amd64 i386; do
    while IFS= read -r file; do
      [ -f "$root$file" ] && [ "$(head -c 4 "$root$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
      count=$((count + 1))
      id=$(readelf -n "$root$file" | sed -n 's/^ *Build ID: *//p')
      [ -n "$id" ] || { echo "$file ($arch) has no build id"; return 1; }
      ! readelf -S "$root$file" | grep -q '\.debug_info' || { echo "$file ($arch) is not stripped"; return 1; }
      debug=/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
      dpkg --root="$root" -L "libmorv-dbgsym:$arch" | grep -qx "$debug" \
        || { echo "libmorv-dbgsym:$arch has no $debug, for $file"; return 1; }
      readelf -n "$root$debug" | grep -q "Build ID: $id" || { echo "$debug is not of build id $id"; return 1; }
    done < <(dpkg --root="$root" -L "libmorv:$arch")
  done
  # the library, libbrel.so, the glue, the report service, the supervisor,
  # the warm server and the warm worker's link, of both
  [ "$count" = 14 ] || { echo "$count ELF files in libmorv:amd64 and libmorv:i386, not 14"; return 1; }
  for triplet in x86_64-linux-gnu i386-linux-gnu; do
    got=$(timeout 60 gdb -nx -batch -ex "set debug-file-directory $root/usr/lib/debug" \
          -ex "file $usr/lib/$triplet/libmorv.so" -ex 'info line morv1_arrsize' 2>&1)
    grep -q '^Line [0-9]* of ".*\.cpp"' <<<"$got" || { printf 'gdb, %s libmorv.so:\n%s\n' "$triplet" "$got"; return 1; }
  done
}
mkdir -p "$root/usr/share/java"
ln -s /usr/share/java/commons-csv.jar "$root/usr/share/java/commons-csv.jar"

usr=$root/usr
step "every ELF file is stripped, its symbols in libmorv-dbgsym by build id, where gdb finds them" debug_symbols
version_of_both() {
  local got
  # Each word size's java and build follow its line, indented.
  got=$("$usr/bin/morv-run" --version | grep -v '^  ')
  [ "$got" = "morv-run $upstream
32-bit tasks: $usr/lib/i386-linux-gnu
64-bit tasks: $usr/lib/x86_64-linux-gnu" ] || { echo "$got"; return 1; }
}
step "morv-run --version names both word sizes" version_of_both
for bits in 64 32; do
  triplet=x86_64-linux-gnu flags=()
  [ "$bits" = 32 ] && triplet=i386-linux-gnu flags=(-m32)
  task=$work/area$bits.so
  step "a $bits-bit task builds against libmorv-dev's pkg-config file" \
    bash "$source/tests/install/pkgconfig_task.sh" "$usr/lib/$triplet/pkgconfig" "$tasks/area.f" "$task" \
         "${flags[@]}"
  step "the $bits-bit task runs from the scratch root and prints only its results" \
    bash "$check" dynamic_default "$tasks/expected" 0 --dir "$work" -- "$usr/bin/morv-run" "$task" AREA WIDTH=3
  archive=$HOME/.cache/morv/class-archives$usr/lib/$triplet/morv
  step "its first run made the $bits-bit class archive in the user's cache" \
    test -n "$(find "$archive" -name 'morv-run-*.jsa' -size +0)"
  step "morv-run --list of the $bits-bit task" \
    bash "$check" list_area "$source/tests/install/expected" 0 -- "$usr/bin/morv-run" --list "$task"
done
printf 'WIDTH\n2\n5\n' >"$work/widths.csv"
batch_of_64() {
  local got
  got=$("$usr/bin/morv-run" --batch "$work/widths.csv" "$work/area64.so" AREA 2>/dev/null | tr -d "\r")
  [ "$got" = "$(printf 'ROW,STATUS,AREA\n1,0,2.0\n2,0,5.0')" ] || { echo "$got"; return 1; }
}
step "a batch (Commons CSV's jar) runs from the scratch root" batch_of_64
step "a task of two entries builds against libmorv-dev's pkg-config file" \
  bash "$source/tests/install/pkgconfig_task.sh" "$usr/lib/x86_64-linux-gnu/pkgconfig" "$tasks/nothing.f" \
       "$work/nothing.so"
step "bash-completion loads the packaged completion, which completes as in the build tree" \
  bash "$source/tests/completion/completion.sh" "$usr/share/bash-completion/completions/morv-run" \
       "$usr/bin/morv-run" "$work/nothing.so" "$usr"

# The Java library as Debian's are: each jar in /usr/share/java (versioned,
# and its name linking to it), its pom and a link to the jar in
# /usr/share/maven-repo; a program built against /usr/share/java's jar runs
# a task of each word size in a pool, in the VM of the machine.
java_library() {
  local artifact group=$usr/share/maven-repo/org/morv
  for artifact in morv-embedding morv-glue morv-host; do
    cmp "$usr/share/java/$artifact.jar" "$group/$artifact/$upstream/$artifact-$upstream.jar" \
      || { echo "$artifact: /usr/share/java's jar is not the Maven repository's"; return 1; }
    [ "$(readlink "$usr/share/java/$artifact.jar")" = "$artifact-$upstream.jar" ] \
      || { echo "$artifact.jar does not link to $artifact-$upstream.jar"; return 1; }
    grep -q "<artifactId>$artifact</artifactId>" "$group/$artifact/$upstream/$artifact-$upstream.pom" \
      || { echo "no pom of $artifact $upstream"; return 1; }
  done
}
step "libmorv-java holds the jars in /usr/share/java and their poms in /usr/share/maven-repo" java_library
share_java_host() {
  local classes=$work/share-java-host
  javac --release 17 -d "$classes" -cp "$usr/share/java/morv-embedding.jar" \
        "$usr/share/morv/examples/java/StatsPoolHost.java" || return 1
  bash "$check" stats_pool_host "$source/tests/pool/expected" 0 -- \
    java -cp "$usr/share/java/morv-embedding.jar:$classes" StatsPoolHost "$work/stats.so"
}
step "the example STATS builds against libmorv-dev's pkg-config file" \
  bash "$source/tests/install/pkgconfig_task.sh" "$usr/lib/x86_64-linux-gnu/pkgconfig" \
       "$source/examples/stats.f" "$work/stats.so"
step "a program against /usr/share/java's jar finds the packages' natives and launcher" share_java_host

remove_all() {
  dpkg --root="$root" --force-depends -r libmorv-dev-common libmorv-dev:amd64 libmorv-dev:i386 \
       libmorv-dbgsym:amd64 libmorv-dbgsym:i386 \
       libmorv:amd64 libmorv:i386 libmorv-java morv-doc morv-dbgsym morv >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; return 1; }
  local left
  left=$(cd "$usr" && find . ! -type d ! -path ./share/java/commons-csv.jar)
  [ -z "$left" ] || { echo "left in the scratch root: $left"; return 1; }
}
step "every package removes, leaving nothing of its own" remove_all
not_on_the_machine() {
  local package
  for package in "${ours[@]}"; do
    if dpkg-query -W "$package" >/dev/null 2>&1; then echo "the machine's database knows $package"; return 1; fi
  done
}
step "the machine's own package database knows none of the packages" not_on_the_machine

if [ "$failed" -eq 0 ]; then
  echo "debian_packages.sh: all $passed checks passed"
else
  echo "debian_packages.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
