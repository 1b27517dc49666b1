# shellcheck shell=bash disable=SC2154 # its variables are package.sh's, which sources it
# The source package, for scripts/package.sh --source (sourced by it, after
# it has read debian-packages/control.in): the files git knows in this tree,
# as they are now (changes not yet committed too), as
# morv_VERSION.orig.tar.xz, and a debian/ folder made from debian-packages/:
# its control from control.in's stanzas (without the fields of package.sh's
# own), its rules debian-packages/rules, which builds the binary packages
# with package.sh. Into OUTPUT_DIR: the .dsc, the .orig.tar.xz and the
# .debian.tar.xz.

[ ! -e debian ] || fail "--source makes debian/ from debian-packages/, and this tree has one: run it in the tree of git"
listed=$work/files
git ls-files -z --cached --others --exclude-standard >"$listed" 2>/dev/null \
  || fail "--source takes the files git knows: run it in a git work tree"
tree=$work/source/morv-$upstream
mkdir -p "$tree"
# The files listed that are there (one removed but not yet committed is not).
while IFS= read -r -d '' file; do
  [ -e "$file" ] || [ -L "$file" ] && printf '%s\0' "$file"
done <"$listed" | tar --null -T - -cf - | tar -xf - -C "$tree"

# A tarball made alike again: the changelog's date, sorted, owned by root.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
orig=morv_$upstream.orig.tar.xz
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -C "$work/source" \
  -cf - "morv-$upstream" | xz -9 >"$work/source/$orig"

# debian/control: the source stanza (with the maintainer), then each binary
# package's, for dpkg-buildpackage: an architecture's packages are of amd64
# and i386, its version and libraries dpkg's substitutions (the version of
# an Architecture: all package the source's, which a binNMU keeps).
debian_archs=$(for build in "${builds[@]}"; do IFS=: read -r _ arch _ <<<"$build"; printf '%s ' "$arch"; done)
all_packages=()
for stanza in "${binary_stanzas[@]}"; do
  [ "$(field "$stanza" Architecture)" = all ] && all_packages+=("$(field "$stanza" Package)")
done
mkdir -p "$tree/debian/source"
control_stanza() {  # STANZA FIELD...: those of its fields it has
  local stanza=$1 name value package
  shift
  for name in "$@"; do
    value=$(field "$stanza" "$name")
    value=${value//@ARCH@/${debian_archs% }}
    for package in "${all_packages[@]}"; do
      value=$(sed -E "s/(^|[ ,|])$package \(= @VERSION@\)/\1$package (= \${source:Version})/g" <<<"$value")
    done
    value=${value//@VERSION@/\$\{binary:Version\}}
    value=${value//@SHLIBS@/\$\{shlibs:Depends\}}
    [ -n "$value" ] && echo "$name: $value"
  done
  return 0
}
{
  control_stanza "$source_stanza" Source Section Priority
  echo "Maintainer: $maintainer"
  control_stanza "$source_stanza" Build-Depends Standards-Version Rules-Requires-Root
  for stanza in "${binary_stanzas[@]}"; do
    [ -n "$(field "$stanza" Package)" ] || continue
    echo
    control_stanza "$stanza" Package Architecture Multi-Arch Section Depends Recommends Description
  done
} >"$tree/debian/control"
printf '%s\n' "$changelog" >"$tree/debian/changelog"
cp debian-packages/copyright "$tree/debian/copyright"
install -m 0755 debian-packages/rules "$tree/debian/rules"
echo "3.0 (quilt)" >"$tree/debian/source/format"

echo "==> the source package of morv $version"
(cd "$work/source" && dpkg-source -b "morv-$upstream") >"$work/dpkg-source.log" 2>&1 \
  || { cat "$work/dpkg-source.log" >&2; fail "dpkg-source could not build the source package"; }
deliver "$work/source/morv_$version.dsc" "$work/source/$orig" "$work/source/morv_$version.debian.tar.xz"
echo "==> morv_$version.dsc, $orig and morv_$version.debian.tar.xz in $out"
