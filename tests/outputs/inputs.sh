#!/usr/bin/env bash
# An output that is one of the run's inputs (the same file, by any path or
# link) or another output is refused before anything runs, with the usage
# status, and the input is left as it was; -o may name the -f file, which
# is read whole first and never removed, whatever becomes of the run.
#
#   inputs.sh RUNNER TASKS_DIR
. "$(dirname "$0")/lib.sh"
cp "$tasks/nothing.so" "$work/task.so"
ln -s task.so "$work/task-link.so"
ln "$work/task.so" "$work/task-hard.so"
printf 'LEVEL\n1\n2\n' >"$work/t.csv"
ln -s t.csv "$work/t-link.csv"
printf 'LEVEL=3\n' >"$work/v.txt"
run "$runner" --batch t.csv --slice 1/2 -o p1.csv task.so NOTHING
run "$runner" --batch t.csv --slice 2/2 -o p2.csv task.so NOTHING
check "the parts of a batch are made" test -s "$work/p1.csv" -a -s "$work/p2.csv"
sums() { (cd "$work" && md5sum task.so t.csv v.txt p1.csv p2.csv); }
before=$(sums)
unchanged() { [ "$(sums)" = "$before" ] || says "an input changed: $(diff <(echo "$before") <(sums))"; }

# refused DESCRIPTION MESSAGE ARGUMENT...: a run refused before anything ran.
refused() {
  local what=$1 message=$2
  shift 2
  run "$runner" "$@"
  check "$what: usage status" status_is 2
  check "$what: the message says why" err_is "morv-run: $message"$'\n'"Try 'morv-run --help'."$'\n'
  check "$what: nothing ran" out_is ""
  check "$what: the inputs are as they were" unchanged
}
lost="which would be lost; give another file"
refused "-o the task file" "cannot write the results to task.so: it is the task file task.so, $lost" \
  -o task.so task.so NOSUCH
refused "-o a symlink to the task file" \
  "cannot write the results to task-link.so: it is the task file task.so, $lost" \
  -o task-link.so task.so NOSUCH
refused "-o a hard link of the task file" \
  "cannot write the results to task-hard.so: it is the task file task.so, $lost" \
  -o task-hard.so task.so NOSUCH
refused "-o the table" "cannot write the results to t.csv: it is the table t.csv, $lost" \
  --batch t.csv -o t.csv task.so BADENTRY
refused "-o a symlink to the table" "cannot write the results to t-link.csv: it is the table t.csv, $lost" \
  --batch t.csv -o t-link.csv task.so NOTHING
refused "--messages the table" "cannot write the messages to t.csv: it is the table t.csv, $lost" \
  --batch t.csv --messages t.csv task.so NOTHING
refused "--messages the task file" "cannot write the messages to task.so: it is the task file task.so, $lost" \
  --batch t.csv --messages task.so task.so NOTHING
refused "--messages the -f file" "cannot write the messages to v.txt: it is the values file v.txt, $lost" \
  --batch t.csv -f v.txt --messages v.txt task.so NOTHING
refused "-o a part given to --merge" "cannot write the results to p2.csv: it is the part p2.csv, $lost" \
  -o p2.csv --merge p1.csv p2.csv
refused "--messages and -o the same new file" \
  "cannot write the messages to r.csv: the results go there too (r.csv); give each a file of its own" \
  --batch t.csv --messages r.csv -o r.csv task.so NOTHING
check "--messages and -o the same new file: it is not made" test ! -e "$work/r.csv"
refused "--messages - with the results on standard output" \
  "cannot write the messages to -: the results go there too (standard output); give each a file of its own" \
  --batch t.csv --messages - task.so NOTHING

# The -f file as -o: updated by a run that ends, kept by one that does not.
scalars_values=$'N=1\nX=1\nD=1\nFLAG=T\nTEXT=t\n'
printf '%s' "$scalars_values" >"$work/s.values"
run "$runner" -f s.values -o s.values "$tasks/scalars.so" SCALARS
check "-f FILE -o FILE: the run ends well" status_is 0
check "-f FILE -o FILE: FILE holds the run's results" \
  file_is "$work/s.values" $'N=2\nX=2.0\nD=0.5\nFLAG=FALSE\nTEXT=[t]\n'
printf 'X=5\n' >"$work/crash.values"
ln -s crash.values "$work/crash-link.values"
run "$runner" -f crash.values -o crash.values "$tasks/crash.so" SEGV
check "-f FILE -o FILE, a crash: the crash's status" status_is 7
check "-f FILE -o FILE, a crash: FILE is kept as it was" file_is "$work/crash.values" $'X=5\n'
run "$runner" -f crash-link.values -o crash.values "$tasks/crash.so" SEGV
check "-f LINK -o FILE, a crash: FILE is kept as it was" file_is "$work/crash.values" $'X=5\n'
run "$runner" -f crash.values -o crash.values task.so NOSUCH
check "-f FILE -o FILE, misspelt ENTRY: the load failure's status" status_is 3
check "-f FILE -o FILE, misspelt ENTRY: FILE is kept as it was" file_is "$work/crash.values" $'X=5\n'
finish
