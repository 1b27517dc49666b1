#!/usr/bin/env bash
# The bash completion of morv-run, called as bash calls it: COMP_WORDS and
# COMP_CWORD set as readline splits the line (at blanks, and at "="), then
# COMPREPLY compared with what a user is offered. In a folder of files of
# its own: tasks (one a real task, whose entries come from the runner's
# --list), a folder, other files.
#
#   completion.sh COMPLETION_FILE RUNNER TASK.so
#
# With a fourth argument, PREFIX (an install's), it also checks that
# bash-completion loads the completion from PREFIX/share when morv-run is
# completed.
set -uo pipefail
completion=$(readlink -f "$1") runner=$(readlink -f "$2") task=$(readlink -f "$3") prefix=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1"
  shift
  printf '    %s\n' "$@"
}

if [ -n "$prefix" ]; then
  # bash-completion looks in $XDG_DATA_DIRS/bash-completion/completions.
  got=$(XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=$work HOME=$work bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion morv-run && complete -p morv-run' 2>&1)
  if [ "$got" = "complete -F _morv_run morv-run" ]; then
    passed=$((passed + 1))
    echo "ok: bash-completion loads $prefix/share/bash-completion/completions/morv-run"
  else
    fail "bash-completion loads the installed completion of $prefix" "it gave: $got"
  fi
fi

mkdir -p "$work/files/sub"
cp "$task" "$work/files/nothing.so"
touch "$work/files/notes.txt" "$work/files/table.csv" "$work/files/with space.so" "$work/files/sub/inner.so" \
      "$work/files/[n].so" "$work/files/n.so"
cd "$work/files" || exit 1
# shellcheck source=/dev/null
source "$completion" || exit 1
if [ "$(complete -p morv-run 2>&1)" != "complete -F _morv_run morv-run" ]; then
  fail "$completion sets the completion of morv-run" "$(complete -p morv-run 2>&1)"
  exit 1
fi

# offered WORD...: what the completion offers for the last word, sorted,
# one a line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _morv_run morv-run "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# case "WORD WORD ..." EXPECTED...: the words are split at blanks, '' is an
# empty word; EXPECTED are what is offered (none: nothing is).
case_() {
  local line=$1 words=() want got
  shift
  eval "words=($line)"
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  got=$(offered "$runner" "${words[@]}")
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
    echo "ok: morv-run $line"
  else
    fail "morv-run $line" "offered:" "${got:-(nothing)}" "expected:" "${want:-(nothing)}"
  fi
}

# Options, by their start; the hidden one (the task pool's) is never offered.
case_ "--re" --reports --restart --results --resume
case_ "--ver" --version
case_ "--m" --merge --messages
case_ "--pool" 
case_ "-j 2 --f" --fresh
# Where the task goes: shared objects and folders.
case_ "''" nothing.so sub "with space.so" "[n].so" n.so
case_ "su" sub
case_ "-j 4 ''" nothing.so sub "with space.so" "[n].so" n.so
case_ "--reports n" nothing.so n.so
case_ "'['" "[n].so"
case_ "-- ''" nothing.so sub "with space.so" "[n].so" n.so
case_ "--list ''" nothing.so sub "with space.so" "[n].so" n.so
# The value of an option: a file for one that takes a file, nothing for
# one that takes a number; after "=" as after a blank.
case_ "-o ''" nothing.so notes.txt sub table.csv "with space.so" "[n].so" n.so
case_ "--results note" notes.txt
case_ "--results = ''" nothing.so notes.txt sub table.csv "with space.so" "[n].so" n.so
case_ "--results = note" notes.txt
case_ "--batch ta" table.csv
case_ "--batch = ta" table.csv
case_ "-f n" nothing.so notes.txt n.so
case_ "-j ''"
case_ "--row-timeout ''"
case_ "--slice = ''"
case_ "--merge ''" nothing.so notes.txt sub table.csv "with space.so" "[n].so" n.so
case_ "--merge a.csv t" table.csv
# The task's entries, from the runner's --list, in the case typed.
case_ "nothing.so ''" NOTHING NO_OP
case_ "nothing.so NOT" NOTHING
case_ "nothing.so no" nothing no_op
case_ "./nothing.so N" NOTHING NO_OP
case_ "-o out.values nothing.so ''" NOTHING NO_OP
case_ "--results = out.values nothing.so ''" NOTHING NO_OP
case_ "--batch table.csv -j 2 nothing.so ''" NOTHING NO_OP
case_ "-- nothing.so ''" NOTHING NO_OP
case_ "notes.txt ''"
case_ "missing.so ''"
# After the entry, NAME=VALUE words are the user's; --list takes no entry.
case_ "nothing.so NOTHING ''"
case_ "nothing.so NOTHING LEVEL = ''"
case_ "--list nothing.so ''"

if [ "$failed" -eq 0 ]; then
  echo "completion.sh: all $passed checks passed"
else
  echo "completion.sh: $failed of $((passed + failed)) checks failed"
  exit 1
fi
