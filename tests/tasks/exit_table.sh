#!/usr/bin/env bash
# The exit statuses that morv-run --help lists are those of the README's
# table, code for code and word for word, and no code has two meanings.
#
#   exit_table.sh MORV_RUN README.md
set -u
runner=$1 readme=$2
help_rows=$("$runner" --help | sed -n '/^Exit status:/,/^$/p' | sed -E -n 's/^ +([0-9]+)  (.*)$/\1 \2/p')
readme_rows=$(sed -n '/^| Exit status | Meaning |/,/^$/p' "$readme" | sed -E -n 's/^\| ([0-9]+) \| (.*) \|$/\1 \2/p')
if [ -z "$help_rows" ]; then echo "morv-run --help lists no exit status"; exit 1; fi
if ! diff -u --label "morv-run --help" --label "README.md" <(echo "$help_rows") <(echo "$readme_rows"); then
  exit 1
fi
duplicates=$(echo "$help_rows" | cut -d' ' -f1 | sort | uniq -d)
if [ -n "$duplicates" ]; then echo "exit statuses with two meanings: $duplicates"; exit 1; fi
