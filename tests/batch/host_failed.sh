#!/usr/bin/env bash
# A row whose host raises an exception in its worker (the WORK task's entry
# RAISES, which leaves one pending unless its GATE file is there) is
# HOST_FAILED, with the exception's line among its messages; the other rows
# end well; and --resume runs that row again, and only that row.
#
#   host_failed.sh MORV_RUN TASK.so JAVA [CASE...]
. "$(dirname "$0")/common.sh"

there=$work/there
touch "$there"

# ran WHAT MESSAGES COUNTS: how many times each row ran (said its SAY=ran
# line, which WORK sends before RAISES raises).
ran() {
  local what=$1 file=$2 want=$3 got='' row
  for row in 1 2 3; do got+="$(grep -cx "row $row: ran" "$file") "; done
  [ "${got% }" = "$want" ] || { fail "$what: the rows ran '${got% }' times, expected '$want'"; show "$file"; }
}

# host_case NAME OPTIONS: rows 1 and 3 with a GATE that is there, row 2 with
# one that is made only before --resume.
host_case() {
  local name=$1 options=$2
  wanted "$name" || return 0
  local dir=$work/$name
  mkdir "$dir"
  printf 'N,GATE\n1,%s\n2,%s\n3,%s\n' "$there" "$dir/gate" "$there" >"$dir/table.csv"
  # shellcheck disable=SC2206 # the case's options
  local batch=("$runner" --batch "$dir/table.csv" $options -o "$dir/results.csv"
               --messages "$dir/messages")

  start "$dir/out" "$dir/err" "${batch[@]}" "$task" RAISES SAY=ran
  finish_within 60 || { show "$dir/err"; return; }
  [ "$status" -eq 14 ] || { fail "$name: exit status $status, expected 14"; show "$dir/err"; }
  rows_are "$name" "$dir/results.csv" "0 HOST_FAILED 0"
  summary_says "$dir/err" "2 with status 0, 1 HOST_FAILED"
  local raised="row 2: morv-run: the host raised java.lang.IllegalStateException: raised by the host on purpose (RAISES) while RAISES ran"
  grep -qxF "$raised" "$dir/messages" || { fail "$name: no '$raised'"; show "$dir/messages"; }
  ran "$name" "$dir/messages" "1 1 1"

  touch "$dir/gate"
  start "$dir/out" "$dir/err.resume" "${batch[@]}" --resume "$task" RAISES SAY=ran
  finish_within 60 || { show "$dir/err.resume"; return; }
  [ "$status" -eq 0 ] || { fail "$name: --resume: exit status $status, expected 0"; show "$dir/err.resume"; }
  rows_are "$name: --resume" "$dir/results.csv" "0 0 0"
  summary_says "$dir/err.resume" "3 with status 0"
  # Row 2 again, and only row 2: its lines of the run that failed are gone,
  # the resume is marked after the first batch's lines, and its new lines follow.
  ran "$name: --resume" "$dir/messages" "1 1 1"
  grep -qxF "$raised" "$dir/messages" && { fail "$name: --resume: the failed run's lines are still there"; show "$dir/messages"; }
  local mark="morv-run: resumed: 2 of 3 rows kept from an earlier run, 1 to run"
  [ "$(grep -nxF -e "$mark" -e 'row 2: ran' "$dir/messages" | cut -d: -f2- | tr '\n' '|')" = "$mark|row 2: ran|" ] ||
    { fail "$name: --resume: not the mark, then row 2's lines"; show "$dir/messages"; }
  no_task_process_within 10 "$name: after the batch"
}

host_case one_worker "-j 1"
host_case two_workers "-j 2"
host_case fresh "--fresh"
end_test
