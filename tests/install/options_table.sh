#!/usr/bin/env bash
# The options of runner/options.table, as an installed prefix knows them:
# bin/morv-run skips the value of each option that takes one, in every
# spelling, to find the task and run the launcher of its word size (for
# each word size installed); the runner knows every option; --help lists
# every option of the table, in its order, and the manual page's OPTIONS the
# same.
#
#   options_table.sh PREFIX OPTIONS_TABLE
#
# Which launcher bin/morv-run chose is seen through MORV_JAVA: a stand-in
# java that records its arguments, among them the launcher's -Dmorv.library.
set -uo pipefail
prefix=$(cd "$1" && pwd) table=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
# step DESCRIPTION COMMAND...: one check; what it printed is shown if it fails.
step() {
  local what=$1 output
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    printf '%s\n' "$output" | sed 's/^/    /'
  fi
}

# The table's records: "SHORT LONG VALUE HIDDEN", "-" for what one lacks,
# HIDDEN yes for an option that is not the user's.
records=$(awk '
  function flush() { if (long != "") print short, long, value, hidden }
  /^option:/ {
    flush()
    short = "-"; value = "-"; hidden = "no"; i = 1
    n = split(substr($0, 8), word, " ")
    if (word[1] ~ /^-[A-Za-z]$/) { short = word[1]; i = 2 }
    long = word[i]
    if (i < n) value = word[n]
  }
  /^hidden:[ \t]*yes/ { hidden = "yes" }
  END { flush() }' "$table")
if [ "$(echo "$records" | wc -l)" -lt 10 ]; then
  echo "options_table.sh: $table has too few options: $records"
  exit 1
fi
# As --help and the manual page show an option: "-f, --values FILE".
labels=$(echo "$records" | awk '$4 == "no" {
  label = ($1 == "-" ? "" : $1 ", ") $2
  if ($3 != "-") label = label " " $3
  print label
}')

# The stand-in java, and a task file of each word size: bin/morv-run reads
# no more than an ELF header.
mkdir -p "$work/jdk/bin"
cat >"$work/jdk/bin/java" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/java.args"
EOF
chmod +x "$work/jdk/bin/java"
printf '\177ELF\001' >"$work/t32.so"
printf '\177ELF\002' >"$work/t64.so"

# dispatched BITS ARG...: bin/morv-run ARG... runs the BITS-bit launcher,
# which is given ARG... unchanged.
dispatched() {
  local bits=$1 library want got
  shift
  rm -f "$work/java.args"
  (cd "$work" && MORV_JAVA=$work/jdk/bin/java "$prefix/bin/morv-run" "$@") || return 1
  [ -f "$work/java.args" ] || { echo "no launcher ran java"; return 1; }
  library=$(sed -n 's/^-Dmorv\.library=//p' "$work/java.args")
  case $bits in
    32) want=$prefix/lib/i386-linux-gnu/libmorv.so ;;
    64) want=$prefix/lib/x86_64-linux-gnu/libmorv.so ;;
  esac
  [ "$library" = "$want" ] || { echo "the launcher of $library ran, not that of $want"; return 1; }
  # The launcher runs a task pool's worker for a first --pool-worker.
  got=$(sed -n -E '/\.(runner\.Main|PoolWorker)$/,$p' "$work/java.args" | tail -n +2)
  [ "$1" = --pool-worker ] && shift
  [ "$got" = "$(printf '%s\n' "$@")" ] || { printf 'the runner was given\n%s\n' "$got"; return 1; }
}

# refused BITS ARG...: bin/morv-run ARG... refuses the task t<BITS>.so, of a
# word size that is not installed, and runs nothing.
refused() {
  local bits=$1 status
  shift
  rm -f "$work/java.args"
  (cd "$work" && MORV_JAVA=$work/jdk/bin/java "$prefix/bin/morv-run" "$@") 2>"$work/err"
  status=$?
  [ ! -f "$work/java.args" ] || { echo "a launcher ran"; return 1; }
  [ "$status" = 3 ] || { echo "exit status $status, not 3"; cat "$work/err"; return 1; }
  grep -qF "morv-run: t$bits.so is a $bits-bit task, and $prefix has morv for" "$work/err" \
    || { cat "$work/err"; return 1; }
}

