#!/usr/bin/env bash
# The README's "A batch on a Slurm cluster", run as it is written on the
# cluster that SLURM_CONF names: its job script, extracted from between its
# markers, and its console commands, every one in order, each with the checks
# of what a user sees then. Task 3's workers are held as they start, so that
# the README's scancel -b stops a task that runs; its part, run again alone,
# and the array submitted again with the merge after it, give the table of a
# local run.
#
#   readme_batch_test.sh DIR MORV_RUN STATS.so JAVA README.md
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/jobs.sh"
. "$here/../lib/show.sh"
[ $# -eq 5 ] || { echo "usage: $0 DIR MORV_RUN STATS.so JAVA README.md" >&2; exit 2; }
dir=$1 runner=$(readlink -f "$2") stats=$(readlink -f "$3") java=$4 readme=$(readlink -f "$5")
readonly limit=180
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
dir=$PWD
failed=0
fail() { echo "--- $*"; failed=1; }

# The README's section between its markers: the first bash block is the job
# script; a console block's "$ " lines are commands (going on over lines that
# end in a backslash), the lines after one what it prints.
section=$(sed -n '/^<!-- tests\/cluster\/readme_batch_test.sh runs this script/,/^<!-- end of the commands that tests\/cluster\/readme_batch_test.sh runs -->$/p' "$readme")
[ -n "$section" ] || { echo "FAIL: no section between the markers in $readme"; exit 1; }
awk '/^```bash$/ && !done { on = 1; next } on && /^```$/ { on = 0; done = 1; next } on' \
  <<<"$section" >batch.sbatch
grep -q '^#SBATCH --array=' batch.sbatch || { echo "FAIL: no job script in the section"; exit 1; }
commands=() prints=()
block=0
while IFS= read -r line; do
  case $line in
    '```console') block=1; continue ;;
    '```') block=0; continue ;;
  esac
  [ "$block" -eq 1 ] || continue
  if [[ $line == '$ '* ]]; then
    commands+=("${line#\$ }") prints+=('')
  elif [ "${#commands[@]}" -gt 0 ] && [[ ${commands[-1]} == *\\ ]]; then
    commands[-1]+=$'\n'$line
  else
    prints[-1]+=$line$'\n'
  fi
done <<<"$section"
[ "${#commands[@]}" -gt 0 ] || { echo "FAIL: no console commands in the section"; exit 1; }

# What the README's directory holds: the table, the task and morv-run on the
# PATH. The table's rows: DATA arrays of four values, a row in 10 clipped.
{
  echo DATA
  for i in $(seq 1 160); do
    printf '"%d.5,%d.25,%d.0,%s"\n' "$i" $((i + 1)) $((i * 3)) "$( ((i % 10)) && echo 9.75 || echo 9e9)"
  done
} >table.csv
cp "$stats" stats.so || exit 1
PATH=$(cd "$(dirname "$runner")" && pwd):$PATH
"$runner" --batch table.csv stats.so STATS CLIP=2 >local.csv 2>local.err ||
  { echo "FAIL: the local run failed"; show local.err; exit 1; }
parts=$(sed -n 's/^parts=\([0-9]*\)$/\1/p' batch.sbatch)
[ -n "$parts" ] || { echo "FAIL: the job script states no parts=N"; exit 1; }

# The job script asks for 1G a CPU; this node has less, and no job here is
# held to it. Every variable of this shell reaches the jobs (sbatch's
# --export=ALL), MORV_JAVA included: a java that holds task 3's workers
# while the gate is there, at most 120 s.
export SBATCH_MEM_PER_CPU=16
real_java=$(readlink -f "$java")
mkdir -p jdk/bin
ln -s "$(dirname "$(dirname "$real_java")")/lib" jdk/lib
cat >jdk/bin/java <<EOF
#!/usr/bin/env bash
case "\$*" in
  *PoolWorker*)
    if [ "\${SLURM_ARRAY_TASK_ID:-}" = 3 ] && [ -e "$dir/gate" ]; then
      touch "$dir/held"
      for ((i = 0; i < 1200; i++)); do [ -e "$dir/gate" ] || break; sleep 0.1; done
    fi ;;
esac
exec "$real_java" "\$@"
EOF
chmod +x jdk/bin/java
export MORV_JAVA=$dir/jdk/bin/java

