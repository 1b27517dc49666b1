#!/usr/bin/env bash
# Submits a job script as a Slurm job array and waits until every task has
# ended; fails unless every task completed with exit status 0, printing the
# logs of those that did not.
#
#   array_job.sh ARRAY DIR JOB_SCRIPT [ARGS...]
#
# ARRAY is sbatch's --array (0-3, 1-7:2, ...). Each task runs in DIR with its
# output in DIR/task-<array task id>.log. ARRAY_JOB_TIMEOUT (seconds, 90 unless
# set) bounds the wait; past it the job is cancelled.
#
# It polls the controller itself: sbatch --wait sleeps 2, 8, then 32 s between
# its looks, which makes a 12 s job take 42 s.
set -uo pipefail

readonly me=${0##*/}
if [ $# -lt 3 ]; then
  echo "usage: $me ARRAY DIR JOB_SCRIPT [ARGS...]" >&2
  exit 2
fi
array=$1 dir=$2
shift 2
timeout=${ARRAY_JOB_TIMEOUT:-90}

mkdir -p "$dir"
job=$(sbatch --parsable --array="$array" --chdir="$dir" --output="$dir/task-%a.log" \
             --job-name=morv-array "$@") || { echo "$me: sbatch refused the job" >&2; exit 1; }
job=${job%%;*}

started=$SECONDS
while :; do
  if ! waiting=$(squeue -h -j "$job" -o %i 2>&1); then
    echo "$me: squeue failed: $waiting" >&2
    exit 1
  fi
  [ -z "$waiting" ] && break
  if [ $((SECONDS - started)) -ge "$timeout" ]; then
    echo "$me: job $job not done after $timeout s; cancelling it" >&2
    squeue -j "$job" >&2
    scancel "$job"
    exit 1
  fi
  sleep 0.2
done

# One line per task: ArrayTaskId=N ... JobState=STATE ... ExitCode=S:SIGNAL
failed=0 tasks=0
while read -r line; do
  task=$(grep -o 'ArrayTaskId=[^ ]*' <<<"$line") task=${task#*=}
  state=$(grep -o 'JobState=[^ ]*' <<<"$line") state=${state#*=}
  exit_code=$(grep -o ' ExitCode=[^ ]*' <<<"$line") exit_code=${exit_code#*=}
  tasks=$((tasks + 1))
  if [ "$state" != COMPLETED ] || [ "$exit_code" != 0:0 ]; then
    echo "$me: task $task of job $job ended $state, exit code $exit_code" >&2
    [ -f "$dir/task-$task.log" ] && sed 's/^/  | /' "$dir/task-$task.log" >&2
    failed=1
  fi
done < <(scontrol -o show job "$job")
if [ "$tasks" -eq 0 ]; then
  echo "$me: the controller has no record of job $job" >&2
  exit 1
fi
exit "$failed"
