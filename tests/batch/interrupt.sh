#!/usr/bin/env bash
# A batch ended in mid-run, as a cluster ends jobs: SIGTERM, SIGINT or SIGHUP
# writes the table with the finished rows and the rest NOT_RUN and exits 15,
# leaving no worker and no temporary folder; SIGKILL leaves the journal and
# no older table. Either way --resume then runs only the rows not finished,
# and a job array's part so resumed merges with the others.
#
#   interrupt.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

# Rows of two kinds, 3 quick rows then rows that wait for a gate file (in
# flight, and never done, until the test makes it), or rows that spin about
# 0.15 s each, so that rows end while the batch shuts down.
gate=$work/gate
{
  echo N,MODE,GATE
  for n in 1 2 3; do echo "$n,0,"; done
  for n in $(seq 4 12); do echo "$n,8,$gate"; done
} >"$work/gated.csv"
{
  echo N,MODE,SPIN
  for n in $(seq 1 40); do echo "$n,7,60"; done
} >"$work/spinning.csv"

# check_table FILE ROWS WORDS: a table of rows 1..ROWS, each of whose status
# is one of WORDS (a regular expression), with TWICE = 2N where it ran.
check_table() {
  local file=$1 rows=$2 words=$3
  # Stored names are columns only once a row stored them: none when no row ran.
  if [[ "$(head -n 1 "$file" | tr -d '\r')" != ROW,STATUS && "$(head -n 1 "$file")" != ROW,STATUS,TWICE,RUNS* ]]; then
    fail "$file: not this batch's table"
    show "$file"
    return
  fi
  local got
  got=$(awk -F, -v words="^($words)\$" '{ sub(/\r$/, "") } NR > 1 {
          if ($1 != NR - 1) print "row " NR - 1 " is numbered " $1
          if ($2 !~ words) print "row " $1 ": STATUS " $2
          if ($2 == "0" && $3 != 2 * $1) print "row " $1 ": TWICE " $3
        } END { print NR - 1 " rows" }' "$file")
  if [ "$got" != "$rows rows" ]; then
    fail "$file, expected $rows rows of $words:"
    echo "$got" | sed 's/^/    /'
  fi
}

