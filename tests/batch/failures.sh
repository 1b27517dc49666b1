#!/usr/bin/env bash
# A batch that cannot go on ends within a bound, says why in words a person
# can act on (the limit of the process to raise, the folder that cannot be
# used), and leaves no process and no temporary folder behind: limits of
# the process (ulimit -v, -n, and -u as a user of its own: root is not held
# by it), an unwritable TMPDIR, refusals while the workers start, a signal
# in the batch's first moment, and rows that time out before they read
# their values (which must not make a column "not used"). And an interrupt
# that names the rows running, which the journal notes for a resume to name.
#
#   failures.sh MORV_RUN TASK.so JAVA [CASE...]
. "$(dirname "$0")/common.sh"

{ echo N,MODE; for n in $(seq 20); do echo "$n,0"; done; } >"$work/rows.csv"
{ echo N,MODE; for n in $(seq 20); do echo "$n,3"; done; } >"$work/hung.csv"
# Other users read the task and the tables.
chmod 755 "$work"
chmod 644 "$task" "$work/rows.csv" "$work/hung.csv"

# A user no process runs as, for what root is not held by. Drawn at random
# from a wide range: a limit of a user's processes counts every process of
# that user, and a test run at the same time (another word size, another
# tree) that took the same user would use up this one's.
free_uid() {
  local uid tries
  for ((tries = 0; tries < 100; tries++)); do
    uid=$((1000000 + ((RANDOM << 15) | RANDOM) % 2000000000))
    grep -qE "^Uid:[[:space:]]+${uid}[[:space:]]" /proc/[0-9]*/status 2>/dev/null || { echo "$uid"; return; }
  done
  return 1
}

# as_user DIR: a folder of the test's own for that user, with its TMPDIR
# and crash folder inside; sets $user_env (the env arguments).
as_user() {
  local dir=$1
  mkdir -p "$dir/tmp" "$dir/crashes"
  chown -R "$uid:$uid" "$dir"
  chmod 700 "$dir/crashes"
  user_env=(setpriv --reuid="$uid" --regid="$uid" --clear-groups
            env TMPDIR="$dir/tmp" MORV_CRASH_DIR="$dir/crashes")
}

# nothing_left WHAT TMP: no process of the task within a second, and no
# morv-* folder in TMP.
nothing_left() {
  no_task_process_within 1 "$1"
  local left
  left=$(compgen -G "$2/morv-*" | grep -v '/morv-crashes-')
  [ -z "$left" ] || fail "$1: left in its TMPDIR: $left"
}

# show_own FILE: the batch's own lines of its standard error (not its
# workers' nor the VM's log), for a failure's context.
show_own() {
  echo "    $1, without the workers' lines:"
  grep -v '^morv-run: worker: \|^\[' "$1" | sed 's/^/    | /' | head -n 20
}

# expect WHAT DIR STATUS SAID: the batch's exit status and a line of its
# standard error (a fixed string).
expect() {
  local what=$1 dir=$2 want=$3 said=$4
  [ "$status" -eq "$want" ] || { fail "$what: exit status $status, expected $want"; show_own "$dir/err"; }
  grep -qF -- "$said" "$dir/err" || { fail "$what: standard error does not say '$said'"; show_own "$dir/err"; }
}

# not_run_if_written WHAT DIR: the table, when the batch got as far as its
# journal, holds NOT_RUN rows.
not_run_if_written() {
  [ -f "$2/results.csv" ] || return 0
  local got
  got=$(statuses "$2/results.csv")
  [[ " $got " == *" NOT_RUN "* ]] || { fail "$1: no row NOT_RUN: '$got'"; show "$2/err"; }
}

