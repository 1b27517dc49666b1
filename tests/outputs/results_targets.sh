#!/usr/bin/env bash
# Where -o writes: standard output (-), a FIFO with a reader, a character
# device, a symlink (its target written, the link kept), an existing file
# (its mode, owner and group kept), a new file (the umask's mode); a block
# device and a socket refused; a stale result removed only when it is a
# regular file. Device nodes are made here, as root (null: c 1 3, full:
# c 1 7); without root those cases are skipped.
#
#   results_targets.sh RUNNER TASKS_DIR JAVA
. "$(dirname "$0")/lib.sh"
java=$1
scalars=("$tasks/scalars.so" SCALARS N=1 X=1 D=1 FLAG=T TEXT=t)
results=$'N=2\nX=2.0\nD=0.5\nFLAG=FALSE\nTEXT=[t]\n'
is_link_to() { [ -L "$1" ] && [ "$(readlink "$1")" = "$2" ]; }
is_char_device() { [ -c "$1" ]; }

# -: standard output, through its descriptor (a file here, then a pipe).
run "$runner" -o - "${scalars[@]}"
check "-o - writes the results to standard output" out_is "$results"
check "-o - ends well" status_is 0
check "-o - makes no file named -" test ! -e "$work/-"
run bash -c '"$@" | cat' - "$runner" -o - "${scalars[@]}"
check "-o - writes through a pipe" out_is "$results"

# A FIFO: its reader gets the results, and it stays a FIFO.
mkfifo "$work/fifo"
timeout 20 cat "$work/fifo" >"$work/from-fifo" &
reader=$!
run "$runner" -o fifo "${scalars[@]}"
wait "$reader"
check "-o FIFO ends well" status_is 0
check "-o FIFO: the reader gets the results" file_is "$work/from-fifo" "$results"
check "-o FIFO: the FIFO is still one" test -p "$work/fifo"

# A symlink: the final target is written, beside itself; the links stay.
mkdir "$work/elsewhere" "$work/links"
echo old >"$work/elsewhere/target.txt"
ln -s elsewhere/target.txt "$work/link.txt"
ln -s ../link.txt "$work/links/chain.txt"
run "$runner" -o link.txt "${scalars[@]}"
check "-o symlink ends well" status_is 0
check "-o symlink: the link is kept" is_link_to "$work/link.txt" elsewhere/target.txt
check "-o symlink: its target holds the results" file_is "$work/elsewhere/target.txt" "$results"
check "-o symlink: no temporary file is left" no_temporaries "$work/elsewhere"
echo old >"$work/elsewhere/target.txt"
run "$runner" -o links/chain.txt "${scalars[@]}"
check "-o a chain of relative symlinks: the final target holds the results" \
  file_is "$work/elsewhere/target.txt" "$results"
check "-o a chain of relative symlinks: both links are kept" is_link_to "$work/links/chain.txt" ../link.txt
ln -s elsewhere/made.txt "$work/dangling.txt"
run "$runner" -o dangling.txt "${scalars[@]}"
check "-o a dangling symlink makes its target" file_is "$work/elsewhere/made.txt" "$results"
check "-o a dangling symlink: the link is kept" is_link_to "$work/dangling.txt" elsewhere/made.txt

# An existing file keeps its mode (and, as far as may be, owner and
# group); a new file gets the umask's mode.
echo old >"$work/private.txt"
chmod 600 "$work/private.txt"
run "$runner" -o private.txt "${scalars[@]}"
check "-o a 0600 file ends well" status_is 0
check "-o a 0600 file: it holds the results" file_is "$work/private.txt" "$results"
check "-o a 0600 file: it is still 0600" mode_is "$work/private.txt" 600
run bash -c 'umask 027 && exec "$@"' - "$runner" -o new.txt "${scalars[@]}"
check "-o a new file: the umask's mode (027 gives 640)" mode_is "$work/new.txt" 640
if [ "$as_root" = 1 ]; then
  echo old >"$work/theirs.txt"
  chown nobody:nogroup "$work/theirs.txt"
  chmod 640 "$work/theirs.txt"
  run "$runner" -o theirs.txt "${scalars[@]}"
  check "-o another user's file, as root: owner and group kept" \
    test "$(stat -c %U:%G "$work/theirs.txt")" = nobody:nogroup
  check "-o another user's file, as root: mode kept" mode_is "$work/theirs.txt" 640
fi
# A hard link is broken by the atomic replacement, and that is said.
echo old >"$work/linked.txt"
ln "$work/linked.txt" "$work/other-name.txt"
run "$runner" -o linked.txt "${scalars[@]}"
check "-o a file with a hard link holds the results" file_is "$work/linked.txt" "$results"
check "-o a file with a hard link: the other name keeps the older content" file_is "$work/other-name.txt" $'old\n'
check "-o a file with a hard link: standard error says so" \
  err_is "morv-run: warning: linked.txt had 1 other hard link; the results went to a new file of that name, and the other names keep the older content"$'\n'

# A socket is refused before anything runs.
"$java" "$(dirname "$0")/MakeSocket.java" "$work/socket"
run "$runner" -o socket "${scalars[@]}"
check "-o socket is refused (usage status)" status_is 2
check "-o socket: the message says why" \
  err_has "morv-run: cannot write the results to socket: it is a socket; give a file, or - for standard output"
check "-o socket: the task did not run" out_is ""
check "-o socket: the socket is left" test -S "$work/socket"

if [ "$as_root" = 0 ]; then
  skip "device nodes: mknod needs root"
  finish
fi
mknod -m 666 "$work/null" c 1 3
mknod -m 666 "$work/full" c 1 7
mknod "$work/block" b 240 0
run "$runner" -o null "${scalars[@]}"
check "-o a null device ends well" status_is 0
check "-o a null device: it is still a character device" is_char_device "$work/null"
run "$runner" -o full "${scalars[@]}"
check "-o a full device: the write fails with the output status" status_is 4
check "-o a full device: the message says why" \
  err_is "morv-run: cannot write the results to full: No space left on device"$'\n'
check "-o a full device: it is still a character device" is_char_device "$work/full"
run "$runner" -o null "$tasks/nothing.so" NOSUCH
check "-o a null device, misspelt ENTRY: the load failure's status" status_is 3
check "-o a null device, misspelt ENTRY: the device is not removed" is_char_device "$work/null"
run "$runner" -o null "$tasks/crash.so" SEGV
check "-o a null device, a crash: the crash's status" status_is 7
check "-o a null device, a crash: the device is not removed" is_char_device "$work/null"
run "$runner" -o block "${scalars[@]}"
check "-o a block device is refused (usage status)" status_is 2
check "-o a block device: the message says why" \
  err_has "morv-run: cannot write the results to block: it is a block device; give a file, a character device or a FIFO"
# A user who may write the device but not its folder.
mkdir "$work/devices"
mknod -m 666 "$work/devices/null" c 1 3
run setpriv --reuid=nobody --regid=nogroup --clear-groups env MORV_CRASH_KEEP=0 \
  "$runner" -o devices/null "${scalars[@]}"
check "-o a device in a folder the user may not write ends well" status_is 0
check "-o a device in a folder the user may not write: nothing said" err_is ""
finish
