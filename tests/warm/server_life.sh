#!/usr/bin/env bash
# The warm server as a user sees it: --warm-status and --warm-stop with
# no server; keep mode's COMMON data living on between runs on one worker
# (until a STOP ends it), fresh mode's not; which worker serves a run;
# what --warm-status lists; a task file copied over gets new workers and
# the old ones end; --warm-stop ends the server and its workers;
# MORV_WARM_IDLE ends them when idle; MORV_WARM_WORKERS bounds the workers.
#
#   server_life.sh DISPATCHER TASKS_DIR LAUNCHER LIBRARY (lib.sh)
. "$(dirname "$0")/lib.sh"
socket=$xdg/morv/warm.sock

run "$runner" --warm-status
check "no server: --warm-status exit status 0" status_is 0
check "no server: --warm-status says so" out_is "no warm server is running (socket $socket)"$'\n'
check "no server: --warm-status says nothing on standard error" err_is ""
run "$runner" --warm-stop
check "no server: --warm-stop exit status 0" status_is 0
check "no server: --warm-stop prints nothing" test -z "$out$err"
check "no server: --warm-stop starts none" no_server

# MORV_WARM STATUS RUNS [VALUE...]: COUNTS's runs so far in its process.
while read -r mode want runs values; do
  # shellcheck disable=SC2086 # the values' words
  run env MORV_WARM="$mode" "$runner" "$tasks/warm.so" COUNTS $values
  check "MORV_WARM=$mode COUNTS $values: exit status $want" status_is "$want"
  check "MORV_WARM=$mode COUNTS $values: RUNS=$runs" out_is "RUNS=$runs"$'\n'
done <<'CASES'
keep  0 1
keep  0 2
keep  0 3
keep  6 4 STOPS=T
keep  0 1
fresh 0 1
fresh 0 1
1     0 1
CASES

# A keep worker reads each run's own standard input: nothing is left over
# from the input of the run before (a run that read its input retires its
# worker). From a folder of their own: the COUNTS worker is not theirs.
mkdir "$work/input-runs"
for input in 'first line\nsecond line\n' 'other input\n' ''; do
  printf '%b' "$input" >"$work/input"
  want=$(head -1 "$work/input")
  bounded "$work/input-runs" env MORV_WARM=keep "$runner" "$tasks/warm.so" ECHOIN >"$work/.out" 2>"$work/.err" <"$work/input"
  out=$(cat "$work/.out") err=$(cat "$work/.err")
  check "keep, ECHOIN with '$input': its own first line" out_is "LINE=${want:-(end of input)}"
done

# A run that crashes costs only its own worker: the keep worker of another
# task goes on, its data with it.
warm_status
kept=$(workers_of "$tasks/warm.so" "$work" keep)
run env MORV_WARM=keep "$runner" "$tasks/crash.so" SEGV
check "a crash beside a keep worker: exit status 7" status_is 7
check "a crash beside a keep worker: the keep worker goes on" running "${kept:-0}"
run env MORV_WARM=keep "$runner" "$tasks/warm.so" COUNTS
check "a crash beside a keep worker: its data lives on" out_is $'RUNS=2\n'

# The keep worker, with its runs since the STOP, and a fresh one ready
# for the next run.
check "a fresh worker is made ready" wait_for 60 "a fresh worker ready" \
  eval 'warm_status; grep -q "^  pid [0-9]*  ready  fresh  " <<<"$warm"'
warm_status
lines=$(wc -l <<<"$warm")
check "--warm-status: the server's line" \
  grep -qx "server pid [0-9]*, socket $socket, ends after 600 s idle (MORV_WARM_IDLE)" <<<"$(head -1 <<<"$warm")"
check "--warm-status: the count of workers" \
  test "$(sed -n 2p <<<"$warm")" = "workers: $((lines - 2)) of at most 4 (MORV_WARM_WORKERS)"
check "--warm-status: the keep worker's line" \
  grep -qx "  pid [0-9]*  ready  keep  $bits-bit  2 runs  $tasks/warm.so in $work" <<<"$warm"
check "--warm-status: the fresh worker's line" \
  grep -qx "  pid [0-9]*  ready  fresh  $bits-bit  0 runs  $tasks/warm.so in $work" <<<"$warm"
check "--warm-status: the server is running" running "${server:-0}"

# A task file copied over one that has workers: the run is the new file's,
# and the old file's workers (an idle keep one, a fresh one ahead) end.
cp "$tasks/warm.so" "$work/t.so"
run env MORV_WARM=keep "$runner" t.so WHICH
check "the first task file, keep: its value" out_is $'TASK=warm\n'
run env MORV_WARM=fresh "$runner" t.so WHICH
check "the first task file, fresh: its value" out_is $'TASK=warm\n'
wait_for 60 "a fresh worker of t.so" eval 'warm_status; grep -q "  fresh  .* $work/t.so in " <<<"$warm"'
old=$(workers_of "$work/t.so")
check "the first task file has two workers" test "$(wc -w <<<"$old")" = 2
cp "$tasks/warm_other.so" "$work/t.so"
for mode in keep fresh; do
  run env MORV_WARM=$mode "$runner" t.so WHICH
  check "the task file copied over, $mode: the new task's value" out_is $'TASK=other\n'
  check "the task file copied over, $mode: exit status 0" status_is 0
