#!/usr/bin/env bash
# Crash folders another user reached first. In a sticky folder shared with
# everyone (1777, as /tmp), user nobody plants the name of root's crash
# folder as a link to a folder of root's; root's crash writes nothing
# through it, deletes and changes nothing there, and its log goes to the
# next choice (or is not kept, with a warning). A folder open to others, or
# in a folder open to others that is not sticky, is passed over too; the
# glue tidies no folder that is not the user's own. Needs root (setpriv
# to nobody): skipped with exit status 77 otherwise.
#
#   crash_planted.sh RUNNER TASKS_DIR
. "$(dirname "$0")/lib.sh"
if [ "$as_root" = 0 ]; then
  echo "crash_planted: skipped: acting as another user (setpriv to nobody) needs root"
  exit 77
fi
echo "crash_planted: fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null || echo unknown)" \
  "(1: the kernel refuses such links as well; 0: only morv-run does)"
crash=("$tasks/crash.so" SEGV)
default=$HOME/.local/state/morv/crashes
shared=$work/tmp
mkdir -m 1777 "$shared"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# Root's folder that the links point at: not 0700, so that a chmod through
# a link shows, with two crash logs, so that any tidy-up would remove one.
theirs=$work/roots
mkdir -m 750 "$theirs"
echo "root's older log" >"$theirs/hs_err_pid1.log"
echo "root's old log" >"$theirs/hs_err_pid2.log"
touch -d 2020-01-01 "$theirs/hs_err_pid1.log"
echo "root's notes" >"$theirs/notes.txt"
# What a folder holds: names, kinds, modes, owners, sizes, times.
snapshot() { find "$1" -printf '%P %y %m %U %s %T@\n' | LC_ALL=C sort; }
before=$(snapshot "$theirs")
untouched() { [ "$(snapshot "$theirs")" = "$before" ] || says "$theirs changed: $(snapshot "$theirs")"; }
logs_in() { find "$1" -maxdepth 1 -name 'hs_err_pid*.log' | wc -l; }
no_log_here() { [ "$(logs_in "$work")" = 0 ] && [ "$(logs_in "$shared")" = 0 ]; }
named_log() { sed -n "s/.*; the Java VM's crash log is //p" <<<"$err"; }
crashed_with_log_in() {  # FOLDER
  local log
  log=$(named_log)
  [ "$status" -eq 7 ] || says "exit status $status, not 7"
  [ "${log%/*}" = "$1" ] && [ -f "$log" ] || says "the log named is '$log', not one in $1"
}
no_log_kept() {
  [ "$status" -eq 7 ] || says "exit status $status, not 7"
  err_has "; no crash log is kept" || says "the line does not say that no log is kept"
}
# plant NAME TARGET: nobody makes NAME, in the shared folder, a link to TARGET.
plant() {
  rm -rf "${shared:?}/$1"
  as_nobody ln -s "$2" "$shared/$1" || says "nobody could not plant $shared/$1"
}
# Root without a home: its crash folder is a private one in TMPDIR.
homeless() { env -u MORV_CRASH_DIR HOME=/nonexistent TMPDIR="$shared" MORV_CRASH_KEEP=1 "$@"; }
private=$shared/morv-crashes-0

# The private folder's name, planted as a link to root's folder, to a
# folder that is not there yet, and to a link of root's own.
ln -s "$theirs" "$work/roots-link"
for target in "$theirs" "$theirs/made-through-the-link" "$work/roots-link"; do
  plant morv-crashes-0 "$target"
  run homeless "$runner" "${crash[@]}"
  check "the private folder a link to $target: said" err_has \
    "morv-run: warning: no folder of yours for crash logs (tried $private); they are not kept: set MORV_CRASH_DIR to one"
  check "the private folder a link to $target: no log is kept" no_log_kept
  check "the private folder a link to $target: root's folder is as it was" untouched
  check "the private folder a link to $target: nothing made through it" test ! -e "$theirs/made-through-the-link"
  check "the private folder a link to $target: the link is left" test -L "$private"
  check "the private folder a link to $target: no log here or in TMPDIR" no_log_here
done
# A run that does not crash tidies nothing through it either.
plant morv-crashes-0 "$theirs"
run homeless "$runner" "$tasks/area.so" AREA WIDTH=2
check "the private folder a link: a run that does not crash leaves root's folder" untouched
rm -f "$private"

