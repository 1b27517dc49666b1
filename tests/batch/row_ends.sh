#!/usr/bin/env bash
# Rows that hang or run too long under --row-timeout end as TIMED_OUT, their
# workers with them, and the batch goes on; --resume keeps every row that
# ended as the task made it end (0, a status, STOPPED, CRASHED, TIMED_OUT)
# and runs none of them again; it refuses a results file of another batch.
# A STOP is STOPPED however busy the machine.
#
#   row_ends.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

# table NAME MODE[:SPIN]...: a table of rows N = 1, 2, ... of those modes.
table() {
  local name=$1 n=0 row
  shift
  {
    echo N,MODE,SPIN
    for row in "$@"; do
      n=$((n + 1))
      echo "$n,${row%%:*},$([ "${row#*:}" != "$row" ] && echo "${row#*:}")"
    done
  } >"$work/$name.csv"
}

# timeout_case NAME JOBS STATUSES SUMMARY MODE...: a batch under --row-timeout
# 2 with -j JOBS; each row's STATUS, exit status 14, the summary, a message
# for each row ended, no worker left.
timeout_case() {
  local name=$1 jobs=$2 want=$3 summary=$4
  shift 4
  wanted "$name" || return 0
  table "$name" "$@"
  local dir=$work/$name
  mkdir "$dir"
  "$runner" --batch "$work/$name.csv" -j "$jobs" --row-timeout 2 -o "$dir/results.csv" \
    --messages "$dir/messages" "$task" WORK SAY=ran >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq 14 ] || { fail "$name: exit status $status, expected 14"; show "$dir/err"; }
  local got
  got=$(statuses "$dir/results.csv")
  [ "$got" = "$want" ] || { fail "$name: statuses '$got', expected '$want'"; show "$dir/results.csv"; }
  summary_says "$dir/err" "$summary"
  local row word
  row=0
  for word in $want; do
    row=$((row + 1))
    local ended="row $row: morv-run: the row ran longer than --row-timeout 2 s and was ended"
    if [ "$word" = TIMED_OUT ]; then
      [ "$(grep -cxF "$ended" "$dir/messages")" -eq 1 ] || { fail "$name: row $row: no '$ended'"; show "$dir/messages"; }
    else
      grep -qxF "$ended" "$dir/messages" && fail "$name: row $row ($word) was said to be ended"
    fi
    if [ "$word" = 0 ] && [ "$(grep -cx "row $row: ran" "$dir/messages")" -ne 1 ]; then
      fail "$name: row $row ended well without its line"
    fi
  done
  no_task_process_within 10 "$name: after the batch"
}

# A hung row among good ones, one worker: the rows after it get a new one.
timeout_case one_worker 1 "0 TIMED_OUT 0 0" "3 with status 0, 1 TIMED_OUT" 0 3 0 0
# Every way a row can end, on two workers: a hang, a long spin, rows under
# the limit, a crash, a STOP and a status.
timeout_case mixed 2 "0 TIMED_OUT 0 CRASHED STOPPED 1 TIMED_OUT TIMED_OUT 0" \
  "3 with status 0, 1 with status 1, 1 STOPPED, 1 CRASHED, 3 TIMED_OUT" \
  0 3 7:150 1 2 6 3 7:2000 0

# refused NAME WANTED COMMAND...: exit status 2, WANTED on stderr, the
# results file and its journal as they were.
refused() {
  local name=$1 want=$2
  shift 2
  cp "$dir/.results.csv.morv-journal" "$dir/journal.before"
  "$@" >"$dir/out" 2>"$dir/err.$name"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  grep -qF -- "$want" "$dir/err.$name" || { fail "$name: no '$want' on stderr"; show "$dir/err.$name"; }
  cmp -s "$dir/results.before" "$dir/results.csv" || fail "$name: the results file changed"
  cmp -s "$dir/journal.before" "$dir/.results.csv.morv-journal" || fail "$name: the journal changed"
  [ ! -s "$dir/out" ] || { fail "$name: output on stdout"; show "$dir/out"; }
}

