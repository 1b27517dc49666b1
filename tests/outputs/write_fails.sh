#!/usr/bin/env bash
# A write of the results that fails (a file-size limit; as root, a full
# tmpfs made here) leaves the older file as it was, and no temporary file,
# and the exit status says that the results could not be written (4).
#
#   write_fails.sh RUNNER TASKS_DIR
. "$(dirname "$0")/lib.sh"
keeps=("$tasks/roundtrip.so" KEEPS)
run "$runner" "${keeps[@]}"
check "the results are larger than the limits below" test "${#out}" -gt 4096

echo "older results" >"$work/limited.values"
run bash -c 'ulimit -f 2 && exec "$@"' - "$runner" -o limited.values "${keeps[@]}"
check "a file-size limit: the output-failure status" status_is 4
check "a file-size limit: the message says why" \
  err_is "morv-run: cannot write the results to limited.values: File too large"$'\n'
check "a file-size limit: the older file is as it was" file_is "$work/limited.values" $'older results\n'
check "a file-size limit: no temporary file is left" no_temporaries "$work"

if [ "$as_root" = 0 ]; then
  skip "a full file system: mounting a tmpfs needs root"
  finish
fi
mkdir "$work/small"
if ! mount -t tmpfs -o size=8k,mode=755 morv-test "$work/small"; then
  skip "a full file system: tmpfs cannot be mounted here"
  finish
fi
echo "older results" >"$work/small/full.values"
run "$runner" -o small/full.values "${keeps[@]}"
check "a full file system: the output-failure status" status_is 4
check "a full file system: the message says why" \
  err_is "morv-run: cannot write the results to small/full.values: No space left on device"$'\n'
check "a full file system: the older file is as it was" file_is "$work/small/full.values" $'older results\n'
check "a full file system: no temporary file is left" no_temporaries "$work/small"
umount "$work/small"
finish