# MORV_CRASH_DIR in the shared folder, planted as a link: the default
# folder is used instead.
plant crashes "$theirs"
run env MORV_CRASH_DIR="$shared/crashes" MORV_CRASH_KEEP=1 "$runner" "${crash[@]}"
check "MORV_CRASH_DIR a link: passed over, and said" err_has \
  "morv-run: warning: MORV_CRASH_DIR=$shared/crashes is not a folder of yours that only you may write; crash logs go to $default instead"
check "MORV_CRASH_DIR a link: the log in the default folder" crashed_with_log_in "$default"
check "MORV_CRASH_DIR a link: root's folder is as it was" untouched

# The state folder's crashes, in a sticky shared folder, planted as a link:
# the private folder under TMPDIR is used instead.
mkdir -p "$work/state"
mkdir -m 1777 "$work/state/morv"
as_nobody ln -s "$theirs" "$work/state/morv/crashes"
run env -u MORV_CRASH_DIR XDG_STATE_HOME="$work/state" TMPDIR="$shared" MORV_CRASH_KEEP=1 "$runner" "${crash[@]}"
check "the state folder's crashes a link: passed over, and said" err_has \
  "morv-run: warning: $work/state/morv/crashes is not a folder of yours that only you may write; crash logs go to $private instead"
check "the state folder's crashes a link: the log in the private folder" crashed_with_log_in "$private"
check "the state folder's crashes a link: root's folder is as it was" untouched
rm -rf "$private"

# Folders of root's own that others may write, or put another folder in
# place of: passed over for the next choice.
mkdir -m 770 "$work/group-open"
mkdir -m 777 "$work/open-above" "$work/sticky-above"
chmod 1777 "$work/sticky-above"
mkdir -m 700 "$work/open-above/crashes" "$work/sticky-above/crashes"
for case in "group-open:go to $default instead" "open-above/crashes:go to $default instead" \
            "sticky-above/crashes:"; do
  folder=$work/${case%%:*} said=${case#*:}
  run env MORV_CRASH_DIR="$folder" "$runner" "${crash[@]}"
  if [ -n "$said" ]; then
    check "MORV_CRASH_DIR=$folder: passed over, and said" err_has \
      "morv-run: warning: MORV_CRASH_DIR=$folder is not a folder of yours that only you may write; crash logs $said"
    check "MORV_CRASH_DIR=$folder: the log in the default folder" crashed_with_log_in "$default"
    check "MORV_CRASH_DIR=$folder: nothing there" test "$(logs_in "$folder")" = 0
  else
    check "MORV_CRASH_DIR=$folder, in a sticky folder: used" crashed_with_log_in "$folder"
    check "MORV_CRASH_DIR=$folder, in a sticky folder: no warning" err_lacks "warning"
  fi
done
# The default folder open to its group: the private folder instead.
chmod 770 "$default"
run env -u MORV_CRASH_DIR TMPDIR="$shared" "$runner" "${crash[@]}"
check "the default folder open to its group: passed over, and said" err_has \
  "morv-run: warning: $default is not a folder of yours that only you may write; crash logs go to $private instead"
check "the default folder open to its group: the log in the private folder" crashed_with_log_in "$private"
chmod 700 "$default"

# The glue's own tidy-up, after a crash, keeps to folders of the user's
# own: not another user's, nor one reached through a link, whatever the
# options say.
mkdir -m 755 "$shared/nobodys"
echo "nobody's log" >"$shared/nobodys/hs_err_pid1.log"
touch -d 2020-01-01 "$shared/nobodys/hs_err_pid1.log"
chown -R 65534:65534 "$shared/nobodys"
plant linked "$theirs"
for folder in nobodys linked; do
  run env MORV_JAVA_OPTIONS="$java_options -XX:ErrorFile=$shared/$folder/hs_err_pid%p.log -Dmorv.crash.keep=1" \
    "$runner" "${crash[@]}"
  check "the glue, -Dmorv.crash.keep=1 in $folder: exit status 7" status_is 7
done
check "the glue leaves another user's crash log" file_is "$shared/nobodys/hs_err_pid1.log" "nobody's log"$'\n'
check "the glue tidies nothing through a link" test -f "$theirs/hs_err_pid1.log" -a -f "$theirs/hs_err_pid2.log"
finish
