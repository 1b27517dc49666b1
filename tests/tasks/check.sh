#!/usr/bin/env bash
# Runs one command and compares what its user sees with the expected
# files: standard output (NAME.out), standard error (NAME.err), the exit
# status and, with --file, a file the command writes (NAME.file).
#
#   check.sh NAME EXPECTED_DIR EXIT [options] -- COMMAND...
#
#   --dir DIR          DIR stands as <dir> in the expected files
#   --java PATH        PATH (a java) stands as <java> in them; may be given again
#   --source DIR       DIR stands as <source> in the expected files
#   --file PATH        compare PATH, which the command writes, with NAME.file
#   --previous TEXT    PATH holds TEXT before the command runs (else it is removed)
#   --no-file          PATH must not exist afterwards
#   --env VAR=VALUE    run the command with VAR set
#   --stdout-to PATH   standard output goes to PATH (a device such as /dev/full)
#   --pipe COMMAND     standard output goes through COMMAND (say "head -1"),
#                      whose output is compared
#   --sort-stderr      compare standard error's lines in sorted order (for
#                      lines of parallel workers)
#   --or-stderr FILE   standard error may match FILE (in EXPECTED_DIR) in
#                      place of NAME.err: for a run whose outcome has two
#                      right forms
#   --crash-log        crash logs go to a fresh folder (<crashes> in the
#                      expected files); exactly one must be written there,
#                      none in the working folder
#
# Process ids, code offsets (+0x...), a batch's time and its ID (which
# hashes the task file, so differs from build to build), and in --version
# the commit, the versions of Java and the compiler and the host classes'
# package, are replaced by <pid>, +0x?, <time>, <id>, <commit>, <version>
# and <package> before comparing. MORV_UPDATE_EXPECTED=1
# writes the expected files from this run instead, for review before they
# are committed.
set -u
name=$1 expected=$2 want_exit=$3
shift 3
javas=()
dir='' source='' file='' previous='' or_stderr='' has_previous=0 no_file=0 stdout_to='' pipe='' crash_log=0 sort_stderr=0
envs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --dir) dir=$2; shift ;;
    --java) javas+=("$2"); shift ;;
    --source) source=$2; shift ;;
    --file) file=$2; shift ;;
    --previous) previous=$2; has_previous=1; shift ;;
    --no-file) no_file=1 ;;
    --env) envs+=("$2"); shift ;;
    --stdout-to) stdout_to=$2; shift ;;
    --pipe) pipe=$2; shift ;;
    --crash-log) crash_log=1 ;;
    --sort-stderr) sort_stderr=1 ;;
    --or-stderr) or_stderr=$2; shift ;;
    *) echo "check.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$file" ]; then
  # A batch's journal of an earlier test run too: each run starts afresh.
  rm -f "$file" "$(dirname "$file")/.$(basename "$file").morv-journal"
  [ "$has_previous" = 1 ] && printf '%s\n' "$previous" >"$file"
fi
crashes=$work/crashes
if [ "$crash_log" = 1 ]; then
  mkdir -p -m 700 "$crashes"
  envs+=("MORV_CRASH_DIR=$crashes")
fi
before_logs=$(ls hs_err_pid*.log 2>/dev/null | wc -l)

if [ -n "$stdout_to" ]; then
  env "${envs[@]}" "$@" >"$stdout_to" 2>"$work/err"
  exit_status=$?
  : >"$work/out"
elif [ -n "$pipe" ]; then
  set -o pipefail
  env "${envs[@]}" "$@" 2>"$work/err" | $pipe >"$work/out"
  statuses=("${PIPESTATUS[@]}")
  exit_status=${statuses[0]}
  set +o pipefail
else
  env "${envs[@]}" "$@" >"$work/out" 2>"$work/err"
  exit_status=$?
fi

normalise() {
  local text
  text=$(cat "$1"; printf x)
  text=${text%x}
  [ -n "$source" ] && text=${text//"$source"/<source>}
  [ -n "$dir" ] && text=${text//"$dir"/<dir>}
  local java
  for java in "${javas[@]}"; do text=${text//"$java"/<java>}; done
  text=${text//"$crashes"/<crashes>}
  printf '%s' "$text" | sed -E -e 's/hs_err_pid[0-9]+\.log/hs_err_pid<pid>.log/g' \
                             -e 's/\+0x[0-9a-f]+/+0x?/g' \
                             -e 's/^(morv-run: [0-9]+ rows?) in [0-9]+\.[0-9] s:/\1 in <time>:/' \
                             -e 's#; journal /[^ ]*/morv-batch-[^/ ]*/journal #; journal <temporary>/journal #' \
                             -e 's/^(# morv-run batch part .*; batch )[0-9a-f]+(\r?)$/\1<id>\2/' \
                             -e 's/^(  build: commit )[0-9a-f]+( with changes)?,/\1<commit>,/' \
                             -e 's/^(  build: .*, host classes )[A-Za-z0-9_.]+,/\1<package>,/' \
                             -e 's/^(  build: .* C\+\+ )[0-9][0-9.]*$/\1<version>/' \
                             -e 's/^(  java: .*, Java )[0-9][^,]*,/\1<version>,/'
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
[ -z "$stdout_to" ] && compare stdout "$expected/$name.out" "$work/out"
if [ "$sort_stderr" = 1 ]; then
  LC_ALL=C sort "$work/err" >"$work/err.sorted"
  mv "$work/err.sorted" "$work/err"
fi
if [ -n "$or_stderr" ] && [ "${MORV_UPDATE_EXPECTED:-}" != 1 ] &&
   cmp -s "$expected/$or_stderr" <(normalise "$work/err"); then
  :
elif [ "$sort_stderr" = 1 ] && [ "${MORV_UPDATE_EXPECTED:-}" != 1 ] && [ -f "$expected/$name.err" ]; then
  # An expected file shared with a run whose lines come in order.
  LC_ALL=C sort "$expected/$name.err" >"$work/expected.err"
  compare stderr "$work/expected.err" "$work/err"
else
  compare stderr "$expected/$name.err" "$work/err"
fi
if [ -n "$file" ]; then
  if [ "$no_file" = 1 ]; then
    if [ -e "$file" ]; then echo "--- $file was left behind:"; cat "$file"; failed=1; fi
  elif [ -f "$file" ]; then compare "$(basename "$file")" "$expected/$name.file" "$file"
  else echo "--- $file was not written"; failed=1
  fi
  leftovers=$(ls -a "$(dirname "$file")" | grep -c "^\.$(basename "$file")\..*\.tmp$")
  if [ "$leftovers" -ne 0 ]; then echo "--- a temporary results file was left behind"; failed=1; fi
fi
if [ "$crash_log" = 1 ]; then
  logs=$(ls "$crashes" | grep -c '^hs_err_pid[0-9]*\.log$')
  if [ "$logs" -ne 1 ]; then echo "--- $logs crash logs in the crash folder, expected 1"; failed=1; fi
fi
after_logs=$(ls hs_err_pid*.log 2>/dev/null | wc -l)
if [ "$after_logs" -ne "$before_logs" ]; then
  echo "--- a crash log was written in the working folder"
  failed=1
fi
if [ "$exit_status" -ne "$want_exit" ]; then
  echo "--- exit status $exit_status, expected $want_exit"
  failed=1
fi
exit $failed
