#!/usr/bin/env bash
# What an install carries for its readers in share/doc/morv: the licence
# (Apache-2.0, as the source tree's LICENSE), the README and the routine
# reference that the manual page names (each path it names is there, and
# the README's section it sends readers to), and a DEP-5 copyright that
# says Apache-2.0 for morv and names, with its version and licence, each
# file of others' that the install ships: the Javadoc's jQuery, jQuery UI
# and scripts, and the Commons CSV jar copied beside the runner.
#
#   docs.sh PREFIX SOURCE_DIR
set -uo pipefail
prefix=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
docs=$prefix/share/doc/morv
copyright=$docs/copyright

# shellcheck source=tests/install/steps.sh
source "$(dirname "$0")/steps.sh"

licence() {
  cmp "$docs/LICENSE" "$source/LICENSE" || return 1
  grep -q '^ *Apache License$' "$docs/LICENSE" && grep -q '^ *Version 2.0, January 2004$' "$docs/LICENSE" \
    || { echo "share/doc/morv/LICENSE is not the Apache License 2.0"; return 1; }
  grep -q 'Apache-2.0' "$docs/README.md" || { echo "the README states no licence"; return 1; }
}
step "share/doc/morv/LICENSE is the Apache License 2.0, and the README says so" licence

# The manual page's share/doc/morv paths, each in the install.
man_page=$prefix/share/man/man1/morv-run.1
named_documents() {
  local named path
  named=$(grep -o 'share/doc/morv/[A-Za-z0-9._-]*' "$man_page" | LC_ALL=C sort -u)
  for path in share/doc/morv/README.md share/doc/morv/routines.md; do
    grep -qx "$path" <<<"$named" || { echo "the manual page does not name $path"; return 1; }
  done
  for path in $named; do
    [ -f "$prefix/$path" ] || { echo "$path, which the manual page names, is not installed"; return 1; }
  done
  cmp "$docs/README.md" "$source/README.md" && cmp "$docs/routines.md" "$source/docs/routines.md" \
    && cmp "$copyright" "$source/debian-packages/copyright" || return 1
  grep -q 'Debugging a task' "$man_page" && grep -q '^### Debugging a task$' "$docs/README.md" \
    || { echo "the manual page's \"Debugging a task\" is not a section of the installed README"; return 1; }
}
step "the documents the manual page names are installed" named_documents

# The License of the last Files paragraph of the copyright that matches
# PATH (DEP-5: a later paragraph overrides; * matches a / too).
licence_of() {
  awk -v path="$1" '
    function matches(pattern,   re) {
      re = pattern
      gsub(/[.+^$(){}|\[\]]/, "\\\\&", re)
      gsub(/\*/, ".*", re)
      gsub(/\?/, ".", re)
      return path ~ ("^" re "$")
    }
    /^Files:/ { matched = 0; infiles = 1; sub(/^Files: */, "") }
    /^[A-Z][A-Za-z-]*:/ && !/^Files:/ { infiles = 0 }
    infiles { for (i = 1; i <= NF; i++) if (matches($i)) matched = 1 }
    /^License:/ && matched { licence = $0; sub(/^License: */, "", licence); matched = 0 }
    /^$/ { infiles = 0; matched = 0 }
    END { print licence }
  ' "$copyright"
}
# has_text LICENCE: a stand-alone License paragraph gives its text.
has_text() {
  awk -v licence="License: $1" 'previous == "" && $0 == licence { found = 1 } { previous = $0 }
                                END { exit !found }' "$copyright"
}
project_licence() {
  head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    || { echo "not a DEP-5 copyright: $(head -1 "$copyright")"; return 1; }
  local got
  got=$(licence_of include/morv.h)
  [ "$got" = Apache-2.0 ] || { echo "morv's own files are under \"$got\""; return 1; }
  has_text Apache-2.0 || { echo "no paragraph with the Apache-2.0 licence's text"; return 1; }
}
step "the copyright is DEP-5 and says Apache-2.0 for morv" project_licence

# Every file of the Javadoc's that is not morv's: by the JDK's legal notes.
others_files() {
  local api=$docs/api file got bad=0 name
  [ -d "$api/legal" ] || { echo "no Javadoc in $api"; return 1; }
  while IFS= read -r file; do
    got=$(licence_of "$file")
    if [ -z "$got" ] || [ "$got" = Apache-2.0 ]; then
      echo "$file has no licence of its own in the copyright"
      bad=1
    elif ! has_text "$got"; then
      echo "$file's licence, $got, has no paragraph of its text"
      bad=1
    fi
  done < <(cd "$prefix" && find share/doc/morv/api/legal share/doc/morv/api/script-dir \
             share/doc/morv/api/script.js share/doc/morv/api/search.js -type f | LC_ALL=C sort)
  # The versions the JDK's notes give ("## jQuery v3.7.1") are those named.
  for file in "$api"/legal/*.md; do
    name=$(sed -n 's/^## \(.* v[0-9][0-9.]*\)$/\1/p' "$file" | head -1)
    [ -n "$name" ] || continue
    grep -qF "$name," "$copyright" \
      || { echo "the copyright does not name $name (from api/legal/${file##*/})"; bad=1; }
  done
  return $bad
}
step "the copyright names the Javadoc's jQuery, jQuery UI and scripts, their versions and licences" others_files

commons_csv() {
  local jar got
  for jar in "$prefix"/lib/*/morv/commons-csv.jar; do
    [ -f "$jar" ] || { echo "no copy of Commons CSV in the install"; return 1; }
    got=$(licence_of "${jar#"$prefix"/}")
    [ "$got" = Apache-2.0 ] || { echo "${jar#"$prefix"/} is under \"$got\""; return 1; }
  done
}
step "the copyright names the Commons CSV jar the install copies, under Apache-2.0" commons_csv

if [ "$failed" -eq 0 ]; then
  echo "docs.sh: all $passed checks passed"
else
  echo "docs.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
