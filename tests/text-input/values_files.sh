#!/usr/bin/env bash
# Values files as users and their tools write them, and as they should not:
# what morv-run -f reads from each, or how it refuses it (exit status 2, the
# file and line, nothing run, nothing on standard output).
#
#   values_files.sh MORV_RUN WALKS.so WORK_DIR
#
# WALKS.so is tests/tasks/walks.f: READS writes NAME: [TEXT] for each
# CHARACTER parameter C..., and NAME: N for an INTEGER I....
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

# reads NAME EXPECTED FILE: FILE's bytes and the expected standard output
# are printf formats.
reads() {
  local name=$1 want=$2 bytes=$3
  printf "$bytes" >"$work/$name.values"
  timeout 60 "$runner" -f "$work/$name.values" "$task" READS >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 0 ] || { fail "$name: exit status $status, expected 0"; cat "$work/$name.err"; }
  cmp -s <(printf "$want") "$work/$name.out" || {
    fail "$name: standard output differs"; diff <(printf "$want" | od -c) <(od -c "$work/$name.out"); }
}

# refused NAME MESSAGE [morv-run arguments...]: exit status 2, "morv-run:
# MESSAGE" and the hint on standard error, nothing on standard output. The
# work folder is <w> in the message.
refused() {
  local name=$1 message=$2
  shift 2
  timeout 60 "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ ! -s "$work/$name.out" ] || { fail "$name: standard output is not empty"; head -c 300 "$work/$name.out"; }
  local got want
  got=$(sed "s|$work|<w>|g" "$work/$name.err")
  want=$(printf '%s\n%s' "morv-run: $message" "Try 'morv-run --help'.")
  [ "$got" = "$want" ] || { fail "$name: standard error differs"; diff <(echo "$want") <(echo "$got"); }
}

# refused_file NAME MESSAGE BYTES: a values file of BYTES (a printf format)
# refused; it is <f> in the message.
refused_file() {
  local name=$1 message=$2 bytes=$3
  printf "$bytes" >"$work/$name.values"
  refused "$name" "${message//<f>/<w>/$name.values}" -f "$work/$name.values" "$task" READS
}

# ---- Files that are read ----
# Line ends: LF, CR LF, and CR alone, which ends a line too.
reads lf 'C1: [a]\nC2: [b]\n' 'C1=a\nC2=b\n'
reads crlf 'C1: [a]\nC2: [b]\n' 'C1=a\r\nC2=b\r\n'
reads cr_only 'C1: [1]\nC2: [2]\nC3: [3]\n' 'C1=1\rC2=2\rC3=3\r'
reads mixed_ends 'C1: [1]\nC2: [2]\nC3: [3]\n' 'C1=1\r\n\rC2=2\n\r\nC3=3'
# Inside double quotes, line ends are kept as written; # there is no comment.
reads quoted_ends 'C1: [a\r\nb]\nC2: [c\rd]\nC3: [e\nf]\n' 'C1="a\r\nb"\nC2="c\rd"\r\nC3="e\nf"\r'
reads quoted_comment 'C1: [a\n# b]\n' 'C1="a\n# b"\n'
# Comments, blank lines, blanks around names; # after a value is the value's.
reads comments 'C1: [x # y]\nI1: 5\n' '# first\n\n  \t\n  # indented\n C1 \t= x # y\nI1 =\t5 \n'
# A byte order mark at the start is skipped.
reads bom 'C1: [x]\n' '\xef\xbb\xbfC1=x\n'
reads bom_crlf 'C1: [x]\nC2: [y]\n' '\xef\xbb\xbfC1=x\r\nC2=y\r\n'
# No line end at the end; an empty file.
reads no_last_end 'C1: [x]\n' 'C1=x'
reads empty '' ''
# The escaped form: a NUL, a tab and a backslash.
reads escaped 'C1: [a\tb\\\\]\nC2: [E"x\\q"]\n' 'C1=E"a\\u0009b\\\\\\\\"\nC2=E"x\\q"\n'

# ---- Files that are refused ----
# Bytes that are not UTF-8: line and column in characters, not bytes.
refused_file not_utf8 '<f> line 1 column 6: not UTF-8 (a byte 0xE9); save the file as UTF-8 text' \
  'C1=ab\xe9c\n'
refused_file not_utf8_after_cr '<f> line 2 column 4: not UTF-8 (a byte 0xFF); save the file as UTF-8 text' \
  'C1=1\rC2=\xff\r'
