#!/usr/bin/env bash
# A Maven project that depends on morv-embedding by its coordinates, built
# offline with Debian's maven against Debian's repository and the
# install's share/maven-repo, then run from the jars Maven took from there:
# with MORV_HOME or -Dmorv.home naming the install, a run in process and
# one in a pool; with neither, the load says what to set. Through links to
# the install's jars, the install is found with neither.
#
#   maven_project.sh SOURCE_DIR WORK_DIR PREFIX VERSION STATS.so JAVA
set -euo pipefail
source_dir=$1 work=$2 prefix=$3 version=$4 task=$5 java=$6
. "$(dirname "$0")/../install/steps.sh"
STEP_TAIL=30

rm -rf "$work"
mkdir -p "$work"
cp -r "$source_dir/project" "$work/project"
# The local repository: Debian's, as links (Maven writes only its own
# files beside them), and the install's jars and poms copied, as a
# repository's download or a build machine's cache holds them, away from
# the install.
repo=$work/repository
cp -rs /usr/share/maven-repo "$repo"
cp -rL "$prefix/share/maven-repo/." "$repo/"
plugin() {  # ARTIFACT: the version of that plugin Debian's repository has
  local dir=/usr/share/maven-repo/org/apache/maven/plugins/$1
  find "$dir" -mindepth 2 -maxdepth 2 -name "$1-*.jar" ! -path "*/debian/*" -printf '%h\n' \
    | sed 's|.*/||' | sort -V | tail -1
}
compiler=$(plugin maven-compiler-plugin)
resources=$(plugin maven-resources-plugin)
must "Debian's repository has the compiler and resources plugins ($compiler, $resources)" \
  test -n "$compiler" -a -n "$resources"

must "the project builds offline against the installed coordinates" \
  mvn -o -B -q -f "$work/project/pom.xml" -Dmaven.repo.local="$repo" \
      -Dmorv.version="$version" -Dcompiler.version="$compiler" -Dresources.version="$resources" \
      compile
group=$repo/org/morv
cp=$work/project/target/classes
for artifact in morv-embedding morv-glue morv-host; do
  cp=$cp:$group/$artifact/$version/$artifact-$version.jar
done

expected="in process: 0 MEAN=10.049999999999999 NGOOD=6
in a pool: 0 MEAN=10.049999999999999 NGOOD=6"
run() {  # EXPECTED COMMAND...: what the service prints
  local expected=$1 output
  shift
  output=$(cd "$work" && "$@" 2>&1) || true
  if [ "$output" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$output"
    return 1
  fi
}
step "MORV_HOME names the install: a run in process and one in a pool" \
  run "$expected" env MORV_HOME="$prefix" "$java" -cp "$cp" org.example.service.StatsService "$task"
step "-Dmorv.home names the install, over a MORV_HOME that names none" \
  run "$expected" env MORV_HOME="$work/nowhere" \
    "$java" -Dmorv.home="$prefix" -cp "$cp" org.example.service.StatsService "$task"
# A service's folder of links to the install's jars: the jar a link names is in the install.
mkdir "$work/service"
links=$work/project/target/classes
for artifact in morv-embedding morv-glue morv-host; do
  ln -s "$prefix/share/java/$artifact.jar" "$work/service/$artifact.jar"
  links=$links:$work/service/$artifact.jar
done
step "a link to the install's jar finds the install, with neither set" \
  run "$expected" env -u MORV_HOME "$java" -cp "$links" org.example.service.StatsService "$task"

bits=$("$java" -XshowSettings:properties -version 2>&1 | sed -n 's/.*sun.arch.data.model = //p')
[ "$bits" = 32 ] && triplet=i386-linux-gnu || triplet=x86_64-linux-gnu
step "with neither set, the load says what to set" \
  run "cannot load: cannot find morv's native libraries: this jar is not part of a morv install (a jar from a Maven repository is not); name the install's prefix with -Dmorv.home=PREFIX or MORV_HOME=PREFIX, set the system properties morv.glue, morv.report.service and morv.library, or name them with NativeLibraries.of" \
  env -u MORV_HOME "$java" -cp "$cp" org.example.service.StatsService "$task"
step "a MORV_HOME that names no install is told" \
  run "cannot load: cannot find morv's native libraries: the environment variable MORV_HOME names $work/nowhere, which has no lib/$triplet/morv/libmorv-glue.so (the libraries for a $bits-bit Java VM); name a morv install's prefix there, set the system properties morv.glue, morv.report.service and morv.library, or name them with NativeLibraries.of" \
  env MORV_HOME="$work/nowhere" "$java" -cp "$cp" org.example.service.StatsService "$task"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
