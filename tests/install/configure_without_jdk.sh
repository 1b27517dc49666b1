#!/usr/bin/env bash
# Configuring the i386 build on a machine without the i386 JDK (hidden by an
# empty folder bound over it, in a mount namespace of this test's own) stops
# at once, and names the Debian package to install. Exit status 77
# (skipped) where the JDK cannot be hidden.
#
#   configure_without_jdk.sh SOURCE_DIR WORK_DIR
set -u
source=$1 work=$2
jdk=/usr/lib/jvm/java-17-openjdk-i386
rm -rf "$work"
mkdir -p "$work"
bash "$(dirname "$0")/without_folder.sh" "$jdk" "$work/empty" -- \
  cmake -S "$source" -B "$work/build" --toolchain "$source/cmake/i386-linux-gnu.cmake" >"$work/log" 2>&1
status=$?
[ "$status" -eq 77 ] && { cat "$work/log"; exit 77; }
failed=0
[ "$status" -ne 0 ] || { echo "--- the configure went through without the i386 JDK"; failed=1; }
# CMake wraps its messages: read as one line.
said=$(tr -s ' \n' '  ' <"$work/log")
want="No JDK in $jdk (no include/jni.h) for this 32-bit build: install Debian's openjdk-17-jdk-headless:i386"
[[ $said == *"$want"* ]] || { echo "--- the configure did not say: $want"; cat "$work/log"; failed=1; }
exit $failed
