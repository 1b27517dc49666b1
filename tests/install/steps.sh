# Checks as steps, for the install scripts (sourced): passed and failed
# count them. STEP_TAIL, when set, keeps that many last lines of a failed
# step's output (a build's output is long).
passed=0 failed=0

# step DESCRIPTION COMMAND...: one check; what it printed is shown if it fails.
step() {
  local what=$1 output
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    if [ -n "${STEP_TAIL:-}" ]; then
      printf '%s\n' "$output" | tail -n "$STEP_TAIL" | sed 's/^/    /'
    else
      printf '%s\n' "$output" | sed 's/^/    /'
    fi
  fi
}

# must DESCRIPTION COMMAND...: a step the rest needs.
must() {
  local before=$failed
  step "$@"
  [ "$failed" -eq "$before" ] || { echo "$(basename "$0"): stopped, as the rest needs that"; exit 1; }
}
