#!/usr/bin/env bash
# Builds morv's Debian packages, amd64's and i386's, into build/packages/
# (or OUTPUT_DIR): builds the native and the i386 tree (their presets),
# installs each staged with the prefix /usr, splits the staged files into
# the packages of debian-packages/control.in and makes each with dpkg-deb,
# then checks them with lintian (any error fails). No maintainer scripts:
# each user's first run of morv-run makes its class archive. It works in a
# folder of its own under build/, and replaces in OUTPUT_DIR only the
# packages of the names it makes, leaving every other file there.
#
#   scripts/package.sh [OUTPUT_DIR]
#
# MORV_DEB_MAINTAINER is the packages' Maintainer ("Name <address>");
# CMAKE_BUILD_PARALLEL_LEVEL the build's jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/packages}
maintainer=${MORV_DEB_MAINTAINER:-The morv developers <morv-devel@lists.example.org>}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

fail() {
  echo "package.sh: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps lintian strip; do
  command -v "$tool" >/dev/null || fail "needs $tool: run scripts/install-deps.sh"
done

# preset:Debian architecture:multiarch triplet, the first one's the source
# of the Architecture: all packages.
builds=(native:amd64:x86_64-linux-gnu i386:i386:i386-linux-gnu)
for build in "${builds[@]}"; do
  preset=${build%%:*}
  echo "==> building the $preset tree"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
upstream=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/native/CMakeCache.txt)
[ -n "$upstream" ] || fail "cannot read the version from build/native/CMakeCache.txt"
version=$upstream-1

mkdir -p "$out"
out=$(cd "$out" && pwd)
# Everything but the packages is made in a folder of this run's own in the
# build tree, removed at the end; the output folder may hold anything else.
work=$(mktemp -d "$PWD/build/package.XXXXXX")
trap 'rm -rf "$work"' EXIT
debs=$work/debs
mkdir "$debs"

# The changelog's date: the last commit's, so that a package is made alike again.
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
changelog="morv ($version) unstable; urgency=medium

  * Packages of morv $upstream, made by scripts/package.sh.

 -- $maintainer  $(LC_ALL=C date -u -R -d "@$epoch")"

# Staged installs, as Debian ships them: manual pages compressed, ELF files
# (the libraries, and the supervisor among the programs) stripped of what
# only a debugger wants.
for build in "${builds[@]}"; do
  IFS=: read -r preset arch triplet <<<"$build"
  stage=$work/stage/$arch
  echo "==> staging the $preset tree ($arch)"
  DESTDIR=$stage cmake --install "build/$preset" --prefix /usr >"$work/install-$arch.log" \
    || { cat "$work/install-$arch.log" >&2; fail "the staged install of build/$preset failed"; }
  [ -d "$stage/usr/lib/$triplet" ] || fail "build/$preset installs no usr/lib/$triplet"
  find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  # Debian's Commons CSV (libcommons-csv-java), not a copy of it.
  ln -sf ../../../share/java/commons-csv.jar "$stage/usr/lib/$triplet/morv/commons-csv.jar"
  while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
      strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
    fi
  done < <(find "$stage/usr/lib" -type f \( -name '*.so' -o -perm -u+x \) -print0)
done
# What both word sizes install outside lib/<triplet> must be the same, as
# the Architecture: all packages hold it once.
for dir in bin include share; do
  diff -r "$work/stage/amd64/usr/$dir" "$work/stage/i386/usr/$dir" >/dev/null \
    || fail "the amd64 and the i386 build install different usr/$dir; build both trees from one source"
done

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

  # The shared libraries its ELF files need, as dpkg-shlibdeps finds them
  # (in a folder of its own, which it takes for a source package's).
  shlibs=''
  elves=()
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && elves+=("-e$file")
  done < <(find "$root/usr" -type f -print0)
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
  (cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$debs/${package}_${version}_$arch.deb" >/dev/null
  echo "    ${package}_${version}_$arch.deb"
}

echo "==> making the packages"
for stanza in "$work"/stanzas/*; do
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
# to close.
echo "==> lintian"
lintian --fail-on error --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs "$debs"/*.deb \
  || fail "lintian found errors"

# Into the output folder, each whole or not at all: copied to a temporary
# file made there (never one that was there already), then renamed over
# the package of its name; nothing else there is touched.
for deb in "$debs"/*.deb; do
  name=${deb##*/}
  temporary=$(mktemp "$out/.$name.XXXXXX") || fail "cannot write in $out"
  cp -- "$deb" "$temporary" && chmod 644 -- "$temporary" && mv -fT -- "$temporary" "$out/$name" \
    || { rm -f -- "$temporary"; fail "cannot write $out/$name"; }
done
echo "==> packages in $out"
