#!/usr/bin/env bash
# The warm server and morv-run's side of it, with a stand-in worker
# (fake_worker.cpp) in the launcher's place: each way a run ends reaches
# its caller as a cold run's would (exit status, the line on standard
# error, the older results file gone, the signal it dies of); the worker's
# words before ready reach every caller; keep and fresh workers; signals
# and a killed morv-run end the run and its worker; --warm-status and
# --warm-stop; a stale socket; the bound of workers; a changed task file;
# the idle end; a server of another version replaced; and the runs that
# go cold, with their one line or quietly.
#
#   runs.sh CLIENT_DRIVER FAKE_WORKER_DIR SERVER FAKE_WORKER OLD_SERVER
. "$(dirname "$0")/../outputs/lib.sh"
. "$(dirname "$0")/../lib/processes.sh"
driver=$runner server_program=$1 fake=$2 old_server=$3
mkdir -m 700 "$work/run"
mkdir "$work/bin" "$work/lone" "$work/other"
ln -s "$server_program" "$work/bin/morv-warm-server"
ln -s "$fake" "$work/bin/launcher"
ln -s "$fake" "$work/lone/launcher"
ln -s /bin/false "$work/bin/unready"
launcher=$work/bin/launcher
echo task >"$work/task.so"
export XDG_RUNTIME_DIR=$work/run MORV_WARM=keep
unset MORV_WARM_IDLE MORV_WARM_WORKERS
socket=$work/run/morv/warm.sock

# The server's pid, from --warm-status's first line; empty with none.
server_pid() {
  "$driver" --status | sed -n 's/^server pid \([0-9]*\), .*/\1/p'
}
# gone PID: whether PID is gone within 10 s.
gone() {
  local i
  for ((i = 0; i < 200; i++)); do
    running "$1" || return 0
    sleep 0.05
  done
  echo "    process $1 still there after 10 s"
  return 1
}
end_server() {
  local pid
  pid=$(server_pid)
  [ -z "$pid" ] || { kill -TERM "$pid"; gone "$pid"; }
}
trap 'end_server; end_started; cleanup' EXIT
# warm ARG...: a run of the launcher through the client, from $work.
warm() {
  run "$driver" "$launcher" "$@"
}
# The worker's pid of the run just made, from the fake's line.
worker_of() {
  sed -n 's/^run [0-9]* in \([0-9]*\):.*/\1/p' <<<"$out"
}
before_ready=$'fake worker starting\n'

# ENTRY STATUS LINE: how the run ends, told as the supervisor tells it.
while read -r entry expected line; do
  [ -n "$entry" ] || continue
  echo X=999999 >"$work/r.txt"
  warm task.so "$entry" "$work/r.txt"
  check "$entry: exit status $expected" status_is "$expected"
  if [ -n "$line" ]; then
    check "$entry: the worker's words, then the line" err_is "$before_ready$line"$'\n'
    check "$entry: the older results file is gone" eval '[ ! -e "$work/r.txt" ]'
  else
    check "$entry: only the worker's words" err_is "$before_ready"
    check "$entry: the results file is left" file_is "$work/r.txt" $'X=999999\n'
  fi
done <<'CASES'
SAY       0
STATUS5   5
UNDEREXIT 6 morv-run: task task.so, entry UNDEREXIT, ended the process before it returned, with exit status 0 (_exit, or an exit the glue could not catch as it catches STOP); no results were written (end a task with RETURN)
SEGV      7 morv-run: task task.so, entry SEGV, crashed with SIGSEGV (invalid memory access); no crash log is kept
CASES

# keep: one worker, its runs counted, each run with its own input and
# variables; a retiring run's worker is not used again.
X=first warm task.so SAY
first=$(worker_of)
check "keep: the first run" out_is "run 1 in $first: X=first, read "$'\n'
(cd "$work" && echo line | X=second "$driver" "$launcher" task.so SAY) >"$work/.out" 2>"$work/.err"
status=$? out=$(cat "$work/.out")
check "keep: the second run on the same worker, with its input and X" out_is "run 2 in $first: X=second, read line"
warm task.so RETIRE
check "keep: a retiring run runs" out_is "run 3 in $first: X=(unset), read "$'\n'
warm task.so SAY
check "keep: a new worker after it retired" eval '[ "$(worker_of)" != "$first" ] && [[ $out == "run 1 in "* ]]'
check "keep: the retired worker is gone" gone "$first"
# One that stays after it retired is killed (within 5 s).
warm task.so LINGER
lingering=$("$driver" --status | sed -n 's/^  pid \([0-9]*\)  .*/\1/p')
check "keep: the lingering worker's run ends" eval 'status_is 0 && [ -z "$lingering" ]'
pid=$(server_pid)
lingering=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null)
lingering=${lingering%% *}
check "keep: the lingering worker is killed" eval '[ -n "$lingering" ] && gone "$lingering"'
warm task.so SAY

