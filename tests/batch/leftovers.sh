#!/usr/bin/env bash
# A batch killed with SIGKILL cannot remove its temporary folders (its
# pool's socket, its journal, its copy of a table read from standard
# input); the next batch removes them as it starts, while the folders of a
# batch still running stay, and that batch ends as it would have.
#
#   leftovers.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"

gate=$work/gate
{
  echo N,MODE,GATE
  for n in 1 2 3; do echo "$n,0,"; done
  for n in 4 5 6; do echo "$n,8,$gate"; done
} >"$work/gated.csv"
printf 'N\n1\n2\n' >"$work/quick.csv"

# morv's temporary folders in TMPDIR of process PID (the coordinator,
# whose Java VM the launcher becomes), one name a line.
folders_of() {
  (cd "$TMPDIR" && compgen -G "morv-*-$1-*")
}

# vm_of PID: the batch's Java VM: the child of the launcher's supervisor
# (PID), or PID itself when the launcher runs no supervisor.
vm_of() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(proc_field "${proc#/proc/}" 2)" = "$1" ] || continue
    tr '\0' '\n' 2>/dev/null <"$proc/cmdline" | grep -qx org.morv.runner.Main && { echo "${proc#/proc/}"; return; }
  done
  echo "$1"
}

# begin NAME TABLE: a batch of the gated table (TABLE - reads it from
# standard input) on 2 workers, until its journal holds the 3 quick rows.
begin() {
  local name=$1 table=$2 i journal
  mkdir "$work/$name"
  if [ "$table" = - ]; then
    start "$work/$name/out" "$work/$name/err" bash -c 'exec "$@" <"$0"' "$work/gated.csv" \
      "$runner" --batch - -j 2 "$task" WORK
  else
    start "$work/$name/out" "$work/$name/err" "$runner" --batch "$work/gated.csv" -j 2 "$task" WORK
  fi
  for ((i = 0; i < 600; i++)); do
    vm=$(vm_of "$pid")
    journal=$(compgen -G "$TMPDIR/morv-batch-$vm-*/journal")
    [ -n "$journal" ] && [ "$(journal_rows "$journal")" -ge 3 ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "$name: no journal of 3 rows in $TMPDIR/morv-batch-$vm-* within 30 s"
  show "$work/$name/err"
  ls -la "$TMPDIR"
  end_test
}

# A batch killed as its gated rows run, its table read from standard input.
begin killed -
killed=$vm
left=$(folders_of "$killed" | sed "s/-$killed-.*//" | sort | tr '\n' ' ')
[ "$left" = "morv-batch morv-pool morv-table " ] ||
  fail "the batch's folders, before the kill: '$left', expected morv-batch, morv-pool and morv-table"
kill -KILL "$killed"
wait "$pid" 2>/dev/null
no_task_process_within 15 "the killed batch's workers"
[ -n "$(folders_of "$killed")" ] || fail "the killed batch left no folder to tidy: the test shows nothing"

# A batch still running, its rows held by the gate.
begin running "$work/gated.csv"
running=$vm running_pid=$pid
kept=$(folders_of "$running")

# The next batch.
start "$work/next.out" "$work/next.err" "$runner" --batch "$work/quick.csv" "$task" WORK
next=$pid
finish_within 60
[ "$status" -eq 0 ] || { fail "the next batch: exit status $status, expected 0"; show "$work/next.err"; }
got=$(folders_of "$killed")
[ -z "$got" ] || fail "the killed batch's folders are still there after the next batch:" $got
got=$(folders_of "$next")
[ -z "$got" ] || fail "the next batch left its own folders:" $got
[ "$(folders_of "$running")" = "$kept" ] ||
  fail "the running batch's folders changed: '$kept' became '$(folders_of "$running")'"

# The running batch goes on to its end.
pid=$running_pid
touch "$gate"
finish_within 60
[ "$status" -eq 0 ] || { fail "the running batch: exit status $status, expected 0"; show "$work/running/err"; }
rows_are "the running batch" "$work/running/out" "0 0 0 0 0 0"
got=$(ls -A "$TMPDIR")
[ -z "$got" ] || fail "TMPDIR holds more than nothing after the batches:" $got

end_test
