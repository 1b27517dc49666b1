# Sourced by the cluster tests: what the controller that SLURM_CONF names
# says of a job, without sbatch --wait (which sleeps 2, 8, then 32 s between
# its looks, so that a 12 s job takes 42 s).
# shellcheck shell=bash

# wait_job JOB SECONDS: waits until squeue lists no task of JOB; past the
# bound, says what it waited for, cancels the job and returns 1.
wait_job() {
  local job=$1 timeout=$2 started=$SECONDS waiting
  while :; do
    if ! waiting=$(squeue -h -j "$job" -o %i 2>&1); then
      echo "squeue failed: $waiting" >&2
      return 1
    fi
    [ -z "$waiting" ] && return 0
    if [ $((SECONDS - started)) -ge "$timeout" ]; then
      echo "job $job not done after $timeout s; cancelling it" >&2
      squeue -j "$job" >&2
      scancel "$job"
      return 1
    fi
    sleep 0.2
  done
}

# job_ends JOB: one line per task of an ended job, "TASK STATE EXIT_CODE"
# (EXIT_CODE as STATUS:SIGNAL; TASK is "-" for a job that is no array).
job_ends() {
  local line task state exit_code
  while read -r line; do
    task=$(grep -o 'ArrayTaskId=[^ ]*' <<<"$line") task=${task#*=}
    state=$(grep -o 'JobState=[^ ]*' <<<"$line") state=${state#*=}
    exit_code=$(grep -o ' ExitCode=[^ ]*' <<<"$line") exit_code=${exit_code#*=}
    echo "${task:--} $state $exit_code"
  done < <(scontrol -o show job "$1")
}
