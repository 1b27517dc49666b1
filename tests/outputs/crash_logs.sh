#!/usr/bin/env bash
# Where a crash's log goes: a folder of the user's own that no one else may
# write (0700, the log 0600, nothing else the run makes changed), never the
# current folder or /tmp; the newest MORV_CRASH_KEEP (20) logs kept; for a
# user without a home (nobody, as root) a private folder under TMPDIR; an
# unusable MORV_CRASH_DIR passed over, and said; a log named only when it
# is there, also one that -XX:ErrorFile in MORV_JAVA_OPTIONS asks for.
#
#   crash_logs.sh RUNNER TASKS_DIR
. "$(dirname "$0")/lib.sh"
crash=("$tasks/crash.so" SEGV)
crashed="morv-run: task crash.so, entry SEGV, crashed with SIGSEGV (invalid memory access) in poke_+"
# The log the last run's message names, if any.
named_log() { sed -n "s/.*; the Java VM's crash log is //p" <<<"$err"; }
crashed_with_log_in() {  # FOLDER: one line, naming a 0600 log in FOLDER
  local log
  log=$(named_log)
  [ "$status" -eq 7 ] || says "exit status $status, not 7"
  [ "$out" = $'about to crash\n' ] || says "standard output holds more than the task's line"
  err_has "$crashed" || says "no crash line"
  [ "${log%/*}" = "$1" ] || says "the log named is $log, not in $1"
  [ -f "$log" ] || says "$log is not there"
  [ "$(stat -c %a "$log")" = 600 ] || says "$log is $(stat -c %a "$log"), not 600"
}
logs_in() { ls "$1" | grep -c '^hs_err_pid[0-9]*\.log$'; }
no_log_here() {  # the current folder and TMPDIR itself hold no crash log
  ! ls "$work" "${TMPDIR:-/tmp}" 2>/dev/null | grep -q '^hs_err_pid'
}
without_crash_dir() { env -u MORV_CRASH_DIR "$@"; }

# Runs that do not crash make no crash folder, the default one nor a
# missing MORV_CRASH_DIR: it is made when a crash needs it.
printf 'N\n1\n2\n' >"$work/rows.csv"
later=$work/later/crashes
home_untouched() { [ -z "$(ls -A "$HOME")" ] || { ls -lAR "$HOME"; false; }; }
while IFS='|' read -r what args; do
  # shellcheck disable=SC2086 # the run's arguments, one word each
  run without_crash_dir "$runner" $args
  check "$what: exit status 0" status_is 0
  check "$what: no crash folder in the home" home_untouched
  # shellcheck disable=SC2086
  run env MORV_CRASH_DIR="$later" "$runner" $args
  check "$what: a missing MORV_CRASH_DIR is not made" test ! -e "$work/later"
done <<RUNS
a single run|$tasks/area.so AREA WIDTH=2
a batch of two workers|--batch rows.csv -j 2 $tasks/batch.so ROWS
--version|--version
RUNS
run env MORV_CRASH_DIR="$later" "$runner" "${crash[@]}"
check "a crash: a missing MORV_CRASH_DIR made, the log in it" crashed_with_log_in "$later"
check "a crash: the missing MORV_CRASH_DIR made 0700" mode_is "$later" 700
check "a crash: the missing folder above it made 0700" mode_is "$work/later" 700
check "a crash with a MORV_CRASH_DIR: no warning" err_lacks "warning"
check "a crash with a MORV_CRASH_DIR: the home untouched" home_untouched
mkdir -m 777 "$work/open-above"
run env MORV_CRASH_DIR="$work/open-above/crashes" "$runner" "$tasks/area.so" AREA WIDTH=2
check "a missing MORV_CRASH_DIR in a folder others may write: passed over, and said" \
  err_has "morv-run: warning: MORV_CRASH_DIR=$work/open-above/crashes is not a folder of yours that only you may write"
check "a missing MORV_CRASH_DIR in a folder others may write: not made" test ! -e "$work/open-above/crashes"

# The default folder, under the home: made 0700 at the crash; the run's own
# files keep the umask's mode.
run without_crash_dir bash -c 'umask 022 && exec "$@"' - "$runner" -o r.txt "${crash[@]}"
default=$HOME/.local/state/morv/crashes
check "a crash: its log in the default folder, 0600" crashed_with_log_in "$default"
check "a crash: the default folder is 0700" mode_is "$default" 700
check "a crash: the folders made above it are 0700" mode_is "$HOME/.local" 700
check "a crash: the results file it made is removed" test ! -e "$work/r.txt"
check "a crash: no log in the current folder or TMPDIR" no_log_here
check "a crash: no warning" err_lacks "warning"
run without_crash_dir bash -c 'umask 022 && exec "$@"' - "$runner" -o r.txt "$tasks/area.so" AREA WIDTH=2
check "the default folder does not change the mode of a results file" mode_is "$work/r.txt" 644
chmod 755 "$default"
run without_crash_dir "$runner" "$tasks/area.so" AREA WIDTH=2
check "a default folder left 0755 is made 0700 again" mode_is "$default" 700
run without_crash_dir env XDG_STATE_HOME="$work/state" "$runner" "${crash[@]}"
check "XDG_STATE_HOME: the log in its morv/crashes" crashed_with_log_in "$work/state/morv/crashes"

