#!/usr/bin/env bash
# A task that stores a value named ROW or STATUS does not take the batch's
# own columns: its value goes to ROW.1 or STATUS.1, no two columns share a
# name, and the batch's ROW and STATUS stay first; a table without such a
# name keeps the plain header. Slices of such a batch merge into its table.
#
#   columns.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

# The batch's status beside a stored STATUS or ROW: 0, a status, STOPPED,
# and a crash (no value stored); STATUS stored in both slices of two.
cat >"$work/stored.csv" <<'EOF'
N,MODE,STORE
1,0,STATUS
2,6,ROW
3,0,
4,2,STATUS
5,1,STATUS
EOF

# has_column NAME FILE COLUMN VALUES: the column's values, space-separated
# with "-" for an empty cell.
has_column() {
  local got
  got=$(column "$2" "$3" | sed 's/^$/-/' | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$4" ] || { fail "$1: column $3 is '$got', expected '$4'"; show "$2"; }
}

# stored: the table above, whole and in slices.
stored() {
  "$runner" --batch "$work/stored.csv" -j 2 --fresh -o "$work/whole.csv" "$task" WORK \
    >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq 14 ] || { fail "stored: exit status $status, expected 14"; show "$work/err"; }
  header=$(head -n 1 "$work/whole.csv" | tr -d '\r')
  twice=$(tr , '\n' <<<"$header" | sort | uniq -d)
  [ -z "$twice" ] || fail "stored: columns named twice: $twice (header $header)"
  [[ $header == ROW,STATUS,* ]] || fail "stored: the header does not begin with ROW,STATUS: $header"
  has_column stored "$work/whole.csv" ROW "1 2 3 4 5"
  has_column stored "$work/whole.csv" STATUS "0 1 0 STOPPED CRASHED"
  has_column stored "$work/whole.csv" STATUS.1 "x - - x -"
  has_column stored "$work/whole.csv" ROW.1 "- x - - -"
  has_column stored "$work/whole.csv" TWICE "2 4 6 8 -"
  [ "$(tr , '\n' <<<"$header" | wc -l)" -eq 6 ] || fail "stored: columns $header, expected 6"
  grep -qx "row 2: morv-run: WORK ended with status 1" "$work/err" || { fail "stored: row 2's status not told"; show "$work/err"; }

  # Slices, each with its own share of the stored names, merge into the whole
  # (every row on a new worker, so that RUNS is 1 however the rows are shared).
  for k in 1 2; do
    "$runner" --batch "$work/stored.csv" --fresh --slice "$k/2" -o "$work/part-$k.csv" "$task" WORK \
      2>"$work/err.part-$k"
  done
  "$runner" --merge "$work/part-2.csv" "$work/part-1.csv" >"$work/merged.csv" 2>"$work/err.merge"
  status=$?
  [ "$status" -eq 0 ] || { fail "merge: exit status $status, expected 0"; show "$work/err.merge"; }
  cmp -s "$work/whole.csv" "$work/merged.csv" || { fail "merge: the merged parts differ from the whole"; diff "$work/whole.csv" "$work/merged.csv"; }
}

# One name in any case is one parameter, so one column: a second spelling
# of a stored name is no new column, nor another collision with STATUS.
spellings() {
  printf 'N,STORE\n1,STATUS\n2,status\n3,abc\n4,ABC\n' >"$work/spellings.csv"
  "$runner" --batch "$work/spellings.csv" "$task" WORK >"$work/spellings-results.csv" 2>"$work/err.spellings"
  local status=$?
  [ "$status" -eq 0 ] || { fail "spellings: exit status $status, expected 0"; show "$work/err.spellings"; }
  header=$(head -n 1 "$work/spellings-results.csv" | tr -d '\r')
  twice=$(tr , '\n' <<<"$header" | sort -f | uniq -di)
  [ -z "$twice" ] || fail "spellings: columns named twice but for case: $twice (header $header)"
  [ "$(tr , '\n' <<<"$header" | wc -l)" -eq 6 ] || fail "spellings: columns $header, expected ROW, STATUS, TWICE, RUNS, STATUS.1 and ABC"
}

# No stored ROW or STATUS: the header an older reader knows.
plain() {
  printf 'N\n1\n2\n' >"$work/plain.csv"
  "$runner" --batch "$work/plain.csv" "$task" WORK >"$work/plain-results.csv" 2>"$work/err.plain"
  local status=$?
  [ "$status" -eq 0 ] || { fail "plain: exit status $status, expected 0"; show "$work/err.plain"; }
  header=$(head -n 1 "$work/plain-results.csv" | tr -d '\r')
  [ "$header" = ROW,STATUS,TWICE,RUNS ] || fail "plain: header $header, expected ROW,STATUS,TWICE,RUNS"
}

for name in stored spellings plain; do
  wanted "$name" && "$name"
done
end_test