# part_statuses K: the statuses in part K, each with how many rows: "0x18 NOT_RUNx2".
part_statuses() {
  awk -F, 'NR > 2 { print $2 }' "parts/part-$1.csv" | tr -d '\r' | sort | uniq -c | awk '{ print $2 "x" $1 }' | tr '\n' ' ' | sed 's/ $//'
}
# rows_of K: how many rows part K holds, by the slice rule.
rows_of() {
  local rows
  rows=$(($(wc -l <table.csv) - 1))
  echo $(($1 * rows / parts - ($1 - 1) * rows / parts))
}
# ended JOB TASKS...: every task of JOB ended as "TASK STATE EXIT_CODE" says,
# the tasks not named COMPLETED with 0:0.
ended() {
  local job=$1 task state code want got
  shift
  while read -r task state code; do
    want="$task COMPLETED 0:0"
    for got in "$@"; do [ "${got%% *}" = "$task" ] && want=$got; done
    [ "$task $state $code" = "$want" ] ||
      { fail "job $job: task $task ended $state, exit code $code, expected '$want'"; show logs/batch-"$job"_"$task".log; }
  done < <(job_ends "$job")
}
# same_as_local FILE: FILE is the table of the local run.
same_as_local() {
  cmp -s "$1" local.csv || { fail "$1 is not the table of a local run"; diff local.csv "$1" | head -n 10; }
}

declare -A ids    # the README's job ids: the cluster's
ran=()            # the README's commands run
merges=0
for i in "${!commands[@]}"; do
  command=${commands[i]} printed=${prints[i]}
  run=$command
  for id in "${!ids[@]}"; do run=${run//$id/${ids[$id]}}; done
  echo "\$ $run"
  ran+=("$command")
  # Before: what the command is run at.
  case $command in
    'sbatch batch.sbatch') touch gate ;;
    'scancel -b --signal=TERM 4242_3')
      for ((w = 0; w < limit * 10; w++)); do [ -e held ] && break; sleep 0.1; done
      [ -e held ] || { fail "task 3's workers did not start within $limit s"; break; } ;;
  esac
  if [[ $command == 'squeue -j '* ]]; then
    # Run until it lists no task, the header aside.
    started=$SECONDS
    while eval "$run" >out 2>err && [ "$(wc -l <out)" -gt 1 ]; do
      [ $((SECONDS - started)) -lt "$limit" ] || break
      sleep 0.5
    done
    status=0
    [ "$(wc -l <out)" -le 1 ] || { fail "'$run' still listed tasks after $limit s"; show out; break; }
  else
    eval "$run" >out 2>err
    status=$?
  fi
  # What it printed, a job's id taken as the README's.
  if [[ $printed == 'Submitted batch job '* ]]; then
    readme_id=${printed#Submitted batch job } readme_id=${readme_id%$'\n'}
    if grep -qx 'Submitted batch job [0-9]*' out; then
      ids[$readme_id]=$(sed 's/^Submitted batch job //' out)
    else
      fail "'$run' printed no job id"; show out err; break
    fi
  elif [ -n "$printed" ]; then
    fail "no check of what the README shows '$command' printing"
  fi
  # After: what a user sees.
  # shellcheck disable=SC2016 # the README's commands, as text
  case $command in
    'mkdir -p logs') if [ "$status" -ne 0 ] || [ ! -d logs ]; then fail "no logs folder"; fi ;;
    'sbatch batch.sbatch' | 'sbatch --array=3 batch.sbatch')
      [ "$status" -eq 0 ] || { fail "'$run': exit status $status"; show err; break; } ;;
    'scancel -b --signal=TERM 4242_3')
      # 229 where the array's other tasks wait (as the README says); what
      # the signal did is checked once the job has ended.
      [ "$status" -eq 0 ] || [ "$status" -eq 229 ] || { fail "'$run': exit status $status"; show err; } ;;
    'squeue -j 4242 '*)
      rm -f gate
      ended "${ids[4242]}" "3 FAILED 15:0"
      log=logs/batch-${ids[4242]}_3.log
      grep -q '^morv-run: interrupted by a signal' "$log" || { fail "task 3's log does not say it was interrupted"; show "$log"; }
      got=$(part_statuses 3)
      [ "$got" = "NOT_RUNx$(rows_of 3)" ] || { fail "part 3 holds '$got', expected every row NOT_RUN"; show parts/part-3.csv; }
      for ((k = 1; k <= parts; k++)); do
        [ "$k" -eq 3 ] && continue
        got=$(part_statuses "$k")
        [ "$got" = "0x$(rows_of "$k")" ] || { fail "part $k holds '$got', expected every row 0"; show parts/part-"$k".csv; }
        if grep -q '^morv-run: part ' "logs/batch-${ids[4242]}_$k.log"; then
          fail "task $k took its part from the array's variables, not from --slice"
        fi
      done ;;
    'morv-run --merge parts/part-*.csv > results.csv')
      merges=$((merges + 1))
      if [ "$merges" -eq 1 ]; then
        [ "$status" -eq 14 ] || { fail "the merge with part 3 not run: exit status $status, expected 14"; show err; }
        grep -q '^morv-run: warning: .*NOT_RUN' err || { fail "the merge did not warn of the rows NOT_RUN"; show err; }
      else
        [ "$status" -eq 0 ] || { fail "the merge: exit status $status"; show err; }
        [ ! -s err ] || { fail "the merge said something"; show err; }
        same_as_local results.csv
      fi ;;
    'squeue -j 4251 '*)
      ended "${ids[4251]}"
      log=logs/batch-${ids[4251]}_3.log
      got=$(part_statuses 3)
      [ "$got" = "0x$(rows_of 3)" ] || { fail "part 3 run again holds '$got'"; show parts/part-3.csv "$log"; } ;;
    'array=$(sbatch --parsable batch.sbatch)')
      if [ "$status" -ne 0 ] || [ -z "${array:-}" ]; then fail "'$run': exit status $status"; show err; break; fi ;;
    'sbatch --dependency=afterany:"$array" '*)
      [ "$status" -eq 0 ] || { fail "'$run': exit status $status"; show err; break; }
      array=${array%%;*}
      if ! wait_job "$array" "$limit" || ! wait_job "${ids[4261]}" "$limit"; then fail "the jobs did not end"; break; fi
      ended "$array"
      ended "${ids[4261]}"
      # Every part was whole: no row ran again.
      for ((k = 1; k <= parts; k++)); do
        log=logs/batch-${array}_$k.log
        if grep -q '^row ' "$log"; then fail "part $k ran rows again"; show "$log"; fi
      done
      [ ! -s "logs/merge-${ids[4261]}.log" ] || { fail "the merge job said something"; show "logs/merge-${ids[4261]}.log"; }
      same_as_local results.csv ;;
    *) fail "no check for the README's command '$command'"; break ;;
  esac
