#!/usr/bin/env bash
# --row-timeout really ends a row that hangs: the batch ends on its own in
# bounded time, the hung row is TIMED_OUT, the worker that ran it is gone
# by the batch's end, and the other rows end as they would without it.
#
#   row_timeout.sh MORV_RUN TASK.so JAVA [CASE...]
. "$(dirname "$0")/common.sh"

# How long a batch of a few rows may take with rows hung past a limit of
# 2 s: each hung row costs its limit and a new worker's start. A batch whose
# hung row is never ended goes on for ever.
bound=20

# timeout_case NAME OPTIONS STATUSES MODE...: rows N = 1, 2, ... of those
# modes (3 hangs) under --row-timeout 2 with OPTIONS; the batch ends within
# $bound s with exit status 14, each row's STATUS, and no worker left.
timeout_case() {
  local name=$1 options=$2 want=$3
  shift 3
  wanted "$name" || return 0
  local dir=$work/$name n=0 mode
  mkdir "$dir"
  {
    echo N,MODE
    for mode in "$@"; do
      n=$((n + 1))
      echo "$n,$mode"
    done
  } >"$dir/table.csv"
  # shellcheck disable=SC2086 # the case's options
  start "$dir/out" "$dir/err" "$runner" --batch "$dir/table.csv" $options --row-timeout 2 \
    -o "$dir/results.csv" --messages "$dir/messages" "$task" WORK
  local workers='' began=$SECONDS ended='' status
  # The workers seen while the batch runs, to be gone at its end.
  while [ $((SECONDS - began)) -lt "$bound" ]; do
    workers+=" $(worker_processes | tr '\n' ' ')"
    if ! running "$pid"; then
      ended=yes
      break
    fi
    sleep 0.05
  done
  if [ -z "$ended" ]; then
    fail "$name: the batch with rows that hang under --row-timeout 2 was still running $bound s after it started"
    show "$dir/err" "$dir/messages"
    kill -KILL "$pid" 2>/dev/null
    # The cases after it would hang as long.
    end_test
  fi
  wait "$pid" 2>/dev/null
  status=$?
  echo "$name: the batch ended about $((SECONDS - began)) s after it started"
  [ "$status" -eq 14 ] || { fail "$name: exit status $status, expected 14"; show "$dir/err"; }
  rows_are "$name" "$dir/results.csv" "$want"
  local row=0 word ended
  for word in $want; do
    row=$((row + 1))
    ended="row $row: morv-run: the row ran longer than --row-timeout 2 s and was ended"
    if [ "$word" = TIMED_OUT ]; then
      grep -qxF "$ended" "$dir/messages" || { fail "$name: row $row: no '$ended'"; show "$dir/messages"; }
    fi
  done
  local left='' p
  # shellcheck disable=SC2086 # pids
  for p in $(printf '%s\n' $workers | sort -u); do
    running "$p" && tr '\0' '\n' 2>/dev/null <"/proc/$p/cmdline" | grep -qF -- "$task" && left+=" $p"
  done
  [ -z "$left" ] || fail "$name: workers still running as the batch ended:$left"
  no_task_process_within 5 "$name: after the batch"
}

# A hung row between good ones, one worker: the rows after it get a new one.
timeout_case one_worker "-j 1" "0 TIMED_OUT 0 0" 0 3 0 0
# Hung rows on both of two workers at once, and the first row of a batch.
timeout_case two_workers "-j 2" "TIMED_OUT TIMED_OUT 0 0 TIMED_OUT" 3 3 0 0 3
# A new worker for every row.
timeout_case fresh "--fresh -j 2" "0 TIMED_OUT 0" 0 3 0
end_test