installed=''
[ -x "$prefix/lib/i386-linux-gnu/morv/morv-run" ] && installed="$installed 32"
[ -x "$prefix/lib/x86_64-linux-gnu/morv/morv-run" ] && installed="$installed 64"
[ -n "$installed" ] || { echo "options_table.sh: no launcher in $prefix/lib/<triplet>/morv"; exit 1; }
first=${installed# }
first=${first%% *}

# Each value is a task of the other word size, and the entry a file of
# that word size too: skipping one argument too few, or one too many, finds
# the other word size's task, which a prefix with both runs with the wrong
# launcher and one with only this word size refuses.
for bits in $installed; do
  other=$((96 - bits))
  cp "$work/t$other.so" "$work/OTHER"
  # With only this word size, a task of the other one must be found, and refused.
  alone=yes
  [[ $installed == *$other* ]] && alone=no
  while read -r short long value hidden; do
    # --gdb runs the task under gdb, which no stand-in java shows:
    # tests/debugging follows it through bin/morv-run.
    [ "$long" = --gdb ] && continue
    for name in $short $long; do
      [ "$name" = - ] && continue
      if [ "$value" = - ]; then
        step "$bits bits: $name before the task" dispatched "$bits" "$name" "t$bits.so" OTHER
        [ "$alone" = yes ] && step "$bits bits alone: $name before a $other-bit task" \
          refused "$other" "$name" "t$other.so" "t$bits.so"
      elif [[ $value == *... ]]; then
        # No task: bin/morv-run runs the first launcher it finds.
        step "$bits bits: $name $value leaves no task" dispatched "$first" "$name" "t$other.so"
      else
        step "$bits bits: $name $value before the task" \
          dispatched "$bits" "$name" "t$other.so" "t$bits.so" OTHER
        [ "$name" = "$long" ] && step "$bits bits: $name=$value before the task" \
          dispatched "$bits" "$name=t$other.so" "t$bits.so" OTHER
        [ "$alone" = yes ] && step "$bits bits alone: $name $value before a $other-bit task" \
          refused "$other" "$name" "t$bits.so" "t$other.so" "t$bits.so"
      fi
    done
  done <<<"$records"
  step "$bits bits: all of the table's options at once" \
    dispatched "$bits" $(echo "$records" | awk -v v="t$other.so" '$3 !~ /[.][.][.]$/ && $2 != "--" && $2 != "--gdb" {
      print $2; if ($3 != "-") print v }') "t$bits.so" OTHER
  step "$bits bits: --row-timeout 30 t$bits.so ENTRY" dispatched "$bits" --row-timeout 30 "t$bits.so" ENTRY
done

# The runner knows every option of the table but those that are not the
# user's: none is unknown to it, or makes it fail (the value "1" serves
# every option that takes one).
means_something() {  # NAME [VALUE]
  local status
  (cd "$work" && "$prefix/bin/morv-run" "$@" nosuch.so NOTHING) >"$work/out" 2>"$work/err"
  status=$?
  if grep -qE "unknown option|internal error" "$work/err" || [ "$status" = 4 ] || [ "$status" = 1 ]; then
    echo "exit status $status"
    cat "$work/err"
    return 1
  fi
}
while read -r short long value hidden; do
  if [ "$hidden" = yes ]; then
    continue
  elif [ "$value" = - ]; then
    step "the runner knows $long" means_something "$long"
  else
    step "the runner knows $long $value" means_something "$long" 1
  fi
done <<<"$records"

# --help: the option lines of its Options and Batches (two or six blanks,
# then a dash), each to the two blanks before its text.
help_labels() {
  "$prefix/bin/morv-run" --help | sed -n '/^Options:$/,/^Exit status:$/p' \
    | grep -E '^( {2}| {6})-' | sed -E 's/^ +//; s/  .*$//'
}
lists_the_table() {  # WHAT COMMAND...
  local what=$1 got
  shift
  got=$("$@") || return 1
  diff -u --label "$table" --label "$what" <(echo "$labels") <(echo "$got")
}
step "--help lists every option of the table, in its order" lists_the_table "morv-run --help" help_labels

# The manual page: the tag line after each .TP of OPTIONS, in plain text.
man_labels() {
  sed -n '/^\.SH OPTIONS/,/^\.SH EXIT/p' "$prefix/share/man/man1/morv-run.1" \
    | awk 'previous == ".TP" { print } { previous = $0 }' | sed -E 's/\\f[BIRP]//g; s/\\-/-/g'
}
step "the manual page's OPTIONS list every option of the table, in its order" \
  lists_the_table "morv-run.1" man_labels

if [ "$failed" -eq 0 ]; then
  echo "options_table.sh: all $passed checks passed"
else
  echo "options_table.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
