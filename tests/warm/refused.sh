#!/usr/bin/env bash
# Runs that do not go warm, and still succeed cold: MORV_WARM off or of an
# unknown value; a server folder that is not safe to use, or whose
# socket's path is too long (one line says why, the run goes cold); the
# folder under TMPDIR when XDG_RUNTIME_DIR is not the user's; another user
# who reaches this server's socket (not served by it: cold).
#
#   refused.sh DISPATCHER TASKS_DIR LAUNCHER LIBRARY (lib.sh)
. "$(dirname "$0")/lib.sh"

# own_run COMMAND...: runs COMMAND (a runner, after env and its words)
# with warm.so PARENT in the background; then $status, $out, $err, and
# $pid the process started (the task's parent when it runs cold).
own_run() {
  bounded "$work" "$@" "$tasks/warm.so" PARENT >"$work/.out" 2>"$work/.err" </dev/null
  pid=${started[-1]}
  out=$(cat "$work/.out")
  err=$(cat "$work/.err")
}
# cold_line_naming TEXT: standard error is the one line of a cold run
# that names TEXT.
cold_line_naming() {
  [ "$(wc -l <<<"$err")" = 1 ] && [[ $err == "$cold_line_start"*"$1"*"$cold_line_end" ]] ||
    says "not one line \"$cold_line_start...$1...$cold_line_end\""
}

# MORV_WARM VALUE: off, or not a mode (one line naming it); cold either way.
while read -r value said; do
  [ "$value" = "''" ] && value=''
  own_run env MORV_WARM="$value" "$runner"
  check "MORV_WARM='$value': exit status 0" status_is 0
  check "MORV_WARM='$value': run cold" out_is "PARENT=$pid"
  if [ "$said" = - ]; then
    check "MORV_WARM='$value': nothing on standard error" err_is ""
  else
    check "MORV_WARM='$value': one line names it" \
      eval '[ "$(wc -l <<<"$err")" = 1 ] && [[ $err == "morv-run: "*"$value"* ]]'
  fi
  check "MORV_WARM='$value': no server started" no_server
done <<'CASES'
''     -
0      -
off    -
cold   -
often  said
CASES

# FOLDER-SETUP SAID: XDG_RUNTIME_DIR=$work/x, whose morv folder is made
# by the setup; the line names SAID ($work/x/morv, or XDG_RUNTIME_DIR).
free_uid=4301
while getent passwd "$free_uid" >/dev/null || [ -n "$(ps -o pid= -u "$free_uid")" ]; do
  free_uid=$((free_uid + 1))
done
long=$work/$(printf 'x%.0s' {1..100})
while read -r name said setup; do
  x=$work/$name
  [ "$name" = long ] && x=$long
  mkdir -m 700 "$x"
  (cd "$x" && eval "$setup")
  own_run env XDG_RUNTIME_DIR="$x" MORV_WARM=fresh "$runner"
  said=${said//<x>/$x}
  check "$name: exit status 0" status_is 0
  check "$name: run cold" out_is "PARENT=$pid"
  check "$name: one line says why" cold_line_naming "$said"
done <<CASES
open       <x>/morv     mkdir -m 755 morv
link       <x>/morv     mkdir -m 700 real && ln -s real morv
file       <x>/morv     touch morv && chmod 700 morv
not-own    <x>/morv     mkdir -m 700 morv && chown $free_uid morv
long       XDG_RUNTIME_DIR :
CASES
# A server that cannot be started (none beside the launcher): one line,
# and the run goes cold.
bare=$work/bare
mkdir -p "$bare/bin" "$bare/lib/$triplet/morv"
install -m 755 "$runner" "$bare/bin/morv-run"
ln -s "$launcher" "$bare/lib/$triplet/morv/morv-run"
ln -s "$library" "$bare/lib/$triplet/libmorv.so"
mkdir -m 700 "$work/no-server"
own_run env XDG_RUNTIME_DIR="$work/no-server" MORV_WARM=fresh "$bare/bin/morv-run"
check "no server beside the launcher: exit status 0" status_is 0
check "no server beside the launcher: run cold" out_is "PARENT=$pid"
check "no server beside the launcher: one line says why" cold_line_naming ""

# An XDG_RUNTIME_DIR that is not an absolute path of the user's own: the
# folder under TMPDIR serves, quietly.
mkdir -m 700 "$work/tmp"
own_run env XDG_RUNTIME_DIR=relative TMPDIR="$work/tmp" MORV_WARM=fresh "$runner"
tmp_status=$(XDG_RUNTIME_DIR=relative TMPDIR="$work/tmp" "$runner" --warm-status)
tmp_server=$(sed -n '1s/^server pid \([0-9][0-9]*\), .*/\1/p' <<<"$tmp_status")
check "TMPDIR's folder: exit status 0" status_is 0
check "TMPDIR's folder: nothing on standard error" err_is ""
check "TMPDIR's folder: its socket" \
  grep -q "^server pid [0-9]*, socket $work/tmp/morv-warm-$(id -u)/warm.sock, " <<<"$tmp_status"
check "TMPDIR's folder: served by its server" out_is "PARENT=$tmp_server"
check "TMPDIR's folder: made 0700" mode_is "$work/tmp/morv-warm-$(id -u)" 700
XDG_RUNTIME_DIR=relative TMPDIR="$work/tmp" "$runner" --warm-stop
check "TMPDIR's folder: its server ends" wait_for 10 "server $tmp_server to end" gone "${tmp_server:-0}"

# Another user whose XDG_RUNTIME_DIR is this test's, and whose own folder
# under TMPDIR holds a link to this server's socket: not served by it (the
# server refuses the connection, and says so in its log).
if [ "$as_root" = 0 ]; then
  skip "another user: needs root (setpriv)"
else
  run env MORV_WARM=fresh "$runner" "$tasks/warm.so" PARENT
  warm_status
  check "our run: served by our server" out_is "PARENT=$server"$'\n'
  ours=$server
  other=$work/other
  mkdir -p "$other/home" "$other/crashes" "$other/tmp/morv-warm-$free_uid"
  chown -R "$free_uid:$free_uid" "$other"
  chmod -R 700 "$other/crashes" "$other/tmp"
  if ln "$xdg/morv/warm.sock" "$other/tmp/morv-warm-$free_uid/warm.sock" 2>/dev/null; then
    chmod 666 "$other/tmp/morv-warm-$free_uid/warm.sock"
    own_run setpriv --reuid="$free_uid" --regid="$free_uid" --clear-groups \
      env HOME="$other/home" MORV_CRASH_DIR="$other/crashes" TMPDIR="$other/tmp" XDG_RUNTIME_DIR="$xdg" MORV_WARM=fresh "$runner"
    check "another user: exit status 0" status_is 0
    check "another user: not served by our server" test "$out" != "PARENT=$ours"
    check "another user: run cold" out_is "PARENT=$pid"
    check "another user: at most the one line of a cold run" \
      eval '[ -z "$err" ] || cold_line_naming ""'
    check "another user: our server's log names the user it refused" \
      wait_for 10 "a line of user $free_uid in $xdg/morv/warm.log" grep -q "user $free_uid\b" "$xdg/morv/warm.log"
    warm_status
    check "another user: our server goes on" test "$server" = "$ours"
    run env MORV_WARM=fresh "$runner" "$tasks/warm.so" PARENT
    check "another user: our server serves us after" out_is "PARENT=$ours"$'\n'
  else
    skip "another user: no hard link to the socket across file systems"
  fi
fi

end_warm
check "no process is left" none_left
finish
