#!/usr/bin/env bash
# Batch tables as users and their tools write them, and as they should not:
# what morv-run --batch runs of each, or how it refuses it (exit status 2,
# the file, line and column, nothing run, nothing on standard output).
#
#   tables.sh MORV_RUN BATCH_TASK.so WORK_DIR
#
# BATCH_TASK.so is tests/tasks/batch.f: ROWS stores TWICE = 2 * N, ECHO = TEXT
# (default none) and RUNS.
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

# run NAME EXIT STDOUT TABLE: TABLE's bytes and the expected standard output
# are printf formats; the table is <t> in messages.
ran() {
  local name=$1 want_exit=$2 want_out=$3 table=$4
  local file=$work/$name.csv
  printf "$table" >"$file"
  "$runner" --batch "$file" "$task" ROWS >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq "$want_exit" ] || { fail "$name: exit status $status, expected $want_exit"; cat "$work/$name.err"; }
  diff -u --label "expected stdout" --label "$name stdout" <(printf "$want_out") "$work/$name.out" \
    || fail "$name: standard output differs"
}

# refused NAME MESSAGE TABLE: exit status 2, "morv-run: MESSAGE" and the hint
# on standard error, nothing on standard output.
refused() {
  local name=$1 message=$2 table=$3
  local file=$work/$name.csv
  printf "$table" >"$file"
  check_refusal "$name" "$message" "$file"
}

check_refusal() {
  local name=$1 message=$2 file=$3
  timeout 60 "$runner" --batch "$file" "$task" ROWS >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ ! -s "$work/$name.out" ] || { fail "$name: standard output is not empty:"; cat "$work/$name.out"; }
  local got
  got=$(sed "s|$file|<t>|g" "$work/$name.err")
  local want
  want=$(printf '%s\n%s' "morv-run: $message" "Try 'morv-run --help'.")
  [ "$got" = "$want" ] || { fail "$name: standard error differs"; diff <(echo "$want") <(echo "$got"); }
}

header='ROW,STATUS,TWICE,ECHO,RUNS\r\n'

# ---- Tables that run ----
# A byte order mark (spreadsheets write one) is skipped; lines with nothing on
# them are no rows, wherever they are.
ran bom_and_blank_lines 0 "${header}1,0,2,a,1\r\n2,0,4,b,2\r\n" \
  '\xef\xbb\xbfN,TEXT\n\n1,a\n\n\n2,b\n\n'
ran blank_lines_before_header 0 "${header}1,0,6,none,1\r\n" '\n\r\nN\n3\n'
ran crlf_and_blank_lines 0 "${header}1,0,2,none,1\r\n2,0,4,none,2\r\n" 'N\r\n\r\n1\r\n\r\n2\r\n'
ran cr_line_ends 0 "${header}1,0,2,x,1\r\n2,0,4,none,2\r\n" 'N,TEXT\r1,x\r\r2\r'
ran no_last_line_end 0 "${header}1,0,2,none,1\r\n2,0,4,none,2\r\n" 'N\n1\n2'
# A row of empty cells is a row, with nothing given: N has no value.
ran empty_cells_are_a_row 14 "${header}1,0,2,none,1\r\n2,STATUS_NULL_VALUE,,,\r\n" 'N,TEXT\n1,\n,\n'
# A quoted cell keeps its line ends, and lines are counted through it.
ran quoted_line_end 0 "${header}1,0,2,\"\"\"a\nb\"\"\",1\r\n2,0,4,c,2\r\n" 'N,TEXT\n1,"a\nb"\n\n2,c\n'
# A column without a name (pandas' index) is no parameter: its cells are skipped.
ran unnamed_column 0 "${header}1,0,2,a,1\r\n2,0,4,b,2\r\n" 'N,,TEXT\n1,,a\n2,x,b\n'

# ---- Tables that are refused ----
# Bytes that are not UTF-8: line and column in characters, not bytes.
refused not_utf8 '<t> line 2 column 5: not UTF-8 (a byte 0xE9); save the file as UTF-8 text' \
  'N,TEXT\n1,ab\xe9c\n'
refused not_utf8_after_umlauts '<t> line 2 column 8: not UTF-8 (a byte 0xC3); save the file as UTF-8 text' \
  'N,TEXT\n1,Gr\xc3\xb6\xc3\x9fe\xc3\n'
refused not_utf8_crlf '<t> line 3 column 3: not UTF-8 (a byte 0xE9); save the file as UTF-8 text' \
  'N,TEXT\r\n1,a\r\n2,\xe9\r\n'
refused not_utf8_cr '<t> line 3 column 1: not UTF-8 (a byte 0xFF); save the file as UTF-8 text' \
  'N\r1\r\xff\r'
refused not_utf8_in_quoted_lines '<t> line 3 column 2: not UTF-8 (a byte 0xE9); save the file as UTF-8 text' \
  'N,TEXT\n1,"a\nb\xe9"\n'
refused overlong_slash '<t> line 2 column 3: not UTF-8 (a byte 0xC0); save the file as UTF-8 text' \
  'N,TEXT\n1,\xc0\xaf\n'
refused encoded_surrogate '<t> line 2 column 3: not UTF-8 (a byte 0xED); save the file as UTF-8 text' \
  'N,TEXT\n1,\xed\xa0\x80\n'
refused above_unicode '<t> line 2 column 1: not UTF-8 (a byte 0xF4); save the file as UTF-8 text' \
  'N\n\xf4\x90\x80\x80\n'
refused latin1_bom '<t> line 1 column 1: not UTF-8 (a byte 0xFF); save the file as UTF-8 text' \
  '\xff\xfeN\x00\n\x00'
# Characters that cannot be seen are shown escaped.
refused bom_inside_header "<t> line 1: '\\uFEFFTEXT' is not a parameter name (a letter, then letters, digits or _)" \
  'N,\xef\xbb\xbfTEXT\n1,a\n'
refused control_in_header "<t> line 1: 'TE\\u0007XT' is not a parameter name (a letter, then letters, digits or _)" \
  'N,TE\aXT\n1,a\n'
refused tab_in_header "<t> line 1: '\\tTEXT' is not a parameter name (a letter, then letters, digits or _)" \
  'N,\tTEXT\n1,a\n'
refused escape_after_quote "<t> line 2 column 6: '\\u001B' after the closing double quote of a cell; a comma or the line's end must come there (a double quote inside a quoted cell is written twice)" \
  'N,TEXT\n1,"a"\x1b[2J\n'
refused bom_and_blank_lines_only '<t>: the table is empty; its first row must name the parameters' \
  '\xef\xbb\xbf\n\r\n\n'
refused empty_table '<t>: the table is empty; its first row must name the parameters' ''
refused never_closed '<t> line 3 column 3: the double quote that opens this cell is never closed' \
  'N,TEXT\n1,a\n2,"open\n3,b\n'
# Line numbers count blank lines and the lines inside quoted cells.
refused too_many_after_blanks '<t> line 6: 2 cells, but the header names 1 parameter' 'N\n\n1\n\n\n2,3\n'
refused too_many_after_quoted '<t> line 4: 3 cells, but the header names 2 parameters' \
  'N,TEXT\n1,"a\r\nb"\n2,x,y\n'

# Not a regular file: refused before it is opened, so a FIFO does not hang.
mkfifo "$work/fifo.csv"
check_refusal fifo 'cannot read the table <t>: it is not a regular file (a batch reads its table more than once); save it to a file, or give it on standard input as --batch -' "$work/fifo.csv"
mkdir "$work/folder.csv"
check_refusal folder 'cannot read the table <t>: it is a folder' "$work/folder.csv"

exit $failed
