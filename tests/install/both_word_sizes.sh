#!/usr/bin/env bash
# Installs the x86_64 and the i386 build into one prefix, builds tasks of
# both word sizes against it with find_package(morv) and with pkg-config,
# using nothing but the ordinary compilers, and runs each through the one
# bin/morv-run under -Xcheck:jni; a Java host of either word size runs tasks
# of the other through a pool. Each build is also installed alone: the
# files both install must be the same (but bin/morv-run, a program of its
# build's word size: the second install's serves both), and each alone must
# refuse, clearly, a task of the other word size.
#
#   both_word_sizes.sh NATIVE_BUILD_DIR I386_BUILD_DIR WORK_DIR
set -uo pipefail
native_build=$(cd "$1" && pwd) i386_build=$(cd "$2" && pwd) work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tasks=$(cd "$here/../tasks" && pwd)
check=$tasks/check.sh
lib32=lib/i386-linux-gnu lib64=lib/x86_64-linux-gnu
alone32=$work/32/prefix alone64=$work/64/prefix both=$work/both/prefix
export MORV_JAVA_OPTIONS=-Xcheck:jni

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

# is_elf BITS FILE...: each FILE is an ELF file of that word size (class, byte 5).
is_elf() {
  local bits=$1 file class
  shift
  for file in "$@"; do
    class=$(od -An -tx1 -j4 -N1 -- "$file" | tr -d ' ')
    case $bits:$class in
      32:01 | 64:02) ;;
      *) echo "$file: ELF class '$class', not that of a $bits-bit file"; return 1 ;;
    esac
  done
}
# The runner's class-data-sharing archive records the paths of the install
# it was made in, so it differs from prefix to prefix by design; bin/morv-run
# is of the word size of the build that installed it.
same_files() {  # PREFIX_A PREFIX_B DIR...
  local a=$1 b=$2 dir own
  shift 2
  for dir in "$@"; do
    own=(-x morv-run.jsa)
    [ "$dir" = bin ] && own+=(-x morv-run)
    diff -r "${own[@]}" "$a/$dir" "$b/$dir" || return 1
  done
}
# Each build's bin/morv-run is of its word size; in the shared prefix, the
# second install's (the i386 build's) replaced the first's.
dispatchers_of_word_sizes() {
  is_elf 64 "$alone64/bin/morv-run" && is_elf 32 "$alone32/bin/morv-run" &&
    cmp "$alone32/bin/morv-run" "$both/bin/morv-run"
}
each_whole_in_both() {
  same_files "$alone64" "$both" bin include share "$lib64" && same_files "$alone32" "$both" "$lib32"
}
libraries_of_their_word_size() {
  is_elf 32 "$both/$lib32"/*.so && is_elf 64 "$both/$lib64"/*.so
}
project_tasks_of_word_sizes() {  # PROJECT_BUILD_DIR PROJECT_BITS
  is_elf "$2" "$1/area.so" && is_elf 32 "$1"/area32*.so && is_elf 64 "$1"/area64*.so
}
install_both() {
  cmake --install "$native_build" --prefix "$both" && cmake --install "$i386_build" --prefix "$both"
}
lib_dirs_are() {  # PREFIX WANTED...
  local got
  got=$(cd "$1/lib" && echo *)
  shift
  [ "$got" = "$*" ] || { echo "lib/ holds $got, not $*"; return 1; }
}
configure_and_build() {  # SOURCE BUILD_DIR CMAKE_OPTION...
  local from=$1 to=$2
  shift 2
  cmake -S "$from" -B "$to" -DCMAKE_PREFIX_PATH="$both" "$@" && cmake --build "$to"
}
run_area() {  # TASK [PREFIX]
  bash "$check" dynamic_default "$tasks/expected" 0 --dir "$work" -- "${2:-$both}/bin/morv-run" "$1" AREA WIDTH=3
}

# One prefix, both word sizes.
must "the x86_64 build installs alone" cmake --install "$native_build" --prefix "$alone64"
must "the i386 build installs alone" cmake --install "$i386_build" --prefix "$alone32"
must "both builds install into one prefix" install_both
step "both builds install the same bin/, include/ and share/" same_files "$alone64" "$alone32" bin include share
step "bin/morv-run is of its build's word size, the second install's in the shared prefix" dispatchers_of_word_sizes
step "each build in the shared prefix is whole, in its own lib/<triplet>" each_whole_in_both
step "lib/ holds the two multiarch directories and nothing else" lib_dirs_are "$both" i386-linux-gnu x86_64-linux-gnu
step "the libraries are of their directory's word size" libraries_of_their_word_size
# The builds' JDKs.
cached() {  # BUILD_DIR VARIABLE
  sed -n "s/^$2:FILEPATH=//p" "$1/CMakeCache.txt"
}
java64=$(cached "$native_build" Java_JAVA_EXECUTABLE)
javac64=$(cached "$native_build" Java_JAVAC_EXECUTABLE)
java32=$(cached "$i386_build" Java_JAVA_EXECUTABLE)
javas=(--java "$java32" --java "$java64")
step "bin/morv-run --help" bash "$check" help "$tasks/expected" 0 -- "$both/bin/morv-run" --help
# Each launcher answers on its own word size's VM, and starts the other's
# java once to tell whether it starts; bin/morv-run takes the first, i386.
step "bin/morv-run --version names both word sizes" \
  bash "$check" version_both_from_32 "$here/expected" 0 --dir "$work" "${javas[@]}" -- "$both/bin/morv-run" --version
for bits in 32 64; do
  lib=$lib32
  [ "$bits" = 64 ] && lib=$lib64
  step "$lib/morv/morv-run --version names both word sizes" \
    bash "$check" "version_both_from_$bits" "$here/expected" 0 --dir "$work" "${javas[@]}" \
         -- "$both/$lib/morv/morv-run" --version
done

# A node with one word size's JDK: the options that run no task take the
# other's; a task of the missing word size is told what to set. The i386
# JDK missing, as MORV_JAVA32 names it or hidden (an empty folder bound
# over it, in a mount namespace of this step's own; root only).
jdk32=$(dirname "$(dirname "$(readlink -f "$java32")")")
no_java32=(--env "MORV_JAVA32=$work/nosuch/java")
hide_jdk32=(bash "$here/without_folder.sh" "$jdk32" "$work/empty-jdk" --)
without_jdk32() {  # WAY NAME EXPECTED_DIR EXIT ARG...: check.sh, the i386 JDK missing that WAY
  local way=$1 name=$2 expected=$3 exit=$4 status
  shift 4
  if [ "$way" = named ]; then
    bash "$check" "$name" "$expected" "$exit" --dir "$work" "${javas[@]}" "${no_java32[@]}" -- "$both/bin/morv-run" "$@"
  else
    "${hide_jdk32[@]}" bash "$check" "$name" "$expected" "$exit" --dir "$work" "${javas[@]}" \
      -- "$both/bin/morv-run" "$@"
    status=$?
    [ "$status" -ne 77 ] || echo "skipped: cannot hide $jdk32 here"
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ]
  fi
}
# MORV_JAVA naming the 64-bit java for both: bin/morv-run passes over the
# 32-bit launcher, whose java that is not, and --version says so.
step "MORV_JAVA a 64-bit java: --version says it is not the 32-bit word size's" \
  bash "$check" version_java_64_for_both "$here/expected" 0 --dir "$work" "${javas[@]}" \
       --env "MORV_JAVA=$java64" -- "$both/bin/morv-run" --version
for way in named hidden; do
  step "the i386 JDK $way: --help" without_jdk32 $way help "$tasks/expected" 0 --help
  step "the i386 JDK $way: --version says the 32-bit java does not start" \
    without_jdk32 $way version_without_java32_$way "$here/expected" 0 --version
  step "the i386 JDK $way: --merge" without_jdk32 $way merge_missing_part "$tasks/expected" 2 --merge "$work/nosuch.csv"
done
for prefix in "$both" "$alone32"; do
  step "bin/morv-run of $prefix finds the task after every option of the table" \
    bash "$here/options_table.sh" "$prefix" "$here/../../runner/options.table"
done

# find_package(morv) from a project of either word size, with no toolchain
# file: the default, WORD_SIZE 32 and 64, and each word size's target by hand.
for bits in 64 32; do
  project=$work/project$bits
  flags=()
  [ "$bits" = 32 ] && flags=(-DCMAKE_Fortran_FLAGS=-m32)
  must "a $bits-bit project builds tasks of both word sizes with find_package(morv)" \
    configure_and_build "$here/both" "$project" -DMORV_TASKS="$tasks" \
      -DMORV_POOL_TASKS="$here/../pool" "${flags[@]}"
  step "$bits-bit project: its tasks are of the word sizes asked for" project_tasks_of_word_sizes "$project" "$bits"
  for task in area area32 area64 area32_by_hand area64_by_hand; do
    step "$bits-bit project: $task.so runs through bin/morv-run" run_area "$project/$task.so"
    step "$bits-bit project: bin/morv-run --list $task.so" \
      bash "$check" list_area "$here/expected" 0 -- "$both/bin/morv-run" --list "$project/$task.so"
    for way in named hidden; do
      step "$bits-bit project: bin/morv-run --list $task.so, the i386 JDK $way" \
        without_jdk32 $way list_area "$here/expected" 0 --list "$project/$task.so"
    done
  done
  for task_bits in 32 64; do
    step "$bits-bit project: a $task_bits-bit task calling a routine the library lacks fails to link" \
      bash "$here/link_fails.sh" morv_gte0i_ "$project/misspelt$task_bits.so" \
           -- cmake --build "$project" --target "misspelt$task_bits"
  done
done

# pkg-config, each word size's package found by its multiarch path.
step "pkg-config from $lib64/pkgconfig builds a 64-bit task" \
  bash "$here/pkgconfig_task.sh" "$both/$lib64/pkgconfig" "$tasks/area.f" "$work/area-pkgconfig64.so"
step "pkg-config from $lib32/pkgconfig builds a 32-bit task (gfortran -m32)" \
  bash "$here/pkgconfig_task.sh" "$both/$lib32/pkgconfig" "$tasks/area.f" "$work/area-pkgconfig32.so" -m32
for bits in 64 32; do
  step "the pkg-config task of $bits bits is of that word size" is_elf "$bits" "$work/area-pkgconfig$bits.so"
  step "the pkg-config task of $bits bits runs through bin/morv-run" run_area "$work/area-pkgconfig$bits.so"
done

# The installed examples' own project, of the other word size.
must "the installed examples build as 32-bit tasks in a 64-bit project" \
  configure_and_build "$both/share/morv/examples" "$work/examples32" -DEXAMPLES_WORD_SIZE=32
step "the examples are 32-bit" is_elf 32 "$work/examples32/stats.so" "$work/examples32/catalog.so"
step "the 32-bit stats example runs through bin/morv-run" \
  bash "$check" example_stats "$tasks/expected" 0 -- "$both/bin/morv-run" "$work/examples32/stats.so" \
       STATS DATA=10.1,9.9,10.3,10.0,9.8,10.2,12.5 CLIP=2

# A 64-bit Java program whose pool runs 32-bit tasks: compiled against the
# installed 64-bit jars, no launcher named; the prefix's bin/morv-run starts
# 32-bit workers. The stats example gives what it gives in the build tree;
# the crash logs go where morv-run puts its own. The JDKs are the builds'.
jars64=$both/$lib64/morv jars32=$both/$lib32/morv
pool_classes=$work/pool-hosts
compile_pool_hosts() {
  rm -rf "$pool_classes" &&
    "$javac64" --release 17 -d "$pool_classes" -cp "$jars64/morv-embedding.jar" \
               "$both/share/morv/examples/java/StatsPoolHost.java" \
               "$native_build/tests/install/OtherWordSizePool.java"
}
java_vms_of_word_sizes() {
  is_elf 64 "$(readlink -f "$java64")" && is_elf 32 "$(readlink -f "$java32")"
}
must "the two builds' Java VMs are of their word sizes" java_vms_of_word_sizes
must "Java hosts with a pool compile against the installed 64-bit jars" compile_pool_hosts
step "a 64-bit host's pool runs the 32-bit stats example" \
  bash "$check" stats_pool_host "$here/../pool/expected" 0 -- \
       "$java64" -cp "$jars64/morv-embedding.jar:$pool_classes" StatsPoolHost "$work/examples32/stats.so"
step "a 64-bit host's pool runs a 32-bit task in 32-bit workers; a crash and a STOP each cost one run" \
  bash "$check" other_word_size_pool "$here/expected" 0 --crash-log -- \
       "$java64" -cp "$jars64/morv-embedding.jar:$pool_classes" OtherWordSizePool \
       "$work/project64/work32.so" 32
# And the other way: a 32-bit host, 64-bit workers.
step "a 32-bit host's pool runs a 64-bit task in 64-bit workers; a crash and a STOP each cost one run" \
  bash "$check" other_word_size_pool "$here/expected" 0 --crash-log -- \
       "$java32" -cp "$jars32/morv-embedding.jar:$pool_classes" OtherWordSizePool \
       "$work/project64/work64.so" 64

# The one jar of share/java, in a VM of each word size, runs a task of that
# word size in process with the natives of its VM.
java_classes=$work/share-java-host
step "a 64-bit stats example builds against $lib64/pkgconfig" \
  bash "$here/pkgconfig_task.sh" "$both/$lib64/pkgconfig" "$both/share/morv/examples/stats.f" \
       "$work/stats64.so"
step "StatsHost compiles against share/java's morv-embedding.jar" \
  "$javac64" --release 17 -d "$java_classes" -cp "$both/share/java/morv-embedding.jar" \
             "$both/share/morv/examples/java/StatsHost.java"
for bits in 64 32; do
  java=$java64 task=$work/stats64.so
  [ "$bits" = 32 ] && java=$java32 task=$work/examples32/stats.so
  step "share/java's jar runs a $bits-bit task in a $bits-bit VM" \
    bash "$check" stats_host "$here/../embedding/expected" 0 -- \
         "$java" -cp "$both/share/java/morv-embedding.jar:$java_classes" StatsHost "$task"
done

# Without the i386 JDK a 64-bit task runs, and a 32-bit one is told what to set.
for way in named hidden; do
  step "the i386 JDK $way: a 64-bit task runs" \
    without_jdk32 $way dynamic_default "$tasks/expected" 0 "$work/project64/area64.so" AREA WIDTH=3
  step "the i386 JDK $way: a 32-bit task is told to set MORV_JAVA32" \
    without_jdk32 $way task32_without_java32_$way "$here/expected" 1 "$work/project64/area32.so" AREA WIDTH=3
done

# One word size installed: its own tasks run, the other's are refused.
for bits in 64 32; do
  other=$((96 - bits))
  alone=$work/$bits
  step "the $bits-bit install alone runs a $bits-bit task" run_area "$work/project$bits/area.so" "$alone/prefix"
  cp "$work/project$bits/area$other.so" "$alone/other-word-size.so"
  step "the $bits-bit install alone refuses a $other-bit task (exit 3)" \
    bash "$check" "only_${bits}_installed" "$here/expected" 3 --dir "$alone" \
         -- "$alone/prefix/bin/morv-run" "$alone/other-word-size.so" AREA WIDTH=3
done

if [ "$failed" -eq 0 ]; then
  echo "both_word_sizes.sh: all $passed checks passed"
else
  echo "both_word_sizes.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
