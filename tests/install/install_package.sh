#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what is there, and builds
# tasks against it: with find_package(morv) and with pkg-config.
#
#   install_package.sh BUILD_DIR WORK_DIR SOURCE_DIR [TOOLCHAIN_FILE] [FORTRAN_FLAGS]
set -euo pipefail
build=$1 work=$2 source=$3 toolchain=${4:-} fflags=${5:-}
prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

libdir=$(cd "$prefix" && ls -d lib* | head -1)
for file in bin/morv-run include/morv.h include/morv.inc \
            "$libdir"/libmorv.so "$libdir"/libbrel.so "$libdir"/libmorv-glue.so \
            "$libdir"/libmorv-report-console.so "$libdir"/cmake/morv/morvConfig.cmake \
            "$libdir"/cmake/morv/morvConfigVersion.cmake "$libdir"/pkgconfig/morv.pc \
            share/java/morv-host.jar share/java/morv-glue.jar share/java/morv-run.jar \
            share/java/morv-embedding.jar share/doc/morv/api/index.html \
            share/morv/examples/java/StatsHost.java \
            share/morv/examples/stats.f share/morv/examples/catalog.f; do
  if [ ! -e "$prefix/$file" ]; then
    echo "not installed: $file"
    exit 1
  fi
done

toolchain_option=()
[ -n "$toolchain" ] && toolchain_option=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake -S "$source/tests/install/consumer" -B "$work/consumer" "${toolchain_option[@]}" \
      -DCMAKE_PREFIX_PATH="$prefix" -DMORV_EXAMPLES="$prefix/share/morv/examples" \
      -DMORV_TASKS="$source/tests/tasks" >"$work/consumer.log"
cmake --build "$work/consumer" >>"$work/consumer.log"
runner=$(cat "$work/consumer/runner.txt")
if [ "$runner" != "$prefix/bin/morv-run" ]; then
  echo "MORV_RUN_EXECUTABLE is $runner, not $prefix/bin/morv-run"
  exit 1
fi

# pkg-config, from the installed .pc file alone.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086 # flag lists
gfortran $fflags -std=legacy -shared -fPIC $(pkg-config --cflags morv) \
         "$source/tests/tasks/area.f" -o "$work/area-pkgconfig.so" $(pkg-config --libs morv)
echo "installed into $prefix; tasks built in $work"
