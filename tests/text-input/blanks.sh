#!/usr/bin/env bash
# One rule for blanks (spaces and tabs) around a value outside double
# quotes, whatever its type, for ! and !! too: they are not part of it. The
# same table of cases given on the command line, in a -f file (LF and CR LF
# line ends) and in a batch table's cells must read alike.
#
#   blanks.sh MORV_RUN WALKS.so WORK_DIR
#
# WALKS.so is tests/tasks/walks.f: READS reads each parameter as its name's
# first letter says (I, R, D, L, C, J an INTEGER array) and writes NAME:
# what it read (! null, !! abort).
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

names=() texts=() wanted=()
case_() { names+=("$1"); texts+=("$2"); wanted+=("$1: $3"); }
tab=$'\t'
case_ I1 ' 5 ' '5'
case_ I2 "${tab}5${tab}" '5'
case_ I3 '" 5 "' '5'
case_ R1 ' 1.5 ' '1.500'
case_ D1 "${tab}2.5D0 " '2.500'
case_ L1 ' T ' 'T'
case_ L2 "${tab}no" 'F'
case_ C1 '  sp ' '[sp]'
case_ C2 '"  sp "' '[  sp]'
case_ C3 "${tab}x${tab}" '[x]'
case_ C4 ' a b ' '[a b]'
case_ C5 '   ' '[]'
case_ C6 ' "a" ' '[a]'
case_ C7 ' !' '!'
case_ C8 '! ' '!'
case_ I4 ' !! ' '!!'
case_ R2 "${tab}!!" '!!'
case_ L3 ' ! ' '!'
case_ C9 '"!"' '[!]'
case_ CA ' "!!" ' '[!!]'
case_ CB ' ! x' '[! x]'
case_ CC ' E"a\u0009b" ' "[a${tab}b]"
case_ J1 " 1 ,${tab}2 , 3 " '1 2 3'
case_ J2 ' " 4 " ,5' '4 5'
printf '%s\n' "${wanted[@]}" >"$work/wanted"

compare() {
  local route=$1 got=$2
  diff -u --label wanted --label "$route" "$work/wanted" "$got" || fail "$route reads otherwise"
}

# The command line.
args=()
for i in "${!names[@]}"; do args+=("${names[$i]}=${texts[$i]}"); done
"$runner" "$task" READS "${args[@]}" >"$work/line.out" 2>"$work/line.err" || fail "command line: exit status $?"
compare "the command line" "$work/line.out"

# Values files, with LF and with CR LF line ends.
for end in lf crlf; do
  eol=$'\n'; [ "$end" = crlf ] && eol=$'\r\n'
  : >"$work/$end.values"
  for i in "${!names[@]}"; do printf '%s=%s%s' "${names[$i]}" "${texts[$i]}" "$eol" >>"$work/$end.values"; done
  "$runner" -f "$work/$end.values" "$task" READS >"$work/$end.out" 2>"$work/$end.err" \
    || fail "-f ($end): exit status $?"
  compare "a values file ($end)" "$work/$end.out"
done

# A batch table: the same texts as cells of one row (CSV-quoted).
header='' row=''
for i in "${!names[@]}"; do
  cell=${texts[$i]//\"/\"\"}
  header+="${header:+,}${names[$i]}"
  row+="${row:+,}\"$cell\""
done
printf '%s\r\n%s\r\n' "$header" "$row" >"$work/table.csv"
"$runner" --batch "$work/table.csv" "$task" READS >"$work/table.out" 2>"$work/table.err" \
  || fail "--batch: exit status $?"
sed -n 's/^row 1: //p' "$work/table.err" >"$work/table.lines"
compare "a batch table" "$work/table.lines"
exit $failed