# A folder given: used, its mode left as it is; its logs are 0600.
mkdir -m 755 "$work/given"
run env MORV_CRASH_DIR="$work/given" "$runner" "${crash[@]}"
check "MORV_CRASH_DIR: the log there, 0600" crashed_with_log_in "$work/given"
check "MORV_CRASH_DIR: its mode is left as it was" mode_is "$work/given" 755

# The newest logs are kept: after a crash, and when the launcher starts.
cap=$work/cap
mkdir -m 700 "$cap"
for n in 1 2 3; do
  echo "old $n" >"$cap/hs_err_pid10$n.log"
  touch -d "2020-01-0$n" "$cap/hs_err_pid10$n.log"
done
echo "not a log" >"$cap/notes.txt"
run env MORV_CRASH_DIR="$cap" MORV_CRASH_KEEP=2 "$runner" "${crash[@]}"
newest=$(named_log)
check "MORV_CRASH_KEEP=2: the crash's log" crashed_with_log_in "$cap"
check "MORV_CRASH_KEEP=2: two logs are left after a crash" test "$(logs_in "$cap")" = 2
check "MORV_CRASH_KEEP=2: the newest of the old ones is kept" test -f "$cap/hs_err_pid103.log"
check "MORV_CRASH_KEEP=2: a file that is not a log is kept" test -f "$cap/notes.txt"
run env MORV_CRASH_DIR="$cap" MORV_CRASH_KEEP=1 "$runner" "$tasks/area.so" AREA WIDTH=2
check "MORV_CRASH_KEEP=1: the launcher leaves the newest log only" test "$(logs_in "$cap")" = 1 -a -f "$newest"
for n in $(seq 10 34); do
  echo old >"$cap/hs_err_pid$n.log"
  touch -d "2020-02-01 00:00:$n" "$cap/hs_err_pid$n.log"
done
run env MORV_CRASH_DIR="$cap" "$runner" "${crash[@]}"
check "by default the newest 20 logs are kept" test "$(logs_in "$cap")" = 20 -a -f "$(named_log)"
# A batch's workers keep to the cap as well, whatever their number.
batch_cap=$work/batch-cap
mkdir -m 700 "$batch_cap"
printf 'N\n13\n13\n13\n13\n13\n1\n' >"$work/crashes.csv"
run env MORV_CRASH_DIR="$batch_cap" MORV_CRASH_KEEP=2 "$runner" --batch crashes.csv -j 2 "$tasks/batch.so" ROWS
check "a batch of five crashing rows: its exit status" status_is 14
check "a batch of five crashing rows, MORV_CRASH_KEEP=2: two logs are left" test "$(logs_in "$batch_cap")" = 2
check "a batch's crash logs are 0600" test -z "$(find "$batch_cap" -type f ! -perm 600)"
run env MORV_CRASH_DIR="$cap" MORV_CRASH_KEEP=0 "$runner" "${crash[@]}"
check "MORV_CRASH_KEEP=0: exit status 7" status_is 7
check "MORV_CRASH_KEEP=0: the line says no log is kept" err_has "); no crash log is kept"
check "MORV_CRASH_KEEP=0: no log is made" test "$(logs_in "$cap")" = 20
run env MORV_CRASH_KEEP=many "$runner" "$tasks/area.so" AREA WIDTH=2
check "MORV_CRASH_KEEP=many: a warning" \
  err_is "morv-run: warning: MORV_CRASH_KEEP=many is not a number of crash logs to keep; keeping 20"$'\n'

# -XX:ErrorFile of the user's own: the message names it, or says there is none.
run env MORV_JAVA_OPTIONS="$java_options -XX:ErrorFile=$work/mine/crash-%p.txt" "$runner" "${crash[@]}"
check "-XX:ErrorFile in a missing folder: no log named" err_has "; no crash log was written: cannot write in $work/mine"
check "-XX:ErrorFile in a missing folder: exit status 7" status_is 7
check "-XX:ErrorFile in a missing folder: no log in the current folder" no_log_here
mkdir "$work/mine"
run env MORV_JAVA_OPTIONS="$java_options -XX:ErrorFile=mine/crash-%p.txt" "$runner" "${crash[@]}"
log=$(sed -n "s/.*; the Java VM's crash log is //p" <<<"$err")
check "-XX:ErrorFile relative to the current folder: that log is named" \
  test "${log%/*}" = "$work/mine" -a -f "$log"
