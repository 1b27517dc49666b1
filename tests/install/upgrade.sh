#!/usr/bin/env bash
# An install over a prefix that another version's install left: the
# prefix's modulefiles folder keeps only this version's, so that no
# modulefile there loads other programs than its version's, and a site's
# own files and links there stay. The other version's modulefile is this
# one's with its version changed, as that install made it (an older one,
# an upgrade; a newer one, a downgrade); plainly and staged (DESTDIR).
#
#   upgrade.sh BUILD_DIR WORK_DIR
set -uo pipefail
build=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)
export HOME=$work/home
unset MODULEPATH LOADEDMODULES
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

# plant ROOT OTHER_VERSION: what an install of OTHER_VERSION left in ROOT's
# modulefiles folder, beside a site's file and a site's link there.
plant() {
  local folder=$1/share/modulefiles/morv
  mkdir -p "$folder"
  sed "s/$version/$2/g" "$build/environment-module/$version" >"$folder/$2"
  grep -q "^## morv $2: " "$folder/$2" || { echo "no modulefile of $2 made"; return 1; }
  echo "the site's notes on morv" >"$folder/site-notes"
  ln -sfn "$2" "$folder/default"
}
# holds FOLDER NAME...: the folder holds those names and no other.
holds() {
  local folder=$1
  shift
  local got wanted
  got=$(cd "$folder" && ls -A | LC_ALL=C sort)
  wanted=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$got" = "$wanted" ] || { printf 'holds:\n%s\nnot:\n%s\n' "$got" "$wanted"; return 1; }
}

install_over() {  # OTHER_VERSION DESTDIR
  local root=$work/prefix-$1 destdir=$2 log
  [ -z "$destdir" ] || root=$destdir$work/prefix-$1
  plant "$root" "$1" || return 1
  log=$work/install-$1${destdir:+-staged}.log
  DESTDIR=$destdir cmake --install "$build" --prefix "$work/prefix-$1" >"$log" 2>&1 \
    || { tail -20 "$log"; return 1; }
  grep -qF -- "-- Removing: $root/share/modulefiles/morv/$1 " "$log" \
    || { echo "the install did not say it removed $1's modulefile:"; grep -i modulefile "$log"; return 1; }
  holds "$root/share/modulefiles/morv" "$version" site-notes default
}
for other in 0.1.0 9.9.9; do
  step "an install over $other's prefix removes $other's modulefile, and keeps the site's files" \
    install_over "$other" ''
  step "so does a staged install (DESTDIR) over $other's" install_over "$other" "$work/stage"
done

# What a user of the upgraded prefix sees through environment-modules.
one_version() {
  local prefix=$work/prefix-0.1.0 avail
  # shellcheck source=/dev/null
  source /usr/share/modules/init/bash || return 1
  module use "$prefix/share/modulefiles"
  avail=$(module -t avail morv 2>&1 | grep '^morv/')
  [ "$avail" = "morv/$version" ] || { printf 'module avail lists:\n%s\n' "$avail"; return 1; }
  if module load morv/0.1.0 2>/dev/null; then echo "morv/0.1.0 loads still"; return 1; fi
  module load morv || return 1
  [ "$(morv-run --version | head -1)" = "morv-run $version" ] || { morv-run --version; return 1; }
}
step "module avail lists only morv/$version, whose morv-run is $version" one_version

if [ "$failed" -eq 0 ]; then
  echo "upgrade.sh: all $passed checks passed"
else
  echo "upgrade.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