# --warm-status: the server and its workers.
run "$driver" --status
pid=$(server_pid)
check "status: the server's line" eval '[[ $out == "server pid $pid, socket $socket, ends after 600 s idle (MORV_WARM_IDLE)"$'"'"'\n'"'"'* ]]'
check "status: the workers' count" eval 'grep -qx "workers: 1 of at most 4 (MORV_WARM_WORKERS)" <<<"$out"'
check "status: the worker's line" eval 'grep -qE "^  pid [0-9]+  ready  keep  0-bit  1 runs  $work/task.so in $work\$" <<<"$out"'

# fresh: every run on a worker of its own, the next one started ahead.
MORV_WARM=fresh warm task.so SAY
one=$(worker_of)
MORV_WARM=fresh warm task.so SAY
two=$(worker_of)
check "fresh: its own worker" eval '[ -n "$one" ] && [ "$one" != "$two" ] && [[ $out == "run 1 in "* ]]'
check "fresh: the used worker is gone" gone "$one"
run "$driver" --status
check "fresh: the next worker is started ahead" eval 'grep -qE "^  pid [0-9]+  (starting|ready)  fresh  .* 0 runs " <<<"$out"'
MORV_WARM=fresh warm task.so UNDEREXIT
run "$driver" --status
check "fresh: after a run that ended its worker, the next is started ahead" \
  eval '[ "$(grep -cE "^  pid [0-9]+  (starting|ready)  fresh  .* 0 runs " <<<"$out")" = 1 ]'

# A task file rebuilt: new workers; the old one's idle worker ends.
warm task.so SAY
old=$(worker_of)
echo rebuilt >"$work/task.so"
warm task.so SAY
check "a changed task file: a new worker" eval '[ "$(worker_of)" != "$old" ]'
check "a changed task file: the old worker is gone" gone "$old"

# SIGNAL STATUS: a signal to morv-run during a run ends it as it ends the
# worker's VM; the worker goes, the server stays.
while read -r sig expected; do
  [ -n "$sig" ] || continue
  # The last case's output is no sign of this one's.
  rm -f "$work/.out"
  # Not ignored, as a background job's SIGINT would be.
  (cd "$work" && exec env --default-signal "$driver" "$launcher" task.so WAIT) >"$work/.out" 2>"$work/.err" \
    </dev/null &
  client=$!
  started+=("$client")
  for ((i = 0; i < 200; i++)); do grep -q waiting "$work/.out" && break; sleep 0.05; done
  check "$sig: the run is under way within 10 s" grep -q waiting "$work/.out"
  vm=$("$driver" --status | sed -n 's/^  pid \([0-9]*\)  running .*/\1/p')
  check "$sig: a worker runs it" eval '[ -n "$vm" ]'
  kill -"$sig" "$client"
  wait "$client"
  status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
  check "$sig: morv-run ends with $expected" status_is "$expected"
  check "$sig: its worker is gone" gone "$vm"
  check "$sig: the server stays" eval '[ -n "$(server_pid)" ]'
done <<'CASES'
TERM 143
INT  130
HUP  129
KILL 137
CASES

# --warm-stop ends the server and its workers.
warm task.so SAY
vm=$(worker_of) pid=$(server_pid)
run "$driver" --stop
check "stop: nothing said" eval 'status_is 0 && out_is "" && err_is ""'
check "stop: the server is gone" gone "$pid"
# Gone by the time --warm-stop returns.
check "stop: its worker is gone" eval '[ -n "$vm" ] && ! running "$vm"'
check "stop: its socket is gone" eval '[ ! -e "$socket" ]'
run "$driver" --status
check "status without a server" eval 'status_is 0 && out_is "no warm server is running (socket $socket)"$'"'"'\n'"'"
run "$driver" --stop
check "stop without a server" eval 'status_is 0 && out_is "" && err_is ""'