# --resume of the finished mixed batch: every row is an outcome of the task,
# so none runs again; the table and exit status are those of the batch. It
# refuses the results of another batch.
resumed() {
  local dir=$work/mixed
  cp "$dir/results.csv" "$dir/results.before"
  cp "$dir/messages" "$dir/messages.before"
  "$runner" --batch "$work/mixed.csv" -j 2 --row-timeout 2 -o "$dir/results.csv" \
    --messages "$dir/messages" --resume "$task" WORK SAY=ran >"$dir/out" 2>"$dir/err.resume"
  local status=$?
  [ "$status" -eq 14 ] || { fail "resume: exit status $status, expected 14"; show "$dir/err.resume"; }
  cmp -s "$dir/results.before" "$dir/results.csv" || { fail "resume: the table changed"; diff "$dir/results.before" "$dir/results.csv"; }
  none_ran_again resume "$dir/messages.before" "$dir/messages"
  summary_says "$dir/err.resume" "3 with status 0, 1 with status 1, 1 STOPPED, 1 CRASHED, 3 TIMED_OUT"

  sed 's/^9,0,$/9,0,1/' "$work/mixed.csv" >"$dir/other.csv"
  cp "$task" "$dir/rebuilt.so" && printf 'x' >>"$dir/rebuilt.so"
  local resume=("$runner" --batch "$work/mixed.csv" -j 2 -o "$dir/results.csv" --resume)
  refused other_common "cannot resume into" "${resume[@]}" "$task" WORK SAY=other
  refused other_table "cannot resume into" \
    "$runner" --batch "$dir/other.csv" -j 2 -o "$dir/results.csv" --resume "$task" WORK SAY=ran
  refused other_build "cannot resume into" "${resume[@]}" "$dir/rebuilt.so" WORK SAY=ran
  refused no_results_file "-o FILE" \
    "$runner" --batch "$work/mixed.csv" --resume "$task" WORK SAY=ran
}

# --resume with no results yet runs the whole batch: one script serves the
# first run and a re-queued one.
first_resume() {
  table fresh 0 0 6
  "$runner" --batch "$work/fresh.csv" -o "$work/fresh-results.csv" --resume "$task" WORK \
    >"$work/fresh.out" 2>"$work/fresh.err"
  local status=$? got
  [ "$status" -eq 14 ] || { fail "a first --resume: exit status $status, expected 14"; show "$work/fresh.err"; }
  got=$(statuses "$work/fresh-results.csv")
  [ "$got" = "0 0 1" ] || fail "a first --resume: statuses '$got', expected '0 0 1'"
}

# A STOP ends its worker as the reply goes: every row is STOPPED, never
# WORKER_FAILED, however late the pool reads the reply of a worker gone, as
# on a machine whose every core is busy.
many_stops() {
  local modes=() i busy=()
  for ((i = 0; i < 200; i++)); do modes+=(2); done
  table many_stops "${modes[@]}"
  local cores
  cores=$(nproc)
  for ((i = 0; i < (cores < 16 ? cores : 16); i++)); do
    (exec yes >/dev/null) &
    busy+=("$!")
    started+=("$!")
  done
  start "$work/many_stops.out" "$work/many_stops.err" \
    "$runner" --batch "$work/many_stops.csv" -j 8 -o "$work/many_stops-results.csv" "$task" WORK
  # Far longer than the batch takes (a few seconds): a batch that stops
  # going on is told as such.
  finish_within 120 || fail "many_stops: the batch hung; its last lines: $(tail -n 3 "$work/many_stops.err")"
  kill "${busy[@]}"
  [ "$status" -eq 14 ] || fail "many_stops: exit status $status, expected 14"
  summary_says "$work/many_stops.err" "0 with status 0, 200 STOPPED"
  if grep -v -e '^row [0-9]*: STOP 4$' -e 'ended the process with STOP' -e ' rows in ' -e '^morv-run: batch of ' \
       -e 'warning: column SPIN' "$work/many_stops.err" >"$work/many_stops.other"; then
    fail "many_stops: lines of no STOP:"
    show "$work/many_stops.other"
  fi
}

wanted mixed && resumed
wanted first_resume && first_resume
wanted many_stops && many_stops
end_test
