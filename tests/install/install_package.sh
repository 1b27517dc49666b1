#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what is there, and builds
# tasks against it: with find_package(morv) (a consumer project and the
# installed examples' own project) and with pkg-config. Also writes the
# header of an ELF file of the other word size, which this install can't run.
#
#   install_package.sh BUILD_DIR WORK_DIR SOURCE_DIR LIBDIR WORD_SIZE [FORTRAN_FLAG...]
#
# The Fortran flags (-m32 for the i386 build) are all a task's build is given:
# no toolchain file.
set -euo pipefail
build=$1 work=$2 source=$3 libdir=$4 word_size=$5
shift 5
fflags=("$@")
prefix=$work/prefix
here=$(dirname "$0")

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for file in bin/morv-run include/morv.h include/morv.inc \
            "$libdir"/libmorv.so "$libdir"/morv/libbrel.so "$libdir"/morv/libmorv-glue.so \
            "$libdir"/morv/libmorv-report-console.so "$libdir"/cmake/morv/morvConfig.cmake \
            "$libdir"/morv/libmorv-warm.so \
            "$libdir"/cmake/morv/morvConfigVersion.cmake "$libdir"/pkgconfig/morv.pc \
            "$libdir"/morv/morv-run "$libdir"/morv/morv-supervise "$libdir"/morv/morv-host.jar "$libdir"/morv/morv-glue.jar \
            "$libdir"/morv/morv-run.jar "$libdir"/morv/morv-embedding.jar \
            share/doc/morv/api/index.html share/morv/examples/java/StatsHost.java \
            share/morv/examples/java/StatsPoolHost.java \
            share/morv/examples/stats.f share/morv/examples/catalog.f \
            share/morv/examples/CMakeLists.txt include/morv_interfaces.inc \
            share/doc/morv/routines.md share/man/man1/morv-run.1 \
            share/bash-completion/completions/morv-run share/modulefiles/morv/0.2.0; do
  if [ ! -e "$prefix/$file" ]; then
    echo "not installed: $file"
    exit 1
  fi
done

# Of morv's libraries only libmorv.so, which tasks link with, is in the
# public folder; the others, of generic names, are in morv's own, where
# libmorv.so's run path finds libbrel.so.
public=$(cd "$prefix/$libdir" && ls -- *.so)
if [ "$public" != libmorv.so ]; then
  echo "the libraries in $libdir: $public (only libmorv.so belongs there)"
  exit 1
fi
if ! readelf -d "$prefix/$libdir/libmorv.so" | grep -qF 'Library runpath: [$ORIGIN/morv]'; then
  echo "libmorv.so's run path is not \$ORIGIN/morv: $(readelf -d "$prefix/$libdir/libmorv.so" | grep -i 'r.*path')"
  exit 1
fi

configure() {  # source dir, build dir, cmake options...
  local from=$1 to=$2
  shift 2
  cmake -S "$from" -B "$to" -DCMAKE_Fortran_FLAGS="${fflags[*]}" -DCMAKE_PREFIX_PATH="$prefix" "$@" \
        >"$to.log"
  cmake --build "$to" >>"$to.log"
}
configure "$source/tests/install/consumer" "$work/consumer" \
          -DMORV_EXAMPLES="$prefix/share/morv/examples" -DMORV_TASKS="$source/tests/tasks"
runner=$(cat "$work/consumer/runner.txt")
if [ "$runner" != "$prefix/bin/morv-run" ]; then
  echo "MORV_RUN_EXECUTABLE is $runner, not $prefix/bin/morv-run"
  exit 1
fi
configure "$prefix/share/morv/examples" "$work/examples"

bash "$here/pkgconfig_task.sh" "$prefix/$libdir/pkgconfig" "$source/tests/tasks/area.f" \
     "$work/area-pkgconfig.so" "${fflags[@]}"

# ELF class (byte 5): 1 is 32-bit, 2 is 64-bit.
if [ "$word_size" = 64 ]; then printf '\177ELF\001' >"$work/other-word-size.so"
else printf '\177ELF\002' >"$work/other-word-size.so"
fi
echo "installed into $prefix; tasks built in $work"
