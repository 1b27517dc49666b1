#!/usr/bin/env bash
# Each row's lines (its own output, its message lines, the runner's lines
# about it) arrive whole and in the order the task made them, whatever they
# hold: output that ends without a line end, the bytes of the pool's own
# marks, 100 000 lines after such a row (far past what a run's result keeps:
# the batch streams them). Over repeated batches on one and
# on four workers, to stderr and to --messages.
#
#   lines.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"
export LC_ALL=C
RS=$'\x1e'

#      MODE N  LINES  SAY
rows=('4    1  ,      ,'
      '5    2  ,      ,'
      '9    3  100000 ,'
      '4    4  ,      ,'
      '2    5  ,      ,'
      '5    6  ,      ,'
      '9    7  7      after lines'
      '4    8  ,      ,'
      '5    9  ,      ,'
      '9    10 2000   ,'
      '0    11 ,      last words'
      '4    12 ,      ,')
mkdir "$work/expected"
{
  echo MODE,N,LINES,SAY
  row=0
  for row_case in "${rows[@]}"; do
    row=$((row + 1))
    read -r mode n lines say <<<"$row_case"
    [ "$lines" = , ] && lines=''
    [ "$say" = , ] && say=''
    echo "$mode,$n,$lines,$say"
    {
      case $mode in
        4) printf '%s\n' "print $n" "message one" "write two" "message two" "no line end" ;;
        5) printf '%s\n' "${RS}morv-end x" "${RS}0123${RS}${RS}${RS}after" ;;
        9) seq "$lines" | awk '{ print ($1 % 2 ? "print " : "message ") $1 }' ;;
        2) printf '%s\n' "STOP 4" "morv-run: WORK ended the process with STOP (code 4) before it returned" ;;
      esac
      [ -n "$say" ] && echo "$say"
    } >"$work/expected/$row"
  done
} >"$work/rows.csv"
count=${#rows[@]}
want="0 0 0 0 STOPPED 0 0 0 0 0 0 0"

# lines_case NAME JOBS TO: one batch; TO is stderr or messages.
lines_case() {
  local name=$1 jobs=$2 to=$3
  local dir=$work/$name
  mkdir "$dir" "$dir/got"
  local args=(--batch "$work/rows.csv" -j "$jobs" -o "$dir/results.csv")
  [ "$to" = messages ] && args+=(--messages "$dir/messages")
  "$runner" "${args[@]}" "$task" WORK >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq 14 ] || { fail "$name: exit status $status, expected 14"; show "$dir/err"; }
  rows_are "$name" "$dir/results.csv" "$want"
  local lines=$dir/messages
  if [ "$to" = stderr ]; then
    # Only the first line and the summary are not a row's.
    lines=$dir/err.rows
    grep -v -e '^morv-run: [0-9]* rows in ' -e '^morv-run: batch of .*; journal ' "$dir/err" >"$lines"
    summary_says "$dir/err" "11 with status 0, 1 STOPPED"
  fi
  awk -v dir="$dir/got" '{
    if (match($0, /^row [0-9]+: /)) print substr($0, RLENGTH + 1) > (dir "/" substr($0, 5, RLENGTH - 6))
    else print > (dir "/stray")
  }' "$lines"
  if [ -s "$dir/got/stray" ]; then
    fail "$name: lines of no row:"
    show "$dir/got/stray"
  fi
  local row
  for ((row = 1; row <= count; row++)); do
    if ! cmp -s "$work/expected/$row" "$dir/got/$row"; then
      fail "$name: row $row's lines differ (expected, then got):"
      diff "$work/expected/$row" "$dir/got/$row" | head -n 10 | cat -v
    fi
  done
}

lines_case one_worker 1 stderr
for run in 1 2 3 4 5; do
  lines_case "four_workers_$run" 4 messages
done
end_test
