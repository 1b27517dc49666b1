#!/usr/bin/env bash
# Runs the build of a task that calls ROUTINE, which the library does not
# have: the build must fail when it links, naming the routine, and leave no
# TASK_FILE behind.
#
#   link_fails.sh ROUTINE TASK_FILE -- COMMAND...
set -uo pipefail
routine=$1 task=$2
shift 3
rm -f "$task"
output=$("$@" 2>&1)
status=$?
failed=0
if [ "$status" -eq 0 ]; then
  echo "--- the build succeeded; it must fail at link time"
  failed=1
fi
if ! grep -qF "undefined reference to \`$routine'" <<<"$output"; then
  echo "--- the build's output does not name $routine as undefined"
  failed=1
fi
if [ -e "$task" ]; then
  echo "--- $task was made"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- the build said:"
  echo "$output"
fi
exit $failed
