#!/usr/bin/env bash
# morv-run --gdb as a script drives it: gdb reads its commands from
# standard input, the Java VM's own signals pass without a stop, the run
# stops on the task's entry (also one by g77's name) and, at a crash, with
# the task's frames on the stack; values reach the task whole through gdb's
# shell; bin/morv-run hands --gdb on to the launcher of the task's word
# size; what --gdb does not go with is refused before gdb starts. And a crash line's offset read
# with addr2line, as the README shows, gives the task's source line.
#
#   gdb_session.sh RUNNER TASKS_DIR DISPATCHER TRIPLET
# shellcheck source=../outputs/lib.sh
. "$(dirname "$0")/../outputs/lib.sh"
dispatcher=$1 triplet=$2

# run_input TEXT COMMAND...: run, with TEXT on standard input.
run_input() {
  local text=$1
  shift
  (cd "$work" && printf '%s' "$text" | "$@") >"$work/.out" 2>"$work/.err"
  status=$?
  out=$(cat "$work/.out"; printf x)
  out=${out%x}
  err=$(cat "$work/.err"; printf x)
  err=${err%x}
}
out_has() { [[ $out == *"$1"* ]] || says "no '$1' on standard output"; }
out_matches() { grep -Eq -- "$1" <<<"$out" || says "no line like '$1' on standard output"; }
# No stop but the two breakpoints: the VM's own SIGSEGVs passed.
no_signal_stop() { [[ $out != *"received signal"* ]] || says "gdb stopped at a signal"; }
# gdb itself was not given the VM's preload (an i386 one would not load).
gdb_not_preloaded() { [[ $err != *"cannot be preloaded"* ]] || says "gdb was started with LD_PRELOAD"; }

# A crash: stopped at the entry, then in the glue's handler, the task's
# frames below it.
crash=("$tasks/crash.so" SEGV)
session=$'continue\nbt\n'
run_input "$session" "$runner" --gdb "${crash[@]}"
check "a crash: gdb's own exit status" status_is 0
check "a crash: the run stops on the entry first" out_matches '^Thread .* hit Breakpoint 1, (0x[0-9a-f]+ in )?segv_? '
check "a crash: the task ran on from there" out_has 'about to crash'
check "a crash: then it stops in the glue's handler" \
  out_matches '^Thread .* hit Breakpoint [0-9]+, (0x[0-9a-f]+ in )?morv_task_crashed '
check "a crash: the backtrace holds the signal" out_matches '^#[0-9]+ +<signal handler called>'
check "a crash: the backtrace holds the task's frames" out_matches '^#[0-9]+ +0x[0-9a-f]+ in poke_? '
check "a crash: the Java VM's signals did not stop gdb" no_signal_stop
check "a crash: no preload for gdb" gdb_not_preloaded

# An abort, run on to its end: the crash line and the runner's status.
run_input $'continue\ncontinue\n' "$runner" --gdb "$tasks/crash.so" ABRT
check "an abort: stopped in the glue's handler" \
  out_matches '^Thread .* hit Breakpoint [0-9]+, (0x[0-9a-f]+ in )?morv_task_crashed '
check "an abort: run on, the crash line" err_has "morv-run: task crash.so, entry ABRT, crashed with SIGABRT"
check "an abort: run on, the crash's exit status" out_has 'exited with code 07]'
check "an abort: the Java VM's signals did not stop gdb" no_signal_stop

# A run that ends well, with values that gdb's shell must not change.
# shellcheck disable=SC2016 # the text as typed
text='it'"'"'s "quoted", $HOME * `x`'
run_input $'continue\n' "$runner" --gdb "$tasks/scalars.so" SCALARS N=1 X=2 D=3 FLAG=T "TEXT=$text"
check "a run that ends well: it ends normally" out_has 'exited normally]'
check "a run that ends well: every value as given" \
  out_has $'N=2\nX=4.0\nD=1.5\nFLAG=FALSE\nTEXT="[it\'s ""quoted"", $HOME * `x`]"\n'
check "a run that ends well: the Java VM's signals did not stop gdb" no_signal_stop

