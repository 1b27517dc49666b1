#!/usr/bin/env bash
# A 1000-row batch as a 4-task job array on the cluster that SLURM_CONF
# names: each task writes its part, --merge joins them, and the result is
# the table of a local run with one worker.
#
#   slurm_batch_test.sh DIR MORV_RUN TASK.so ENTRY
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1 runner=$2 task=$3 entry=$4
rm -rf "$dir" && mkdir -p "$dir"

table=$dir/table.csv
{
  echo "N,X,D,FLAG,TEXT"
  for i in $(seq 1 1000); do
    printf '%d,%d.25,%dD-2,%s,"row %d, ""quoted"""\n' "$i" "$i" "$i" "$( ((i % 3)) && echo T || echo .F.)" "$i"
  done
} >"$table"

if ! bash "$here/array_job.sh" 0-3 "$dir" "$here/batch_task.sh" "$runner" "$table" "$task" "$entry" "$dir"; then
  echo "FAIL: the array job failed"
  exit 1
fi
parts=("$dir"/part-*.csv)
if [ "${#parts[@]}" -ne 4 ]; then
  echo "FAIL: ${#parts[@]} parts, not 4: ${parts[*]##*/}"
  exit 1
fi
"$runner" --merge "${parts[@]}" >"$dir/merged.csv" || { echo "FAIL: --merge failed"; exit 1; }
"$runner" --batch "$table" -j 1 "$task" "$entry" >"$dir/local.csv" || { echo "FAIL: the local run failed"; exit 1; }
if ! diff -u "$dir/local.csv" "$dir/merged.csv" >"$dir/diff.txt"; then
  echo "FAIL: the merged parts differ from a local run:"
  head -20 "$dir/diff.txt"
  exit 1
fi
rows=$(($(wc -l <"$dir/merged.csv") - 1))
[ "$rows" -eq 1000 ] || { echo "FAIL: $rows rows merged, not 1000"; exit 1; }
echo "1000 rows over 4 array tasks, merged: the table of a local run"
