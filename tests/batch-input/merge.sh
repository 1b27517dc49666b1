#!/usr/bin/env bash
# morv-run --merge on parts made by hand: the whole table of parts that make
# one batch, in any order; a refusal of a part cut short, damaged or of
# another batch (exit status 2, the file and what is wrong, nothing
# written); a warning and exit status 14 for rows not run.
#
#   merge.sh MORV_RUN BATCH_TASK.so WORK_DIR
#
# BATCH_TASK.so is tests/tasks/batch.f: ROWS stores TWICE = 2 * N, ECHO = TEXT
# and RUNS.
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

id=0123456789abcdef
other=fedcba9876543210
# A part's first line, as a printf format like the parts'.
line() { echo "# morv-run batch part $1; batch ${2:-$id}\\r\\n"; }
P1="$(line '1 of 2: rows 1-2 of 4')ROW,STATUS,X\r\n1,0,10\r\n2,STOPPED,\r\n"
P2="$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X,Y\r\n3,STATUS_NULL_VALUE,30,\r\n4,0,,\"a, b\"\r\n"
WHOLE='ROW,STATUS,X,Y\r\n1,0,10,\r\n2,STOPPED,,\r\n3,STATUS_NULL_VALUE,30,\r\n4,0,,"a, b"\r\n'

# merged NAME EXIT STDERR WHOLE PART...: parts (printf formats) as <1>, <2>
# ...; the table written to -o and to standard output is WHOLE.
merged() {
  local name=$1 want_exit=$2 want_err=$3 whole=$4
  shift 4
  local files=()
  make_parts "$name" "$@"
  rm -f "$work/$name.merged"
  "$runner" -o "$work/$name.merged" --merge "${files[@]}" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq "$want_exit" ] || fail "$name: exit status $status, expected $want_exit"
  [ ! -s "$work/$name.out" ] || fail "$name: -o given, yet standard output is not empty"
  diff -u --label expected --label "$name -o" <(printf "$whole") "$work/$name.merged" || fail "$name: -o file differs"
  check_err "$name" "$want_err"
  "$runner" --merge "${files[@]}" >"$work/$name.out" 2>/dev/null
  diff -u --label expected --label "$name stdout" <(printf "$whole") "$work/$name.out" || fail "$name: standard output differs"
}

# refused NAME STDERR PART...: exit status 2, "morv-run: STDERR" and the hint,
# no -o file and nothing on standard output.
refused() {
  local name=$1 want_err=$2
  shift 2
  local files=()
  make_parts "$name" "$@"
  printf 'older\n' >"$work/$name.merged"
  "$runner" -o "$work/$name.merged" --merge "${files[@]}" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ "$(cat "$work/$name.merged")" = older ] || fail "$name: the -o file was written"
  check_err "$name" "$want_err
Try 'morv-run --help'."
  "$runner" --merge "${files[@]}" >"$work/$name.out" 2>/dev/null
  [ ! -s "$work/$name.out" ] || { fail "$name: refused, yet written to standard output:"; cat "$work/$name.out"; }
}

make_parts() {
  local name=$1 k=0
  shift
  for part in "$@"; do
    k=$((k + 1))
    printf "$part" >"$work/$name-$k.csv"
    files+=("$work/$name-$k.csv")
  done
}

check_err() {
  local name=$1 want=$2 got
  got=$(sed -E "s|$work/$name-([0-9]+)\.csv|<\1>|g" "$work/$name.err")
  want=$(printf '%s' "$want" | sed 's/^/morv-run: /; /^morv-run: Try /s/^morv-run: //')
  [ "$got" = "$want" ] || { fail "$name: standard error differs:"; diff <(echo "$want") <(echo "$got"); }
}

# ---- Parts that merge ----
merged in_order 0 '' "$WHOLE" "$P1" "$P2"
merged any_order 0 '' "$WHOLE" "$P2" "$P1"
# A part saved by a spreadsheet: a byte order mark, LF line ends.
merged bom_and_lf 0 '' "$WHOLE" "\xef\xbb\xbf# morv-run batch part 1 of 2: rows 1-2 of 4; batch $id\nROW,STATUS,X\n1,0,10\n2,STOPPED,\n" "$P2"
# Stored names that are the batch's own columns keep their columns apart
# (STATUS.1, ROW.1); a name in another case is the same parameter (x is X).
merged taken_names 0 '' 'ROW,STATUS,X,STATUS.1,ROW.1\r\n1,0,1,s,\r\n2,0,2,,\r\n3,0,small,,r\r\n4,0,,,\r\n' \
  "$(line '1 of 2: rows 1-2 of 4')ROW,STATUS,X,STATUS.1\r\n1,0,1,s\r\n2,0,2,\r\n" \
  "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,ROW.1,x\r\n3,0,r,small\r\n4,0,,\r\n"
