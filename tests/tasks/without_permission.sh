#!/usr/bin/env bash
# Runs a command that may not write in FOLDER: as root, FOLDER is root's
# and the command runs as nobody (without a home, and keeping no crash
# log); otherwise FOLDER is made read-only.
#
#   without_permission.sh FOLDER COMMAND...
set -eu
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$folder"
  exec setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME=/nonexistent MORV_CRASH_KEEP=0 "$@"
fi
chmod 555 "$folder"
exec "$@"
