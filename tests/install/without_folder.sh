#!/usr/bin/env bash
# Runs a command as on a machine without FOLDER (a JDK, say): in a mount
# namespace of its own, the test's empty folder EMPTY bound over FOLDER.
# Nothing outside the namespace sees the mount. Exit status 77 (skipped)
# where FOLDER is not there or no namespace can be made (not root).
#
#   without_folder.sh FOLDER EMPTY -- COMMAND...
set -u
folder=$1 empty=$2
shift 3
[ -d "$folder" ] || { echo "without_folder.sh: no $folder to hide"; exit 77; }
mkdir -p "$empty"
unshare -m --propagation private true 2>/dev/null || { echo "without_folder.sh: cannot make a mount namespace"; exit 77; }
exec unshare -m --propagation private sh -c 'mount --bind "$1" "$2" || exit 77; shift 2; exec "$@"' - "$empty" "$folder" "$@"
