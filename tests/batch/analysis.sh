#!/usr/bin/env bash
# Sweeps as analysis tools and spreadsheets meet them: the table written for
# analysis (--table-form analysis) as Python's csv module and awk -F, read
# it; whole numbers written with a point or an exponent for an INTEGER,
# wherever given; the tables pandas writes (an index column without a
# name), columns ignored and columns copied into the results; --merge with
# its options among the parts.
#
#   analysis.sh MORV_RUN BATCH_TASK.so JAVA   (MORV_ARRAYS_TASK: ARRAYS_TASK.so)
#
# BATCH_TASK.so is tests/tasks/batch.f: ROWS stores TWICE = 2 * N, ECHO = TEXT
# (default none) and RUNS. ARRAYS_TASK.so is tests/tasks/arrays.f: ARRAYS
# stores each of INTS, REALS, DOUBLES, FLAGS, WORDS reversed, under R and
# the name.
. "$(dirname "$0")/common.sh"
command -v python3 >/dev/null || { fail "python3, which reads the tables here, is not installed (scripts/install-deps.sh installs it)"; end_test; }
arrays=$work/arrays.so
cp "${MORV_ARRAYS_TASK:?the ARRAYS task}" "$arrays" || exit 1
# What ARRAYS reads besides the array a case gives.
others=(REALS=1.5 DOUBLES=2 FLAGS=T WORDS=w)

# py_cells FILE COLUMN: the column's cells as Python's csv module reads
# them, one a line, each as repr() shows it (so a quote, a comma or an
# empty cell is seen as it is).
py_cells() {
  python3 -c '
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.DictReader(f):
        print(repr(row[sys.argv[2]]))' "$1" "$2"
}

# same WHAT GOT WANT: the two texts are equal.
same() {
  [ "$2" = "$3" ] || { fail "$1 differs:"; diff <(echo "$3") <(echo "$2") | sed 's/^/    /'; }
}

# batch NAME EXIT ARGS...: a batch whose output is $work/NAME.results, its
# standard error $work/NAME.err; the exit status must be EXIT.
batch() {
  local name=$1 want=$2
  shift 2
  "$@" >"$work/$name.results" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq "$want" ] || { fail "$name: exit status $status, expected $want"; show "$work/$name.err"; }
}

# ---- Texts: as written, in the analysis table; quoted as they read back, in the exact one ----
# Each text in the runner's quoting (as a command line gives it), then as
# Python must read it back from the analysis table. The table's cells are
# written by Python's csv module.
texts=(
  'bound, elliptic|bound, elliptic'
  'unbound|unbound'
  '"say ""hi"""|say "hi"'
  '"a,""b"""|a,"b"'
  '"  blanks"|  blanks'
  '"!!"|!!'
  '""|'
)
for c in "${texts[@]}"; do echo "${c%%|*}"; done | python3 -c '
import csv, sys
out = csv.writer(sys.stdout, lineterminator="\n")
out.writerow(["N", "TEXT"])
for n, line in enumerate(sys.stdin.read().splitlines(), 1):
    out.writerow([n, line])' >"$work/texts.csv"
batch texts_analysis 0 "$runner" --batch "$work/texts.csv" --table-form analysis "$task" ROWS
batch texts_exact 0 "$runner" --batch "$work/texts.csv" "$task" ROWS
want=$(for c in "${texts[@]}"; do python3 -c 'import sys; print(repr(sys.argv[1]))' "${c#*|}"; done)
same "the analysis table's texts, as Python reads them" "$(py_cells "$work/texts_analysis.results" ECHO)" "$want"
same "the analysis table's numbers" "$(py_cells "$work/texts_analysis.results" TWICE | tr '\n' ' ')" \
  "'2' '4' '6' '8' '10' '12' '14' "
# The exact table keeps the runner's quoting inside the cell: it reads back as itself.
same "the exact table's first text" "$(py_cells "$work/texts_exact.results" ECHO | head -n 1)" "'\"bound, elliptic\"'"

