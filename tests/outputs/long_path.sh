#!/usr/bin/env bash
# A path of any length the system takes is kept whole: a crash with an -o
# path of over 1 000 bytes (nested folders) removes that stale results file
# and nothing else, though another file's path is the first 1 023 bytes of
# it; a path too long for the temporary file beside it is refused before
# the run.
#
#   long_path.sh RUNNER TASKS_DIR
. "$(dirname "$0")/lib.sh"
part=$(printf 'f%.0s' $(seq 200))
folder=$work
while [ $((${#folder} + 201)) -le 900 ]; do folder=$folder/$part; done
mkdir -p "$folder"
name=$(printf 'r%.0s' $(seq $((1023 - ${#folder} - 1))))
unrelated=$folder/$name
results=${unrelated}.values
echo "keep me" >"$unrelated"
check "the other file's path is 1023 bytes long" test "${#unrelated}" -eq 1023
echo "X=from an earlier run" >"$results"
run "$runner" -o "$results" "$tasks/crash.so" SEGV
check "a ${#results}-byte -o path, a crash: the crash's status" status_is 7
check "a ${#results}-byte -o path, a crash: the stale results are removed" test ! -e "$results"
check "a ${#results}-byte -o path, a crash: the file at its first 1023 bytes is kept" \
  file_is "$unrelated" $'keep me\n'
echo "X=from an earlier run" >"$results"
run "$runner" -o "$results" "$tasks/scalars.so" SCALARS N=1 X=1 D=1 FLAG=T TEXT=t
check "a ${#results}-byte -o path: the results are written whole" \
  file_is "$results" $'N=2\nX=2.0\nD=0.5\nFLAG=FALSE\nTEXT=[t]\n'

# Past what the system takes: refused before the task runs.
deep=$folder
while [ ${#deep} -lt 3850 ]; do deep=$deep/$part; done
mkdir -p "$deep"
too_long=$deep/$(printf 'x%.0s' $(seq $((4090 - ${#deep} - 8)))).values
run "$runner" -o "$too_long" "$tasks/scalars.so" SCALARS N=1 X=1 D=1 FLAG=T TEXT=t
check "a ${#too_long}-byte -o path: refused with the usage status" status_is 2
check "a ${#too_long}-byte -o path: the message says why" err_has ": the path is too long (${#too_long} bytes; at most"
check "a ${#too_long}-byte -o path: the task did not run" out_is ""
finish
