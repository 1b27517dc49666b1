#!/usr/bin/env bash
# An installed prefix that is moved, or copied, after install works as it
# did, and prints only results on standard output: the class-sharing
# archive made for the old place is passed over in silence.
#
#   moved_prefix.sh RUNNER TASKS_DIR BUILD_DIR
. "$(dirname "$0")/lib.sh"
build=$1
area=("$tasks/area.so" AREA WIDTH=3)
run cmake --install "$build" --prefix "$work/installed"
check "the build installs" status_is 0
run "$work/installed/bin/morv-run" "${area[@]}"
check "where it was installed: the results" out_is $'AREA=3.0\n'
check "where it was installed: nothing on standard error" err_is ""
mv "$work/installed" "$work/moved"
cp -a "$work/moved" "$work/copied"
for prefix in moved copied; do
  run "$work/$prefix/bin/morv-run" "${area[@]}"
  check "a $prefix prefix: the results, and nothing more" out_is $'AREA=3.0\n'
  check "a $prefix prefix: nothing on standard error" err_is ""
  check "a $prefix prefix: exit status 0" status_is 0
  run "$work/$prefix/bin/morv-run" "$tasks/crash.so" SEGV
  check "a $prefix prefix: a crash is told as one" \
    err_has "morv-run: task crash.so, entry SEGV, crashed with SIGSEGV (invalid memory access)"
  check "a $prefix prefix: a crash leaves only the task's line on standard output" out_is $'about to crash\n'
done
finish
