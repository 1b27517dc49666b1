#!/usr/bin/env bash
# A job array's task: writes what Slurm tells it about its place in the array
# to DIR/part-<array task id>.txt, one NAME=VALUE a line; the task whose id is
# FAILING_ID then fails.
#
#   array_task_env.sh DIR [FAILING_ID]
set -eu
part=$1/part-$SLURM_ARRAY_TASK_ID.txt
for name in SLURM_ARRAY_JOB_ID SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_MAX \
            SLURM_ARRAY_TASK_COUNT SLURM_ARRAY_TASK_STEP SLURM_JOB_ID; do
  echo "$name=${!name}"
done >"$part.new"
mv "$part.new" "$part"
if [ "$SLURM_ARRAY_TASK_ID" = "${2:-}" ]; then
  echo "task $2 fails as asked" >&2
  exit 3
fi
