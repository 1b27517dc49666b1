#!/usr/bin/env bash
# Builds morv's Debian packages, amd64's and i386's, into build/packages/
# (or OUTPUT_DIR): builds a tree of each word size for the packages
# (build/package-amd64, build/package-i386: the presets' settings, no tests,
# and Debian's hardening flags from dpkg-buildflags), installs each staged
# with the prefix /usr, splits the staged files into the packages of
# debian-packages/control.in and makes each with dpkg-deb, with the ELF
# files' debugging symbols in a -dbgsym package of their own (found by
# build id under /usr/lib/debug/.build-id/), then checks them with lintian
# (any error fails). No maintainer scripts: each user's first run of
# morv-run makes its class archive. It works in a folder of its own under
# build/, and replaces in OUTPUT_DIR only the files of the names it makes,
# leaving every other file there.
#
#   scripts/package.sh [--version VERSION] [--revision REVISION] [--source]
#                      [--no-lintian] [OUTPUT_DIR]
#
# The packages' version is VERSION-REVISION: VERSION defaults to the
# tree's (project() in CMakeLists.txt), REVISION to 1. --source makes the
# source package instead (.dsc, .orig.tar.xz, .debian.tar.xz) of the files
# git knows in this tree, with a debian/ folder made from debian-packages/:
# dpkg-buildpackage builds the same binary packages from it, through this
# script (--no-lintian there: lintian checks the result, as a site wants).
#
# MORV_DEB_MAINTAINER is the packages' Maintainer ("Name <address>");
# CMAKE_BUILD_PARALLEL_LEVEL the build's jobs (default: every processor);
# SOURCE_DATE_EPOCH, when set, the changelog's date (else the last commit's).
set -euo pipefail
cd "$(dirname "$0")/.."
maintainer=${MORV_DEB_MAINTAINER:-The morv developers <morv-devel@lists.example.org>}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

fail() {
  echo "package.sh: $*" >&2
  exit 1
}
usage="usage: scripts/package.sh [--version VERSION] [--revision REVISION] [--source] [--no-lintian] [OUTPUT_DIR]"
upstream='' revision=1 source_package='' lintian=yes out=''
while [ $# -gt 0 ]; do
  case $1 in
    --version | --revision)
      [ $# -ge 2 ] || fail "$1 needs a value; $usage"
      if [ "$1" = --version ]; then upstream=$2; else revision=$2; fi
      shift 2 ;;
    --source) source_package=yes; shift ;;
    --no-lintian) lintian=''; shift ;;
    -h | --help) echo "$usage"; exit 0 ;;
    -*) fail "unknown option $1; $usage" ;;
    *)
      [ -z "$out" ] || fail "one output folder only; $usage"
      out=$1; shift ;;
  esac
