#!/usr/bin/env bash
# --messages on a disk that is full, or fills during the batch: the batch
# says the messages could not be written and exits 4 (never 0 with the
# messages cut short); the table of results, on another disk, is whole.
# Needs root, for a small tmpfs of the test's own; skipped (77) without.
#
#   full_disk.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a tmpfs of the test's own needs root"
  exit 77
fi

{ echo N,MODE,LINES; echo 1,9,100000; for n in 2 3 4 5 6; do echo "$n,0,"; done; } >"$work/rows.csv"

# full NAME FILL: a batch with --messages on a 64 KiB tmpfs, filled first
# when FILL is "filled".
full() {
  local name=$1 fill=$2
  local dir=$work/$name disk=$work/$name/disk
  mkdir -p "$disk"
  if ! mount -t tmpfs -o size=64k,mode=0700 tmpfs "$disk"; then
    echo "skipped: cannot mount a tmpfs on $disk"
    exit 77
  fi
  mounts+=("$disk")
  if [ "$fill" = filled ]; then
    dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
    [ "$(df --output=avail "$disk" | tail -n 1 | tr -d ' ')" -eq 0 ] || fail "$name: the disk is not full"
  fi
  "$runner" --batch "$work/rows.csv" -j 2 -o "$dir/results.csv" --messages "$disk/messages" \
    "$task" WORK SAY=hello >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq 4 ] || { fail "$name: exit status $status, expected 4"; show "$dir/err"; }
  local said="morv-run: cannot write the messages to $disk/messages"
  [ "$(grep -cF "$said" "$dir/err")" -eq 1 ] || { fail "$name: not one '$said'"; show "$dir/err"; }
  rows_are "$name" "$dir/results.csv" "0 0 0 0 0 0"
  umount "$disk" && unset 'mounts[-1]'
}

full filled filled
full fills_during empty
end_test
