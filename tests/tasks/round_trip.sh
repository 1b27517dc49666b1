#!/usr/bin/env bash
# Values a task stored, printed by morv-run, read back by another run: from
# a -f file, and from the command line word by word as a shell passes it.
#
#   round_trip.sh MORV_RUN ROUNDTRIP.so WORK_DIR
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failed=0

"$runner" -o "$work/kept.values" "$task" KEEPS 2>"$work/keeps.err" || {
  echo "KEEPS failed:"; cat "$work/keeps.err"; exit 1; }

if ! "$runner" -f "$work/kept.values" "$task" AGAIN >"$work/file.out" 2>&1; then
  echo "--- read back from a values file:"; cat "$work/file.out"; failed=1
fi
mapfile -t values <"$work/kept.values"
if ! "$runner" "$task" AGAIN "${values[@]}" >"$work/line.out" 2>&1; then
  echo "--- read back from the command line:"; cat "$work/line.out"; failed=1
fi
exit $failed