done
out=${out:-build/packages}
tree_version=$(sed -n 's/^project(morv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$tree_version" ] || fail "cannot read the version from project() in CMakeLists.txt"
upstream=${upstream:-$tree_version}
# Debian's rules for the two parts (deb-version(5)), the revision without
# a hyphen so that the version splits at its last one.
[[ $upstream =~ ^[0-9][A-Za-z0-9.+~]*$ ]] \
  || fail "--version $upstream: a version starts with a digit and holds only letters, digits and . + ~"
[[ $revision =~ ^[A-Za-z0-9.+~]+$ ]] \
  || fail "--revision $revision: a revision holds only letters, digits and . + ~"
version=$upstream-$revision

tools=(dpkg-deb dpkg-shlibdeps dpkg-buildflags objcopy readelf strip)
[ -n "$lintian" ] && tools+=(lintian)
[ -n "$source_package" ] && tools=(dpkg-source git tar xz)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || fail "needs $tool: run scripts/install-deps.sh"
done

# The changelog: the source package's own, when building from one; else
# one entry dated as the last commit (or SOURCE_DATE_EPOCH), so that a
# package is made alike again.
if [ -f debian/changelog ] && [ -z "$source_package" ]; then
  changelog=$(cat debian/changelog)
  [ "$(dpkg-parsechangelog -SVersion)" = "$version" ] \
    || fail "debian/changelog is of version $(dpkg-parsechangelog -SVersion), not $version: build with dpkg-buildpackage"
else
  epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
  changelog="morv ($version) unstable; urgency=medium

  * Packages of morv $tree_version, made by scripts/package.sh.

 -- $maintainer  $(LC_ALL=C date -u -R -d "@$epoch")"
fi

mkdir -p "$out" build
out=$(cd "$out" && pwd)
# Everything but the packages is made in a folder of this run's own in the
# build tree, removed at the end; the output folder may hold anything else.
work=$(mktemp -d "$PWD/build/package.XXXXXX")
trap 'rm -rf "$work"' EXIT
debs=$work/debs
mkdir "$debs"

# The stanzas of control.in, each as FIELD=VALUE lines (a continuation line
# joined with a newline) in $work/stanzas/N.
mkdir -p "$work/stanzas"
awk -v dir="$work/stanzas" '
  /^#/ { next }
  /^[ \t]*$/ { if (file) { close(file); file = "" } next }
  /^[ \t]/ { printf "\n%s", $0 > file; next }
  { if (!file) file = dir "/" ++n; else printf "\n" > file
    sub(/: */, "="); printf "%s", $0 > file }
  END { if (file) close(file) }
' debian-packages/control.in

field() {  # STANZA FIELD: its value, or nothing
  sed -n "/^$2=/,/^[A-Z][A-Za-z-]*=/p" "$1" | sed -e "1s/^$2=//" -e '2,${/^[A-Z][A-Za-z-]*=/d}'
}
# The stanza of the source package, and those of the binary packages.
source_stanza='' binary_stanzas=()
for stanza in "$work"/stanzas/*; do
  if [ -n "$(field "$stanza" Source)" ]; then source_stanza=$stanza; else binary_stanzas+=("$stanza"); fi
done
[ -n "$source_stanza" ] || fail "debian-packages/control.in has no Source stanza"

# preset:Debian architecture:multiarch triplet, the first one's the source
# of the Architecture: all packages.
builds=(native:amd64:x86_64-linux-gnu i386:i386:i386-linux-gnu)

# deliver FILE...: into the output folder, each whole or not at all:
# copied to a temporary file made there (never one that was there
# already), then renamed over the file of its name; nothing else there is
# touched.
deliver() {
  local file name temporary
  for file in "$@"; do
    name=${file##*/}
    temporary=$(mktemp "$out/.$name.XXXXXX") || fail "cannot write in $out"
    cp -- "$file" "$temporary" && chmod 644 -- "$temporary" && mv -fT -- "$temporary" "$out/$name" \
      || { rm -f -- "$temporary"; fail "cannot write $out/$name"; }
  done
}

if [ -n "$source_package" ]; then
  # shellcheck source=scripts/source-package.sh
  source scripts/source-package.sh
  exit 0
fi

# Each word size's tree, with its preset's settings, no tests and Debian's
# hardening flags (the presets' own trees keep theirs: the benchmarks
# measure those). A tree made with other flags is made again.
for build in "${builds[@]}"; do
  IFS=: read -r preset arch triplet <<<"$build"
  tree=build/package-$arch
  flags=$(DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh 2>/dev/null) \
    || fail "dpkg-buildflags failed for $arch"
  if [ "$(cat "$tree/buildflags" 2>/dev/null)" != "$flags" ]; then
    rm -rf "$tree"
  fi
  echo "==> building the $arch tree ($tree, the $preset preset's settings, hardened)"
  (
    eval "$flags"
    # CMake takes no CPPFLAGS: the preprocessor's (fortify) go with the compilers'.
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" FFLAGS
    cmake --preset "$preset" -B "$tree" -DMORV_BUILD_TESTS=OFF -DMORV_BUILD_BENCHMARKS=OFF >"$work/configure-$arch.log" \
      || { cat "$work/configure-$arch.log" >&2; exit 1; }
    printf '%s\n' "$flags" >"$tree/buildflags"
    cmake --build "$tree"
  ) || fail "the build of $tree failed"
done

# Staged installs, as Debian ships them: manual pages compressed.
for build in "${builds[@]}"; do
  IFS=: read -r preset arch triplet <<<"$build"
  stage=$work/stage/$arch
  echo "==> staging the $arch tree"
  DESTDIR=$stage cmake --install "build/package-$arch" --prefix /usr >"$work/install-$arch.log" \
    || { cat "$work/install-$arch.log" >&2; fail "the staged install of build/package-$arch failed"; }
  [ -d "$stage/usr/lib/$triplet" ] || fail "build/package-$arch installs no usr/lib/$triplet"
  find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  # Debian's Commons CSV (libcommons-csv-java), not a copy of it.
  ln -sf ../../../share/java/commons-csv.jar "$stage/usr/lib/$triplet/morv/commons-csv.jar"
