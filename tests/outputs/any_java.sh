#!/usr/bin/env bash
# MORV_JAVA may be a wrapper script or a symlink: the JDK behind it is
# asked, so that a crash of the task is told as with the build's java (exit
# 7, one line, nothing more on standard output); one that cannot be asked is
# said to be so. Another JDK of the same word size prints nothing but the
# results on standard output; one of the other word size is named as
# MORV_JAVA's. (The JDKs of /usr/lib/jvm other than the build's are tried
# when there are any.)
#
#   any_java.sh RUNNER TASKS_DIR JAVA
. "$(dirname "$0")/lib.sh"
java=$(readlink -f "$(command -v "$1")")
area=("$tasks/area.so" AREA WIDTH=3)
crashed() {  # SIGNAL: exit 7, the task's own line only on stdout, one line on stderr
  [ "$status" -eq 7 ] || says "exit status $status, not 7"
  [ "$out" = $'about to crash\n' ] || says "standard output holds more than the task's line"
  [ "$(own_stderr | grep -c .)" -eq 1 ] || says "standard error holds more than one line"
  err_has "morv-run: task crash.so, entry SEGV, crashed with $1" || says "the line does not name $1"
}
property() {  # JAVA NAME: a system property of that java
  "$1" -XshowSettings:properties -version 2>&1 | sed -n "s/^ *$2 = //p"
}

# A wrapper's shell of the other word size (the i386 JDK behind a 64-bit
# /bin/sh) cannot take the preload meant for the VM, and the loader says so.
elf_bits() { case $(od -An -tx1 -j4 -N1 "$(readlink -f "$1")" | tr -d ' ') in 01) echo 32 ;; 02) echo 64 ;; esac; }
jvm_bits=$(elf_bits "$java") shell_bits=$(elf_bits /bin/sh)
own_stderr() {
  if [ "$jvm_bits" = "$shell_bits" ]; then
    printf '%s' "$err"
  else
    grep -v "^ERROR: ld.so: object '.*/libjsig.so' from LD_PRELOAD cannot be preloaded (wrong ELF class: ELFCLASS$jvm_bits): ignored.$" <<<"$err"
  fi
}
quiet_but_loader() { [ -z "$(own_stderr)" ] || says "standard error: $(own_stderr)"; }

mkdir "$work/bin"
printf '#!/bin/sh\n# a site wrapper\nexec "%s" "$@"\n' "$java" >"$work/bin/wrapped-java"
chmod +x "$work/bin/wrapped-java"
ln -s "$java" "$work/bin/java"
for how in wrapped-java java; do
  run env MORV_JAVA="$work/bin/$how" "$runner" "$tasks/crash.so" SEGV
  check "MORV_JAVA a $how: a crash is told as a crash of the task" crashed "SIGSEGV (invalid memory access)"
  run env MORV_JAVA="$work/bin/$how" "$runner" "${area[@]}"
  check "MORV_JAVA a $how: the results, and nothing more" out_is $'AREA=3.0\n'
  check "MORV_JAVA a $how: nothing on standard error" quiet_but_loader
done
run env MORV_JAVA="$work/bin/wrapped-java" "$runner" "$tasks/crash.so" ABRT
check "MORV_JAVA a wrapper: an abort is told as one" err_has "crashed with SIGABRT (the task called abort)"
check "MORV_JAVA a wrapper: an abort's exit status" status_is 7

# A wrapper that does not answer: said, and a crash still ends with 7.
printf '#!/bin/sh\ncase " $* " in *" -version "*) exit 1 ;; esac\nexec "%s" "$@"\n' "$java" >"$work/bin/mute-java"
chmod +x "$work/bin/mute-java"
run env MORV_JAVA="$work/bin/mute-java" "$runner" "${area[@]}"
check "MORV_JAVA that cannot be asked: the results" out_is $'AREA=3.0\n'
check "MORV_JAVA that cannot be asked: said" \
  err_has "morv-run: warning: cannot find the libjsig.so of the Java VM that MORV_JAVA=$work/bin/mute-java runs; a crash of the task will not be told apart from one of the Java VM's"
run env MORV_JAVA="$work/bin/mute-java" "$runner" "$tasks/crash.so" SEGV
check "MORV_JAVA that cannot be asked: a crash's exit status" status_is 7
check "MORV_JAVA that cannot be asked: the crash's line names the log" \
  err_has "morv-run: task crash.so, entry SEGV, crashed (the Java VM caught the signal first; its crash log says which); the Java VM's crash log is $MORV_CRASH_DIR/hs_err_pid"

# The other JDKs of the machine.
home=$(property "$java" java.home)
bits=$(property "$java" sun.arch.data.model)
same='' other=''
for candidate in /usr/lib/jvm/*/bin/java; do
  [ -x "$candidate" ] || continue
  real=$(readlink -f "$candidate")
  [ "$(property "$real" java.home)" = "$home" ] && continue
  case $(property "$real" sun.arch.data.model) in
    "$bits") [ -z "$same" ] && same=$real ;;
    ?*) [ -z "$other" ] && other=$real ;;
  esac
done
if [ -n "$same" ]; then
  run env MORV_JAVA="$same" "$runner" "${area[@]}"
  check "another JDK ($same): the results, and nothing more" out_is $'AREA=3.0\n'
  check "another JDK: nothing on standard error" err_is ""
  check "another JDK: exit status 0" status_is 0
  run env MORV_JAVA="$same" "$runner" "$tasks/crash.so" SEGV
  check "another JDK: a crash is told as a crash of the task" crashed "SIGSEGV (invalid memory access)"
else
  skip "no other JDK of $bits bits in /usr/lib/jvm"
fi
if [ -n "$other" ]; then
  other_bits=$(property "$other" sun.arch.data.model)
  # Named by MORV_JAVA, or by the word size's own variable.
  for variable in MORV_JAVA "MORV_JAVA$bits"; do
    run env "$variable=$other" "$runner" "${area[@]}"
    check "a JDK of the other word size in $variable: the load failure's status" status_is 3
    check "a JDK of the other word size in $variable: named as its" \
      err_is "morv-run: $variable=$other is a $other_bits-bit Java VM, and this morv-run runs $bits-bit tasks with a $bits-bit one; set MORV_JAVA$bits to a $bits-bit java, or unset $variable"$'\n'
    check "a JDK of the other word size in $variable: nothing on standard output" out_is ""
  done
else
  skip "no JDK of another word size in /usr/lib/jvm"
fi
finish
