#!/usr/bin/env bash
# Runs one command and compares what its user sees with the expected
# files: standard output (NAME.out), standard error (NAME.err), the exit
# status and, with --file, a file the command writes (NAME.file).
#
#   check.sh NAME EXPECTED_DIR EXIT [--dir DIR] [--file PATH] -- COMMAND...
#
# DIR stands as <dir> in the expected files.
# MORV_UPDATE_EXPECTED=1 writes the expected files from this run instead,
# for review before they are committed.
set -u
name=$1 expected=$2 want_exit=$3
shift 3
dir='' file=''
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --dir) dir=$2 ;;
    --file) file=$2 ;;
    *) echo "check.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$file" ] && rm -f "$file"

"$@" >"$work/out" 2>"$work/err"
exit_status=$?

normalise() {
  if [ -n "$dir" ]; then sed -e "s|$dir|<dir>|g" "$1"; else cat "$1"; fi
}

failed=0
compare() {  # what, expected file, actual file
  if [ "${MORV_UPDATE_EXPECTED:-}" = 1 ]; then
    normalise "$3" >"$2"
  elif [ ! -f "$2" ]; then
    echo "--- no expected $1 ($2); the command gave:"
    normalise "$3"
    failed=1
  elif ! diff -u --label "expected $1" --label "actual $1" "$2" <(normalise "$3"); then
    failed=1
  fi
}
compare stdout "$expected/$name.out" "$work/out"
compare stderr "$expected/$name.err" "$work/err"
if [ -n "$file" ]; then
  if [ -f "$file" ]; then compare "$(basename "$file")" "$expected/$name.file" "$file"
  else echo "--- $file was not written"; failed=1
  fi
fi
if [ "$exit_status" -ne "$want_exit" ]; then
  echo "--- exit status $exit_status, expected $want_exit"
  failed=1
fi
exit $failed
