#!/usr/bin/env bash
# An idle warm server waits without using the processor, also once the
# bound on its workers' start (60 s) is past: a server left to its idle
# end (600 s by default) must not take a core meanwhile.
#
#   idle_server.sh DISPATCHER TASKS_DIR LAUNCHER LIBRARY (lib.sh)
. "$(dirname "$0")/lib.sh"

run env MORV_WARM=keep "$runner" "$tasks/warm.so" COUNTS
check "the run: exit status 0" status_is 0
warm_status
check "a server is running" test -n "$server"
# processor_ticks PID: its user and system time so far, in clock ticks.
processor_ticks() { echo $(($(proc_field "$1" 12) + $(proc_field "$1" 13))); }
if [ -n "$server" ]; then
  sleep 65   # past the bound on the worker's start
  before=$(processor_ticks "$server")
  sleep 5
  used=$(($(processor_ticks "$server") - before))
  check "idle: the server used at most 0.5 s of processor time in 5 s (it used $used ticks)" \
    test "$used" -le $(($(getconf CLK_TCK) / 2))
  warm_status
  check "idle: the keep worker is still there" test -n "$(workers_of "$tasks/warm.so" "$work" keep)"
fi

end_warm
check "no process is left" none_left
finish
