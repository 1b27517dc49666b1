#!/usr/bin/env bash
# The parts that slices of a batch write, merged in any order, are the table
# a run of the whole batch writes; --merge refuses parts that are not one
# batch's, and then writes nothing.
#
#   batch_slices.sh MORV_RUN TASK.so ENTRY TABLE OTHER_TABLE WORK_DIR
set -u
runner=$1 task=$2 entry=$3 table=$4 other=$5 work=$6
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

"$runner" --batch "$table" -o "$work/whole.csv" "$task" "$entry" 2>/dev/null || fail "the whole batch failed"
for k in 1 2 3; do
  "$runner" --batch "$table" --slice "$k/3" -j 2 -o "$work/part-$k.csv" "$task" "$entry" 2>/dev/null \
    || fail "slice $k/3 failed"
done
# A job array's task takes its share from Slurm's variables.
SLURM_ARRAY_TASK_ID=11 SLURM_ARRAY_TASK_MIN=10 SLURM_ARRAY_TASK_COUNT=3 \
  "$runner" --batch "$table" -o "$work/slurm-2.csv" "$task" "$entry" 2>/dev/null || fail "the Slurm slice failed"
cmp -s "$work/slurm-2.csv" "$work/part-2.csv" || fail "task 11 of an array 10-12 did not write slice 2/3"

"$runner" --merge "$work/part-3.csv" "$work/part-1.csv" "$work/part-2.csv" >"$work/merged.csv" \
  || fail "--merge failed"
diff -u "$work/whole.csv" "$work/merged.csv" || fail "the merged parts differ from the whole batch"

# refused NAME WANTED_TEXT PARTS...: exit status 2, the text on stderr, no output file.
refused() {
  local name=$1 want=$2
  shift 2
  rm -f "$work/refused.csv"
  "$runner" -o "$work/refused.csv" --merge "$@" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  grep -qF -- "$want" "$work/$name.err" || { fail "$name: no '$want' in:"; cat "$work/$name.err"; }
  [ ! -e "$work/refused.csv" ] || fail "$name: a results file was written"
}
"$runner" --batch "$other" --slice 1/3 -o "$work/other-1.csv" "$task" "$entry" 2>/dev/null
refused missing "part 2 of 3 of batch" "$work/part-1.csv" "$work/part-3.csv"
refused twice "part 1 of 3 is given twice" "$work/part-1.csv" "$work/part-1.csv" "$work/part-2.csv"
refused other_batch "a part of another batch" "$work/part-1.csv" "$work/other-1.csv"
refused not_a_part "not a part of a batch" "$work/whole.csv"
head -n 5 "$work/part-2.csv" >"$work/cut.csv"
refused cut "the part is incomplete" "$work/part-1.csv" "$work/cut.csv" "$work/part-3.csv"
refused none "--merge needs the part files"
exit $failed
