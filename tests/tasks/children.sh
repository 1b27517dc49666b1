#!/usr/bin/env bash
# The programs a task starts see the environment the user gave morv-run:
# not the Java VM's signal-chaining preload (whose ELF class a program of
# the other word size cannot load, and says so on standard error), nor the
# launcher's UTF-8 locale, nor morv's own variables; a variable the user
# had not set is not set. The task's child prints what /bin/sh started by
# the user with the same environment prints, and nothing else is printed;
# in a single run (a Fortran task's CALL SYSTEM, a C task's posix_spawn)
# and in a batch's worker alike.
#
#   children.sh RUNNER FORTRAN_TASK.so C_TASK.so WORK_DIR
set -u
runner=$1 task=$2 c_task=$3 work=$4
rm -rf "$work"
mkdir -p "$work/home" "$work/tmp"
work=$(cd "$work" && pwd -P)
failed=0
fail() { echo "--- $*"; failed=1; }
command='locale; env'
# Each run is given a bound of its own, and said when it passes it.
bound=120
ended() {  # WHAT STATUS
  [ "$2" -ne 124 ] || fail "$1: no end within $bound s"
  [ "$2" -eq 0 ] || fail "$1: exit status $2, not 0"
}

# One case a line: its name, then the variables the user sets beyond PATH,
# HOME, TMPDIR (a batch's journal goes there) and the tests'
# MORV_JAVA_OPTIONS (an empty value set but empty).
cases='nothing set
LC_ALL LC_ALL=POSIX LANG=C.UTF-8
LANG LANG=C.UTF-8
LC_CTYPE LC_CTYPE=C.UTF-8 LANGUAGE=en
empty_preload LD_PRELOAD=
fortran_buffering GFORTRAN_UNBUFFERED_PRECONNECTED=n'
printf 'COMMAND\n"%s"\n' "$command" >"$work/rows.csv"

while read -r name settings; do
  [ "$settings" = set ] && settings=''
  # shellcheck disable=SC2086 # the case's settings, one word each
  user=(env -i "PATH=$PATH" "HOME=$work/home" "TMPDIR=$work/tmp" ${MORV_JAVA_OPTIONS:+"MORV_JAVA_OPTIONS=$MORV_JAVA_OPTIONS"} $settings)
  (cd "$work" && "${user[@]}" /bin/sh -c "$command") >"$work/$name.want" 2>&1

  for entry in "$task SPAWN" "$c_task SPAWNS"; do
    what="$name: a single run of ${entry##* }"
    # shellcheck disable=SC2086 # the task and its entry
    (cd "$work" && timeout -k 5 "$bound" "${user[@]}" "$runner" $entry "COMMAND=$command") \
      >"$work/$name.out" 2>"$work/$name.err"
    ended "$what" $?
    [ -s "$work/$name.err" ] && { fail "$what printed on standard error:"; cat "$work/$name.err"; }
    diff -u --label "the user's /bin/sh" --label "the task's child" "$work/$name.want" "$work/$name.out" \
      || fail "$what: its child saw another environment"
  done

  # A batch's worker: the row's output on standard error after its number.
  (cd "$work" && timeout -k 5 "$bound" "${user[@]}" "$runner" --batch rows.csv "$task" SPAWN) \
    >"$work/$name.table" 2>"$work/$name.rows"
  ended "$name: the batch" $?
  printf 'ROW,STATUS\r\n1,0\r\n' | cmp -s - "$work/$name.table" || { fail "$name: the batch's table:"; cat "$work/$name.table"; }
  grep -v -e '^morv-run: 1 row in ' -e '^morv-run: batch of 1 row of ' "$work/$name.rows" | sed 's/^row 1: //' >"$work/$name.row"
  diff -u --label "the user's /bin/sh" --label "the child of a batch's worker" "$work/$name.want" "$work/$name.row" \
    || fail "$name: the child of a batch's worker saw another environment"
done <<<"$cases"

# Runs that do not crash leave no crash folder in the home.
[ -z "$(ls -A "$work/home")" ] || { fail "the runs left files in the home:"; ls -lAR "$work/home"; }
exit $failed