done
# What both word sizes install outside lib/<triplet> must be the same, as
# the Architecture: all packages hold it once; but bin/morv-run, a program
# of its build's word size (in morv, of each architecture).
for dir in bin include share; do
  own=()
  [ "$dir" = bin ] && own=(-x morv-run)
  diff -r "${own[@]}" "$work/stage/amd64/usr/$dir" "$work/stage/i386/usr/$dir" >/dev/null \
    || fail "the amd64 and the i386 build install different usr/$dir; build both trees from one source"
done

# What each package took, as lines "ARCH PATH" (ARCH all for both).
taken=$work/taken
: >"$taken"
# take PACKAGE_ROOT STAGE LABEL GLOB...: copies the staged files of the
# globs into the package, and notes them as taken, after LABEL.
take() {
  local root=$1 stage=$2 label=$3 glob match
  shift 3
  for glob in "$@"; do
    local matches=()
    # shellcheck disable=SC2207,SC2086 # the glob is meant, and no name holds a blank
    matches=($(cd "$stage" && shopt -s nullglob && echo $glob))
    [ "${#matches[@]}" -gt 0 ] || fail "nothing staged matches $glob"
    for match in "${matches[@]}"; do
      (cd "$stage" && cp -a --parents "$match" "$root/")
      (cd "$stage" && find "$match" ! -type d) | sed "s|^|$label |" >>"$taken"
    done
  done
}