# once_each MESSAGES TABLE: each row that ended well before (0 in TABLE) said
# its line exactly once in MESSAGES, so was not run again; every row said it.
once_each() {
  local got
  got=$(awk -F, 'FNR == NR { if ($0 ~ /^row [0-9]+: ran$/) { split($0, w, /[ :]/); said[w[2]]++ } next }
                 { sub(/\r$/, "") }
                 FNR > 1 && $2 == "0" && said[$1] != 1 { print "row " $1 ", finished before the resume, said its line " said[$1] + 0 " times" }
                 FNR > 1 && !said[$1] { print "row " $1 " never said its line" }' "$1" "$2" | head -n 5)
  [ -z "$got" ] || fail "$got"
}

# Workers that start only once the test lets them, as on a loaded machine
# (a fixed delay would not hold on a machine busier still).
wrap_java slow "    while [ ! -e '$work/release' ]; do LD_PRELOAD= sleep 0.05; done"

# interrupt NAME SIGNAL TO ROWS OUTPUT WHEN WORKERS: one batch of ROWS (gated
# or spinning) on 2 workers, SIGNAL sent to TO: the coordinator (pid), its
# process group as a terminal's Ctrl-C (group), or the coordinator and every
# worker as Slurm ends a step (all); WHEN the journal holds 3 rows (rows), or
# while the first (slow) workers start (starting). OUTPUT is file (-o, then
# --resume on 3 workers) or stdout. WORKERS fresh gives each row a new
# worker, so that at the signal the next rows wait for theirs.
interrupt() {
  local name=$1 signal=$2 to=$3 rows=$4 output=$5 when=$6 workers=$7
  wanted "$name" || return 0
  local dir=$work/$name
  mkdir "$dir"
  rm -f "$gate"
  local table=$work/$rows.csv count
  count=$(($(wc -l <"$table") - 1))
  local results=$dir/results.csv journal=$dir/.results.csv.morv-journal
  local args=(--batch "$table" --messages "$dir/messages")
  [ "$workers" = fresh ] && args+=(--fresh)
  if [ "$output" = file ]; then
    echo "an older table" >"$results"
    args+=(-o "$results")
  else
    journal=''
  fi
  local i
  if [ "$when" = starting ]; then
    MORV_JAVA=$work/jdk/bin/slow start "$dir/out" "$dir/err" "$runner" "${args[@]}" -j 2 "$task" WORK SAY=ran
    for ((i = 0; i < 500; i++)); do
      [ -n "$(worker_processes)" ] && break
      sleep 0.02
    done
    sleep 0.5
  else
    start "$dir/out" "$dir/err" "$runner" "${args[@]}" -j 2 "$task" WORK SAY=ran
  fi
  # With -o FILE the journal is beside it; else in the batch's own temporary folder.
  if [ "$when" = starting ]; then
    :
  elif [ -z "$journal" ]; then
    for ((i = 0; i < 500; i++)); do
      journal=$(ls "$TMPDIR"/morv-batch-*/journal 2>/dev/null | head -n 1)
      [ -n "$journal" ] && break
      sleep 0.02
    done
  fi
  if [ "$when" = rows ] && ! wait_journal "$journal" 3 60; then
    fail "$name: the journal never held 3 rows"
    finish_within 60
    show "$dir/err"
    return
  fi
  # Gated rows on kept workers: the signal once both are in gated rows. On
  # fresh workers, the next rows are waiting for theirs at once.
  [ "$rows" = gated ] && [ "$workers" = kept ] && [ "$when" = rows ] && sleep 0.5
  if [ "$rows" != gated ] && [ "$(journal_rows "$journal")" -ge "$count" ]; then
    fail "$name: the batch ended before the signal; give it more rows"
  fi
  case $to in
    pid) kill -s "$signal" "$pid" ;;
    group) kill -s "$signal" -- "-$pid" ;;
    all)
      local pids
      pids=$(worker_processes)
      [ -n "$pids" ] || fail "$name: no worker found to signal"
      # shellcheck disable=SC2086 # pids
      kill -s "$signal" "$pid" $pids
      ;;
  esac
  finish_within 10 || { show "$dir/err"; return; }
  touch "$work/release"

  if [ "$signal" = KILL ]; then
    no_task_process_within 10 "$name: after the coordinator's SIGKILL"
    [ ! -e "$results" ] || { fail "$name: an older table outlived the batch's start"; show "$results"; }
    if [ -s "$journal" ]; then
      [ "$(journal_rows "$journal")" -ge 3 ] || fail "$name: the journal lost finished rows"
    else
      fail "$name: no journal left beside the results"
    fi
    # What the run had finished, as a table, for the resume's check.
    { echo ROW,STATUS; tail -n +2 "$journal" | cut -f1,2 | tr '\t' ,; } >"$dir/before.csv"
    # A kill as the next row's line was written leaves it without its line
    # end: no row, to be run again.
    printf '4\t0\tTWICE\t0\t8' >>"$journal"
  else
    [ "$status" -eq 15 ] || { fail "$name: exit status $status, expected 15"; show "$dir/err"; }
    local table_file=$results
    [ "$output" = file ] || table_file=$dir/out
    check_table "$table_file" "$count" "0|NOT_RUN"
    local finished
    finished=$(column "$table_file" STATUS | grep -cx 0)
    if [ "$when" = starting ]; then
      [ "$finished" -eq 0 ] || fail "$name: $finished rows 0, but no worker had started"
    else
      [ "$finished" -ge 3 ] || fail "$name: $finished rows 0 in the table, the journal had 3"
      [ "$rows" != gated ] || [ "$finished" -eq 3 ] || fail "$name: $finished rows 0, only 3 could end"
    fi
    no_task_process_within 10 "$name: after exit status $status"
    local left
    left=$(ls -A "$TMPDIR")
    [ -z "$left" ] || fail "$name: left in TMPDIR: $left"
    # The batch's first line, one message, then the summary; nothing else.
    # The one line the dynamic loader prints for the test's own java wrapper
    # (a 64-bit shell given the 32-bit VM's preload, on i386) is not the batch's.
    if [ "$(grep -c 'interrupted' "$dir/err")" -ne 1 ] \
        || [ "$(grep -c '^morv-run: batch .*; journal ' "$dir/err")" -ne 1 ] \
        || [ "$(grep -vc 'ERROR: ld.so: object .*libjsig.so.* cannot be preloaded' "$dir/err")" -ne 3 ]; then
      fail "$name: expected the first line, one message and the summary on stderr"
      show "$dir/err"
    fi
    summary_says "$dir/err" "$finished with status 0, $((count - finished)) NOT_RUN"
    cp "$table_file" "$dir/before.csv"
  fi
  [ "$output" = file ] || return

  # The resume, on another number of workers: the gate is open now.
  touch "$gate"
  cp "$dir/messages" "$dir/messages.before" 2>/dev/null || : >"$dir/messages.before"
  "$runner" "${args[@]}" -j 3 --resume "$task" WORK SAY=ran >"$dir/out" 2>"$dir/err.resume"
  status=$?
  [ "$status" -eq 0 ] || { fail "$name: --resume, exit status $status, expected 0"; show "$dir/err.resume"; }
  check_table "$results" "$count" 0
  cmp -s -n "$(stat -c %s "$dir/messages.before")" "$dir/messages.before" "$dir/messages" \
    || fail "$name: --resume did not append to the messages"
  once_each "$dir/messages" "$dir/before.csv"
  summary_says "$dir/err.resume" "$count with status 0"
}

