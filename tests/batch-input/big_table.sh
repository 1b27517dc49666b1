#!/usr/bin/env bash
# A table far larger than the Java heap is checked in one pass that keeps
# no row: 200 000 rows of 60 MB under a 64 MB heap, refused at its last line
# (as a table held in memory would never get there).
#
#   big_table.sh MORV_RUN BATCH_TASK.so WORK_DIR
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
awk 'BEGIN {
  pad = sprintf("%300s", ""); gsub(/ /, "x", pad)
  print "N,TEXT"
  for (i = 1; i <= 200000; i++) print i "," pad
  print "1,two,three"
}' >"$work/big.csv"
MORV_JAVA_OPTIONS="${MORV_JAVA_OPTIONS:-} -Xmx64m" \
  "$runner" --batch "$work/big.csv" "$task" ROWS >"$work/out" 2>"$work/err"
status=$?
want="morv-run: $work/big.csv line 200002: 3 cells, but the header names 2 parameters
Try 'morv-run --help'."
failed=0
[ "$status" -eq 2 ] || { echo "--- exit status $status, expected 2"; failed=1; }
[ "$(cat "$work/err")" = "$want" ] || { echo "--- standard error:"; cat "$work/err"; failed=1; }
[ ! -s "$work/out" ] || { echo "--- standard output is not empty"; failed=1; }
exit $failed
