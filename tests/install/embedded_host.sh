#!/usr/bin/env bash
# Compiles an installed Java example (StatsHost, StatsPoolHost) against the
# installed jars and runs it with no system property set: the embedding jar
# finds the install's native libraries, and a pool the install's
# bin/morv-run, from its own place.
#
#   embedded_host.sh JAVAC JAVA PREFIX WORK_DIR CLASS STATS.so
set -euo pipefail
javac=$1 java=$2 prefix=$3 work=$4 class=$5 task=$6
classes=$work/$class
# The jars of the task's word size, beside its launcher.
jars=$(dirname "$(ls "$prefix"/lib/*/morv/morv-embedding.jar | head -1)")
rm -rf "$classes"
"$javac" --release 17 -d "$classes" -cp "$jars/morv-embedding.jar" \
         "$prefix/share/morv/examples/java/$class.java"
exec "$java" -Xcheck:jni -cp "$jars/morv-embedding.jar:$classes" "$class" "$task"
