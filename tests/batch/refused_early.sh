#!/usr/bin/env bash
# A batch refused while its workers start (a table whose header names a
# parameter twice, refused with exit status 2) leaves nothing behind, time
# after time: no worker process, no folder in TMPDIR for the pool's socket.
source "$(dirname "$0")/common.sh"

printf 'N,n\n1,2\n' >"$work/refused.csv"
runs=20
for ((i = 1; i <= runs; i++)); do
  "$runner" --batch "$work/refused.csv" -j 4 "$task" WORK >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" -ne 2 ]; then
    fail "run $i: exit status $status, expected 2 (the table refused): $(head -3 "$work/err")"
    break
  fi
  no_task_process_within 5 "run $i of a refused batch" || break
  left=$(ls -A "$TMPDIR")
  if [ -n "$left" ]; then
    fail "run $i of a refused batch left in TMPDIR: $left"
    break
  fi
done
[ "$failed" -eq 0 ] && echo "$runs refused batches left no process and no folder"
end_test
