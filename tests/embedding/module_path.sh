#!/usr/bin/env bash
# A named module that requires the embedding API's module, compiled and run
# on the module path alone (no class path): the API's jars resolve as
# modules, and a task runs through Task.load and through TaskPool.
# Arguments: JAVAC JAVA MODULE_PATH GLUE SERVICE LIBRARY STATS_TASK MORV_RUN WORK
set -euo pipefail
javac=$1 java=$2 modules=$3 glue=$4 service=$5 library=$6 task=$7 launcher=$8 work=$9
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/classes"
unset CLASSPATH
"$javac" --release 17 -Xlint:all,-requires-automatic -Werror --module-path "$modules" -d "$work/classes" \
  "$here/module/module-info.java" "$here/module/org/example/stats/StatsModule.java"
got=$("$java" -Xcheck:jni --module-path "$modules:$work/classes" \
  -Dmorv.glue="$glue" -Dmorv.report.service="$service" -Dmorv.library="$library" \
  -m org.example.stats/org.example.stats.StatsModule "$task" "$launcher" 2>"$work/stderr") || {
  echo "the module's program failed:"; cat "$work/stderr"; exit 1; }
want='in process: 0 NGOOD=6 MEAN=10.049999999999999
in a pool: 0 NGOOD=6 MEAN=10.049999999999999'
if [ "$got" != "$want" ]; then
  echo "the module's program printed:"; printf '%s\n' "$got"; echo "instead of:"; printf '%s\n' "$want"
  cat "$work/stderr"; exit 1
fi
if [ -s "$work/stderr" ]; then echo "the module's program wrote to standard error:"; cat "$work/stderr"; exit 1; fi
echo "a named module ran the task in process and in a pool"