refused_file not_utf8_quoted '<f> line 2 column 2: not UTF-8 (a byte 0xC3); save the file as UTF-8 text' \
  'C1="\xc3\xb6\r\n\xc3\xb6\xc3"\n'
# What the runner once wrote for a NUL and an unpaired surrogate is not UTF-8.
refused_file modified_nul '<f> line 1 column 5: not UTF-8 (a byte 0xC0); save the file as UTF-8 text' \
  'C1=a\xc0\x80\n'
refused_file encoded_surrogate '<f> line 1 column 4: not UTF-8 (a byte 0xED); save the file as UTF-8 text' \
  'C1=\xed\xa0\x80\n'
refused_file latin1_bom '<f> line 1 column 1: not UTF-8 (a byte 0xFF); save the file as UTF-8 text' \
  '\xff\xfeC\x001\x00=\x00'
# What a message quotes of a file is shown escaped.
refused_file bom_later "<f> line 2: '\\uFEFFC2' is not a parameter name (a letter, then letters, digits or _)" \
  'C1=x\n\xef\xbb\xbfC2=y\n'
refused_file escape_in_name "<f> line 1: 'C\\u001B[2J' is not a parameter name (a letter, then letters, digits or _)" \
  'C\x1b[2J=1\n'
refused_file not_a_pair "<f> line 3: 'hello\\tthere' is not NAME=VALUE" 'C1=1\n\nhello\tthere\r\n'
refused_file no_name '<f> line 1: no parameter name before =' ' =1\n'
refused_file given_twice '<f> line 3: parameter c1 is given twice (also on line 1)' 'C1=1\r\r\nc1=2\n'
# A double quote never closed: the line it opened on, at the file's end.
refused_file never_closed '<f> line 2: the double quote opened in the value of C2 is never closed' \
  'C1=1\nC2=a "b\nC3=3\n'
refused_file never_closed_cr '<f> line 2: the double quote opened in the value of C2 is never closed' \
  'C1=1\rC2=a "\r\nb\rC3=3\r'
# ... also at the top of a long file (1.3 MB), read once.
{ printf 'C1="\n'; for i in $(seq 100000); do printf 'C%d=value %d\n' "$i" "$i"; done; } >"$work/long.values"
refused long_never_closed '<w>/long.values line 1: the double quote opened in the value of C1 is never closed' \
  -f "$work/long.values" "$task" READS

# ---- Limits ----
big=$(( 16 << 20 ))
{ printf 'C1='; head -c $(( big + 1 )) /dev/zero | tr '\0' a; printf '\n'; } >"$work/long_value.values"
refused long_value '<w>/long_value.values line 1: the value of C1 goes on past 16 MiB, the most a value may hold' \
  -f "$work/long_value.values" "$task" READS
{ printf 'C1=\n\nC2=x"'; head -c $(( big + 1 )) /dev/zero | tr '\0' a; printf '"\n'; } >"$work/long_quote.values"
refused long_quote '<w>/long_quote.values line 3: the double quote opened in the value of C2 is not closed within 16 MiB, the most a value may hold' \
  -f "$work/long_quote.values" "$task" READS
# A value of just the limit is read.
{ printf 'C1='; head -c $(( big )) /dev/zero | tr '\0' a; printf '\n'; } >"$work/value_at_limit.values"
timeout 60 "$runner" -f "$work/value_at_limit.values" "$task" READS >/dev/null 2>"$work/value_at_limit.err" \
  || { fail "value_at_limit: exit status $?"; cat "$work/value_at_limit.err"; }
# A file past its limit, however few its lines; more values than a run takes.
for i in 1 2 3 4 5; do printf 'C%d=' $i; head -c $(( 15 << 20 )) /dev/zero | tr '\0' a; printf '\n'; done \
  >"$work/long_file.values"
refused long_file '<w>/long_file.values line 5: the file goes on past 64 MiB, the most a values file may hold' \
  -f "$work/long_file.values" "$task" READS
seq 1000001 | sed 's/.*/C&=1/' >"$work/many.values"
refused many '<w>/many.values line 1000001: more than 1000000 values; a run is given at most 1000000' \
  -f "$work/many.values" "$task" READS
# A name given again, however often, is refused at once.
yes 'C1=1' | head -c $(( 70 << 20 )) >"$work/repeated.values"
refused repeated '<w>/repeated.values line 2: parameter C1 is given twice (also on line 1)' \
  -f "$work/repeated.values" "$task" READS

exit $failed
