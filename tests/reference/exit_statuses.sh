#!/usr/bin/env bash
# docs/routines.md against morv-run's exit status table (as --help prints
# it): each final status in its table gives the exit status whose meaning
# names that status, every such exit status of the table is there, and the
# reference states no exit status anywhere else.
#
#   exit_statuses.sh MORV_RUN ROUTINES_MD
set -u
runner=$1 reference=$2
failed=0
fail() { echo "$reference: $*"; failed=1; }

# "CODE MEANING" per line, from --help.
table=$("$runner" --help | sed -n '/^Exit status:/,/^$/p' | sed -E -n 's/^ +([0-9]+)  (.*)$/\1 \2/p')
[ -n "$table" ] || { echo "morv-run --help lists no exit status"; exit 1; }
meaning() { awk -v code="$1" '$1 == code { $1 = ""; sub(/^ /, ""); print }' <<<"$table"; }

# "FINAL|CODE" per row of the reference's table.
rows=$(sed -n '/^| Final status | `morv-run` exit status |$/,/^$/p' "$reference" \
  | sed -E -n 's/^\| (.*) \| ([0-9]+)[^|]* \|$/\1|\2/p' | grep -v '^-')
[ -n "$rows" ] || { fail "no table '| Final status | \`morv-run\` exit status |'"; exit 1; }
seen=''
while IFS='|' read -r final code; do
  said=$(meaning "$code")
  case $final in
    0) want='the task ended with status 0' ;;
    '`'STATUS_*'`') final=${final//\`/}; want="the task ended with $final" ;;
    'any other'*) want='the task ended with a status other than' ;;
    *) fail "a row for '$final', which is no final status"; continue ;;
  esac
  [[ $said == "$want"* ]] || fail "a final status $final gives exit status $code, which means '$said'"
  seen="$seen $code"
done <<<"$rows"

# Every exit status for a final status has its row.
while read -r code text; do
  case $text in
    'the task ended with '*) [[ " $seen " == *" $code "* ]] || fail "no row for exit status $code ($text)" ;;
  esac
done <<<"$table"

# No exit status stated outside the table.
grep -n -i -E 'exit (status|code) +[0-9]|exits with +[0-9]|ends with (exit )?[0-9]+ ' "$reference" \
  | while IFS= read -r line; do fail "an exit status outside the table, line $line"; done | grep . && failed=1
exit $failed
