#!/usr/bin/env bash
# For its caller a warm run is a cold run: each case below, run cold and
# then with MORV_WARM=fresh and =keep, each mode from a folder of its own
# (in keep mode a task's worker serves its cases in turn), gives the same
# standard output, standard error (the process ids in crash logs' names
# aside), exit status, files in its folder (and their modes) and crash
# logs; and the warm runs were served by the warm server: after each, a
# worker of its task from its folder is listed (in fresh mode, started
# ahead for the next run; in keep mode, kept, but for a run that ended it). Then the task's parent
# process: morv-run's own in a cold run, the server in a warm one.
#
#   same_as_cold.sh DISPATCHER TASKS_DIR LAUNCHER LIBRARY (lib.sh)
. "$(dirname "$0")/lib.sh"
mkdir "$work/cold" "$work/fresh" "$work/keep"

# side MODE INPUT WORD...: runs WORD... (leading NAME=VALUE words are set
# for the run, but UMASK=MASK, which is its umask) from $work/MODE, with INPUT (printf %b) on standard input
# and a file old.values there beforehand; then $status, $out, $err and
# $files (each file of the folder with its mode, then its text) hold what it gave, the
# folder written <dir>, $said standard error as it is, and $logs the names
# of the crash logs it made.
side() {
  local mode=$1 input=$2 folder=$work/$1 vars=(-u MORV_WARM) before mask
  mask=$(umask)
  shift 2
  while [[ $# -gt 0 && $1 =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
    if [[ $1 == UMASK=* ]]; then mask=${1#UMASK=}; else vars+=("$1"); fi
    shift
  done
  [ "$mode" = cold ] || vars+=("MORV_WARM=$mode")
  find "$folder" -mindepth 1 -delete
  echo X=999999 >"$folder/old.values"
  printf '%b' "$input" >"$work/.in"
  before=$(ls "$MORV_CRASH_DIR")
  bounded "$folder" bash -c 'umask "$0" && exec "$@"' "$mask" env "${vars[@]}" "$runner" "$@" >"$work/.out" 2>"$work/.err" <"$work/.in"
  out=$(normalise "$work/.out")
  err=$(normalise "$work/.err")
  said=$(cat "$work/.err")
  files=$(cd "$folder" && for file in $(find . -type f | LC_ALL=C sort); do echo "== $file $(stat -c %a "$file")"; cat "$file"; done)
  logs=$(comm -13 <(echo "$before") <(ls "$MORV_CRASH_DIR"))
}
normalise() {
  sed -e "s|$work/cold|<dir>|g; s|$work/fresh|<dir>|g; s|$work/keep|<dir>|g" -e 's/hs_err_pid[0-9]*\.log/hs_err_pid<pid>.log/g' "$1"
  printf x
}
# A crash log the line names is there.
named_log() {
  local log
  log=$(sed -n "s/.*; the Java VM's crash log is //p" <<<"$said")
  [ -z "$log" ] || [ -s "$MORV_CRASH_DIR/$(basename "$log")" ] || says "the crash log named, $log, is not there"
}

# NAME WORKER INPUT WORD...: words ending in .so are tasks of TASKS_DIR;
# WORKER "ends" where the run ends its worker's process, "stops" where it
# ends the process as STOP does (a keep worker then retires), "reads"
# where the run reads its standard input (a keep worker then retires: what
# the Fortran library read ahead is no other run's), else "stays": in keep
# mode only a worker that stays is there after the run.
while read -r name worker input rest; do
  [ -n "$name" ] && [ "${name:0:1}" != "#" ] || continue
  [ "$input" = - ] && input=''
  eval "words=($rest)"
  task=''
  for i in "${!words[@]}"; do
    [[ ${words[i]} == *.so ]] && { words[i]=$tasks/${words[i]}; task=${words[i]}; }
  done
  side cold "$input" "${words[@]}"
  c_status=$status c_out=$out c_err=$err c_files=$files c_logs=$logs
  for mode in fresh keep; do
    side "$mode" "$input" "${words[@]}"
    check "$name, $mode: the exit status of the cold run, $c_status" status_is "$c_status"
    check "$name, $mode: the cold run's standard output" out_is "$c_out"
    check "$name, $mode: the cold run's standard error" err_is "$c_err"
    check "$name, $mode: the cold run's files" test "$files" = "$c_files"
    check "$name, $mode: as many crash logs as the cold run" test "$(wc -w <<<"$logs")" = "$(wc -w <<<"$c_logs")"
    check "$name, $mode: the crash log named is there" named_log
    [ "$mode/$worker" = keep/ends ] || [ "$mode/$worker" = keep/stops ] || [ "$mode/$worker" = keep/reads ] ||
      check "$name, $mode: served warm" wait_for 10 "a worker of $task from $work/$mode" has_worker "$task" "$work/$mode"
  done
done <<'CASES'
# values stored, message lines, the task's own lines between them
values        stays -  scalars.so SCALARS N=21 X=1.25 D=5D-1 FLAG=yes "TEXT=hello, world"
messages      stays -  messages.so GREET COUNT=3
own-output    stays -  printing.so TALK
# a failing status, a missing value and its hint, a usage error, a missing entry
failing       stays -  batch.so ROWS N=-1
missing-value stays -  area.so AREA HEIGHT=2
usage-error   stays -  nothing.so NOTHING LEVEL
missing-entry stays -  nothing.so NOSUCH
# STOP and ends of the process: the values kept, the older results file
# replaced or gone, each end told once
stop          stops -  -o old.values ends.so STOPS CODE=3
exit-call     stops -  process_ends.so CEXIT
killed        ends  -  -o old.values process_ends.so SELFKILL
under-exit    ends  -  process_ends.so UNDEREXIT
# crashes: the line, the crash log, the older results file gone
crash         ends  -  -o old.values crash.so SEGV
uncaught      ends  -  vm_ends.so UNCAUGHT
# results by a relative path, values on standard input, input the task reads
results-file  stays -  -o r.values scalars.so SCALARS N=1 X=1 D=1 FLAG=T TEXT=t
values-input  reads N=2\nX=0.5\nD=1\nFLAG=T\nTEXT=from\040input\n  -f - scalars.so SCALARS
task-input    reads a\040line\040of\040input\n  warm.so ECHOIN
no-input      stays -  warm.so ECHOIN
# a file the task writes by a relative path
task-file     stays -  warm.so WRITES FILE=made.txt
# the caller's umask, for the files the task and the runner make
umask-077     stays -  UMASK=077 -o r.values warm.so WRITES FILE=made.txt
umask-002     stays -  UMASK=002 -o r.values warm.so WRITES FILE=made.txt
# a variable set for one run only, then another value, then none
variable      stays -  FOO=x warm.so ENVVAR NAME=FOO
other-value   stays -  FOO=y warm.so ENVVAR NAME=FOO
unset         stays -  warm.so ENVVAR NAME=FOO
CASES

# The task's parent: morv-run's own process (the supervisor it became)
# cold, the warm server warm.
bounded "$work/cold" "$runner" "$tasks/warm.so" PARENT >"$work/.out" 2>"$work/.err" </dev/null
out=$(cat "$work/.out") err=$(cat "$work/.err")
check "cold: the task's parent is morv-run's process" out_is "PARENT=${started[-1]}"
run env MORV_WARM=fresh "$runner" "$tasks/warm.so" PARENT
warm_status
check "warm: exit status 0" status_is 0
check "warm: a server is running" test -n "$server"
check "warm: the task's parent is the server" out_is "PARENT=$server"$'\n'
check "warm: nothing on standard error" err_is ""

end_warm
check "no process is left" none_left
finish
