#!/usr/bin/env bash
# Compiles Fortran against the include files and checks what gfortran says.
#
#   check_include.sh MODE INCLUDE_DIR WORK_DIR COMPILER "OPTIONS"
#
# MODE correct: correct_calls.f compiles, with -O2 -Wall -Wextra and not one
#   warning, as fixed form (72 columns and unlimited) and as free form.
# MODE quiet: tasks that use only part of an include file compile with
#   -O2 -Wall -Wextra and not one warning.
# MODE wrong: every call of wrong_calls.txt fails to compile, with the
#   error given there as the compiler's first.
# Each is tried with and without -std=legacy. OPTIONS are the build's
# Fortran flags (-m32 for the i386 target).
set -u
mode=$1 include=$2 work=$3 compiler=$4
read -r -a options <<<"${5:-}"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
# ASCII quotes in the messages, and no colour codes.
export LC_ALL=C
options+=(-fdiagnostics-color=never -I"$include")

failed=0
fail() {
  echo "--- $1"
  echo "    $2"
  sed 's/^/    | /' "$work/out"
  failed=1
}

# compile SOURCE OPTION...: the compiler's messages go to $work/out.
compile() {
  local source=$1
  shift
  "$compiler" "${options[@]}" "$@" -c "$source" -o "$work/out.o" >"$work/out" 2>&1
}

standards=("" "-std=legacy")

trim() { printf '%s' "$1" | sed 's/^ *//; s/ *$//'; }

# silent NAME SOURCE FORM...: compiles without a word in each form given.
silent() {
  local name=$1 source=$2 form std
  shift 2
  for form in "$@"; do
    for std in "${standards[@]}"; do
      # shellcheck disable=SC2086 # a form is one or two options
      compile "$source" -O2 -Wall -Wextra $form $std
      local status=$?
      if [ "$status" -ne 0 ] || [ -s "$work/out" ]; then
        fail "$name ($form $std): exit status $status, messages:" "$source"
      fi
    done
  done
}

every_form=(-ffixed-form "-ffixed-form -ffixed-line-length-none" -ffree-form)
case $mode in
  correct)
    silent correct_calls "$here/correct_calls.f" "${every_form[@]}"
    ;;
  quiet)
    silent quiet_morv_inc "$here/quiet_morv_inc.f" -ffixed-form "-ffixed-form -ffixed-line-length-132"
    silent quiet_interfaces "$here/quiet_interfaces.f" "${every_form[@]}"
    ;;
  wrong)
    rows=0
    while IFS='|' read -r name extra statement expected; do
      name=$(trim "$name")
      [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
      read -r -a extra_options <<<"$extra"
      statement=$(trim "$statement")
      expected="Error: $(trim "$expected")"
      source="$work/$name.f"
      sed "s|@STATEMENT@|$(printf '%s' "$statement" | sed 's/[&|\\]/\\&/g')|" \
          "$here/wrong_call.f.in" >"$source"
      forms=(-ffixed-form -ffree-form)
      case " $extra " in *" -ffixed-form "* | *" -ffree-form "*) forms=("") ;; esac
      for form in "${forms[@]}"; do
        for std in "${standards[@]}"; do
          # shellcheck disable=SC2086 # empty or one option each
          compile "$source" -fsyntax-only "${extra_options[@]}" $form $std
          status=$?
          first=$(grep -m1 '^Error: ' "$work/out")
          if [ "$status" -eq 0 ]; then
            fail "$name ($extra $form $std) compiled; expected: $expected" "$statement"
          elif [ "$first" != "$expected" ]; then
            fail "$name ($extra $form $std): first error is not the expected one: $expected" "$statement"
          fi
        done
      done
      rows=$((rows + 1))
    done <"$here/wrong_calls.txt"
    [ "$rows" -gt 0 ] || { echo "--- no rows read from wrong_calls.txt"; failed=1; }
    ;;
  *)
    echo "check_include.sh: unknown mode $mode (correct, quiet or wrong)" >&2
    exit 2
    ;;
esac
exit $failed
