#!/usr/bin/env bash
# A job array's task: morv-run --batch takes this task's share of TABLE's rows
# from Slurm's variables and writes it to DIR/part-<array task id>.csv.
#
#   batch_task.sh MORV_RUN TABLE TASK.so ENTRY DIR
set -eu
runner=$1 table=$2 task=$3 entry=$4 dir=$5
exec "$runner" --batch "$table" -o "$dir/part-$SLURM_ARRAY_TASK_ID.csv" "$task" "$entry"
