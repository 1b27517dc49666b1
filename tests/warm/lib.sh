# Sourced by this folder's tests: outputs/lib.sh's folder and checks, and a
# warm server's folder of the test's own: XDG_RUNTIME_DIR short enough for
# a socket's path, removed at the end with every process started in it.
#
#   TEST.sh DISPATCHER TASKS_DIR LAUNCHER LIBRARY
#
# DISPATCHER is bin/morv-run as built, LAUNCHER the build tree's launcher
# (the warm server beside it) and LIBRARY its libmorv.so: the test runs
# $runner, bin/morv-run of a prefix in its folder laid out as an install
# is, the launcher's folder as lib/<triplet>/morv.
. "$(dirname "$0")/../outputs/lib.sh" && [ -d "${work:-}" ] || exit 2
. "$(dirname "$0")/../lib/processes.sh" || exit 2
launcher=$1 library=$2
shift 2
# The task's ELF class byte: 1 for 32-bit objects.
if [ "$(od -An -tu1 -j4 -N1 "$tasks/warm.so" | tr -d ' ')" = 1 ]; then
  bits=32 triplet=i386-linux-gnu
else
  bits=64 triplet=x86_64-linux-gnu
fi
mkdir -p "$work/prefix/bin" "$work/prefix/lib/$triplet"
install -m 755 "$runner" "$work/prefix/bin/morv-run"
ln -s "$(dirname "$launcher")" "$work/prefix/lib/$triplet/morv"
ln -s "$library" "$work/prefix/lib/$triplet/libmorv.so"
runner=$work/prefix/bin/morv-run
unset MORV_WARM MORV_WARM_IDLE MORV_WARM_WORKERS
xdg=$(mktemp -d /tmp/morv-warm.XXXXXX)
export XDG_RUNTIME_DIR=$xdg
trap 'end_warm; end_started; cleanup; rm -rf "$xdg"' EXIT

# wait_for SECONDS WHAT COMMAND...: whether COMMAND succeeds within the
# bound; says what it waited for when it does not.
wait_for() {
  local seconds=$1 what=$2 i
  shift 2
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  says "waited $seconds s for $what"
}
gone() { ! running "$1"; }
exec 9>&1   # the test's own output, for what a bounded run says

# bounded DIR COMMAND...: runs COMMAND from DIR, with the descriptors given
# (standard input too), and waits at most 60 s for it; then $status is its
# exit status, or 124 for one that was killed, which says so.
bounded() {
  local dir=$1 pid
  shift
  (cd "$dir" && exec "$@") <&0 &
  pid=$!
  started+=("$pid")
  if wait_for 60 "$* to end" gone "$pid" >&9; then
    wait "$pid"
    status=$?
  else
    kill -KILL "$pid"
    wait "$pid"
    status=124
  fi
}
# run COMMAND...: as outputs/lib.sh's, bounded.
run() {
  bounded "$work" "$@" >"$work/.out" 2>"$work/.err" </dev/null
  out=$(cat "$work/.out"; printf x)
  out=${out%x}
  err=$(cat "$work/.err"; printf x)
  err=${err%x}
}

# left_behind: the processes started with this test's XDG_RUNTIME_DIR
# (servers, their workers, runs) that are still there.
left_behind() {
  local file pid
  for file in $(grep -lzxF "XDG_RUNTIME_DIR=$xdg" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && running "$pid" && echo "$pid"
  done
}
none_left() { [ -z "$(left_behind)" ]; }
# end_warm: ends this test's servers (their workers die with them), each
# by its process id: the one --warm-status names, any other started with
# the test's XDG_RUNTIME_DIR; then whatever of the test's is still there.
end_warm() {
  local pid
  warm_status
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null
  for pid in $(left_behind); do
    grep -q morv-warm-server "/proc/$pid/cmdline" 2>/dev/null && kill -TERM "$pid" 2>/dev/null
  done
  wait_for 10 "the warm servers to end" none_left >/dev/null && return
  for pid in $(left_behind); do kill -KILL "$pid" 2>/dev/null; done
}

# warm_status: morv-run --warm-status; then $warm holds its output and
# $server the server's pid ("" when none is running).
warm_status() {
  warm=$("$runner" --warm-status 2>&1)
  server=$(sed -n '1s/^server pid \([0-9][0-9]*\), socket .*/\1/p' <<<"$warm")
}
# workers_of TASK [FOLDER [MODE]]: the pids of the workers --warm-status
# listed for the task file TASK (run from FOLDER, in MODE; else any).
workers_of() {
  local task=$1 folder=${2:-.*} mode=${3:-[a-z]*}
  sed -n "s|^  pid \([0-9][0-9]*\)  [a-z]*  $mode  .*  [0-9][0-9]* runs  $task in $folder\$|\1|p" <<<"$warm"
}
# has_worker TASK FOLDER: whether --warm-status lists a worker of TASK run from FOLDER.
has_worker() {
  warm_status
  [ -n "$(workers_of "$1" "$2")" ]
}
# no_server: whether --warm-status says no server is running.
no_server() {
  warm_status
  [ "$warm" = "no warm server is running (socket $xdg/morv/warm.sock)" ]
}
# The start and the end of the line of a run that cannot go warm.
cold_line_start='morv-run: warning: cannot run warm: '
cold_line_end='; the run goes cold'
