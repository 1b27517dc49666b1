#!/usr/bin/env bash
# Installs the Debian 12 packages that morv needs, skipping what is already
# there; says what it will install (and that it adds the i386 architecture)
# before it does. Safe to run again.
#
#   scripts/install-deps.sh [--build] [--test]
#
# --build (the default) is what building both word sizes and running a task
# needs: compilers, multilib, the JDKs, Commons CSV. --test is what only the
# tests and the packages' checks need besides: GoogleTest and Benchmark,
# gdb, Slurm and munge (a one-node cluster for the batch tests), lintian,
# environment-modules, bash-completion, man-db, Maven. scripts/test.sh
# asks for both.
set -euo pipefail

build_packages=(cmake make g++ gfortran openjdk-17-jdk-headless
                gcc-multilib g++-multilib gfortran-multilib openjdk-17-jdk-headless:i386
                libcommons-csv-java)
test_packages=(googletest libbenchmark-dev libbenchmark-dev:i386 binutils pkg-config gdb python3
               slurm-wlm munge
               dpkg-dev lintian git xz-utils environment-modules bash-completion man-db
               maven libmaven-compiler-plugin-java libmaven-resources-plugin-java junit5)

wanted=() kinds=()
[ "$#" -gt 0 ] || set -- --build
for argument in "$@"; do
  case $argument in
    --build) wanted+=("${build_packages[@]}") kinds+=(building) ;;
    --test) wanted+=("${test_packages[@]}") kinds+=(testing) ;;
    *)
      echo "install-deps.sh: unknown argument '$argument'; give --build, --test or both" >&2
      exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

need_update=''
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps.sh: adding the i386 architecture (dpkg --add-architecture i386) for 32-bit tasks"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

what=${kinds[*]}
what=${what// / and }
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps.sh: installing for $what (with apt-get, and what they need): ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  [ -z "$need_update" ] || "${sudo_cmd[@]}" apt-get update -q
  echo "install-deps.sh: the packages for $what are all present"
fi
