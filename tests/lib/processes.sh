# Sourced by the test scripts that start processes of their own: how a
# process is seen from /proc, and the ending of what a test started.
# shellcheck shell=bash

# proc_field PID N: field N after the command's name in /proc/PID/stat
# (1 its state, 2 its parent); nothing for a process that is gone.
proc_field() {
  sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f"$2"
}

# running PID: whether the process is there and not a zombie.
running() {
  local state
  state=$(proc_field "$1" 1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# The pids of the processes this test started in the background.
started=()

# end_started: ends those that are still this shell's children: a pid
# reaped already may name another test's process by now (pids wrap).
end_started() {
  local p
  for p in "${started[@]}"; do
    [ "$(proc_field "$p" 2)" = "$$" ] && kill -KILL "$p" 2>/dev/null
  done
}