# An entry by g77's name (no_op__ for NO_OP): gdb stops on the symbol
# the glue finds, as the runner tells the launcher its entry's symbols.
run_input $'continue\n' "$runner" --gdb "$tasks/g77-names.so" NO_OP
check "g77's name of an entry: the run stops on it" \
  out_matches '^Thread .* hit Breakpoint [0-9]+, (0x[0-9a-f]+ in )?no_op__ '
check "g77's name of an entry: the run ends normally" out_has 'exited normally]'

# bin/morv-run of a prefix, the build's launcher as its word size's.
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/lib/$triplet/morv"
install -m 755 "$dispatcher" "$prefix/bin/morv-run"
ln -s "$runner" "$prefix/lib/$triplet/morv/morv-run"
run_input "$session" "$prefix/bin/morv-run" -o "$work/x.values" --gdb "${crash[@]}"
check "bin/morv-run: gdb's session" \
  out_matches '^Thread .* hit Breakpoint [0-9]+, (0x[0-9a-f]+ in )?morv_task_crashed '
check "bin/morv-run: the task's frames" out_matches '^#[0-9]+ +0x[0-9a-f]+ in poke_? '

# A java that is a script: gdb runs the JDK's java behind it, and says so.
java_home=$(sed -n "s/^build_java_home='\(.*\)'$/\1/p" "$runner")
printf '#!/bin/sh\nexec %s/bin/java "$@"\n' "$java_home" >"$work/java-wrapper"
chmod +x "$work/java-wrapper"
run_input "$session" env MORV_JAVA="$work/java-wrapper" "$runner" --gdb "${crash[@]}"
check "a wrapper script as MORV_JAVA: said" \
  err_has "morv-run: warning: gdb runs $java_home/bin/java, not the script MORV_JAVA=$work/java-wrapper"
check "a wrapper script as MORV_JAVA: the session" out_matches '^#[0-9]+ +0x[0-9a-f]+ in poke_? '

# A crash line's offset, as the README reads it with addr2line: the
# faulting line itself; for an abort, one byte before the return address.
source_line() {  # the line of crash.f that holds TEXT
  grep -n -- "$1" "$source/crash.f" | cut -d: -f1
}
source=$(cd "$(dirname "$0")/../tasks" && pwd)
for case in "SEGV 0 A(N) = 1" "ABRT 1 CALL ABORT"; do
  read -r entry back text <<<"$case"
  run "$runner" "$tasks/crash.so" "$entry"
  offset=$(sed -n 's/.* (crash\.so+\(0x[0-9a-f]*\)).*/\1/p' <<<"$err")
  check "addr2line, $entry: the crash line names an offset in crash.so" test -n "$offset"
  [ -n "$offset" ] || continue
  where=$(addr2line -e "$tasks/crash.so" "$(printf '0x%x' $((offset - back)))")
  check "addr2line, $entry: the offset is the line of $text" \
    test "$where" = "$source/crash.f:$(source_line "$text")"
done

# Refused before gdb starts.
run_input "$session" env MORV_GDB="$work/nosuch/gdb" "$runner" --gdb "${crash[@]}"
check "no gdb: exit status 1" status_is 1
check "no gdb: what to do" err_is "morv-run: --gdb needs gdb, and '$work/nosuch/gdb' was not found; install Debian's gdb (apt-get install gdb), or set MORV_GDB to a gdb"$'\n'
printf 'N\n1\n' >"$work/rows.csv"
for refused in --batch --merge; do
  run_input "$session" "$runner" --gdb "$refused" "$work/rows.csv" "${crash[@]}"
  check "--gdb with $refused: exit status 2" status_is 2
  check "--gdb with $refused: why" \
    err_is $'morv-run: --gdb debugs a single run; it does not go with --batch or --merge\nTry \'morv-run --help\'.\n'
  check "--gdb with $refused: gdb never started" out_is ''
done
# No task file: the runner says so, without gdb.
run_input "$session" "$runner" --gdb "$work/nosuch.so" SEGV
check "--gdb without a task file: the load failure's status" status_is 3
check "--gdb without a task file: why" err_is "morv-run: task file $work/nosuch.so does not exist"$'\n'
check "--gdb without a task file: gdb never started" out_is ''
finish
