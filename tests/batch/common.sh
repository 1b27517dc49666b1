# Sourced by the batch tests. Arguments: MORV_RUN TASK.so JAVA (the runner,
# the WORK task and the build's java). Gives each test a folder of its own
# under the working folder, with the temporary folder (where the pools'
# sockets go) and the crash logs inside it, a copy of the task there that
# tells this test's processes from any other's, and the checks they share.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib/processes.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../lib/show.sh"
[ $# -ge 3 ] || { echo "usage: $0 MORV_RUN TASK.so JAVA" >&2; exit 2; }
# shellcheck disable=SC2034 # for the scripts that source this
runner=$1 java=$3
work=$(mktemp -d "$PWD/$(basename "$0" .sh).XXXXXX") || exit 1
task=$work/work.so
cp "$2" "$task" || exit 1
TMPDIR=$work/tmp MORV_CRASH_DIR=$work/crashes
export TMPDIR MORV_CRASH_DIR
mkdir "$TMPDIR" && mkdir -m 700 "$MORV_CRASH_DIR"
failed=0
mounts=()    # what it mounted

fail() {
  echo "--- $*"
  failed=1
}

# wanted CASE: whether this run takes the case (the arguments after the
# first three name the cases to run; none, every case).
cases=("${@:4}")
wanted() {
  [ ${#cases[@]} -eq 0 ] && return 0
  local c
  for c in "${cases[@]}"; do [ "$c" = "$1" ] && return 0; done
  return 1
}

# wrap_java NAME CODE: a java for MORV_JAVA, $work/jdk/bin/NAME, that runs
# CODE (bash) as it starts a pool's worker, then the build's java. Its lib/
# is the JDK's, where the launcher looks for the signal chaining library.
wrap_java() {
  local real
  real=$(readlink -f "$java")
  mkdir -p "$work/jdk/bin"
  [ -e "$work/jdk/lib" ] || ln -s "$(dirname "$(dirname "$real")")/lib" "$work/jdk/lib"
  {
    echo '#!/usr/bin/env bash'
    echo 'case "$*" in'
    echo '  *PoolWorker*)'
    echo "$2"
    echo '    ;;'
    echo 'esac'
    echo "exec \"$real\" \"\$@\""
  } >"$work/jdk/bin/$1"
  chmod +x "$work/jdk/bin/$1"
}


# The live processes that run this test's copy of the task (the coordinator
# while it runs, its workers, and the shells that start them).
task_processes() {
  local proc pid
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    tr '\0' '\n' 2>/dev/null <"$proc/cmdline" | grep -qF -- "$task" || continue
    running "$pid" && echo "$pid"
  done
}

# The workers among them.
worker_processes() {
  local pid
  for pid in $(task_processes); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qE 'PoolWorker|--pool-worker' && echo "$pid"
  done
}

# no_task_process_within SECONDS WHAT: fails when a process of the task is
# still there after that long (and ends it).
no_task_process_within() {
  local seconds=$1 what=$2 left i
  for ((i = 0; i < seconds * 10; i++)); do
    left=$(task_processes)
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086 # pids
  fail "$what: processes of the task still running after $seconds s:" $left
  for pid in $left; do ps -o pid,ppid,stat,etime,args -p "$pid" | tail -n +2 | cut -c1-200; done
  # shellcheck disable=SC2086 # pids
  kill -KILL $left 2>/dev/null
  return 1
}

# start OUT ERR COMMAND...: runs COMMAND in the background in a process group
# of its own (as a job's leader is), with the signals a batch acts on at
# their defaults whatever this shell inherited; sets $pid.
start() {
  local out=$1 err=$2
  shift 2
  perl -e 'setpgrp(0, 0); $SIG{$_} = "DEFAULT" for qw(INT TERM HUP); exec @ARGV or die "$ARGV[0]: $!\n"' \
    "$@" >"$out" 2>"$err" &
  pid=$!
  started+=("$pid")
}

# finish_within SECONDS: waits for $pid to end, at most that long; sets
# $status (or fails, ends it, and sets status 999).
finish_within() {
  local seconds=$1 i
  for ((i = 0; i < seconds * 20; i++)); do
    if ! running "$pid"; then
      wait "$pid" 2>/dev/null
      status=$?
      return 0
    fi
    sleep 0.05
  done
  fail "the batch (pid $pid) was still running $seconds s later"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  # shellcheck disable=SC2034 # for the caller
  status=999
  return 1
}

# journal_rows FILE: the rows a journal holds (its lines after the first).
journal_rows() {
  local lines
  lines=$(wc -l 2>/dev/null <"$1") || lines=0
  echo $((lines > 0 ? lines - 1 : 0))
}

# wait_journal FILE ROWS SECONDS: waits until the journal holds ROWS rows.
wait_journal() {
  local i
  for ((i = 0; i < $3 * 50; i++)); do
    [ "$(journal_rows "$1")" -ge "$2" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  return 1
}

# column FILE NAME: the values of one column of a results table (whose lines
# end in CR LF), a line per row; the tests' values hold no commas or quotes.
column() {
  awk -F, -v name="$2" '{ sub(/\r$/, "") }
                        NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i; next }
                        { print c ? $c : "(no column " name ")" }' "$1"
}

# statuses FILE: the STATUS column of a results table, space-separated.
statuses() {
  column "$1" STATUS | tr '\n' ' ' | sed 's/ $//'
}

# rows_are WHAT FILE WORDS: the table's STATUS column is WORDS, and each row
# that ended with 0 stored TWICE = 2N (for tables whose N is the row number).
rows_are() {
  local what=$1 file=$2 want=$3 got
  [ -f "$file" ] || { fail "$what: no table $file"; return; }
  got=$(statuses "$file")
  if [ "$got" != "$want" ]; then
    fail "$what: statuses '$got', expected '$want'"
    show "$file"
    return
  fi
  got=$(paste -d, <(column "$file" ROW) <(column "$file" STATUS) <(column "$file" TWICE) |
        awk -F, '$2 == "0" && $3 != 2 * $1 { print "row " $1 ": TWICE " $3 }')
  [ -z "$got" ] || fail "$what: $got"
}

# summary_says ERR COUNTS: the batch's one summary line, with those counts.
summary_says() {
  local lines
  lines=$(grep -cE '^morv-run: [0-9]+ rows? in [0-9]+\.[0-9] s: ' "$1")
  if [ "$lines" -ne 1 ]; then
    fail "$lines summary lines, expected 1"
    show "$1"
  elif ! grep -qE "^morv-run: [0-9]+ rows? in [0-9]+\.[0-9] s: $2\$" "$1"; then
    fail "the summary does not say '$2':"
    grep -E '^morv-run: [0-9]+ rows? in ' "$1" | sed 's/^/    /'
  fi
}

# none_ran_again WHAT BEFORE MESSAGES: the resume of a batch whose rows all
# finished ran none: the messages file is as it was (BEFORE) and the line
# that marks the resume, every row of the table kept.
none_ran_again() {
  local rows
  rows=$(($(wc -l <"$(dirname "$2")/results.csv") - 1))
  if ! cmp -s <(cat "$2"; echo "morv-run: resumed: $rows of $rows rows kept from an earlier run, 0 to run") "$3"; then
    fail "$1: rows ran again, or no mark of the resume:"
    diff "$2" "$3" | head -n 20
  fi
}

# No Java stack trace and no JNI complaint in a test's output files.
check_output() {
  local file
  # shellcheck disable=SC2013 # file names of the test's own, without blanks
  for file in $(grep -rlIE 'WARNING in native method|WARNING: JNI local refs|FATAL ERROR in native method|^[[:space:]]+at [a-z]+\.|Exception in thread' "$work" 2>/dev/null); do
    fail "a stack trace or a JNI warning in $file:"
    grep -nE 'WARNING|FATAL|Exception|^[[:space:]]+at ' "$file" | head -n 10
  done
}

cleanup() {
  local p left
  end_started
  left=$(task_processes)
  # shellcheck disable=SC2086 # pids
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  for p in "${mounts[@]}"; do umount "$p" 2>/dev/null || umount -l "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# end_test: the exit status of the test.
end_test() {
  check_output
  if [ "$failed" -eq 0 ]; then echo "all cases passed"; fi
  exit "$failed"
}
