#!/usr/bin/env bash
# Each end of a pool's socket checks the other's user before a word
# crosses. The pool's folder is 0700, so the test (as root) opens it and
# the socket to others from outside; then a connection of nobody's is
# closed at once, unread, while one of the pool's own user is waited on
# for its hello, and the pool runs on. A worker given a socket of
# nobody's ends with a message and sends nothing; given one of its own
# user's, it sends its hello. As root (another user is nobody, through
# setpriv).
#
#   peers.sh MORV_RUN TASK.so JAVA CLASSPATH TEST_JAR
set -uo pipefail
. "$(dirname "$0")/../lib/processes.sh"
[ $# -eq 5 ] || { echo "usage: $0 MORV_RUN TASK.so JAVA CLASSPATH TEST_JAR" >&2; exit 2; }
runner=$1 task=$2 java=$3 classpath=$4 test_jar=$5
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root, to act as another user"
  exit 77
fi
work=$(mktemp -d "$PWD/peers.XXXXXX") || exit 1
chmod 755 "$work"
TMPDIR=$work/tmp MORV_CRASH_DIR=$work/crashes
export TMPDIR MORV_CRASH_DIR
mkdir "$TMPDIR" && mkdir -m 700 "$MORV_CRASH_DIR"
# The other end's program, where nobody can read it.
cp "$test_jar" "$work/peer.jar" && chmod 644 "$work/peer.jar"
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
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/ "$@"
}

# ---- The pool's end ----
mkfifo "$work/host.in"
"$java" -cp "$classpath" PoolChecks "$runner" "$task" host <"$work/host.in" \
  >"$work/host.out" 2>"$work/host.err" &
host=$!
started+=("$host")
exec {to_host}>"$work/host.in"
for ((i = 0; i < 600; i++)); do
  grep -qx ready "$work/host.out" 2>/dev/null && break
  sleep 0.05
done
grep -qx ready "$work/host.out" || { fail "the host did not say ready within 30 s: $(cat "$work/host.err")"; exit 1; }
folder=$(compgen -G "$TMPDIR/morv-pool-$host-*") || { fail "no folder of the host's pool in $TMPDIR"; exit 1; }
chmod 711 "$folder" && chmod 666 "$folder/s" || exit 1

# Nobody's connection: closed at once (far within the 10 s it waits).
got=$(as_nobody "$java" -cp "$work/peer.jar" PeerEnds client "$folder/s" 10 2>&1)
[ "$got" = closed ] || fail "a connection of nobody's to the pool: '$got', expected closed before a word"
# The pool's own user's: waited on for its hello.
got=$("$java" -cp "$work/peer.jar" PeerEnds client "$folder/s" 2 2>&1)
[ "$got" = open ] || fail "a connection of the pool's own user: '$got', expected open, waiting for a hello"
# The pool runs on.
echo run >&"$to_host"
for ((i = 0; i < 600; i++)); do
  grep -q '^ran \|^failed' "$work/host.out" && break
  sleep 0.05
done
grep -qx 'ran 2' "$work/host.out" || fail "the pool did not run on: $(cat "$work/host.out" "$work/host.err")"
exec {to_host}>&-

# ---- The worker's end ----
# worker WHO: a worker started by hand on a socket that WHO (nobody or
# root) listens on; sets $status, $said (its standard error) and $heard
# (what the socket's end says it got).
worker() {
  local who=$1 dir=$work/$1 server i
  mkdir -m 755 "$dir"
  [ "$who" = nobody ] && chown 65534:65534 "$dir"
  local run=()
  [ "$who" = nobody ] && run=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/)
  "${run[@]}" "$java" -cp "$work/peer.jar" PeerEnds server "$dir/s" 8 >"$dir/server.out" 2>&1 &
  server=$!
  started+=("$server")
  for ((i = 0; i < 600; i++)); do
    grep -qx listening "$dir/server.out" 2>/dev/null && break
    sleep 0.05
  done
  MORV_POOL_TOKEN=t timeout -s KILL 60 "$runner" --pool-worker "$dir/s" "$task" WORK \
    >"$dir/worker.out" 2>"$dir/worker.err" </dev/null &
  local w=$!
  started+=("$w")
  # A worker that sent its hello waits for calls: the server's end, after
  # its 8 s, ends it.
  wait "$w"
  status=$?
  for ((i = 0; i < 400; i++)); do
    grep -q '^got ' "$dir/server.out" && break
    sleep 0.05
  done
  said=$(cat "$dir/worker.err")
  heard=$(grep '^got ' "$dir/server.out" || cat "$dir/server.out")
}

worker nobody
[ "$status" -eq 71 ] || fail "a worker on nobody's socket: exit status $status, expected 71"
echo "$said" | grep -q "^morv-run: the pool's socket $work/nobody/s is of user nobody, not root's" ||
  fail "a worker on nobody's socket said: '$said'"
[ "$heard" = "got 0 bytes" ] || fail "nobody's socket heard from the worker: '$heard', expected nothing"

worker root
[ "$status" -eq 70 ] || fail "a worker on its own user's socket: exit status $status, expected 70 (its pool gone)"
case $heard in
  "got 0 bytes" | "" | *[!0-9\ a-z]*) fail "a worker on its own user's socket sent no hello: '$heard' ($said)" ;;
esac

if [ "$failed" -eq 0 ]; then echo "each end took only its own user"; fi
exit "$failed"
