#!/usr/bin/env bash
# A host that ends without closing its pool (as a kill would end it) leaves
# no worker behind: each sees its connection go and ends.
# Arguments: the host's command, which prints its workers' process ids.
set -uo pipefail
# The pool's socket folder, which a halted host cannot remove, stays in ours.
TMPDIR=$(mktemp -d "$PWD/orphans.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
pids=$("$@") || { echo "the host failed" >&2; exit 1; }
[ -n "$pids" ] || { echo "the host printed no worker" >&2; exit 1; }
for _ in $(seq 100); do
  alive=''
  for pid in $pids; do
    [ -d "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ] && alive+=" $pid"
  done
  [ -z "$alive" ] && { echo "no worker outlived its host"; exit 0; }
  sleep 0.1
done
echo "workers still running 10 s after their host ended:$alive" >&2
kill -9 $alive 2>/dev/null
exit 1
