#!/usr/bin/env bash
# bin/morv-run answers --warm-status and --warm-stop alone itself, with no
# launcher or Java VM there to ask; with more on the command line they are
# handed on as any option is. A run that is not a single run (a batch,
# gdb, a pool's worker) reaches the launcher untouched with MORV_WARM set,
# and says nothing of warm runs.
#
#   own_answers.sh DISPATCHER TASKS_DIR
# shellcheck source=../outputs/lib.sh
. "$(dirname "$0")/../outputs/lib.sh"
dispatcher=$runner
# A warm server, were one started, would be the test's own.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A prefix with bin/morv-run alone.
bare=$work/bare
mkdir -p "$bare/bin"
install -m 755 "$dispatcher" "$bare/bin/morv-run"
for option in --warm-status --warm-stop; do
  run "$bare/bin/morv-run" "$option"
  check "$option alone, no launcher installed: exit status 0" status_is 0
  check "$option alone, no launcher installed: nothing on standard error" err_is ""
  run "$bare/bin/morv-run" "$option" t64.so ENTRY
  check "$option with a task: handed on, and no launcher is there (exit 3)" status_is 3
  check "$option with a task: the missing launcher is said" \
    err_is "morv-run: no morv is installed in $bare (no lib/<triplet>/morv/morv-run); install morv there again"$'\n'
done

# A prefix whose 64-bit launcher is a stand-in that records its arguments.
prefix=$work/prefix
lib=$prefix/lib/x86_64-linux-gnu
mkdir -p "$prefix/bin" "$lib/morv"
install -m 755 "$dispatcher" "$prefix/bin/morv-run"
printf '\177ELF\002' >"$lib/libmorv.so"
printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >"%s"\n' "$work/launcher.args" >"$lib/morv/morv-run"
chmod 755 "$lib/morv/morv-run"
printf '\177ELF\002' >"$work/t64.so"
launcher_given() {  # ARG...: the launcher ran as itself, with the arguments ARG...
  [ -f "$work/launcher.args" ] || says "the launcher did not run"
  [ "$(cat "$work/launcher.args")" = "$(printf '%s\n' "$lib/morv/morv-run" "$@")" ] \
    || says "the launcher was given: $(cat "$work/launcher.args")"
}
while IFS='|' read -r what line; do
  read -ra arguments <<<"$line"
  for mode in fresh keep; do
    rm -f "$work/launcher.args"
    run env MORV_WARM=$mode "$prefix/bin/morv-run" "${arguments[@]}"
    check "MORV_WARM=$mode, $what: the launcher is given the command line" launcher_given "${arguments[@]}"
    check "MORV_WARM=$mode, $what: nothing on standard error" err_is ""
  done
done <<'EOF_CASES'
a batch|--batch rows.csv t64.so ENTRY
a batch, --batch=TABLE|-j 2 --batch=rows.csv t64.so ENTRY
gdb|-o x.values --gdb t64.so ENTRY
a pool's worker|--pool-worker pool.sock t64.so
--list|--list t64.so
EOF_CASES
finish
