#!/usr/bin/env bash
# What the launcher's supervisor tells of a Java VM that ends while a task
# runs: a task that ends the process with exit, _exit or a signal of its
# own (exit status 6), a crash the glue could not report (7), each said
# once on standard error, the older results file gone; a signal sent to
# the launcher's process ends the run as it ends a Java VM it is sent to,
# no process left; a VM that cannot start says so on standard error only;
# too few file descriptors are said as such.
#
#   run_ends.sh RUNNER TASKS_DIR
. "$(dirname "$0")/../outputs/lib.sh"
. "$(dirname "$0")/../lib/processes.sh"
trap 'end_started; cleanup' EXIT

# The line that says how the run ended: exactly one, glue or supervisor.
said_once() {
  local lines
  lines=$(grep -c -e ', crashed' -e 'ended the process' <<<"$err")
  [ "$lines" -eq 1 ] || says "$lines lines say how the run ended, not 1"
  err_has "$1" || says "no line with: $1"
}
no_older_results() {
  ! grep -q 999999 "$work/r.txt" 2>/dev/null || says "the older results file is still there"
}
named_log_exists() {
  local log
  log=$(sed -n "s/.*; the Java VM's crash log is //p" <<<"$err")
  [ -z "$log" ] || [ -s "$log" ] || says "the crash log named, $log, is not there"
}

# TASK ENTRY STATUS LINE: the task's process ends while ENTRY runs.
while read -r task entry expected line; do
  [ -n "$task" ] || continue
  echo X=999999 >"$work/r.txt"
  run "$runner" -o r.txt "$tasks/$task" "$entry"
  check "$entry: exit status $expected" status_is "$expected"
  check "$entry: one line says how it ended" said_once "$line"
  check "$entry: the older results file is gone" no_older_results
  check "$entry: a crash log named is there" named_log_exists
done <<'CASES'
process_ends.so UNDEREXIT 6 morv-run: task process_ends.so, entry UNDEREXIT, ended the process before it returned, with exit status 0 (_exit, or an exit the glue could not catch
process_ends.so SELFKILL  6 morv-run: task process_ends.so, entry SELFKILL, ended the process before it returned: the process was killed by SIGKILL while the task ran (by the task itself or from outside)
process_ends.so SELFSEGV  7 morv-run: task process_ends.so, entry SELFSEGV, crashed with SIGSEGV (invalid memory access)
process_ends.so OVERFL    7 morv-run: task process_ends.so, entry OVERFL, crashed with SIGSEGV (invalid memory access)
process_ends.so CEXIT     6 morv-run: CEXIT ended the process with
vm_ends.so      UNCAUGHT  7 morv-run: task vm_ends.so, entry UNCAUGHT, crashed with SIGSEGV (invalid memory access); the Java VM wrote no crash log
CASES

# The Java VM under the launcher's process, once its task runs; empty when
# none came within 30 s.
running_vm() {
  local launcher=$1 vm='' i
  for ((i = 0; i < 600; i++)); do
    vm=$(cat "/proc/$launcher/task/$launcher/children" 2>/dev/null)
    vm=${vm%% *}
    [ -n "$vm" ] && grep -q vm_ends.so "/proc/$vm/maps" 2>/dev/null && grep -q 'about to end' "$work/.out" &&
      { echo "$vm"; return; }
    sleep 0.05
  done
}
# ends_within SECONDS PID: whether PID is gone within the bound.
ends_within() {
  local i
  for ((i = 0; i < $1 * 20; i++)); do
    running "$2" || return 0
    sleep 0.05
  done
  return 1
}

# SIGNAL TO: sent while a task sleeps, to the launcher's process (as a shell
# or a scheduler sends it) or to its Java VM alone. To the launcher: the run
# ends as the VM ends on that signal (128 + its number), and no line blames
# the task; to the VM alone: the task's run is said to have ended there.
# Either way at once, the VM gone, the older results file gone.
while read -r signal to; do
  echo X=999999 >"$work/r.txt"
  # A job started with & ignores SIGINT: this one takes the defaults.
  (cd "$work" && exec env --default-signal=INT,TERM,HUP "$runner" -o r.txt "$tasks/vm_ends.so" NAPS \
    >"$work/.out" 2>"$work/.err" </dev/null) &
  launcher=$!
  started+=("$launcher")
  vm=$(running_vm "$launcher")
  what="SIG$signal to the $to"
  if [ -z "$vm" ]; then
    check "$what: the task ran within 30 s" false
    continue
  fi
  if [ "$to" = launcher ]; then kill -s "$signal" "$launcher"; else kill -s "$signal" "$vm"; fi
  if ends_within 30 "$launcher"; then
    wait "$launcher"
    status=$?
  else
    status=timeout
    kill -KILL "$launcher"
  fi
  err=$(cat "$work/.err")
  out=$(cat "$work/.out")
  check "$what: over within 30 s" test "$status" != timeout
  check "$what: its Java VM is gone" ends_within 5 "$vm"
  check "$what: the older results file is gone" no_older_results
  if [ "$to" = launcher ]; then
    check "$what: the Java VM's status on it" test "$status" = $((128 + $(kill -l "$signal")))
    check "$what: no line blames the task" err_lacks 'ended the process'
  else
    check "$what: exit status 6" status_is 6
    check "$what: said" said_once \
      "morv-run: task vm_ends.so, entry NAPS, ended the process before it returned: the Java VM ended on SIG$signal, sent to it while the task ran"
  fi
done <<'CASES'
TERM launcher
INT  launcher
HUP  launcher
TERM vm
CASES

# A VM that cannot start: its own message, on standard error only.
run env MORV_JAVA_OPTIONS="$java_options -Xmx1k" "$runner" "$tasks/area.so" AREA WIDTH=2
check "-Xmx1k: exit status 1" status_is 1
check "-Xmx1k: the VM's message on standard error" err_has "Error occurred during initialization of VM"
check "-Xmx1k: nothing on standard output" out_is ""
run bash -c 'ulimit -v 300000 && exec "$@"' - "$runner" "$tasks/area.so" AREA WIDTH=2
check "ulimit -v 300000: exit status 1" status_is 1
check "ulimit -v 300000: the VM's message on standard error" err_has "Error occurred during initialization of VM"
check "ulimit -v 300000: nothing on standard output" out_is ""

# Too few file descriptors, with none but the standard ones open.
few_fds() {
  local fd
  for fd in $(ls /proc/$$/fd); do
    [ "$fd" -gt 2 ] && eval "exec $fd>&-"
  done
  ulimit -n 12 && exec "$@"
}
run few_fds "$runner" "$tasks/area.so" AREA WIDTH=2
check "ulimit -n 12: exit status 4" status_is 4
check "ulimit -n 12: says so, and what to raise it to" \
  err_is "morv-run: too few file descriptors: the limit of open files (ulimit -n) is 12, and a run needs at least 16; raise it to 256 or more (ulimit -n 256)"$'\n'
check "ulimit -n 12: nothing on standard output" out_is ""
finish