# ---- Limits of the process: LIMIT VALUE SAID ----
# One malloc arena: glibc's arena a thread (64 MiB of address space each)
# would fail the VM's own allocations first, which the VM cannot survive.
# Room for the VM of the task's word size (its ELF class), not for its threads.
space=3000000
[ "$(od -An -tx1 -j4 -N1 "$task" | tr -d ' ')" = 01 ] && space=600000
# NAME LIMIT VALUE JOBS SAID: with 8 workers the table's rereading, or a
# worker's start, meets the limit first, as it happens.
limit_cases=(
  "address_space -v $space 2 (ulimit -v $space), too little for the Java VM's threads"
  "open_files_16 -n 16 2 too many open files: the process may open 16 files at once (ulimit -n 16); raise it"
  "open_files_22 -n 22 2 too many open files: the process may open 22 files at once (ulimit -n 22); raise it"
  "open_files_32 -n 32 8 too many open files: the process may open 32 files at once (ulimit -n 32); raise it"
)
for c in "${limit_cases[@]}"; do
  read -r name flag value jobs said <<<"$c"
  wanted "$name" || continue
  dir=$work/$name
  mkdir -p "$dir"
  start "$dir/out" "$dir/err" env MALLOC_ARENA_MAX=1 bash -c "ulimit $flag $value && exec \"\$@\"" - \
    "$runner" --batch "$work/rows.csv" -j "$jobs" -o "$dir/results.csv" "$task" WORK
  finish_within 30 || continue
  expect "$name" "$dir" 4 "$said"
  not_run_if_written "$name" "$dir"
  nothing_left "$name" "$TMPDIR"
done

# ---- Processes and threads of a user: ulimit -u, as a user of its own ----
for limit in 30 50; do
  name=processes_$limit
  wanted "$name" || continue
  uid=$(free_uid) || { fail "$name: no free uid in 100 tries"; continue; }
  dir=$work/$name
  as_user "$dir"
  start "$dir/out" "$dir/err" "${user_env[@]}" bash -c "ulimit -u $limit && exec \"\$@\"" - \
    "$runner" --batch "$work/rows.csv" -j 4 -o "$dir/results.csv" "$task" WORK
  finish_within 30 || continue
  # Enough threads may be left for some rows to run first; or too few for
  # the journal's thread, and there is no table.
  expect "$name" "$dir" 4 "are limited to $limit (ulimit -u $limit); raise it"
  not_run_if_written "$name" "$dir"
  nothing_left "$name" "$dir/tmp"
done

# ---- A TMPDIR that cannot be used: with -o (the journal beside it), and without ----
for output in with_output to_standard_output; do
  name=tmpdir_$output
  wanted "$name" || continue
  uid=$(free_uid) || { fail "$name: no free uid in 100 tries"; continue; }
  dir=$work/$name
  as_user "$dir"
  mkdir -p "$dir/closed"
  chmod 755 "$dir/closed"    # root's: the user may not write it
  # With -o the journal is beside FILE; a table read from standard input
  # is copied into TMPDIR. (A socket's path this long goes to /tmp.)
  args=("$work/rows.csv")
  [ "$output" = with_output ] && args=(- -o "$dir/results.csv")
  start "$dir/out" "$dir/err" "${user_env[@]}" TMPDIR="$dir/closed" \
    "$runner" --batch "${args[@]}" "$task" WORK <"$work/rows.csv"
  finish_within 30 || continue
  expect "$name" "$dir" 4 "cannot make a folder in the temporary folder $dir/closed (TMPDIR): permission denied; set TMPDIR to"
  nothing_left "$name" "$dir/closed"
done

# ---- Refused while the workers start: TABLE-TEXT SAID ----
refusals=(
  "named_twice|N,n,MODE\n1,2,0\n|is named twice"
  "too_many_cells|N,MODE\n1,0\n2,0,7\n|"
)
for c in "${refusals[@]}"; do
  IFS='|' read -r name text said <<<"$c"
  wanted "refused_$name" || continue
  dir=$work/refused_$name
  mkdir -p "$dir"
  # shellcheck disable=SC2059 # the table's text holds its line ends
  printf "$text" >"$dir/table.csv"
  for run in 1 2 3 4 5; do
    start "$dir/out" "$dir/err" "$runner" --batch "$dir/table.csv" -j 4 -o "$dir/results.csv" \
      "$task" WORK
    finish_within 30 || break
    expect "refused $name, run $run" "$dir" 2 "$said"
    nothing_left "refused $name, run $run" "$TMPDIR"
    [ "$failed" -eq 0 ] || break
  done
done

# ---- A signal in the batch's first moment: exit 15 and the interrupt's message ----
for delay in 0.1 0.3; do
  name=early_signal_$delay
  wanted "$name" || continue
  dir=$work/$name
  mkdir -p "$dir"
  start "$dir/out" "$dir/err" "$runner" --batch "$work/hung.csv" -j 2 -o "$dir/results.csv" \
    "$task" WORK
  sleep "$delay"
  kill -TERM "$pid"
  finish_within 30 || continue
  expect "$name" "$dir" 15 "morv-run: interrupted by a signal"
  # A table, when the batch had read its own, holds only rows not run.
  if [ -f "$dir/results.csv" ]; then
    got=$(statuses "$dir/results.csv" | tr ' ' '\n' | sort -u | tr '\n' ' ')
    [ "$got" = "NOT_RUN " ] || fail "$name: statuses '$got', expected only NOT_RUN"
  fi
  nothing_left "$name" "$TMPDIR"