# Columns copied from the table (--copy-columns) come between ROW and
# STATUS; a stored name that is a copied column's has the column NAME.1.
merged copied_columns 0 '' 'ROW,ID,STATUS,X,ID.1\r\n1,a,0,10,\r\n2,"b,1",STOPPED,,\r\n3,c,0,,s\r\n4,,0,,\r\n' \
  "$(line '1 of 2: rows 1-2 of 4')ROW,ID,STATUS,X\r\n1,a,0,10\r\n2,\"b,1\",STOPPED,\r\n" \
  "$(line '2 of 2: rows 3-4 of 4')ROW,ID,STATUS,ID.1\r\n3,c,0,s\r\n4,,0,\r\n"
# A batch of more parts than rows has parts without rows.
merged empty_part 0 '' 'ROW,STATUS,X\r\n1,0,7\r\n' \
  "$(line '1 of 2: rows 1-0 of 1')ROW,STATUS\r\n" "$(line '2 of 2: rows 1-1 of 1')ROW,STATUS,X\r\n1,0,7\r\n"
# Rows not run: the table is written, a warning says so, and the exit status is 14.
merged not_run 14 'warning: 3 rows were not run (STATUS NOT_RUN): rows 2-3, 5; run their parts again with --resume, then merge again. The table is written; the exit status is 14' \
  'ROW,STATUS,X\r\n1,0,1\r\n2,NOT_RUN,\r\n3,NOT_RUN,\r\n4,TIMED_OUT,\r\n5,NOT_RUN,\r\n6,WORKER_FAILED,\r\n' \
  "$(line '1 of 2: rows 1-3 of 6')ROW,STATUS,X\r\n1,0,1\r\n2,NOT_RUN,\r\n3,NOT_RUN,\r\n" \
  "$(line '2 of 2: rows 4-6 of 6')ROW,STATUS\r\n4,TIMED_OUT\r\n5,NOT_RUN\r\n6,WORKER_FAILED\r\n"

# Parts of a real batch merge into the table of the whole batch, whatever
# text its rows stored: a NUL (which the runner writes as E"...\u0000..."), line ends,
# quotes, text that looks like a part's first line. Each row in a fresh worker,
# so that RUNS is the same in parts and whole.
printf 'N,TEXT\n1,a\x00b\n2,"two\r\nlines"\n3,"say ""hi"""\n4,# morv-run batch part 1 of 1\n5,\xc3\xa9t\xc3\xa9\n' \
  >"$work/texts.csv"
"$runner" --batch "$work/texts.csv" --fresh -o "$work/texts-whole.csv" "$task" ROWS 2>/dev/null \
  || fail "the whole batch of texts failed"
for k in 1 2 3; do
  "$runner" --batch "$work/texts.csv" --fresh --slice $k/3 -o "$work/texts-$k.csv" "$task" ROWS 2>/dev/null \
    || fail "slice $k/3 of the texts failed"
done
"$runner" --merge "$work/texts-3.csv" "$work/texts-1.csv" "$work/texts-2.csv" >"$work/texts-merged.csv" \
  2>"$work/texts-merged.err" || { fail "the parts of texts do not merge:"; cat "$work/texts-merged.err"; }
cmp "$work/texts-whole.csv" "$work/texts-merged.csv" || fail "the merged texts differ from the whole batch"

# ---- Parts that are refused ----
# Cut short: in a value (1110 would merge as 11), in a quoted value, after the first line.
refused cut_in_value '<2> line 4: the file ends in the middle of this line (no line end): it is cut short' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X\r\n3,0,30\r\n4,0,11"
refused cut_in_quotes '<2> line 4 column 5: the double quote that opens this cell is never closed' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X\r\n3,0,30\r\n4,0,\"a, "
refused cut_after_first_line '<2>: no header after the part'"'"'s first line; the part is cut short' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')"
refused cut_in_first_line '<2> line 1: the file ends in the middle of this line (no line end): it is cut short' \
  "$P1" '# morv-run batch part 2 of 2: rows 3-4 of 4; batch 01234'
# Rows that do not match the part's first line.
refused rows_missing '<2>: holds rows 3-3 of its rows 3-4; the part is incomplete' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS\r\n3,0\r\n"
refused rows_none '<2>: holds none of its rows 3-4; the part is incomplete' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS\r\n"
refused row_beyond '<2> line 5: row 5, but the part holds rows 3-4 only' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS\r\n3,0\r\n4,0\r\n5,0\r\n"
refused rows_out_of_order '<2> line 3: row 4 where row 3 must come (the rows are in order, each once)' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS\r\n4,0\r\n3,0\r\n"
refused row_twice '<1> line 4: row 1 where row 2 must come (the rows are in order, each once)' \
  "$(line '1 of 2: rows 1-2 of 4')ROW,STATUS\r\n1,0\r\n1,0\r\n" "$P2"
refused row_not_a_number "<1> line 3: '1\\u0000' is not a row number" \
  "$(line '1 of 2: rows 1-2 of 4')ROW,STATUS\r\n1\x00,0\r\n2,0\r\n" "$P2"
