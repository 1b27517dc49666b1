#!/usr/bin/env bash
# What a table's text means: a blank line is no row (LF or CR LF), a byte
# order mark is no part of the first name; a column, or a common NAME=VALUE,
# that no row's task read is most likely misspelt, and is warned about once,
# after the rows, while a name that some row's task read is not.
#
#   tables.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

# table_case NAME TEXT TWICE WARNINGS [NAME=VALUE...]: the table (printf's
# format) runs with the common values (and SAY=hi, so that each row has a
# line); TWICE is each row's, WARNINGS the names warned about (column X, or
# common X), "-" for none.
table_case() {
  local name=$1 text=$2 twice=$3 warnings=$4
  shift 4
  local table=$work/$name.csv
  # shellcheck disable=SC2059 # the text is a format
  printf "$text" >"$table"
  "$runner" --batch "$table" -j 2 "$task" WORK SAY=hi "$@" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq 0 ] || { fail "$name: exit status $status, expected 0"; show "$work/$name.err"; }
  local count
  count=$(wc -w <<<"$twice")
  local got
  got=$(statuses "$work/$name.out")
  # shellcheck disable=SC2086 # one 0 per row
  [ "$got" = "$(printf '0 %.0s' $twice | sed 's/ $//')" ] || { fail "$name: statuses '$got'"; show "$work/$name.err"; }
  got=$(column "$work/$name.out" TWICE | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$twice" ] || fail "$name: TWICE '$got', expected '$twice'"
  got=$(column "$work/$name.out" ROW | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$(seq -s ' ' "$count")" ] || fail "$name: rows numbered '$got'"
  local warned=0 warning said
  for warning in $warnings; do
    [ "$warning" = - ] && continue
    case $warning in
      column:*) said="morv-run: warning: column ${warning#column:} of $table was not used" ;;
      common:*) said="morv-run: warning: ${warning#common:} was given but not used" ;;
    esac
    warned=$((warned + 1))
    [ "$(grep -cF -- "$said" "$work/$name.err")" -eq 1 ] || { fail "$name: not one '$said'"; show "$work/$name.err"; }
  done
  got=$(grep -c 'warning' "$work/$name.err")
  [ "$got" -eq "$warned" ] || { fail "$name: $got warnings, expected $warned"; show "$work/$name.err"; }
  # After the batch: no row's line follows a warning.
  if awk '/warning/ { w = 1 } w && /^row [0-9]+: / { bad = 1 } END { exit !bad }' "$work/$name.err"; then
    fail "$name: a warning came before a row's line"
    show "$work/$name.err"
  fi
  [ "$(grep -c '^row [0-9]*: hi$' "$work/$name.err")" -eq "$count" ] || fail "$name: not one line from each row"
}

#          name                text                                         TWICE    warned
table_case blank_lines         'N,MODE\n1,0\n\n2,0\n\n\n3,0\n\n'            "2 4 6"  -
table_case blank_lines_crlf    'N,MODE\r\n1,0\r\n\r\n2,0\r\n\r\n'           "2 4"    -
table_case blank_first_row     'N,MODE\n\n4,0\n'                            "8"      -
table_case byte_order_mark     '\xef\xbb\xbfN,MODE\n5,0\n6,0\n'             "10 12"  -
table_case misspelt_column     'N,MDOE\n1,1\n2,1\n'                         "2 4"    column:MDOE
table_case misspelt_common     'N\n1\n2\n'                                  "2 4"    common:MDOE MDOE=1
table_case both_misspelt       'N,NN\n1,2\n3,4\n'                           "2 6"    "column:NN common:SPEED" SPEED=3
# A name read by one row's task only (SPIN, when MODE is 7) is used.
table_case column_of_one_row   'N,MODE,SPIN\n1,0,5\n2,7,1\n'                "2 4"    -
table_case common_of_one_row   'N,MODE\n1,0\n2,7\n'                         "2 4"    -    SPIN=1
end_test
