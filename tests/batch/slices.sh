#!/usr/bin/env bash
# A batch in a Slurm job array's task (its variables set by hand): a task
# that gives no --slice runs its share of the rows and says so on standard
# error before any row, naming its part, its rows and the variables;
# --slice all runs the whole table as an ordinary batch, and --slice K/N
# (1/1 too) writes a part, the array's variables aside.
#
#   slices.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

table=$work/table.csv
{ echo N; seq 1 9; } >"$table"
# Whatever job this test itself runs in, each case sees its own variables only.
outer=()
for variable in "${!SLURM_@}"; do outer+=(-u "$variable"); done
"$runner" --batch "$table" -o "$work/plain.csv" "$task" WORK SAY=hi 2>"$work/plain.err" ||
  { fail "the batch without a job array failed"; show "$work/plain.err"; }

array="from the Slurm job array's"
whole="; --slice all runs the whole table"
one_task="; this array has one task, so its part is the whole table: to run one part of a larger array again, give the script --slice K/N"

# slice_case NAME VARIABLES OPTIONS SAID PART ROWS: the batch runs with the
# job array's VARIABLES and OPTIONS (MESSAGES stands for a messages file);
# standard error says SAID after "morv-run: " (- for nothing) before any
# row's line; the results begin with PART after "# morv-run batch " (- for
# a whole table, which is then the plain batch's) and hold ROWS.
slice_case() {
  local name=$1 variables=$2 options=$3 said=$4 part=$5 rows=$6
  local out=$work/$name.csv err=$work/$name.err messages=$work/$name.messages
  # shellcheck disable=SC2086 # the variables and options are words
  env "${outer[@]}" $variables "$runner" --batch "$table" ${options//MESSAGES/$messages} \
    -o "$out" "$task" WORK SAY=hi 2>"$err"
  local status=$?
  [ "$status" -eq 0 ] || { fail "$name: exit status $status, expected 0"; show "$err"; return; }
  # The batch's one first line: its part and rows, where a job array's
  # part came from, its journal; then only the rows and the summary.
  local got first
  got=$(grep -cvE '^(row [0-9]+: hi|morv-run: [0-9]+ rows? in .*)$' "$err")
  first=$(head -n 1 "$err")
  if [ "$got" -ne 1 ] || [[ $first != "morv-run: batch "*"; journal "* ]]; then
    fail "$name: standard error has not one first line and then only the rows and the summary"
    show "$err"
  elif [ "$said" = - ]; then
    if [[ $first == *"$array"* ]]; then fail "$name: a slice was said as the job array's"; show "$err"; fi
  else
    local want=${said//<journal>/$work/.$name.csv.morv-journal}
    [ "$first" = "morv-run: batch $want" ] ||
      { fail "$name: the first line is not 'morv-run: batch $want'"; show "$err"; }
  fi
  if [ "$part" = - ]; then
    cmp -s "$out" "$work/plain.csv" || { fail "$name: not the table of the plain batch"; show "$out"; }
  else
    got=$(head -n 1 "$out" | tr -d '\r')
    [[ $got == "# morv-run batch $part; batch "* ]] ||
      { fail "$name: the first line is '$got', not '# morv-run batch $part; ...'"; show "$out"; }
  fi
  got=$(grep -v '^#' "$out" | column /dev/stdin ROW | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$rows" ] || { fail "$name: rows '$got', expected '$rows'"; show "$out"; }
  if [[ $options == *MESSAGES* ]]; then
    [ "$(grep -c '^row [0-9]*: hi$' "$messages")" -eq "$(wc -w <<<"$rows")" ] ||
      { fail "$name: not every row's line in the messages file"; show "$messages"; }
    if grep -qF "$array" "$messages"; then fail "$name: the slice was said in the messages file"; fi
  fi
}

task11="SLURM_ARRAY_TASK_ID=11 SLURM_ARRAY_TASK_MIN=10 SLURM_ARRAY_TASK_COUNT=3"
said11="part 2 of 3: rows 4-6 of 9 of $table, $array SLURM_ARRAY_TASK_ID=11, SLURM_ARRAY_TASK_MIN=10 and SLURM_ARRAY_TASK_COUNT=3; journal <journal>$whole"
#          name               variables                                  options         said / part / rows
slice_case array_task         "$task11"                                  ""              "$said11" \
           "part 2 of 3: rows 4-6 of 9" "4 5 6"
# Slurm sets MAX and STEP too.
slice_case array_task_all_set "$task11 SLURM_ARRAY_TASK_MAX=12 SLURM_ARRAY_TASK_STEP=1" "" "$said11" \
           "part 2 of 3: rows 4-6 of 9" "4 5 6"
# Said on standard error, not among the rows' lines.
slice_case messages_file      "$task11"                                  "--messages MESSAGES" "$said11" \
           "part 2 of 3: rows 4-6 of 9" "4 5 6"
slice_case whole_in_array     "$task11"                                  "--slice all"   - - "$(seq -s ' ' 9)"
# An array whose ids have a step, refused without --slice, runs the whole table.
slice_case whole_in_stepped   "SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=6 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_STEP=2" \
                                                                         "--slice all"   - - "$(seq -s ' ' 9)"
slice_case whole_no_array     ""                                         "--slice all"   - - "$(seq -s ' ' 9)"
slice_case given_in_array     "$task11"                                  "--slice 3/3"   - \
           "part 3 of 3: rows 7-9 of 9" "7 8 9"
# sbatch --array=7 for one part: an array of one task, its part the whole table.
slice_case array_of_one       "SLURM_ARRAY_TASK_ID=7 SLURM_ARRAY_TASK_MIN=7 SLURM_ARRAY_TASK_COUNT=1" "" \
           "part 1 of 1: rows 1-9 of 9 of $table, $array SLURM_ARRAY_TASK_ID=7, SLURM_ARRAY_TASK_MIN=7 and SLURM_ARRAY_TASK_COUNT=1; journal <journal>$whole$one_task" \
           "part 1 of 1: rows 1-9 of 9" "$(seq -s ' ' 9)"
slice_case more_tasks_than_rows "SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=12" "" \
           "part 5 of 12: no rows (of 9) of $table, $array SLURM_ARRAY_TASK_ID=5, SLURM_ARRAY_TASK_MIN=1 and SLURM_ARRAY_TASK_COUNT=12; journal <journal>$whole" \
           "part 5 of 12: rows 4-3 of 9" ""
slice_case single_row         "SLURM_ARRAY_TASK_ID=9 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=9" "" \
           "part 9 of 9: row 9 of 9 of $table, $array SLURM_ARRAY_TASK_ID=9, SLURM_ARRAY_TASK_MIN=1 and SLURM_ARRAY_TASK_COUNT=9; journal <journal>$whole" \
           "part 9 of 9: rows 9-9 of 9" "9"
# 1/1 is a part of one, which --merge takes; all is not a part.
slice_case one_of_one         ""                                         "--slice 1/1"   - \
           "part 1 of 1: rows 1-9 of 9" "$(seq -s ' ' 9)"
"$runner" -o "$work/merged.csv" --merge "$work/one_of_one.csv" 2>"$work/merge.err" ||
  { fail "--merge of the part 1/1 failed"; show "$work/merge.err"; }
cmp -s "$work/merged.csv" "$work/plain.csv" || fail "the part 1/1 merged is not the whole table"
if "$runner" -o "$work/merged.csv" --merge "$work/whole_in_array.csv" 2>"$work/merge.err"; then
  fail "--merge took the table of --slice all as a part"
fi
end_test
