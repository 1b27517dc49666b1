# Sourced by this folder's checks: the runner and the tasks from the
# command line, a fresh folder for everything a check makes (removed at
# the end, with whatever was mounted in it), and one way to run a command
# and check what its user sees.
#
#   CHECK.sh RUNNER TASKS_DIR [ARG...]
set -uo pipefail
runner=$1 tasks=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/morv-outputs.XXXXXX")
work=$(cd "$work" && pwd -P)
chmod 755 "$work"
cleanup() {
  local mount
  while read -r _ mount _; do
    case $mount in "$work"/*) umount "$mount" 2>/dev/null ;; esac
  done </proc/mounts
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM PIPE
# Crash logs and the launcher's state stay in the folder; the tests' own
# Java options (-Xcheck:jni) are kept.
export HOME=$work/home MORV_CRASH_DIR=$work/crashes
mkdir -p "$HOME"
mkdir -m 700 "$MORV_CRASH_DIR"
unset XDG_STATE_HOME XDG_RUNTIME_DIR
java_options=${MORV_JAVA_OPTIONS:-}
as_root=0
[ "$(id -u)" -eq 0 ] && as_root=1

passed=0 failed=0 skipped=0
# run COMMAND...: runs it in $work with no input; then $out, $err and
# $status hold its standard output, standard error and exit status.
run() {
  (cd "$work" && "$@") >"$work/.out" 2>"$work/.err" </dev/null
  status=$?
  out=$(cat "$work/.out"; printf x)
  out=${out%x}
  err=$(cat "$work/.err"; printf x)
  err=${err%x}
}
# check DESCRIPTION COMMAND...: one check of the last run; what that run
# gave is shown when it fails.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    echo "    exit status $status"
    printf '%s' "$out" | sed 's/^/    stdout: /'
    printf '%s' "$err" | sed 's/^/    stderr: /'
  fi
}
skip() {
  skipped=$((skipped + 1))
  echo "skipped: $*"
}
# Conditions for check.
status_is() { [ "$status" -eq "$1" ]; }
out_is() { [ "$out" = "$1" ]; }
err_is() { [ "$err" = "$1" ]; }
err_has() { [[ $err == *"$1"* ]]; }
err_lacks() { [[ $err != *"$1"* ]]; }
file_is() { [ -f "$1" ] && [ "$(cat "$1"; printf x)" = "$2"x ]; }
mode_is() { [ "$(stat -c %a "$1")" = "$2" ]; }
no_temporaries() { ! ls -a "$1" | grep -q '\.tmp$'; }
# Fails the check with what it saw.
says() {
  echo "    $*"
  return 1
}

finish() {
  local name
  name=$(basename "$0" .sh)
  if [ "$failed" -eq 0 ]; then
    echo "$name: all $passed checks passed$([ "$skipped" -gt 0 ] && echo ", $skipped skipped")"
    exit 0
  fi
  echo "$name: $failed of $((passed + failed)) checks failed"
  exit 1
}
