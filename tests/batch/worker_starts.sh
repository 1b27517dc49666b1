#!/usr/bin/env bash
# Workers killed as they start (as the OOM killer or a memory limit kills
# them): each is replaced and the batch ends well; only workers that keep
# dying, 5 in a row, end the batch, as a signal would: exit 4, a message,
# the finished rows kept and the rest NOT_RUN.
#
#   worker_starts.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

# MORV_JAVA: the build's java, but for the worker starts (counted in
# $STARTS) that $KILL_STARTS names ("1 2", or "3-" for the third on), which
# are killed before the Java VM starts.
# shellcheck disable=SC2016 # the wrapper's own code
wrap_java java '
    exec 9>>"$STARTS"
    flock 9
    n=$(($(wc -l <"$STARTS") + 1))
    echo "$n" >&9
    exec 9>&-
    for k in $KILL_STARTS; do
      case $k in
        *-) [ "$n" -ge "${k%-}" ] && kill -KILL $$ ;;
        *) [ "$n" -eq "$k" ] && kill -KILL $$ ;;
      esac
    done'

{ echo N; seq 6; } >"$work/rows.csv"
gave_up="workers keep ending as they start"

# starts NAME JOBS FRESH KILL STATUS STATUSES MAX_STARTS: a batch of 6 rows
# whose worker starts KILL are killed; its exit status and each row's.
starts() {
  local name=$1 jobs=$2 fresh=$3 kill=$4 want_status=$5 want=$6 max=$7
  wanted "$name" || return 0
  local dir=$work/$name
  mkdir "$dir"
  local args=(--batch "$work/rows.csv" -j "$jobs" -o "$dir/results.csv")
  [ "$fresh" = fresh ] && args+=(--fresh)
  : >"$dir/starts"
  STARTS=$dir/starts KILL_STARTS=$kill MORV_JAVA=$work/jdk/bin/java \
    "$runner" "${args[@]}" "$task" WORK >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq "$want_status" ] || { fail "$name: exit status $status, expected $want_status"; show "$dir/err"; }
  rows_are "$name" "$dir/results.csv" "$want"
  local count
  count=$(wc -l <"$dir/starts")
  [ "$count" -le "$max" ] || fail "$name: $count workers started, at most $max expected"
  if [ "$want_status" -eq 0 ]; then
    grep -qF "$gave_up" "$dir/err" && { fail "$name: the batch said it gave up"; show "$dir/err"; }
  else
    [ "$(grep -cF "$gave_up" "$dir/err")" -eq 1 ] || { fail "$name: no one '$gave_up' on stderr"; show "$dir/err"; }
  fi
  no_task_process_within 10 "$name: after the batch"
  local left
  left=$(ls -A "$TMPDIR")
  [ -z "$left" ] || fail "$name: left in TMPDIR: $left"
}

all0="0 0 0 0 0 0"
none="NOT_RUN NOT_RUN NOT_RUN NOT_RUN NOT_RUN NOT_RUN"
#      name           jobs fresh kill          status statuses                             max starts
starts first_two      2    kept  "1 2"         0      "$all0"                              8
starts four_in_a_row  1    kept  "1 2 3 4"     0      "$all0"                              5
starts every_other    1    fresh "2 4 6 8 10"  0      "$all0"                              12
starts five_in_a_row  1    kept  "1 2 3 4 5"   4      "$none"                              5
starts always         2    kept  "1-"          4      "$none"                              7
starts after_two      1    fresh "3-"          4      "0 0 NOT_RUN NOT_RUN NOT_RUN NOT_RUN" 7
end_test