done
for pid in $old; do
  check "the first task file's worker $pid ends" wait_for 10 "worker $pid to end" gone "$pid"
  warm_status
  check "the first task file's worker $pid is not listed" eval '! grep -q "^  pid $pid " <<<"$warm"'
done

# Which worker serves a run: keep mode's COUNTS, from $work/key, goes on
# counting on one worker while the runs are alike (a variable of the run's
# own aside); a run with another value of a variable read when a VM starts,
# from another folder, with another umask or another resource limit, gets a
# worker of its own. WHAT RUNS [COMMAND WORD...]: what the run goes under.
mkdir "$work/key" "$work/key2"
while read -r what runs setup; do
  [ "$setup" = - ] && setup=''
  eval "under=($setup)"
  bounded "$work/key" "${under[@]}" env MORV_WARM=keep "$runner" "$tasks/warm.so" COUNTS \
    >"$work/.out" 2>"$work/.err" </dev/null
  out=$(cat "$work/.out") err=$(cat "$work/.err")
  check "which worker, $what: RUNS=$runs" out_is "RUNS=$runs"
done <<'CASES'
first         1  -
again         2  -
run-variable  3  env FOO=1
start-value   1  env TZ=WARM-3
back          4  -
folder        1  env -C ../key2
back          5  -
umask         1  bash -c 'umask 077 && exec "$@"' -
back          6  -
limit         1  bash -c 'ulimit -S -n 500 && exec "$@"' -
back          7  -
CASES

# --warm-stop: the server and every worker gone.
warm_status
ended=("$server" $(sed -n 's/^  pid \([0-9][0-9]*\) .*/\1/p' <<<"$warm"))
run "$runner" --warm-stop
check "--warm-stop: exit status 0" status_is 0
check "--warm-stop: prints nothing" test -z "$out$err"
for pid in "${ended[@]}"; do
  check "--warm-stop: $pid ends" wait_for 10 "process $pid to end" gone "$pid"
done
check "--warm-stop: no server then" no_server

# MORV_WARM_IDLE=2: the server and its workers end when idle that long.
run env MORV_WARM=fresh MORV_WARM_IDLE=2 "$runner" "$tasks/warm.so" WHICH
check "MORV_WARM_IDLE=2: the run's value" out_is $'TASK=warm\n'
warm_status
check "MORV_WARM_IDLE=2: said by --warm-status" \
  grep -qx "server pid [0-9]*, socket $socket, ends after 2 s idle (MORV_WARM_IDLE)" <<<"$(head -1 <<<"$warm")"
ended=("$server" $(sed -n 's/^  pid \([0-9][0-9]*\) .*/\1/p' <<<"$warm"))
for pid in "${ended[@]}"; do
  check "MORV_WARM_IDLE=2: $pid ends" wait_for 30 "process $pid to end when idle" gone "$pid"
done
check "MORV_WARM_IDLE=2: no server then" no_server
check "MORV_WARM_IDLE=2: no process is left" none_left

# MORV_WARM_WORKERS=2: a third task's run ends the idle worker used least
# recently, whose task's next run gets a new worker.
for task in warm.so nothing.so area.so warm.so; do
  case $task in
    warm.so) entry=(COUNTS) want=$'RUNS=1\n' ;;
    nothing.so) entry=(NOTHING) want='' ;;
    area.so) entry=(AREA WIDTH=2 HEIGHT=3) want=$'AREA=6.0\n' ;;
  esac
  run env MORV_WARM=keep MORV_WARM_WORKERS=2 "$runner" "$tasks/$task" "${entry[@]}"
  check "MORV_WARM_WORKERS=2, $task: exit status 0" status_is 0
  check "MORV_WARM_WORKERS=2, $task: its values" out_is "$want"
  warm_status
  check "MORV_WARM_WORKERS=2, $task: at most 2 workers" \
    test "$(grep -c '^  pid ' <<<"$warm")" -le 2
  check "MORV_WARM_WORKERS=2, $task: said by --warm-status" \
    grep -qx "workers: [0-2] of at most 2 (MORV_WARM_WORKERS)" <<<"$(sed -n 2p <<<"$warm")"
  if [ "$task" = nothing.so ]; then first=$(workers_of "$tasks/warm.so"); fi
done
check "MORV_WARM_WORKERS=2: the worker used least recently ended" wait_for 10 "worker $first to end" gone "${first:-0}"
finish
