#!/usr/bin/env bash
# One quoting rule for a value given as text, however it is given: read as
# an array, a double quote never closed is refused (STATUS_BRIDGE_ERROR and
# a report naming the parameter and the quote's place), never read as some
# other element; read as one text, it stays as it stands. The same table of
# cases on the command line, in a batch table's cells (the row's lines name
# the row and the parameter, which is the column) and in -f files, where a
# double quote still open at the file's end is refused as the file is read.
# \u takes its hexadecimal digits in either case.
#
#   quoting.sh MORV_RUN ARRAYS.so SCALARS.so WORK_DIR
#
# ARRAYS.so is tests/tasks/arrays.f (ARRAYS stores WORDS reversed as
# RWORDS), SCALARS.so tests/tasks/scalars.f (SCALARS stores TEXT in
# brackets).
set -u
runner=$1 arrays=$2 scalars=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "--- $*"; failed=1; }

hint='(within an element, write a double quote as "" inside double quotes: "O""Brien")'

# case_ TASK NAME VALUE WANTED FILE
#   TASK   A (ARRAYS) or S (SCALARS); NAME=VALUE goes with the task's other values
#   WANTED =STORED: RWORDS or TEXT as printed; !K: refused for the quote at character K
#   FILE   same: a -f file gives what the command line gives; open: refused as read
tasks=() names=() texts=() wanted=() files=()
case_() { tasks+=("$1"); names+=("$2"); texts+=("$3"); wanted+=("$4"); files+=("$5"); }
# Never closed.
case_ A WORDS 'O"Brien,Smith' '!2' open
case_ A WORDS 'a"b' '!2' open
case_ A WORDS '"' '!1' open
case_ A WORDS '"a' '!1' open              # the cell """a"
case_ A WORDS 'x,"y""z' '!3' open         # a doubled quote inside does not close it
case_ A WORDS 'E"a\u0041' '!2' open       # nor is an escaped part never closed one
case_ A INTS '1,"2' '!3' open             # any type's array
# Well formed.
case_ A WORDS '"a,b",c' '=c,"a,b"' same
case_ A WORDS '""' '=""' same
case_ A WORDS '"O""Brien",Smith' '=Smith,"O""Brien"' same
case_ A WORDS 'E"caf\u00e9",E"caf\u00E9"' '=café,café' same
# One text: as it stands.
case_ S TEXT 'O"Brien' '="[O""Brien]"' open
case_ S TEXT '"' '="[""]"' open
case_ S TEXT '"O""Brien"' '="[O""Brien]"' same   # as a file writes it
case_ S TEXT 'E"caf\u00e9"' '=[café]' same
case_ S TEXT 'E"caf\u00E9"' '=[café]' same

declare -A task_file=([A]=$arrays [S]=$scalars) entry=([A]=ARRAYS [S]=SCALARS)
declare -A given=([A]='INTS=1 REALS=1 DOUBLES=1 FLAGS=T WORDS=w' [S]='N=1 X=1 D=1 FLAG=T TEXT=t')
declare -A stored=([A]='RINTS=1 RREALS=1.0 RDOUBLES=1.0 RFLAGS=TRUE RWORDS' [S]='N=2 X=2.0 D=0.5 FLAG=FALSE TEXT')

# The case's values as NAME=VALUE, one a line: the task's own, NAME's replaced.
values_of() {
  local i=$1 pair
  for pair in ${given[${tasks[$i]}]}; do
    if [ "${pair%%=*}" = "${names[$i]}" ]; then echo "${names[$i]}=${texts[$i]}"; else echo "$pair"; fi
  done
}

