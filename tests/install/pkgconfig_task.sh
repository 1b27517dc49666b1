#!/usr/bin/env bash
# Builds a task's shared object as the README shows, with the flags of the
# morv.pc in PC_DIR alone.
#
#   pkgconfig_task.sh PC_DIR SOURCE OUTPUT [FORTRAN_FLAG...]
set -euo pipefail
pc_dir=$1 source=$2 output=$3
shift 3
export PKG_CONFIG_PATH=$pc_dir PKG_CONFIG_LIBDIR=$pc_dir
cflags=$(pkg-config --cflags morv)
libs=$(pkg-config --libs morv)
# shellcheck disable=SC2086 # flag lists
gfortran "$@" -std=legacy -shared -fPIC $cflags "$source" -o "$output" $libs
