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
set -uo pipefail
. "$(dirname "$0")/jobs.sh"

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

wait_job "$job" "$timeout" || exit 1

failed=0 tasks=0
while read -r task state exit_code; do
  tasks=$((tasks + 1))
  if [ "$state" != COMPLETED ] || [ "$exit_code" != 0:0 ]; then
    echo "$me: task $task of job $job ended $state, exit code $exit_code" >&2
    [ -f "$dir/task-$task.log" ] && sed 's/^/  | /' "$dir/task-$task.log" >&2
    failed=1
  fi
done < <(job_ends "$job")
if [ "$tasks" -eq 0 ]; then
  echo "$me: the controller has no record of job $job" >&2
  exit 1
fi
exit "$failed"
