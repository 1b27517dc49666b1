#!/usr/bin/env bash
# Rows whose task ends or changes its worker process: a SIGSEGV the task
# sends itself and a write far past an array are CRASHED with the glue's
# line, a worker dead of SIGSEGV with no word from the glue is CRASHED with
# the signal named, an _exit or a SIGKILL is WORKER_FAILED, a C exit is
# STOPPED with its own message. A row's output is its own: a task that
# closes standard output and error costs the later rows on its worker none
# of theirs, and a line that a task's thread writes after its row is filed
# under no later row. --resume runs no crashed row again.
#
#   process_ends.sh MORV_RUN process_ends.so JAVA [CASE...]
. "$(dirname "$0")/common.sh"

# ends NAME ENTRY STATUS LINE...: a batch of two rows (-j 1) of ENTRY: each
# row ends as STATUS, with "row N: LINE" among its lines, for one of the
# LINEs given (a run whose outcome has more than one right form).
ends() {
  local name=$1 entry=$2 want=$3
  shift 3
  local lines=("$@")
  wanted "$name" || return 0
  local dir=$work/$name row
  mkdir "$dir"
  printf 'N\n1\n2\n' >"$dir/table.csv"
  "$runner" --batch "$dir/table.csv" -j 1 -o "$dir/results.csv" --messages "$dir/messages" \
    "$task" "$entry" >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq 14 ] || { fail "$name: exit status $status, expected 14"; show "$dir/err"; }
  local got
  got=$(statuses "$dir/results.csv")
  [ "$got" = "$want $want" ] || { fail "$name: statuses '$got', expected '$want $want'"; show "$dir/results.csv"; }
  local patterns line
  for row in 1 2; do
    patterns=()
    for line in "${lines[@]}"; do patterns+=(-e "row $row: $line"); done
    grep -qF "${patterns[@]}" "$dir/messages" ||
      { fail "$name: row $row has none of the lines '${lines[*]}'"; show "$dir/messages"; }
  done
  no_task_process_within 10 "$name: after the batch"
  [ "$want" = CRASHED ] && resumed "$name" "$entry"
}

# resumed NAME ENTRY: --resume of a batch of crashed rows runs none again.
resumed() {
  local dir=$work/$1
  cp "$dir/results.csv" "$dir/results.before"
  cp "$dir/messages" "$dir/messages.before"
  "$runner" --batch "$dir/table.csv" -j 1 -o "$dir/results.csv" --messages "$dir/messages" \
    --resume "$task" "$2" >"$dir/out" 2>"$dir/err.resume"
  local status=$?
  [ "$status" -eq 14 ] || { fail "$1: resume: exit status $status, expected 14"; show "$dir/err.resume"; }
  cmp -s "$dir/results.before" "$dir/results.csv" || fail "$1: resume: the table changed"
  none_ran_again "$1: resume" "$dir/messages.before" "$dir/messages"
}

ends sent_segv SELFSEGV CRASHED \
  "morv-run: task work.so, entry SELFSEGV, crashed with SIGSEGV (invalid memory access) in selfsegv_+"
# Where the overflow lands decides which thread meets it first: the task's,
# or one of the Java VM's that reads what it wrote over (the VM's own
# handler may then end the worker before the glue can say a word).
ends overflow OVERFL CRASHED \
  "morv-run: task work.so, entry OVERFL, crashed with SIGSEGV (invalid memory access) in overfl_+" \
  "morv-run: the Java VM crashed with SIGSEGV (invalid memory access) in another thread, while task work.so, entry OVERFL, ran" \
  "morv-run: the task crashed its worker with SIGSEGV (invalid memory access)"
ends bare_segv BARESEGV CRASHED "morv-run: the task crashed its worker with SIGSEGV (invalid memory access)"
ends under_exit UNDEREXIT WORKER_FAILED "morv-run: the worker process exited with status 0"
ends self_kill SELFKILL WORKER_FAILED "morv-run: the worker process was killed by signal 9"
ends c_exit CEXIT STOPPED "morv-run: CEXIT ended the process with exit (code 0) before it returned"

# own_output NAME MODE NOTE: row 1 of MODE, then rows that print "row output
# N" each, 100 ms apart, all on one worker (-j 1): each later row has its
# own line and no other row's; row 1 has NOTE (none for an empty NOTE); no
# row has the late thread's line.
own_output() {
  local name=$1 mode=$2 note=$3
  wanted "$name" || return 0
  local dir=$work/$name row
  mkdir "$dir"
  { echo N,MODE; echo "1,$mode"; for row in 2 3 4 5 6 7; do echo "$row,3"; done; } >"$dir/table.csv"
  "$runner" --batch "$dir/table.csv" -j 1 -o "$dir/results.csv" --messages "$dir/messages" \
    "$task" BYMODE >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq 0 ] || { fail "$name: exit status $status, expected 0"; show "$dir/err"; }
  local got
  got=$(statuses "$dir/results.csv")
  [ "$got" = "0 0 0 0 0 0 0" ] || { fail "$name: statuses '$got'"; show "$dir/results.csv"; }
  for row in 2 3 4 5 6 7; do
    if [ "$(grep -c "^row $row: " "$dir/messages")" -ne 1 ] ||
       ! grep -qxF "row $row: row output $row" "$dir/messages"; then
      fail "$name: row $row has not its own line, alone"
      show "$dir/messages"
    fi
  done
  if [ -n "$note" ] && ! grep -qxF "row 1: $note" "$dir/messages"; then
    fail "$name: row 1 has no note '$note'"
    show "$dir/messages"
  fi
  if grep -q "late line" "$dir/messages" "$dir/err" "$dir/out"; then
    fail "$name: the thread's late line was kept:"
    grep "late line" "$dir/messages" "$dir/err" "$dir/out"
  fi
  no_task_process_within 10 "$name: after the batch"
}

own_output closed_output 1 ""
own_output late_line 2 "morv-run: the task left a thread of its own running after it returned; its worker ends with this run, and what the thread would write later is not kept (end a task's threads before it returns)"

end_test
