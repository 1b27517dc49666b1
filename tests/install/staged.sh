#!/usr/bin/env bash
# A staged install (DESTDIR), as a packaging tool makes one: each build is
# installed staged into one prefix, and plainly into another. The staged
# tree holds every file the plain one does, alike, but the class archive
# (which records the jars' final paths); copied to its final place, it runs
# each build's example task and prints only the results, the first run of a
# user making the archive in the user's cache and the next mapping the
# runner's classes from it; an empty archive is made again, and one in a
# folder open to others is not used, and said once.
#
#   staged.sh WORK_DIR SOURCE_DIR BUILD_DIR...
set -uo pipefail
work=$1 source=$2
shift 2
builds=()
for build in "$@"; do builds+=("$(cd "$build" && pwd)"); done
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
check=$source/tests/tasks/check.sh
expected=$source/tests/tasks/expected
final=$work/final stage=$work/stage plain=$work/plain
# The user whose first run it is: nothing of the test's outside its folder.
export HOME=$work/home XDG_CACHE_HOME='' XDG_STATE_HOME=$work/state
mkdir -p "$HOME"

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

install_all() {  # PREFIX [DESTDIR]
  local build
  for build in "${builds[@]}"; do
    DESTDIR=${2:-} cmake --install "$build" --prefix "$1" >>"$work/install.log" || return 1
  done
}
# The archive lies only in the plain tree, and only the plain tree may
# hold it; every other file is in both, alike.
alike_but_archive() {
  local archives
  archives=$(find "$stage$final" -name '*.jsa')
  [ -z "$archives" ] || { echo "the staged tree holds $archives"; return 1; }
  [ -n "$(find "$plain" -name morv-run.jsa)" ] || { echo "the plain install made no archive"; return 1; }
  diff -r -x morv-run.jsa "$plain" "$stage$final"
}
# bits of ELF file: 32 or 64.
bits() {
  case $(od -An -tx1 -j4 -N1 -- "$1" | tr -d ' ') in
    01) echo 32 ;;
    02) echo 64 ;;
  esac
}
stats() {  # BUILD [check.sh option...]
  local build=$1
  shift
  bash "$check" example_stats "$expected" 0 "$@" -- "$final/bin/morv-run" "$build/examples/stats.so" \
       STATS DATA=10.1,9.9,10.3,10.0,9.8,10.2,12.5 CLIP=2
}
archive_of() {  # BITS [CACHE]: the folder of the user's archives of that word size's launcher
  local triplet=x86_64-linux-gnu
  [ "$1" = 32 ] && triplet=i386-linux-gnu
  echo "${2:-$HOME/.cache}/morv/class-archives$final/lib/$triplet/morv"
}
one_archive() {  # DIR
  local found
  found=$(find "$1" -name 'morv-run-*.jsa' -size +0 2>/dev/null | wc -l)
  [ "$found" = 1 ] || { echo "$found archives in $1:"; ls -la "$1"; return 1; }
}
classes_from_archive() {  # BUILD
  local log
  log=$(MORV_JAVA_OPTIONS=-Xlog:class+load=info "$final/bin/morv-run" "$1/examples/stats.so" STATS DATA=1,2)
  grep -q 'org.morv.runner.Main source: shared objects file (top)' <<<"$log" \
    || { echo "the runner's classes were not mapped from the archive:"; grep org.morv.runner.Main <<<"$log"; return 1; }
}
# not_mapped_said_once FOLDER MORV-RUN-ARGUMENT...: a run (a batch, with its
# workers) maps no class from an archive, and says once that FOLDER is not
# fit.
not_mapped_said_once() {
  local folder=$1 err said
  shift
  err=$(MORV_JAVA_OPTIONS=-Xlog:class+load=info "$final/bin/morv-run" "$@" 2>&1 >"$work/run.out") \
    || { echo "the run failed: $err"; return 1; }
  ! grep -q 'source: shared objects file (top)' "$work/run.out" \
    || { echo "classes were mapped from an archive:"; grep -m3 'shared objects file (top)' "$work/run.out"; return 1; }
  said="morv-run: warning: $folder is not a folder of yours that only you may write; the runner's class archive is not used"
  [ "$err" = "$said" ] || { printf 'standard error is not the one line\n  %s\nbut:\n%s\n' "$said" "$err"; return 1; }
}
# said_once FOLDER MORV-RUN-ARGUMENT...: of a batch and its workers, one
# line says that FOLDER is not fit.
said_once() {
  local folder=$1 err count
  shift
  err=$("$final/bin/morv-run" "$@" 2>&1 >/dev/null) || { echo "the run failed: $err"; return 1; }
  count=$(grep -c -F "morv-run: warning: $folder is not a folder of yours" <<<"$err")
  [ "$count" = 1 ] || { printf 'said %s times:\n%s\n' "$count" "$err"; return 1; }
}
empty_archives() {  # DIR: as an older morv-run left one it could not make
  local file
  for file in "$1"/morv-run-*.jsa; do : >"$file"; done
}

must "every build installs staged (DESTDIR) into $final" install_all "$final" "$stage"
must "every build installs plainly into $plain" install_all "$plain"
step "the staged tree holds what the plain one does, but the class archive" alike_but_archive
must "the staged tree is copied to its final place" cp -a "$stage$final" "$final"
for build in "${builds[@]}"; do
  size=$(bits "$build/src/libmorv.so")
  step "$size-bit: with the user's cache unwritable the task runs and prints only its results" \
    stats "$build" --env XDG_CACHE_HOME="$work/install.log"
  step "$size-bit: the first run prints only the task's results" stats "$build"
  step "$size-bit: it made the class archive in the user's cache" one_archive "$(archive_of "$size")"
  step "$size-bit: the next run prints only the task's results" stats "$build"
  step "$size-bit: the next run maps the runner's classes from the archive" classes_from_archive "$build"
  empty_archives "$(archive_of "$size")"
  step "$size-bit: with its archive made empty, the run prints only the task's results" stats "$build"
  step "$size-bit: it made the archive again" one_archive "$(archive_of "$size")"
  step "$size-bit: the next run maps the runner's classes from it" classes_from_archive "$build"
  chmod 770 "$HOME/.cache/morv"
  step "$size-bit: a folder of the cache open to its group: no archive there is used, and that is said" \
    not_mapped_said_once "$HOME/.cache/morv" "$build/examples/stats.so" STATS DATA=1,2
  printf 'DATA\n"1,2"\n"2,3"\n"3,4"\n' >"$work/rows.csv"
  step "$size-bit: a batch with two workers says so once" \
    said_once "$HOME/.cache/morv" --batch "$work/rows.csv" -j 2 "$build/examples/stats.so" STATS
  chmod 700 "$HOME/.cache/morv"
  touch "$final/lib"/*/morv/morv-run.jar
  step "$size-bit: after the jars change, the run prints only the task's results" stats "$build"
  step "$size-bit: it made a new archive in place of the old" one_archive "$(archive_of "$size")"
  step "$size-bit: XDG_CACHE_HOME is the user's cache" \
    stats "$build" --env XDG_CACHE_HOME="$work/elsewhere"
  step "$size-bit: the archive is made there" one_archive "$(archive_of "$size" "$work/elsewhere")"
done

if [ "$failed" -eq 0 ]; then
  echo "staged.sh: all $passed checks passed"
else
  echo "staged.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
