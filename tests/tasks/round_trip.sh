#!/usr/bin/env bash
# Values a task stored (texts with every kind of character: blanks, quotes,
# commas, line ends, controls, a NUL, surrogates alone and paired), printed
# by morv-run, read back by another run: from a -f file, from the command
# line word by word as a shell passes it, from a batch's table, and from the
# table --merge makes of a batch's parts. Every file written must be UTF-8.
#
#   round_trip.sh MORV_RUN ROUNDTRIP.so WORK_DIR
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }
utf8() {
  local file
  for file in "$@"; do
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$file is not UTF-8"
  done
}

"$runner" -o "$work/kept.values" "$task" KEEPS 2>"$work/keeps.err" || {
  echo "KEEPS failed:"; cat "$work/keeps.err"; exit 1; }
"$runner" "$task" KEEPS >"$work/kept.out" 2>&1 || fail "KEEPS to standard output failed"
cmp -s "$work/kept.values" "$work/kept.out" || fail "-o and standard output differ"
utf8 "$work/kept.values"

if ! "$runner" -f "$work/kept.values" "$task" AGAIN >"$work/file.out" 2>&1; then
  echo "--- read back from a values file:"; cat "$work/file.out"; failed=1
fi
if ! "$runner" -f - "$task" AGAIN <"$work/kept.values" >"$work/stdin.out" 2>&1; then
  echo "--- read back from standard input:"; cat "$work/stdin.out"; failed=1
fi

# NAME=VALUE lines, a value going on over line ends while its double quotes
# are open, as arguments.
values=()
entry='' open=0
while IFS= read -r line; do
  if [ "$open" = 1 ]; then entry+=$'\n'$line; else entry=$line; fi
  quotes=${line//[^\"]/}
  [ $(( ${#quotes} % 2 )) = 1 ] && open=$(( 1 - open ))
  [ "$open" = 0 ] && values+=("$entry")
done <"$work/kept.values"
[ "$open" = 0 ] || fail "kept.values ends inside double quotes"
if ! "$runner" "$task" AGAIN "${values[@]}" >"$work/line.out" 2>&1; then
  echo "--- read back from the command line:"; cat "$work/line.out"; failed=1
fi

# A batch of three runs of KEEPS, whole and in two parts; its table, and the
# table the parts merge into, read back as the tables of batches of AGAIN
# (ROW and STATUS are given too, and not used).
printf 'K\n1\n2\n3\n' >"$work/three.csv"
"$runner" --batch "$work/three.csv" -o "$work/kept.csv" "$task" KEEPS 2>"$work/batch.err" \
  || { fail "the batch of KEEPS failed:"; cat "$work/batch.err"; }
for k in 1 2; do
  "$runner" --batch "$work/three.csv" --slice $k/2 -o "$work/kept-$k.csv" "$task" KEEPS \
    2>>"$work/batch.err" || fail "slice $k/2 of KEEPS failed"
done
"$runner" --merge "$work/kept-2.csv" "$work/kept-1.csv" >"$work/merged.csv" 2>>"$work/batch.err" \
  || fail "the parts of KEEPS do not merge"
cmp -s "$work/kept.csv" "$work/merged.csv" || fail "the merged table differs from the whole batch's"
utf8 "$work/kept.csv" "$work/kept-1.csv" "$work/kept-2.csv" "$work/merged.csv"
for table in kept merged; do
  "$runner" --batch "$work/$table.csv" -o "$work/again-$table.csv" "$task" AGAIN \
    2>"$work/again-$table.err"
  status=$?
  if [ "$status" != 0 ]; then
    fail "read back from the table $table.csv: exit status $status"; cat "$work/again-$table.err"
  fi
  utf8 "$work/again-$table.csv"
done
# The batch reads its table from standard input too.
"$runner" --batch - "$task" AGAIN <"$work/kept.csv" >"$work/again-stdin.csv" 2>"$work/again-stdin.err" \
  || { fail "read back from a table on standard input"; cat "$work/again-stdin.err"; }
cmp -s "$work/again-kept.csv" "$work/again-stdin.csv" || fail "a table from standard input runs otherwise"
exit $failed
