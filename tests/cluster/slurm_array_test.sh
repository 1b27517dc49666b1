#!/usr/bin/env bash
# Runs job arrays on the cluster that SLURM_CONF names and checks that each
# task ran as a job of its own and was told its place in the array: one part
# file per task id, with the array's min, max, count and step.
#
#   slurm_array_test.sh DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1

failures=0
fail() { echo "FAIL [$array]: $*"; failures=$((failures + 1)); }

# sbatch --array | task ids | min | max | count | step
cases=(
  "0-3    | 0 1 2 3  | 0 | 3  | 4 | 1"
  "4-10:2 | 4 6 8 10 | 4 | 10 | 4 | 2"
)
for case in "${cases[@]}"; do
  IFS='|' read -r array ids min max count step <<<"$case"
  read -r array <<<"$array"
  read -r -a ids <<<"$ids"
  read -r min max count step <<<"$min $max $count $step"

  work=$dir/array-${array//[^0-9]/_}
  rm -rf "$work"
  mkdir -p "$work"
  if ! bash "$here/array_job.sh" "$array" "$work" "$here/array_task_env.sh" "$work"; then
    fail "the array job failed"
    continue
  fi

  parts=("$work"/part-*.txt)
  [ "${#parts[@]}" -eq "${#ids[@]}" ] || fail "${#parts[@]} parts, not ${#ids[@]}: ${parts[*]##*/}"
  array_jobs=() jobs=()
  for id in "${ids[@]}"; do
    part=$work/part-$id.txt
    if [ ! -f "$part" ]; then
      fail "no part from task $id"
      continue
    fi
    unset SLURM_ARRAY_JOB_ID SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_MAX \
          SLURM_ARRAY_TASK_COUNT SLURM_ARRAY_TASK_STEP SLURM_JOB_ID
    while IFS='=' read -r name value; do printf -v "$name" %s "$value"; done <"$part"
    got="${SLURM_ARRAY_TASK_ID:-} ${SLURM_ARRAY_TASK_MIN:-} ${SLURM_ARRAY_TASK_MAX:-}"
    got+=" ${SLURM_ARRAY_TASK_COUNT:-} ${SLURM_ARRAY_TASK_STEP:-}"
    want="$id $min $max $count $step"
    [ "$got" = "$want" ] || fail "task $id: id min max count step are '$got', not '$want'"
    array_jobs+=("${SLURM_ARRAY_JOB_ID:-}")
    jobs+=("${SLURM_JOB_ID:-}")
  done
  [ "$(printf '%s\n' "${array_jobs[@]}" | sort -u | wc -l)" -eq 1 ] ||
    fail "tasks of different arrays: ${array_jobs[*]}"
  [ "$(printf '%s\n' "${jobs[@]}" | sort -u | wc -l)" -eq "${#ids[@]}" ] ||
    fail "tasks did not run as jobs of their own: job ids ${jobs[*]}"
done

# A task that fails fails the array job, which names it and shows its log.
array=0-3
work=$dir/array-failing
rm -rf "$work"
if bash "$here/array_job.sh" "$array" "$work" "$here/array_task_env.sh" "$work" 2 2>"$dir/failing.err"; then
  fail "the array job succeeded though task 2 failed"
fi
if ! grep -q "^array_job.sh: task 2 of job [0-9]* ended FAILED, exit code 3:0$" "$dir/failing.err" ||
   ! grep -q "task 2 fails as asked" "$dir/failing.err" ||
   [ "$(grep -c "ended" "$dir/failing.err")" -ne 1 ]; then
  fail "not the report of task 2 failing:"
  cat "$dir/failing.err"
fi

[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} job arrays ran as expected, and a failing task failed its array"