refused cells_missing '<2> line 4: 3 cells, but the header has 4 columns' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X,Y\r\n3,0,,\r\n4,0,\r\n"
refused status_unknown "<1> line 3: 'FINE' is not a STATUS morv-run writes (0, a status's name or number, or one of STOPPED, CRASHED, TIMED_OUT, HOST_FAILED, WORKER_FAILED, NOT_RUN)" \
  "$(line '1 of 2: rows 1-2 of 4')ROW,STATUS\r\n1,FINE\r\n2,0\r\n" "$P2"
# First lines whose numbers are out of range: refused, never an internal error.
refused parts_too_many '<1> line 1: rows 1-2 are not part 1 of 2147483647 of 4 rows (rows 1-0)' \
  "$(line '1 of 2147483647: rows 1-2 of 4')ROW,STATUS\r\n1,0\r\n2,0\r\n"
refused parts_missing_of_many 'part 3 of 2147483647 of batch 0123456789abcdef is missing' \
  "$(line '1 of 2147483647: rows 1-0 of 4')ROW,STATUS\r\n" "$(line '2 of 2147483647: rows 1-0 of 4')ROW,STATUS\r\n"
refused number_beyond_int "<1> line 1: the number 99999999999 in the part's first line is out of range (at most 2147483647)" \
  "$(line '1 of 99999999999: rows 1-2 of 4')ROW,STATUS\r\n"
refused part_beyond_parts '<1> line 1: part 3 of 2 is out of range: a part is 1 to N of N, N at least 1' \
  "$(line '3 of 2: rows 1-2 of 4')ROW,STATUS\r\n"
refused part_zero '<1> line 1: part 0 of 0 is out of range: a part is 1 to N of N, N at least 1' \
  "$(line '0 of 0: rows 1-2 of 4')ROW,STATUS\r\n"
# Columns named twice, or not as morv-run names them.
refused column_twice "<2> line 2: column 'x' is named twice (columns 3 and 4)" \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X,x\r\n3,0,1,2\r\n4,0,1,2\r\n"
refused status_twice "<2> line 2: column 'STATUS' is named twice (columns 2 and 3)" \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,STATUS\r\n3,0,1\r\n4,0,1\r\n"
refused stored_name_twice '<2> line 2: stored name X has two columns' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X,X.1\r\n3,0,1,2\r\n4,0,1,2\r\n"
refused numbered_wrongly '<2> line 2: column STATUS.2 would be STATUS.1 as morv-run names the columns' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,STATUS.2\r\n3,0,1\r\n4,0,1\r\n"
refused column_not_a_name "<2> line 2: 'A\\u0001' is not a column morv-run writes (a stored name, or NAME.1, NAME.2 ... for a name taken)" \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,A\x01\r\n3,0,1\r\n4,0,1\r\n"
refused copied_not_a_name "<2> line 2: 'A-B' is not a column morv-run copies (a name of a table's column)" \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,A-B,STATUS\r\n3,x,0\r\n4,y,0\r\n"
refused copied_twice "<2> line 2: column 'id' is named twice (columns 2 and 4)" \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,ID,STATUS,id\r\n3,x,0,1\r\n4,y,0,1\r\n"
refused header_without_status '<2> line 2: the header must start with ROW,STATUS (or ROW, the columns --copy-columns copied, then STATUS)' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,X\r\n3,0\r\n4,0\r\n"
# Parts of two batches (another task build, entry, table or common values).
refused two_batches "<2> line 1: a part of another batch than <1> (batch $other, 2 parts of 4 rows, not batch $id, 2 parts of 4 rows): the task file, its entry, the table or the common values differ" \
  "$P1" "$(line '2 of 2: rows 3-4 of 4' $other)ROW,STATUS,X,Y\r\n3,0,30,\r\n4,0,,\r\n"
refused not_utf8 '<2> line 3 column 5: not UTF-8 (a byte 0xE9); save the file as UTF-8 text' \
  "$P1" "$(line '2 of 2: rows 3-4 of 4')ROW,STATUS,X\r\n3,0,\xe9\r\n4,0,\r\n"
refused not_a_part "<1> line 1: not a part of a batch (its first line must be '# morv-run batch part K of N ...', as morv-run --batch writes in a slice)" \
  "$WHOLE"
refused other_first_line "<1> line 1: ' morv-run batch part 1 of 2\\u001B[2J' is not the first line of a part of a batch" \
  '#  morv-run batch part 1 of 2\x1b[2J\r\nROW,STATUS\r\n'
refused empty_part '<1>: the file is empty' ''
# Not a regular file: refused before it is opened, so a FIFO does not hang.
mkfifo "$work/fifo-1.csv"
rm -f "$work/fifo.merged"
timeout 60 "$runner" -o "$work/fifo.merged" --merge "$work/fifo-1.csv" 2>"$work/fifo.err"
status=$?
[ "$status" -eq 2 ] || fail "fifo: exit status $status, expected 2"
[ ! -e "$work/fifo.merged" ] || fail "fifo: the -o file was written"
check_err fifo "cannot read <1>: it is not a regular file (results are read more than once); save it to a file
Try 'morv-run --help'."

exit $failed