# What a single run of case i writes: standard output, standard error, exit status.
want_out() {
  local i=$1 w=${wanted[$1]} pair
  [ "${w:0:1}" = '=' ] || return 0
  for pair in ${stored[${tasks[$i]}]}; do
    case $pair in *=*) echo "$pair" ;; *) echo "$pair=${w:1}" ;; esac
  done
}
want_err() {
  local i=$1 w=${wanted[$1]} name=${names[$1]}
  [ "${w:0:1}" = '!' ] || return 0
  # A report shows a backslash doubled.
  local shown=${texts[$i]//\\/\\\\}
  echo "report MRV1_CHECKEXC_3a (STATUS_BRIDGE_ERROR): Parameter $name: cannot read '$shown' as an array: the double quote at character ${w:1} is never closed $hint"
  echo "report MRV1_CHECKEXC_3 (STATUS_BRIDGE_ERROR): Error obtaining parameter $name"
  echo "report MRV_DEACT_1 (STATUS_BRIDGE_ERROR): Application exit status STATUS_BRIDGE_ERROR"
  echo "morv-run: ${entry[${tasks[$i]}]} ended with status STATUS_BRIDGE_ERROR (145392635)"
}
want_status() { [ "${wanted[$1]:0:1}" = '=' ] && echo 0 || echo 10; }

# check ROUTE CASE STATUS OUT ERR WANTED_STATUS WANTED_OUT WANTED_ERR
check() {
  local route=$1 i=$2
  local what="$route, ${names[$i]}=${texts[$i]}"
  [ "$3" = "$6" ] || fail "$what: exit status $3, expected $6"
  diff -u --label wanted --label got <(printf '%s' "$7") "$4" >"$work/diff" \
    || { fail "$what: standard output differs"; cat "$work/diff"; }
  diff -u --label wanted --label got <(printf '%s' "$8") "$5" >"$work/diff" \
    || { fail "$what: standard error differs"; cat "$work/diff"; }
}

for i in "${!tasks[@]}"; do
  t=${tasks[$i]}
  mapfile -t args < <(values_of "$i")
  out=$(want_out "$i") err=$(want_err "$i")
  [ -z "$out" ] || out+=$'\n'
  [ -z "$err" ] || err+=$'\n'

  # The command line.
  timeout 60 "$runner" "${task_file[$t]}" "${entry[$t]}" "${args[@]}" >"$work/$i.out" 2>"$work/$i.err"
  check "the command line" "$i" $? "$work/$i.out" "$work/$i.err" "$(want_status "$i")" "$out" "$err"

  # A values file of the same lines: a quote never closed takes in the lines
  # after it (INTS, the first), and the file is refused with the line it
  # opened on.
  printf '%s\n' "${args[@]}" >"$work/$i.values"
  at=$(grep -n "^${names[$i]}=" "$work/$i.values" | cut -d: -f1)
  timeout 60 "$runner" -f "$work/$i.values" "${task_file[$t]}" "${entry[$t]}" \
    >"$work/$i.fout" 2>"$work/$i.ferr"
  status=$?
  if [ "${files[$i]}" = same ]; then
    check "a values file" "$i" $status "$work/$i.fout" "$work/$i.ferr" "$(want_status "$i")" "$out" "$err"
  else
    check "a values file" "$i" $status "$work/$i.fout" "$work/$i.ferr" 2 "" \
      "morv-run: $work/$i.values line $at: the double quote opened in the value of ${names[$i]} is never closed
Try 'morv-run --help'.
"
  fi
done

# A batch table per task: a row per case, each cell CSV-quoted. The row's
# status and stored value go into the table, its reports to standard error
# after the row's number (a row's lines in order; the rows' may interleave).
csv() { case $1 in *[\",$'\r\n']*|'') printf '"%s"' "${1//\"/\"\"}" ;; *) printf '%s' "$1" ;; esac; }
for t in A S; do
  header='' table='' rows='' lines='' row=0 failing=0
  for i in "${!tasks[@]}"; do
    [ "${tasks[$i]}" = "$t" ] || continue
    row=$((row + 1))
    mapfile -t args < <(values_of "$i")
    line='' header=''
    for pair in "${args[@]}"; do
      header+="${header:+,}${pair%%=*}"
      cell=${pair#*=}
      line+="${line:+,}\"${cell//\"/\"\"}\""
    done
    table+="$line"$'\r\n'
    w=${wanted[$i]}
    if [ "${w:0:1}" = '=' ]; then
      cells=''
      for pair in ${stored[$t]}; do
        case $pair in *=*) cells+=",${pair#*=}" ;; *) cells+=",$(csv "${w:1}")" ;; esac
      done
      rows+="$row,0$cells"$'\n'
    else
      failing=1
      rows+="$row,STATUS_BRIDGE_ERROR,,,,,"$'\n'
      lines+=$(want_err "$i" | sed "s/^/row $row: /")$'\n'
    fi
  done
  columns='ROW,STATUS'
  for pair in ${stored[$t]}; do columns+=",${pair%%=*}"; done
  printf '%s\r\n%s' "$header" "$table" >"$work/$t.csv"
  timeout 120 "$runner" --batch "$work/$t.csv" -j 1 "${task_file[$t]}" "${entry[$t]}" \
    >"$work/$t.table" 2>"$work/$t.batch.err"
  status=$?
  [ "$status" -eq $((failing ? 14 : 0)) ] || fail "batch $t: exit status $status"
  diff -u --label wanted --label got <(printf '%s\n%s' "$columns" "$rows") <(tr -d '\r' <"$work/$t.table") \
    || fail "batch $t: the table differs"
  diff -u --label wanted --label got <(printf '%s' "$lines") <(grep '^row ' "$work/$t.batch.err" | sort -s -n -k2,2) \
    || fail "batch $t: the rows' lines differ"
done
exit $failed