done

# The README shows each step: a part stopped and run again, the array
# submitted again with the merge after it.
# shellcheck disable=SC2016 # the README's commands, as text
for step in 'sbatch batch.sbatch' 'scancel -b --signal=TERM 4242_3' 'sbatch --array=3 batch.sbatch' \
            'array=$(sbatch --parsable batch.sbatch)'; do
  printf '%s\n' "${ran[@]}" | grep -qxF -- "$step" || fail "the README's commands do not run '$step'"
done
[ "$merges" -eq 2 ] || fail "the README merges $merges times before the array is submitted again, not twice"
printf '%s\n' "${ran[@]}" | grep -q '^sbatch --dependency=' || fail "the README's commands do not merge after the array"

# Nothing of the jobs left running: no process of this test's java wrapper
# outside this test's own session.
own=$(ps -o sid= $$ | tr -d ' ')
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/} pid=${pid%/environ}
  tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "MORV_JAVA=$dir/jdk/bin/java" || continue
  [ "$(ps -o sid= "$pid" 2>/dev/null | tr -d ' ')" = "$own" ] && continue
  ps -o pid=,stat= -p "$pid" | grep -q ' Z' && continue
  fail "a process of the jobs is left: $(ps -o pid,args -p "$pid" | tail -n +2 | cut -c1-160)"
done
# No JNI complaint in any task's log (the test runner looks for them here).
grep -h 'WARNING in native method\|WARNING: JNI local refs\|FATAL ERROR in native method' logs/* 2>/dev/null
[ "$failed" -eq 0 ] && echo "the README's cluster section, run as written: the table of a local run"
exit "$failed"