check "-XX:ErrorFile: the log is 0600" mode_is "$log" 600

# Folders that are not used, and said so.
mkdir -m 777 "$work/open"
run env MORV_CRASH_DIR="$work/open" "$runner" "${crash[@]}"
check "MORV_CRASH_DIR that others may write: passed over, and said" \
  err_has "morv-run: warning: MORV_CRASH_DIR=$work/open is not a folder of yours that only you may write; crash logs go to $default instead"
check "MORV_CRASH_DIR that others may write: the log in the default folder" crashed_with_log_in "$default"
check "MORV_CRASH_DIR that others may write: nothing there" test "$(logs_in "$work/open")" = 0
run env MORV_CRASH_DIR=. "$runner" "${crash[@]}"
check "MORV_CRASH_DIR=.: passed over, and said" \
  err_has "morv-run: warning: MORV_CRASH_DIR=. is not a folder of yours that only you may write"
check "MORV_CRASH_DIR=.: the log in the default folder" crashed_with_log_in "$default"
check "MORV_CRASH_DIR=.: no log in the current folder" no_log_here

if [ "$as_root" = 0 ]; then
  mkdir -m 555 "$work/locked"
  run env MORV_CRASH_DIR="$work/locked" "$runner" "${crash[@]}"
  check "an unwritable MORV_CRASH_DIR: said" \
    err_has "morv-run: warning: MORV_CRASH_DIR=$work/locked is not a folder of yours that only you may write; crash logs go to $default instead"
  check "an unwritable MORV_CRASH_DIR: the log in the default folder" crashed_with_log_in "$default"
  skip "a user without a home: setpriv to nobody needs root"
  finish
fi

# As nobody: no home, an unwritable MORV_CRASH_DIR, a private folder taken.
mkdir -m 1777 "$work/tmp"
mkdir -m 755 "$work/locked"
chmod 755 "$work"
as_nobody() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME=/nonexistent TMPDIR="$work/tmp" MORV_JAVA_OPTIONS="$java_options" "$@"
}
private=$work/tmp/morv-crashes-$(id -u nobody)
run as_nobody env -u MORV_CRASH_DIR "$runner" "${crash[@]}"
check "nobody without a home: the log in a private folder under TMPDIR" crashed_with_log_in "$private"
check "nobody without a home: that folder is 0700, nobody's" \
  test "$(stat -c %a:%U "$private")" = 700:nobody
check "nobody without a home: no log in TMPDIR itself" test "$(logs_in "$work/tmp")" = 0
run as_nobody env -u MORV_CRASH_DIR -u HOME "$runner" "${crash[@]}"
check "nobody with HOME unset: the private folder again" crashed_with_log_in "$private"
run as_nobody env MORV_CRASH_DIR="$work/locked" "$runner" "${crash[@]}"
check "nobody, an unwritable MORV_CRASH_DIR: said" \
  err_has "morv-run: warning: MORV_CRASH_DIR=$work/locked is not a folder of yours that only you may write; crash logs go to $private instead"
check "nobody, an unwritable MORV_CRASH_DIR: the log in the private folder" crashed_with_log_in "$private"
check "nobody, an unwritable MORV_CRASH_DIR: nothing there" test "$(logs_in "$work/locked")" = 0
mkdir -m 700 "$work/run"
chown nobody "$work/run"
run as_nobody env -u MORV_CRASH_DIR XDG_RUNTIME_DIR="$work/run" "$runner" "${crash[@]}"
check "nobody with XDG_RUNTIME_DIR: the log in its morv/crashes" crashed_with_log_in "$work/run/morv/crashes"
rm -rf "$private"
mkdir -m 777 "$private"
run as_nobody env -u MORV_CRASH_DIR "$runner" "${crash[@]}"
check "nobody, the private folder made by another user: said" \
  err_has "morv-run: warning: no folder of yours for crash logs (tried $private); they are not kept: set MORV_CRASH_DIR to one"
check "nobody, the private folder made by another user: no log is kept" err_has "; no crash log is kept"
check "nobody, the private folder made by another user: nothing in it" test "$(logs_in "$private")" = 0
check "nobody, the private folder made by another user: exit status 7" status_is 7
# Root and a folder of another user's.
mkdir "$work/theirs"
chown nobody "$work/theirs"
run env MORV_CRASH_DIR="$work/theirs" "$runner" "${crash[@]}"
check "root, a MORV_CRASH_DIR of another user's: said" \
  err_has "morv-run: warning: MORV_CRASH_DIR=$work/theirs is not a folder of yours that only you may write; crash logs go to $default instead"
check "root, a MORV_CRASH_DIR of another user's: nothing there" test "$(logs_in "$work/theirs")" = 0
finish