#         name     signal to     rows     output when     workers
interrupt term     TERM   pid    gated    file   rows     kept
interrupt int      INT    group  gated    file   rows     kept
interrupt hup      HUP    pid    gated    file   rows     kept
interrupt slurm    TERM   all    gated    file   rows     kept
interrupt stdout   TERM   pid    gated    stdout rows     kept
interrupt kill     KILL   pid    gated    file   rows     kept
interrupt waiting  TERM   pid    gated    file   rows     fresh
interrupt starting TERM   pid    gated    file   starting kept

# A job array's task stopped by a signal and re-queued: its part, resumed,
# merges with the other parts into the table of the whole batch (but for
# RUNS, which tells how the rows were shared among workers).
sliced() {
  wanted sliced || return 0
  local dir=$work/sliced
  mkdir "$dir"
  rm -f "$gate"
  {
    echo N,MODE,GATE
    for n in $(seq 1 9); do echo "$n,0,"; done
    for n in 10 11 12; do echo "$n,8,$gate"; done
  } >"$dir/table.csv"
  local args=(--batch "$dir/table.csv" -j 2)
  start "$dir/out" "$dir/err" "$runner" "${args[@]}" --slice 2/2 -o "$dir/part-2.csv" "$task" WORK
  if ! wait_journal "$dir/.part-2.csv.morv-journal" 3 60; then
    fail "sliced: the journal never held 3 rows"
    finish_within 60
    show "$dir/err"
    return
  fi
  sleep 0.5
  kill -TERM "$pid"
  finish_within 10 || return
  [ "$status" -eq 15 ] || { fail "sliced: exit status $status, expected 15"; show "$dir/err"; }
  touch "$gate"
  "$runner" "${args[@]}" --slice 2/2 -o "$dir/part-2.csv" --resume "$task" WORK 2>"$dir/err.resume"
  status=$?
  [ "$status" -eq 0 ] || { fail "sliced: --resume, exit status $status, expected 0"; show "$dir/err.resume"; }
  "$runner" "${args[@]}" --slice 1/2 -o "$dir/part-1.csv" "$task" WORK 2>"$dir/err.part-1" \
    || { fail "sliced: part 1 failed"; show "$dir/err.part-1"; }
  "$runner" "${args[@]}" -o "$dir/whole.csv" "$task" WORK 2>"$dir/err.whole" \
    || { fail "sliced: the whole batch failed"; show "$dir/err.whole"; }
  "$runner" --merge "$dir/part-1.csv" "$dir/part-2.csv" >"$dir/merged.csv" 2>"$dir/err.merge"
  status=$?
  [ "$status" -eq 0 ] || { fail "sliced: --merge, exit status $status, expected 0"; show "$dir/err.merge"; }
  if [ "$(head -n 1 "$dir/whole.csv" | tr -d '\r')" != ROW,STATUS,TWICE,RUNS ]; then
    fail "sliced: not the table expected"
    show "$dir/whole.csv"
  elif ! diff <(cut -d, -f1-3 "$dir/whole.csv") <(cut -d, -f1-3 "$dir/merged.csv"); then
    fail "sliced: the merged parts differ from the whole"
  fi
}
sliced
end_test
