#!/usr/bin/env bash
# 200 000 rows under a 64 MB heap on 8 workers: the coordinator holds no
# row longer than it runs, so the batch ends well with every row's result,
# in order, and leaves nothing in its temporary folder. Each worker runs its
# rows once each and in the table's order, though it is sent them many at a
# time: every row's LAST (the row its worker ran before) comes before it,
# and no two rows follow the same one; on one worker, each row follows the
# row before it in the table.
#
#   many_rows.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"
rows=200000
{ echo N; seq "$rows"; } >"$work/rows.csv"
MORV_JAVA_OPTIONS="${MORV_JAVA_OPTIONS:-} -Xmx64m" \
  "$runner" --batch "$work/rows.csv" -j 8 "$task" WORK ORDER=1 >"$work/results.csv" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "exit status $status, expected 0"; show "$work/err"; }
got=$(awk -F, '{ sub(/\r$/, "") }
  NR == 1 { if ($0 !~ /^ROW,STATUS,TWICE,/) { print "header " $0; exit } next }
  $1 != NR - 1 || $2 != "0" || $3 != 2 * (NR - 1) { if (bad++ < 5) print "line " NR ": " $0 }
  END { print NR - 1 " rows" }' "$work/results.csv")
[ "$got" = "$rows rows" ] || { fail "expected $rows rows, each 0 with TWICE = 2N:"; echo "$got" | head -n 6; }
got=$(awk -F, '{ sub(/\r$/, "") }
  NR == 1 { for (i = 1; i <= NF; i++) if ($i == "LAST") at = i; if (!at) { print "no LAST in " $0; exit } next }
  { last = $at }
  last >= $1 { if (bad++ < 5) print "row " $1 " after row " last }
  last > 0 && followed[last]++ { if (bad++ < 5) print "row " $1 " follows row " last " too" }
  last == 0 { first++ }
  END { if (first != 8) print first " rows first on their worker, expected 8" }' "$work/results.csv")
[ -z "$got" ] || { fail "rows out of their order on a worker:"; echo "$got" | head -n 6; }
summary_says "$work/err" "$rows with status 0"
# On one worker, the table's order itself: each row's LAST is the row before.
{ echo N; seq 20000; } >"$work/one.csv"
"$runner" --batch "$work/one.csv" -j 1 "$task" WORK ORDER=1 >"$work/one-results.csv" 2>"$work/one-err" \
  || { fail "-j 1: exit status $?, expected 0"; show "$work/one-err"; }
got=$(awk -F, '{ sub(/\r$/, "") } NR > 1 && $5 != $1 - 1 { if (bad++ < 5) print "row " $1 " after row " $5 }
  END { if (NR != 20001) print NR - 1 " rows" }' "$work/one-results.csv")
[ -z "$got" ] || { fail "-j 1, rows out of the table's order:"; echo "$got"; }
left=$(ls -A "$TMPDIR")
[ -z "$left" ] || fail "left in TMPDIR: $left"
end_test