# A stale socket: its server killed; the next run starts one.
warm task.so SAY
pid=$(server_pid)
kill -KILL "$pid"
gone "$pid"
warm task.so SAY
check "stale socket: the run is warm" eval 'status_is 0 && [[ $out == "run 1 in "* ]]'
check "stale socket: a new server" eval '[ -n "$(server_pid)" ] && [ "$(server_pid)" != "$pid" ]'
end_server

# The bound: one worker at most; a run elsewhere ends the idle one.
MORV_WARM_WORKERS=1 warm task.so SAY
first=$(worker_of)
(cd "$work/other" && "$driver" "$launcher" ../task.so SAY) >"$work/.out" 2>"$work/.err" </dev/null
status=$? out=$(cat "$work/.out")
check "bound: the other folder's run is warm" eval 'status_is 0 && [[ $out == "run 1 in "* ]]'
check "bound: the idle worker ended for it" gone "$first"
run "$driver" --status
check "bound: one worker, in the other folder" eval 'grep -q "^workers: 1 of at most 1 " <<<"$out" && grep -q " in $work/other\$" <<<"$out"'
end_server

# The idle end.
MORV_WARM_IDLE=1 warm task.so SAY
pid=$(server_pid) vm=$(worker_of)
check "idle: the server ends" gone "$pid"
check "idle: its worker ends" gone "$vm"

# A server of another version: stopped, and the run is warm on a new one.
mkdir -m 700 "$work/run/morv" 2>/dev/null
"$old_server" "$socket" >"$work/old.out" &
old=$!
started+=("$old")
for ((i = 0; i < 200; i++)); do grep -q listening "$work/old.out" && break; sleep 0.05; done
check "another version: its server listens within 10 s" grep -q listening "$work/old.out"
warm task.so SAY
check "another version: the run is warm" eval 'status_is 0 && [[ $out == "run 1 in "* ]] && err_is "$before_ready"'
check "another version: its server is gone" gone "$old"
check "another version: a server of this one serves" eval '[ -n "$(server_pid)" ]'
end_server

# SETTING FOLDER LAUNCHER LINE: runs that go cold, said in at most one line.
mkdir -m 755 "$work/open" "$work/open/morv"
while IFS='|' read -r setting folder program line; do
  [ -n "$setting" ] || continue
  (cd "$work" && env "$setting" XDG_RUNTIME_DIR="$work/$folder" "$driver" "$work/$program" task.so SAY) \
    >"$work/.out" 2>"$work/.err" </dev/null
  status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
  check "$setting $folder $program: cold" eval 'status_is 99 && out_is "cold run"'
  check "$setting $folder $program: what is said" err_is "$line"
done <<CASES
MORV_WARM=sometimes|run|bin/launcher|morv-run: warning: MORV_WARM=sometimes is not fresh, 1, keep, 0, off or cold; the run goes cold
MORV_WARM=off|run|bin/launcher|
MORV_WARM=|run|bin/launcher|
MORV_WARM=keep|open|bin/launcher|morv-run: warning: cannot run warm: $work/open/morv has mode 0755, not 0700 (chmod 700 $work/open/morv); the run goes cold
MORV_WARM=keep|run|lone/launcher|morv-run: warning: cannot run warm: no $work/lone/morv-warm-server (No such file or directory); the run goes cold
CASES
check "cold runs: no server is left" eval '[ -z "$(server_pid)" ]'
# A worker that ends before it is ready: the run goes cold, quietly.
run "$driver" "$work/bin/unready" task.so SAY
check "a worker that is never ready: cold, quietly" eval 'status_is 99 && out_is "cold run"$'"'"'\n'"'"' && err_is ""'
end_server
# A closed standard descriptor is the cold run's to tell.
(cd "$work" && "$driver" "$launcher" task.so SAY) >"$work/.out" 2>"$work/.err" <&-
status=$? out=$(cat "$work/.out") err=$(cat "$work/.err")
check "closed input: cold, quietly" eval 'status_is 99 && err_is ""'

finish
