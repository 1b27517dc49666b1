#!/usr/bin/env bash
# A task file replaced in the middle of a batch ends the batch as a signal
# would: the rows finished before are kept, the rest are NOT_RUN, and no
# table holds rows of two builds.
# Arguments: MORV_RUN WORK_TASK
set -uo pipefail
runner=$1 task=$2
work=$(mktemp -d "$PWD/task_changed.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
cp "$task" "$work/work.so"
{ echo MODE,SPIN; for _ in $(seq 40); do echo 7,30; done; } >"$work/table.csv"
"$runner" --batch "$work/table.csv" --fresh -o "$work/out.csv" "$work/work.so" WORK \
  2>"$work/err" &
pid=$!
journal=$work/.out.csv.morv-journal
for _ in $(seq 300); do
  [ -f "$journal" ] && [ "$(wc -l <"$journal")" -ge 3 ] && break
  sleep 0.05
done
printf 'another build' >>"$work/work.so"
wait $pid
status=$?
failed=0
fail() { echo "--- $*"; failed=1; }
[ $status -eq 4 ] || fail "exit status $status, expected 4"
grep -q "the task file $work/work.so changed while its workers ran" "$work/err" \
  || fail "no message that the task file changed"
words=$(tail -n +2 "$work/out.csv" | tr -d '\r' | cut -d, -f2 | sort -u | tr '\n' ' ')
[ "$words" = "0 NOT_RUN " ] || fail "the rows' statuses are '$words', expected 0 and NOT_RUN"
[ "$(tail -n +2 "$work/out.csv" | wc -l)" -eq 40 ] || fail "the table does not hold all 40 rows"
[ $failed -eq 0 ] && echo "a changed task file ended the batch"
[ $failed -eq 0 ] || cat "$work/err"
exit $failed