# ---- Arrays: elements joined by ';', which neither csv nor awk -F, splits ----
# INTS and WORDS as given (CSV cells), then RINTS and RWORDS as Python reads them.
array_rows=(
  '"1,2,3"|"a,b"|3;2;1|b;a'
  '7|x|7|x'
  '" "|" "||'
  '"2e3,-1.0E2,5"|"""O""""Brien"",Smith"|5;-100;2000|Smith;O"Brien'
)
{
  echo 'INTS,WORDS'
  for c in "${array_rows[@]}"; do IFS='|' read -r ints words _ _ <<<"$c"; echo "$ints,$words"; done
} >"$work/arrays.csv"
batch arrays_analysis 0 "$runner" --batch "$work/arrays.csv" --table-form analysis "$arrays" ARRAYS "${others[@]}"
batch arrays_exact 0 "$runner" --batch "$work/arrays.csv" "$arrays" ARRAYS "${others[@]}"
for column in RINTS RWORDS; do
  field=3
  [ "$column" = RWORDS ] && field=4
  want=$(for c in "${array_rows[@]}"; do
           python3 -c 'import sys; print(repr(sys.argv[1]))' "$(cut -d'|' -f$field <<<"$c")"
         done)
  same "the analysis table's $column, as Python reads it" "$(py_cells "$work/arrays_analysis.results" "$column")" "$want"
done
# A table whose texts hold no comma: awk -F, sees one field for each column
# in the analysis table, and more in the exact one, whose arrays hold commas.
# awk_fields FILE: the number of fields of each line, once each, as awk -F, sees them.
awk_fields() { awk -F, '{ sub(/\r$/, ""); print NF }' "$1" | sort -u | tr '\n' ' '; }
sed '$d' "$work/arrays.csv" >"$work/no_commas.csv"
batch no_commas_analysis 0 "$runner" --batch "$work/no_commas.csv" --table-form analysis "$arrays" ARRAYS "${others[@]}"
batch no_commas_exact 0 "$runner" --batch "$work/no_commas.csv" "$arrays" ARRAYS "${others[@]}"
same "the fields awk -F, sees in the analysis table" "$(awk_fields "$work/no_commas_analysis.results")" "7 "
[ "$(awk_fields "$work/no_commas_exact.results")" != "7 " ] || fail "the exact table's arrays hold no comma: the case shows nothing"