make_package() {  # STANZA ARCH TRIPLET
  local stanza=$1 arch=$2 triplet=$3 package root stage files shlibs control elves
  package=$(field "$stanza" Package)
  root=$work/debian/$package-$arch
  stage=$work/stage/$arch
  [ "$arch" = all ] && stage=$work/stage/amd64
  mkdir -p "$root/DEBIAN" "$root/usr/share/doc/$package"
  files=$(field "$stanza" Files | tr '\n' ' ')
  # shellcheck disable=SC2086 # the globs are words
  take "$root" "$stage" "$arch" ${files//@TRIPLET@/$triplet}
  cp debian-packages/copyright "$root/usr/share/doc/$package/copyright"
  printf '%s\n' "$changelog" | gzip -9n >"$root/usr/share/doc/$package/changelog.Debian.gz"
  if [ -f "debian-packages/overrides/$package" ]; then
    install -D -m 0644 "debian-packages/overrides/$package" "$root/usr/share/lintian/overrides/$package"
  fi
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f ! -perm -u+x -exec chmod 0644 {} +
  find "$root" -type f -perm -u+x -exec chmod 0755 {} +

  # Its ELF files, stripped of what only a debugger wants, which goes to
  # the package's -dbgsym, by build id.
  shlibs=''
  elves=()
  local debug=$work/debian/$package-dbgsym-$arch build_ids=() file id
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    elves+=("-e$file")
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
    [ -n "$id" ] || fail "${file#"$root"} has no build id: its symbols could not be found"
    build_ids+=("$id")
    mkdir -p "$debug/usr/lib/debug/.build-id/${id:0:2}"
    objcopy --only-keep-debug --compress-debug-sections "$file" "$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    chmod 0644 "$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
    objcopy --add-gnu-debuglink="$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$file"
  done < <(find "$root/usr" -type f -print0)
  # The shared libraries its ELF files need, as dpkg-shlibdeps finds them
  # (in a folder of its own, which it takes for a source package's).
  if [ "${#elves[@]}" -gt 0 ]; then
    mkdir -p "$work/shlibdeps/debian"
    : >"$work/shlibdeps/debian/control"
    shlibs=$(cd "$work/shlibdeps" && dpkg-shlibdeps --ignore-missing-info -O "${elves[@]}" 2>"$work/shlibdeps.log") \
      || { cat "$work/shlibdeps.log" >&2; fail "dpkg-shlibdeps failed for $package ($arch)"; }
    shlibs=${shlibs#shlibs:Depends=}
  fi

  control=$root/DEBIAN/control
  {
    echo "Package: $package"
    echo "Source: morv"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
    local name
    for name in Multi-Arch Section Depends Recommends; do
      local value
      value=$(field "$stanza" "$name")
      value=${value//@VERSION@/$version}
      value=${value//@SHLIBS@/$shlibs}
      value=$(sed -e 's/^, *//' -e 's/, *,/,/g' <<<"$value")
      [ -n "$value" ] && echo "$name: $value"
    done
    echo "Priority: optional"
    echo "Description: $(field "$stanza" Description)"
  } >"$control"
  local triggers
  triggers=$(field "$stanza" Triggers)
  [ -n "$triggers" ] && echo "$triggers" >"$root/DEBIAN/triggers"
  build_deb "$root" "$package" "$arch"
  [ "${#build_ids[@]}" -gt 0 ] && make_dbgsym "$debug" "$package" "$arch" "${build_ids[@]}"
  return 0
}

build_deb() {  # ROOT PACKAGE ARCH: its md5sums, and the .deb
  local root=$1 package=$2 arch=$3
  (cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$debs/${package}_${version}_$arch.deb" >/dev/null
  echo "    ${package}_${version}_$arch.deb"
}

# make_dbgsym ROOT PACKAGE ARCH BUILD_ID...: PACKAGE's debugging symbols,
# as debhelper makes them: PACKAGE-dbgsym, of the same version, its
# documents PACKAGE's.
make_dbgsym() {
  local root=$1 package=$2 arch=$3
  shift 3
  mkdir -p "$root/DEBIAN" "$root/usr/share/doc"
  ln -s "$package" "$root/usr/share/doc/$package-dbgsym"
  find "$root" -type d -exec chmod 0755 {} +
  {
    echo "Package: $package-dbgsym"
    echo "Source: morv"
    echo "Version: $version"
    echo "Auto-Built-Package: debug-symbols"
    echo "Architecture: $arch"
    [ "$arch" = all ] || echo "Multi-Arch: same"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
    echo "Depends: $package (= $version)"
    echo "Section: debug"
    echo "Priority: optional"
    echo "Description: debug symbols for $package"
    echo "Build-Ids: $(printf '%s\n' "$@" | LC_ALL=C sort | paste -sd ' ')"
  } >"$root/DEBIAN/control"
  build_deb "$root" "$package-dbgsym" "$arch"
}

echo "==> making the packages"
for stanza in "${binary_stanzas[@]}"; do
  left_out=$(field "$stanza" Left-Out)
  if [ -n "$left_out" ]; then
    # shellcheck disable=SC2086 # the globs are words
    (cd "$work/stage/amd64" && find $left_out ! -type d) | sed 's|^|all |' >>"$taken"
  elif [ "$(field "$stanza" Architecture)" = all ]; then
    make_package "$stanza" all ''
  else
    for build in "${builds[@]}"; do
      IFS=: read -r preset arch triplet <<<"$build"
      make_package "$stanza" "$arch" "$triplet"
    done
  fi
done

# Every staged file is in one package (or left out), and in only one; the
# files of Architecture: all are the same in both stages.
sed -e 's/^all \(.*\)/amd64 \1\ni386 \1/' "$taken" | LC_ALL=C sort >"$work/taken.sorted"
for build in "${builds[@]}"; do
  IFS=: read -r preset arch triplet <<<"$build"
  (cd "$work/stage/$arch" && find usr ! -type d) | sed "s|^|$arch |"
done | LC_ALL=C sort >"$work/staged.sorted"
if ! diff "$work/staged.sorted" "$work/taken.sorted" >"$work/unpackaged"; then
  sed -n 's/^< /    not in a package: /p; s/^> /    in two packages: /p' "$work/unpackaged" >&2
  fail "debian-packages/control.in does not take every staged file once"
fi

# A site's own packages are not uploaded to Debian: no bug of the archive's
# to close. An ELF file built without Debian's hardening fails as an error does.
if [ -n "$lintian" ]; then
  echo "==> lintian"
  lintian -I --fail-on error --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs \
    "$debs"/*.deb >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
  cat "$work/lintian.log"
  ! grep -q ' hardening-no-' "$work/lintian.log" || fail "lintian found files built without hardening"
fi

deliver "$debs"/*.deb
echo "==> packages in $out"