done

# ---- Rows that time out before they read their values: no column is "not used" ----
if wanted timed_out_unused; then
  dir=$work/timed_out_unused
  mkdir -p "$dir"
  # MODE 8 waits for GATE, which never comes; row 3 ends at once, and reads no XTRA.
  printf 'N,MODE,GATE,XTRA\n1,8,%s,a\n2,8,%s,b\n' "$dir/never" "$dir/never" >"$dir/hung.csv"
  start "$dir/out" "$dir/err" "$runner" --batch "$dir/hung.csv" -j 2 --row-timeout 1 \
    -o "$dir/results.csv" "$task" WORK SAY=hello
  finish_within 60 && {
    expect timed_out_unused "$dir" 14 "2 TIMED_OUT"
    if grep -q 'not used' "$dir/err"; then fail "timed_out_unused: a name of rows that did not finish is called not used"; show "$dir/err"; fi
  }
  # A row that finished without reading a column still tells it.
  printf 'N,MODE,GATE,XTRA\n1,8,%s,a\n2,0,,b\n' "$dir/never" >"$dir/mixed.csv"
  start "$dir/out2" "$dir/err2" "$runner" --batch "$dir/mixed.csv" -j 2 --row-timeout 1 \
    -o "$dir/results2.csv" "$task" WORK
  finish_within 60 && {
    grep -qF "warning: column XTRA of" "$dir/err2" || { fail "timed_out_unused: XTRA, read by no row that finished, not told"; show "$dir/err2"; }
  }
fi
# ---- An interrupt names the rows running; a resume that runs them again says they may hang ----
if wanted names_running_rows; then
  dir=$work/names_running_rows
  mkdir -p "$dir"
  # Row 2 tells it has begun (its message line 'hangs'), then hangs.
  printf 'N,MODE\n1,0\n2,13\n3,0\n4,0\n' >"$dir/table.csv"
  journal=$dir/.results.csv.morv-journal
  # interrupt_at WHAT: a run of the batch (more arguments after -o), ended by
  # SIGTERM once the journal holds row 1 and row 2 has begun.
  interrupt_at() {
    local what=$1 i
    shift
    start "$dir/out" "$dir/err" "$runner" --batch "$dir/table.csv" -j 1 -o "$dir/results.csv" "$@" \
      "$task" WORK
    wait_journal "$journal" 1 30 || { fail "$what: no row in the journal within 30 s"; show "$dir/err"; }
    for ((i = 0; i < 30 * 20; i++)); do
      grep -qx 'row 2: hangs' "$dir/err" && break
      running "$pid" || break
      sleep 0.05
    done
    grep -qx 'row 2: hangs' "$dir/err" || { fail "$what: row 2 did not tell within 30 s that it had begun"; show "$dir/err"; }
    kill -TERM "$pid"
    finish_within 30
    expect "$what" "$dir" 15 "morv-run: interrupted by a signal while row 2 ran: the rows not finished are NOT_RUN"
  }
  interrupt_at "the first run"
  grep -qP '^running\t2\t[0-9a-f]{8}$' "$journal" || { fail "the journal notes no running row 2"; show "$journal"; }
  interrupt_at "a resume" --resume
  expect "a resume" "$dir" 15 "morv-run: note: row 2 was running when this batch was interrupted before, and runs again now: it may hang; give --row-timeout SECONDS to end a row that runs longer"
  start "$dir/out" "$dir/err" "$runner" --batch "$dir/table.csv" -j 1 -o "$dir/results.csv" --resume \
    --row-timeout 1 "$task" WORK
  finish_within 60 && {
    expect "a resume with --row-timeout" "$dir" 14 "morv-run: note: row 2 was running when this batch was interrupted before, and runs again now: it may hang"
    grep -q 'give --row-timeout' "$dir/err" && fail "a resume with --row-timeout: still told to give it"
    rows_are "a resume with --row-timeout" "$dir/results.csv" "0 TIMED_OUT 0 0"
  }
fi
end_test
