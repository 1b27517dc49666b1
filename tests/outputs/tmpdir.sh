#!/usr/bin/env bash
# TMPDIR is where the run's temporary files go: the Java VM's java.io.tmpdir
# (and, for a user without a home, the private crash folder: crash_logs.sh);
# one that is not an absolute folder is passed over for /tmp.
#
#   tmpdir.sh RUNNER TASKS_DIR
. "$(dirname "$0")/lib.sh"
area=("$tasks/area.so" AREA WIDTH=3)
mkdir "$work/tmp"
with_settings() { env MORV_JAVA_OPTIONS="$java_options -XshowSettings:properties" "$@"; }
tmpdir_is() { err_has $'\n'"    java.io.tmpdir = $1"$'\n'; }
run with_settings env TMPDIR="$work/tmp" "$runner" "${area[@]}"
check "TMPDIR: the Java VM's temporary folder" tmpdir_is "$work/tmp"
check "TMPDIR: the results, and nothing more on standard output" out_is $'AREA=3.0\n'
for given in "$work/nosuch" tmp ''; do
  run with_settings env TMPDIR="$given" "$runner" "${area[@]}"
  check "TMPDIR='$given': /tmp instead" tmpdir_is /tmp
done
finish