# ---- Whole numbers with a point or an exponent for an INTEGER ----
# The value of one element of INTS, then RINTS as the table writes it, or
# the report of its refusal.
integers=(
  '2000.0|2000'
  '2e3|2000'
  '-1.0E2|-100'
  '+20E-1|2'
  '0.0|0'
  '5.|5'
  '0.05e2|5'
  '0.005e3|5'
  '000120.00e-1|12'
  '1.5e1|15'
  '-0.0|0'
  '2147483647.0|2147483647'
  '-2147483648.0|-2147483648'
  '2147483648.0|refused'
  '2000.5|refused'
  '3e10|refused'
  '1e-3|refused'
  '1e999999999999|refused'
)
{
  echo 'INTS'
  for c in "${integers[@]}"; do echo "${c%%|*}"; done
} >"$work/integers.csv"
batch integers 14 "$runner" --batch "$work/integers.csv" "$arrays" ARRAYS "${others[@]}"
row=0
for c in "${integers[@]}"; do
  row=$((row + 1))
  value=${c%%|*} want=${c#*|}
  got=$(awk -F, -v row="$row" '{ sub(/\r$/, "") } $1 == row { print $2 "," $3 }' "$work/integers.results")
  if [ "$want" = refused ]; then
    [ "$got" = "STATUS_BRIDGE_ERROR," ] || fail "INTS=$value: '$got', expected STATUS_BRIDGE_ERROR"
    grep -qxF "row $row: report MRV1_CHECKEXC_3a (STATUS_BRIDGE_ERROR): Parameter INTS: cannot read '$value' as INTEGER" \
      "$work/integers.err" || fail "INTS=$value: no report of the refusal"
  else
    [ "$got" = "0,$want" ] || fail "INTS=$value: '$got', expected 0,$want"
  fi
done
# On the command line and in a -f file, as a scalar and as array elements.
printf 'N=2e3\n' >"$work/n.values"
"$runner" "$task" ROWS N=2000.0 >"$work/scalar_line.out" 2>&1 || fail "N=2000.0 on the command line failed"
grep -qx 'TWICE=4000' "$work/scalar_line.out" || { fail "N=2000.0 on the command line"; show "$work/scalar_line.out"; }
"$runner" -f "$work/n.values" "$task" ROWS >"$work/scalar_file.out" 2>&1 || fail "N=2e3 in a -f file failed"
grep -qx 'TWICE=4000' "$work/scalar_file.out" || { fail "N=2e3 in a -f file"; show "$work/scalar_file.out"; }
"$runner" "$arrays" ARRAYS "${others[@]}" INTS=1.0,2e1 >"$work/array_line.out" 2>&1 || fail "INTS=1.0,2e1 failed"
grep -qx 'RINTS=20,1' "$work/array_line.out" || { fail "INTS=1.0,2e1 on the command line"; show "$work/array_line.out"; }

# ---- The tables pandas writes: an index column without a name; columns ignored or copied ----
# A missing value makes pandas write a whole-number column as 2000.0.
printf ',ID,N,TEXT,NOTE\n0,p-1,2000.0,x,first\n1,p-2,,y,second\n2,p-3,3.0,z,third\n' >"$work/pandas.csv"
# columns_case NAME HEADER 'ROW,CELLS...' NOTES ARGS...: the batch's results
# header and rows, and its notes and warnings, one a line after "morv-run: ".
# Row 2 has no N, which ROWS reads without a default: STATUS_NULL_VALUE.
columns_case() {
  local name=$1 header=$2 rows=$3 notes=$4
  shift 4
  batch "$name" 14 "$runner" --batch "$work/pandas.csv" "$@" "$task" ROWS
  # shellcheck disable=SC2086 # a row a word
  same "$name: the results" "$(tr -d '\r' <"$work/$name.results")" "$(printf '%s\n' "$header" $rows)"
  same "$name: the notes and warnings" "$(grep -E '^morv-run: (note|warning):' "$work/$name.err")" \
    "$(printf '%s' "$notes" | sed "s|^|morv-run: |; s|<t>|$work/pandas.csv|g")"
}
# The index column is no parameter; the other columns are, so the two the
# task does not read are warned about.
columns_case index_column 'ROW,STATUS,TWICE,ECHO,RUNS' '1,0,4000,x,1 2,STATUS_NULL_VALUE,,, 3,0,6,z,3' \
  "note: <t>: column 1 (an empty header cell) is not a parameter, and is skipped
warning: column ID of <t> was not used: no row's ROWS read a parameter of that name
warning: column NOTE of <t> was not used: no row's ROWS read a parameter of that name"
# A column the task reads (TEXT) ignored or copied is not given: ECHO is its default.
columns_case ignored 'ROW,STATUS,TWICE,ECHO,RUNS' '1,0,4000,none,1 2,STATUS_NULL_VALUE,,, 3,0,6,none,3' \
  'note: <t>: columns 1 (an empty header cell), ID (--ignore-columns), TEXT (--ignore-columns) and NOTE (--ignore-columns) are not parameters, and are skipped' \
  --ignore-columns ID,text --ignore-columns note
columns_case copied 'ROW,ID,TEXT,STATUS,TWICE,ECHO,RUNS' \
  '1,p-1,x,0,4000,none,1 2,p-2,y,STATUS_NULL_VALUE,,, 3,p-3,z,0,6,none,3' \
  'note: <t>: columns 1 (an empty header cell) and NOTE (--ignore-columns) are not parameters, and are skipped' \
  --copy-columns id,TEXT --ignore-columns NOTE
# A copied column named as a stored name: the stored one is numbered.
printf 'ECHO,N\nmine,1\n' >"$work/echo.csv"
batch copied_echo 0 "$runner" --batch "$work/echo.csv" --copy-columns ECHO "$task" ROWS
same "copied_echo: the results" "$(tr -d '\r' <"$work/copied_echo.results")" "$(printf 'ROW,ECHO,STATUS,TWICE,ECHO.1,RUNS\n1,mine,0,2,none,1')"
# Refused before anything runs: exit status 2, the message and the hint.
refusals=(
  "--copy-columns NOPE|$work/pandas.csv line 1: --copy-columns names NOPE, and the header has no column of that name"
  "--ignore-columns ID,NPOE|$work/pandas.csv line 1: --ignore-columns names NPOE, and the header has no column of that name"
  "--copy-columns status|--copy-columns status: the results table's own columns are ROW and STATUS; rename that column of the table"
  "--copy-columns 1D|--copy-columns: '1D' is not a column name (a letter, then letters, digits or _; names are comma-separated)"
  "--table-form tidy|--table-form takes exact (every value as it reads back, the default) or analysis (for analysis tools)"
  "--table-form analysis --slice 1/2|--table-form analysis writes a whole table, and this batch writes part 1 of 2 for --merge, which reads parts as they read back: leave --table-form out here, and give it to --merge"
)
for c in "${refusals[@]}"; do
  IFS='|' read -r options message <<<"$c"
  # shellcheck disable=SC2086 # the options are words
  "$runner" --batch "$work/pandas.csv" $options "$task" ROWS >"$work/refused.out" 2>"$work/refused.err"
  status=$?
  [ "$status" -eq 2 ] || fail "$options: exit status $status, expected 2"
  [ ! -s "$work/refused.out" ] || fail "$options: refused, yet a table was written"
  same "$options: standard error" "$(grep -v '^morv-run: note:' "$work/refused.err")" \
    "$(printf 'morv-run: %s\nTry %s.' "$message" "'morv-run --help'")"
done

# ---- --merge: its options among the parts, checked before a part is read ----
whole_args=(--batch "$work/pandas.csv" --copy-columns ID --ignore-columns NOTE --fresh)
"$runner" "${whole_args[@]}" -o "$work/whole.csv" "$task" ROWS 2>/dev/null
"$runner" "${whole_args[@]}" --table-form analysis -o "$work/whole_analysis.csv" "$task" ROWS 2>/dev/null
for k in 1 2; do
  "$runner" "${whole_args[@]}" --slice $k/2 -o "$work/part-$k.csv" "$task" ROWS 2>/dev/null
  head -n 2 "$work/part-$k.csv" | tail -n 1 | grep -q '^ROW,ID,STATUS,' || fail "part $k: no copied ID after ROW"
done
# merge_case NAME WHOLE ARGS...: the merge writes the table of the whole batch.
merge_case() {
  local name=$1 whole=$2
  shift 2
  rm -f "$work/$name.merged"
  "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 0 ] || { fail "$name: exit status $status, expected 0"; show "$work/$name.err"; }
  cmp -s "$work/$whole" "$work/$name.merged" || { fail "$name: the merged table differs from $whole"; show "$work/$name.merged"; }
  [ ! -s "$work/$name.out" ] || fail "$name: -o given, yet standard output is not empty"
}
p1=$work/part-1.csv p2=$work/part-2.csv
merge_case o_after_parts whole.csv --merge "$p2" "$p1" -o "$work/o_after_parts.merged"
merge_case o_among_parts whole.csv --merge "$p1" -o "$work/o_among_parts.merged" "$p2"
merge_case o_before whole.csv -o "$work/o_before.merged" --merge "$p1" "$p2"
merge_case analysis whole_analysis.csv --merge "$p1" "$p2" --table-form analysis -o "$work/analysis.merged"
merge_case analysis_first whole_analysis.csv --table-form=analysis --merge "$p2" "$p1" --results="$work/analysis_first.merged"
# merge_refused NAME MESSAGE ARGS...: exit status 2, the message and the
# hint; nothing written.
merge_refused() {
  local name=$1 message=$2
  shift 2
  "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ ! -s "$work/$name.out" ] || fail "$name: refused, yet written to standard output"
  same "$name: standard error" "$(cat "$work/$name.err")" "$(printf 'morv-run: %s\nTry %s.' "$message" "'morv-run --help'")"
}
# An -o that cannot be written is told before any part is read: here the
# part does not exist, and the -o's refusal comes first.
merge_refused o_unwritable "cannot write the results to $work/no/m.csv: the folder $work/no does not exist" \
  --merge "$work/missing.csv" -o "$work/no/m.csv"
merge_refused not_for_merge "-j does not go with --merge, which takes -o FILE and --table-form FORM only" \
  --merge "$p1" "$p2" -j 2
merge_refused o_is_a_part "cannot write the results to $p1: it is the part $p1, which would be lost; give another file" \
  --merge "$p1" "$p2" -o "$p1"
# Parts written with other copied columns do not merge.
"$runner" --batch "$work/pandas.csv" --ignore-columns ID,NOTE --fresh --slice 2/2 -o "$work/plain-2.csv" \
  "$task" ROWS 2>/dev/null
merge_refused copies_differ "$work/plain-2.csv line 2: copies no column (no --copy-columns), and $p1 the column ID; write every part with the same --copy-columns, then merge them" \
  --merge "$p1" "$work/plain-2.csv"
merge_refused table_form_alone "--table-form goes with --batch TABLE or --merge" \
  --table-form analysis "$task" ROWS
# After --, every argument is a part, even one that looks like an option.
merge_refused after_dashes "cannot read -o: no such file or directory" --merge "$p1" -- -o
end_test
