#!/usr/bin/env bash
# A Java host killed with its pool open leaves the pool's folder (with its
# socket) in TMPDIR; the next pool's start removes it, and only it: the
# folder of a host still running, another user's folder, a link planted
# with a folder's name (and what it points to), and what a link inside a
# leftover points to are kept; a folder whose process id was taken by a
# later process goes. As root (another user is nobody, through setpriv).
#
#   temporary_folders.sh MORV_RUN TASK.so JAVA CLASSPATH
set -uo pipefail
. "$(dirname "$0")/../lib/processes.sh"
[ $# -eq 4 ] || { echo "usage: $0 MORV_RUN TASK.so JAVA CLASSPATH" >&2; exit 2; }
runner=$1 task=$2 java=$3 classpath=$4
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root, to make a folder as another user"
  exit 77
fi
echo "fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)" \
     "fs.protected_regular=$(cat /proc/sys/fs/protected_regular 2>/dev/null)"
work=$(mktemp -d "$PWD/temporary_folders.XXXXXX") || exit 1
chmod 755 "$work"
TMPDIR=$work/tmp
export TMPDIR
mkdir -m 1777 "$TMPDIR"
failed=0
fail() {
  echo "--- $*"
  failed=1
}
cleanup() {
  end_started
  rm -rf "$work"
}
trap cleanup EXIT

# host NAME: starts a pool's host reading $work/NAME.in (kept open on fd
# ${in[NAME]}), writing $work/NAME.out; sets $pid once it says ready.
declare -A in
host() {
  local name=$1 i fd
  mkfifo "$work/$name.in"
  "$java" -cp "$classpath" PoolChecks "$runner" "$task" host <"$work/$name.in" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  started+=("$pid")
  exec {fd}>"$work/$name.in"
  in[$name]=$fd
  for ((i = 0; i < 600; i++)); do
    grep -qx ready "$work/$name.out" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "host $name did not say ready within 30 s"
  sed 's/^/    | /' "$work/$name.err" | head -n 20
  return 1
}

# gone_within SECONDS PID...: waits for processes to end.
gone_within() {
  local seconds=$1 i p alive
  shift
  for ((i = 0; i < seconds * 20; i++)); do
    alive=''
    for p in "$@"; do
      running "$p" && alive+=" $p"
    done
    [ -z "$alive" ] && return 0
    sleep 0.05
  done
  fail "processes still running $seconds s on:$alive"
  return 1
}

# The folder of a pool whose host is PID.
folder_of() {
  compgen -G "$TMPDIR/morv-pool-$1-*"
}

# A host killed as a kill -9 kills it: its workers go, its folder stays.
host killed || exit 1
killed=$pid
workers=$(pgrep -P "$killed" | xargs -r -n1 pgrep -s 2>/dev/null | sort -u)
kill -KILL "$killed"
wait "$killed" 2>/dev/null
gone_within 15 $workers
dead=$(folder_of "$killed") || { fail "the killed host left no morv-pool-$killed-* folder"; exit 1; }
[ -S "$dead/s" ] || fail "the killed host's folder has no socket"
record=$(cat "$dead/owner") || exit 1

# What a link inside a leftover points to stays.
mkdir "$work/victim"
echo keep >"$work/victim/keep"
cp "$dead/owner" "$work/victim/owner"
ln -s "$work/victim/keep" "$dead/link"
ln -s "$work/victim" "$dead/folder-link"

# A link with a leftover's name, to a folder that looks like one.
planted=$TMPDIR/morv-pool-$killed-link0000
ln -s "$work/victim" "$planted"

# Another user's leftover of a process that is gone.
theirs=$TMPDIR/morv-pool-$killed-other000
setpriv --reuid=65534 --regid=65534 --clear-groups \
  sh -c 'umask 077 && mkdir "$1" && printf "%s\n" "$2" >"$1/owner" && : >"$1/s"' sh "$theirs" "$record" ||
  fail "nobody could not make a folder in $TMPDIR"

# A host still running keeps its folder.
host alive || exit 1
alive=$pid
live=$(folder_of "$alive") || fail "the running host has no morv-pool-$alive-* folder"

# A folder whose process id now names another process (the live host,
# started later than the record says): the process that made it is gone.
reused=$TMPDIR/morv-pool-$alive-reused00
mkdir -m 700 "$reused"
awk '{ $2 = $2 - 1; print }' "$live/owner" >"$reused/owner"

# A regular file with a folder's name is no folder of morv's.
: >"$TMPDIR/morv-pool-$killed-file0000"

# The next pool's start tidies.
host next || exit 1
next=$pid
eval "exec ${in[next]}>&-"
gone_within 30 "$next"
wait "$next" 2>/dev/null || fail "the next host failed: $(cat "$work/next.err")"

[ -e "$dead" ] && fail "the killed host's folder $dead is still there"
[ -e "$reused" ] && fail "the folder of a process id taken since, $reused, is still there"
[ -n "$live" ] && [ ! -S "$live/s" ] && fail "the running host's folder $live was emptied or removed"
[ -f "$theirs/s" ] && [ -f "$theirs/owner" ] || fail "nobody's folder $theirs was touched"
[ -L "$planted" ] || fail "the planted link $planted was removed"
[ "$(cat "$work/victim/keep" 2>/dev/null)" = keep ] && [ -f "$work/victim/owner" ] ||
  fail "a link was followed: $work/victim lost its files"
[ -f "$TMPDIR/morv-pool-$killed-file0000" ] || fail "a regular file with a folder's name was removed"
[ -n "$(compgen -G "$TMPDIR/morv-pool-$next-*")" ] && fail "the next host left its own folder"

# The running host still runs, its socket there.
echo run >&"${in[alive]}"
for ((i = 0; i < 600; i++)); do
  grep -q '^ran ' "$work/alive.out" && break
  sleep 0.05
done
grep -qx 'ran 2' "$work/alive.out" || fail "the running host could not run after the tidying: $(cat "$work/alive.out")"

if [ "$failed" -eq 0 ]; then echo "leftovers tidied, the rest kept"; fi
exit "$failed"
