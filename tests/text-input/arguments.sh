#!/usr/bin/env bash
# Arguments that are not UTF-8 are refused, by their place, with the bytes
# shown escaped (the java launcher would have changed them in silence);
# what a message quotes of an argument shows its control characters
# escaped.
#
#   arguments.sh MORV_RUN WALKS.so WORK_DIR
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

# refused NAME MESSAGE morv-run-arguments...
refused() {
  local name=$1 message=$2
  shift 2
  timeout 60 "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ ! -s "$work/$name.out" ] || fail "$name: standard output is not empty"
  local got want
  got=$(sed "s|$task|<t>|g; s|$work|<w>|g" "$work/$name.err")
  want=$(printf '%s\n%s' "morv-run: $message" "Try 'morv-run --help'.")
  [ "$got" = "$want" ] || { fail "$name: standard error differs"; diff <(echo "$want") <(echo "$got"); }
}
hint='give every argument as UTF-8 text'
long=$work/a-folder-with-a-long-name-for-results
mkdir "$long"

refused latin1_value "argument 3, 'C1=a\\xE9b', is not UTF-8 (a byte 0xE9 at byte 5); $hint" \
  "$task" READS $'C1=a\xe9b'
refused after_umlaut "argument 4, 'C2=ö\\xC3', is not UTF-8 (a byte 0xC3 at byte 6); $hint" \
  "$task" READS C1=x $'C2=\xc3\xb6\xc3'
refused modified_nul "argument 3, 'C1=\\xC0\\x80', is not UTF-8 (a byte 0xC0 at byte 4); $hint" \
  "$task" READS $'C1=\xc0\x80'
refused encoded_surrogate "argument 3, 'C1=\\xED\\xA0\\x80', is not UTF-8 (a byte 0xED at byte 4); $hint" \
  "$task" READS $'C1=\xed\xa0\x80'
refused task_name "argument 1, 'task\\xFF.so', is not UTF-8 (a byte 0xFF at byte 5); $hint" \
  $'task\xff.so' READS
# A long argument is shown from a little before its fault.
before=$long/out
refused option_value "argument 2, '...${before: -30}\\xFE', is not UTF-8 (a byte 0xFE at byte $(( ${#before} + 1 ))); $hint" \
  -o "$long/"$'out\xfe' "$task" READS
refused control_too "argument 3, 'C1=\\u001B[2J\\xFF', is not UTF-8 (a byte 0xFF at byte 8); $hint" \
  "$task" READS $'C1=\x1b[2J\xff'
# Control characters a message quotes.
refused escape_in_name "'C\\u001B[2J' is not a parameter name (a letter, then letters, digits or _)" \
  "$task" READS $'C\x1b[2J=1'
refused escape_in_entry "'RE\\u0007ADS' is not a Fortran subroutine name (ENTRY comes after TASK.so)" \
  "$task" $'RE\aADS'
refused escape_in_option 'unknown option --x\u001B[2J' $'--x\x1b[2J' "$task" READS
[ -e "$long/"$'out\xfe' ] && fail "option_value: the results file was written"

# U+FFFD itself is UTF-8, and reads as itself.
"$runner" "$task" READS $'C1=a\xef\xbf\xbdb' >"$work/replacement.out" 2>&1 \
  || { fail "replacement: exit status $?"; cat "$work/replacement.out"; }
cmp -s <(printf 'C1: [a\xef\xbf\xbdb]\n') "$work/replacement.out" || fail "replacement: read otherwise"
exit $failed
