#!/usr/bin/env bash
# The class archive of a staged install, in caches that other users reach:
# root's run maps no archive that another user (uid 4243, through setpriv)
# made or could have rewritten, nor one reached through a link below the
# cache's root, says so once, and makes its own where the folders are its
# own alone, replacing what is not; a cache with no room for the archive
# leaves no file behind it, and the next run with room makes it. Needs root
# (setpriv, a small tmpfs of the test's own): skipped with exit status 77
# otherwise.
#
#   class_archives.sh WORK_DIR BUILD_DIR
set -uo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "class_archives.sh: skipped: another user (setpriv) and a tmpfs need root"
  exit 77
fi
work=$1 build=$(cd "$2" && pwd)
cleanup() {
  local mount
  while read -r _ mount _; do
    case $mount in "$work"/*) umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null ;; esac
  done </proc/mounts
}
cleanup
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
chmod 755 "$work"
trap cleanup EXIT
final=$work/final
export HOME=$work/home XDG_CACHE_HOME='' XDG_STATE_HOME=$work/state
mkdir -p "$HOME"

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

triplet=x86_64-linux-gnu
[ "$(od -An -tx1 -j4 -N1 -- "$build/src/libmorv.so" | tr -d ' ')" = 01 ] && triplet=i386-linux-gnu
stats=("$build/examples/stats.so" STATS 'DATA=10.1,9.9,10.3,10.0,9.8,10.2,12.5' CLIP=2)
other() { setpriv --reuid=4243 --regid=4243 --clear-groups "$@"; }
below() { echo "$1/morv/class-archives$final/lib/$triplet/morv"; }  # CACHE: the archives' folder
archive_in() { find "$(below "$1")" -name 'morv-run-*.jsa' 2>/dev/null; }

# mapped CACHE: root's run with that XDG_CACHE_HOME maps the runner's
# classes from an archive; unmapped CACHE [FOLDER]: it does not, and says
# once that FOLDER is not fit (with no FOLDER, says nothing). Either way
# the task's results are printed.
run_with() {
  XDG_CACHE_HOME=$1 MORV_JAVA_OPTIONS=-Xlog:class+load=info "$final/bin/morv-run" "${stats[@]}" \
    >"$work/run.out" 2>"$work/run.err" || { echo "the run failed:"; cat "$work/run.err"; return 1; }
  grep -q '^MEAN=10.04' "$work/run.out" || { echo "no results:"; tail -3 "$work/run.out"; return 1; }
}
from_archive() { grep -q 'org.morv.runner.Main source: shared objects file (top)' "$work/run.out"; }
mapped() {
  run_with "$1" || return 1
  from_archive || { echo "the runner's classes were not mapped:"; grep 'runner.Main ' "$work/run.out"; return 1; }
  [ ! -s "$work/run.err" ] || { echo "standard error:"; cat "$work/run.err"; return 1; }
}
unmapped() {
  local said=''
  run_with "$1" || return 1
  ! from_archive || { echo "the runner's classes were mapped from an archive"; return 1; }
  [ -n "${2:-}" ] && said="morv-run: warning: $2 is not a folder of yours that only you may write; the runner's class archive is not used"
  [ "$(cat "$work/run.err")" = "$said" ] || { printf 'standard error is not\n  %s\nbut:\n' "$said"; cat "$work/run.err"; return 1; }
}
owned_by() {  # UID FILE
  [ "$(stat -c %u "$2")" = "$1" ] || { echo "$2 is $(stat -c %U "$2")'s"; return 1; }
}
unchanged() {  # FILE SUM
  [ "$(md5sum <"$1")" = "$2" ] || { echo "$1 changed"; return 1; }
}

must "the build installs staged (DESTDIR) into $final" \
  bash -c 'DESTDIR="$1/stage" cmake --install "$2" --prefix "$3" >"$1/install.log" && cp -a "$1/stage$3" "$3"' \
  - "$work" "$build" "$final"
must "root's first run makes its archive, and maps it" run_with "$HOME/.cache"
own=$(archive_in "$HOME/.cache")
name=${own##*/}
must "root's archive is there" test -s "$own"
# What another user plants: a copy of a good archive, theirs, under the name.
cp "$own" "$work/planted.jsa"
chmod 644 "$work/planted.jsa"
planted_sum=$(md5sum <"$own")
plant() {  # CACHE: the archive, and the folders from CACHE/morv down, 4243's
  mkdir -p "$(below "$1")"
  cp "$work/planted.jsa" "$(below "$1")/$name"
  chown -R 4243:4243 "$1/morv"
}

