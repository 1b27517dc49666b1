#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP sent to morv-run while its warm run's task
# runs (as a terminal's Ctrl-C, a scheduler or a closed terminal sends
# them) end the run as they end a cold one: the same exit status and
# standard error, the older results file gone; the worker that ran it is
# gone, and the server goes on and serves the next run. SIGKILL to
# morv-run: its worker is killed, and the server goes on.
#
#   signals.sh DISPATCHER TASKS_DIR LAUNCHER LIBRARY (lib.sh)
. "$(dirname "$0")/lib.sh"

# napping MODE SIGNAL: runs vm_ends.so NAPS (60 s) with -o r.txt over an
# older r.txt, MORV_WARM=MODE (cold: unset), and sends SIGNAL to morv-run
# once the task runs; then $status, $out and $err hold what it gave,
# $worker the warm worker that ran it, and $results whether r.txt is there.
napping() {
  local mode=$1 signal=$2 vars=(--default-signal=INT,TERM,HUP -u MORV_WARM) pid
  [ "$mode" = cold ] || vars+=("MORV_WARM=$mode")
  echo X=999999 >"$work/r.txt"
  : >"$work/.out"
  worker='' status=''
  # A job started with & ignores SIGINT: env gives this one the defaults.
  (cd "$work" && exec env "${vars[@]}" "$runner" -o r.txt "$tasks/vm_ends.so" NAPS \
    >"$work/.out" 2>"$work/.err" </dev/null) &
  pid=$!
  started+=("$pid")
  if wait_for 30 "the task to run (its first message line)" grep -q 'about to end' "$work/.out"; then
    if [ "$mode" != cold ]; then
      warm_status
      worker=$(sed -n 's/^  pid \([0-9][0-9]*\)  running .*/\1/p' <<<"$warm")
    fi
    kill -s "$signal" "$pid"
    wait_for 30 "morv-run to end after SIG$signal" gone "$pid" || kill -KILL "$pid"
  else
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  out=$(cat "$work/.out")
  err=$(cat "$work/.err")
  results=$([ -e "$work/r.txt" ] && grep -c . "$work/r.txt")
}

for signal in INT TERM HUP; do
  napping cold "$signal"
  c_status=$status c_out=$out c_err=$err c_results=$results
  for mode in fresh keep; do
    what="SIG$signal, $mode"
    napping "$mode" "$signal"
    check "$what: a worker ran the task" test -n "$worker"
    check "$what: the cold run's exit status, $c_status" status_is "$c_status"
    check "$what: the cold run's standard output" out_is "$c_out"
    check "$what: the cold run's standard error" err_is "$c_err"
    check "$what: the older results file gone as cold" test "$results" = "$c_results"
    check "$what: no line of 999999" eval '! grep -qs 999999 "$work/r.txt"'
    [ -n "$worker" ] && check "$what: the worker that ran it is gone" wait_for 10 "worker $worker to end" gone "$worker"
    before=$server
    run env MORV_WARM="$mode" "$runner" "$tasks/warm.so" PARENT
    warm_status
    check "$what: the next run succeeds" status_is 0
    check "$what: the same server goes on" test -n "$before" -a "$server" = "$before"
    check "$what: the next run is the server's" out_is "PARENT=$server"$'\n'
  done
done

# SIGKILL to morv-run: the server kills the worker of its run, and goes on.
for mode in fresh keep; do
  napping "$mode" KILL
  check "SIGKILL, $mode: a worker ran the task" test -n "$worker"
  [ -n "$worker" ] && check "SIGKILL, $mode: the worker that ran it is gone" \
    wait_for 10 "worker $worker to end" gone "$worker"
  before=$server
  run env MORV_WARM="$mode" "$runner" "$tasks/warm.so" PARENT
  warm_status
  check "SIGKILL, $mode: the same server goes on" test -n "$before" -a "$server" = "$before"
  check "SIGKILL, $mode: the next run is the server's" out_is "PARENT=$server"$'\n'
done

end_warm
check "no process is left" none_left
finish
