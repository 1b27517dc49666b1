#!/usr/bin/env bash
# Standard output is the caller's: a batch, and a Java host that starts a
# pool, add their lines after what the file already holds, whether the
# caller appends (>>) or shares one offset with the writes before (> around
# a group). Nothing is truncated, no byte turns into a NUL.
# Arguments: MORV_RUN WORK_TASK JAVA CLASS_PATH STATS_TASK WORK_FOLDER
set -uo pipefail
runner=$1 work_task=$2 java=$3 class_path=$4 stats=$5 work=$6
rm -rf "$work" && mkdir -p "$work"
printf 'N\n1\n2\n3\n' >"$work/table.csv"
failures=0

batch() { "$runner" --batch "$work/table.csv" "$work_task" WORK; }
host() { "$java" -cp "$class_path" StatsPoolHost "$stats"; }
# What each writes after the earlier lines: the table's header; a run's status.
declare -A shows=([batch]='ROW,STATUS,TWICE,RUNS' [host]='Vmag (own thread): status 0')

# case: how the file is written, what writes into it
for writer in batch host; do
  for how in append shared; do
    log=$work/$writer-$how.log
    case $how in
      append) seq 1 5 >"$log"; "$writer" >>"$log" 2>"$work/stderr" ;;
      shared) { seq 1 5; "$writer"; } >"$log" 2>"$work/stderr" ;;
    esac
    status=$?
    problem=''
    if [ "$status" -ne 0 ]; then
      problem="exit status $status: $(head -3 "$work/stderr")"
    elif [ "$(head -5 "$log" | tr -d '\000' | tr '\n' ' ')" != '1 2 3 4 5 ' ]; then
      problem="the lines written before are gone: $(head -5 "$log" | od -c | head -3)"
    elif [ "$(tr -d '\000' <"$log" | wc -c)" -ne "$(wc -c <"$log")" ]; then
      problem="the file holds NUL bytes"
    elif ! grep -qF "${shows[$writer]}" "$log"; then
      problem="its own output is missing: $(head -8 "$log")"
    fi
    if [ -n "$problem" ]; then
      echo "FAILED: $writer, standard output $how: $problem"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "standard output kept for batches and pool hosts"
exit $((failures > 0))
