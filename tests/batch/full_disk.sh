#!/usr/bin/env bash
# --messages on a disk that is full, or fills during the batch: the batch
# says the messages could not be written and exits 4 (never 0 with the
# messages cut short); the table of results, on another disk, is whole.
# And a table of results whose disk fills as the batch ends.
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

# The disk of -o FILE fills as the last row runs: the table cannot be
# written, and the batch says so, with how the rows ran (the journal knows)
# and that --resume writes it once there is room; which it then does.
final_table() {
  local dir=$work/final_table disk=$work/final_table/disk rows=2000 said i
  mkdir -p "$disk"
  mount -t tmpfs -o size=1m,mode=0700 tmpfs "$disk" || { echo "skipped: cannot mount a tmpfs on $disk"; exit 77; }
  mounts+=("$disk")
  { echo N,MODE,GATE; for ((i = 1; i < rows; i++)); do echo "$i,0,"; done; echo "$rows,8,$dir/gate"; } >"$dir/rows.csv"
  start "$dir/out" "$dir/err" "$runner" --batch "$dir/rows.csv" -j 2 -o "$disk/results.csv" "$task" WORK
  wait_journal "$disk/.results.csv.morv-journal" $((rows - 1)) 60 ||
    { fail "final_table: the journal did not reach $((rows - 1)) rows within 60 s"; show "$dir/err"; return; }
  # Full but for one page, which the last row's journal line fits in and the table does not.
  dd if=/dev/zero of="$disk/spare" bs=4k count=1 2>/dev/null
  dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
  rm "$disk/spare"
  touch "$dir/gate"
  finish_within 60 || return
  [ "$status" -eq 4 ] || { fail "final_table: exit status $status, expected 4"; show "$dir/err"; }
  said="morv-run: cannot write the results to $disk/results.csv: No space left on device; the $rows rows that ran are kept in the journal $disk/.results.csv.morv-journal: make room, then run the same command with --resume to write the table"
  grep -qxF "$said" "$dir/err" || { fail "final_table: not '$said'"; show "$dir/err"; }
  summary_says "$dir/err" "$rows with status 0"
  rm "$disk/filler"
  "$runner" --batch "$dir/rows.csv" -j 2 -o "$disk/results.csv" --resume "$task" WORK >"$dir/out2" 2>"$dir/err2"
  status=$?
  [ "$status" -eq 0 ] || { fail "final_table: the resume's exit status $status, expected 0"; show "$dir/err2"; }
  [ "$(column "$disk/results.csv" STATUS | grep -c '^0$')" -eq "$rows" ] ||
    { fail "final_table: the resumed table does not hold $rows rows with status 0"; show "$dir/err2"; }
}
final_table
end_test
