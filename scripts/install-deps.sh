#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, skipping what is
# already there. Safe to run again.
set -euo pipefail

packages=(cmake make g++ gfortran openjdk-17-jdk-headless googletest libbenchmark-dev
          gcc-multilib g++-multilib gfortran-multilib openjdk-17-jdk-headless:i386 libbenchmark-dev:i386
          binutils pkg-config libcommons-csv-java gdb
          slurm-wlm munge
          dpkg-dev lintian git xz-utils environment-modules bash-completion man-db
          maven libmaven-compiler-plugin-java libmaven-resources-plugin-java junit5)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
else
  echo "all build and test packages are present"
fi