# A cache shared with everyone (1777): another user made its folders and
# the archive.
shared=$work/shared-cache
mkdir -m 1777 "$shared"
other mkdir -p "$(below "$shared")"
other cp "$work/planted.jsa" "$(below "$shared")/$name"
step "a shared cache (1777) holding another user's archive: not mapped, and said" unmapped "$shared" "$shared"
step "the other user's archive is left as it was" unchanged "$(below "$shared")/$name" "$planted_sum"
step "nothing of root's is made in the shared cache" \
  test -z "$(find "$shared" -user 0 ! -path "$shared")"

# Root's own cache, whose morv folder another user made.
mine=$work/own-cache
mkdir -m 700 "$mine"
plant "$mine"
step "root's cache whose morv folder is another user's: not mapped, and said" unmapped "$mine" "$mine/morv"
step "nothing of root's is made in it" test -z "$(find "$mine/morv" -user 0)"

# Root's own folders all the way, the archive in them another user's: it is
# made again, root's, and mapped.
theirs_file=$work/own-folders
mkdir -m 700 "$theirs_file"
mkdir -p "$(below "$theirs_file")"
chmod -R 700 "$theirs_file"
cp "$work/planted.jsa" "$(below "$theirs_file")/$name"
chown 4243:4243 "$(below "$theirs_file")/$name"
step "root's folders holding another user's archive: root's own is made, and mapped" mapped "$theirs_file"
step "the archive there is root's" owned_by 0 "$(below "$theirs_file")/$name"

# A link below the root, to folders another user holds the archive in.
linked=$work/linked-cache
mkdir -m 700 "$linked" "$work/elsewhere"
plant "$work/elsewhere"
ln -s "$work/elsewhere/morv" "$linked/morv"
step "root's cache whose morv is a link: not followed, and said" unmapped "$linked" "$linked/morv"
step "nothing of root's is made through the link" test -z "$(find "$work/elsewhere/morv" -user 0)"

# The root itself a link: root's own, to its own cache, is followed; one
# another user made in a sticky folder is not.
ln -s "$HOME/.cache" "$work/cache-link"
step "XDG_CACHE_HOME a link of root's own to its cache: the archive there is mapped" mapped "$work/cache-link"
mkdir -m 1777 "$work/sticky"
other ln -s "$HOME/.cache" "$work/sticky/cache"
step "XDG_CACHE_HOME another user's link to root's cache: not used, and said" unmapped "$work/sticky/cache" \
  "$work/sticky/cache"

# No room for the archive: no file is left that would stand for one, and a
# run with room makes it.
small=$work/small
mkdir -m 700 "$small"
must "a 1 MB tmpfs for a cache" mount -t tmpfs -o size=1m,mode=700 tmpfs "$small"
step "a cache with no room for the archive: the task runs, prints its results and says nothing" unmapped "$small"
step "no archive file is left there" test -z "$(find "$small" -name 'morv-run-*')"
must "the cache given room" mount -o remount,size=64m "$small"
step "with room, the next run makes the archive and maps it" mapped "$small"

if [ "$failed" -eq 0 ]; then
  echo "class_archives.sh: all $passed checks passed"
else
  echo "class_archives.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
