#!/usr/bin/env bash
# A batch whose -o FILE is in a folder others write to (mode 1777, as /tmp),
# against another user (nobody, through setpriv) who got there first: a link
# or a file of theirs as the journal's name, or a journal of theirs with the
# right batch ID and forged rows, is refused by name (exit status 2) with
# nothing written through it and nothing run; a journal line that was edited
# is run again at --resume, never taken. Needs root, to act as nobody;
# skipped (77) without. Holds whatever fs.protected_symlinks and
# fs.protected_regular are.
#
#   shared_folder.sh MORV_RUN TASK.so JAVA
. "$(dirname "$0")/common.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: acting as another user needs root"
  exit 77
fi
echo "fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)" \
     "fs.protected_regular=$(cat /proc/sys/fs/protected_regular 2>/dev/null)"
# The other user reaches the shared folders inside this test's own.
chmod 711 "$work"
if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$work"; then
  echo "skipped: user nobody cannot reach $work (a folder above it is closed)"
  exit 77
fi

# as_nobody COMMAND...: COMMAND as user nobody.
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

{ echo N; for n in 1 2 3 4 5; do echo "$n"; done; } >"$work/rows.csv"

# shared NAME: a fresh folder open to all (1777), as $dir.
shared() {
  dir=$work/$1
  mkdir "$dir" && chmod 1777 "$dir"
}

# batch ERR ARGS...: root's batch of rows.csv into $dir/out.csv, each row
# saying "ran"; sets $status.
batch() {
  local err=$1
  shift
  "$runner" --batch "$work/rows.csv" -o "$dir/out.csv" "$@" "$task" WORK SAY=ran \
    >"$dir/stdout" 2>"$err"
  status=$?
}

# kill_batch WHAT: ends the batch started as $pid, and its workers, with
# SIGKILL, as a kill -9 would; fails unless all are gone within 30 s.
kill_batch() {
  local p
  for p in $(task_processes); do kill -KILL "$p" 2>/dev/null; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  no_task_process_within 30 "$1: the killed batch"
}

# refused WHAT ERR JOURNAL: the batch exited 2, naming the journal, ran no
# row and wrote no table.
refused() {
  local what=$1 err=$2 journal=$3
  [ "$status" -eq 2 ] || { fail "$what: exit status $status, expected 2"; show "$err"; }
  grep -qF "$journal" "$err" || { fail "$what: the message does not name $journal"; show "$err"; }
  ! grep -q '^row [0-9]*: ran' "$err" || fail "$what: rows were run"
  [ ! -e "$dir/out.csv" ] || fail "$what: a table was written"
}

# A journal with the rows given (N STATUS TWICE each), each line with its
# CRC32C over the batch ID and the line, as morv-run writes it: what a user
# who knows the ID (from a batch of the same table and task of their own)
# can make.
cat >"$work/Forge.java" <<'EOF'
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.zip.CRC32C;

public class Forge {
  public static void main(String[] args) throws Exception {
    String header = Files.readAllLines(Path.of(args[0])).get(0);
    String id = header.replaceFirst("^morv-run journal 2; batch ([0-9a-f]+);.*", "$1");
    StringBuilder out = new StringBuilder(header).append('\n');
    for (int i = 2; i + 2 < args.length; i += 3) {
      String line = args[i] + "\t" + args[i + 1] + "\tTWICE\t0\t" + args[i + 2];
      CRC32C crc = new CRC32C();
      crc.update(id.getBytes(StandardCharsets.UTF_8));
      crc.update(line.getBytes(StandardCharsets.UTF_8));
      out.append(line).append('\t').append(String.format("%08x", crc.getValue())).append('\n');
    }
    Files.writeString(Path.of(args[1]), out.toString());
  }
}
EOF
# forge FROM TO N STATUS TWICE...: the rows written to TO after FROM's first line.
forge() {
  "$java" "$work/Forge.java" "$@"
}

# planted NAME PLANT MODE: nobody plants PLANT (link: a symlink to a file
# only root may read; file: a file of nobody's, mode 0666; forged: a journal
# of nobody's with the batch's first line and forged rows) as the journal's
# name; root's batch (MODE plain, or --resume) is refused.
planted() {
  local name=$1 plant=$2 mode=$3
  wanted "$name" || return 0
  shared "$name"
  local journal=$dir/.out.csv.morv-journal secret=$work/$name.secret
  printf 'root only\n' >"$secret" && chmod 600 "$secret"
  case $plant in
    link) as_nobody ln -s "$secret" "$journal" ;;
    file) as_nobody sh -c "umask 0; printf 'planted\n' >'$journal'" ;;
    forged)
      # The first line of this very batch, made by a run in a folder of its own.
      mkdir "$work/$name.own"
      "$runner" --batch "$work/rows.csv" -o "$work/$name.own/out.csv" "$task" WORK SAY=ran \
        >/dev/null 2>&1
      forge "$work/$name.own/.out.csv.morv-journal" "$work/$name.forged" \
        1 0 FORGED 2 0 FORGED 3 0 FORGED 4 0 FORGED 5 0 FORGED || fail "$name: no forged journal"
      chmod 644 "$work/$name.forged"
      as_nobody cp "$work/$name.forged" "$journal"
      ;;
  esac
  local before
  before=$(ls -l --time-style=+%s.%N "$journal"; cat "$journal" 2>/dev/null)
  local args=()
  [ "$mode" = resume ] && args=(--resume)
  batch "$dir/err" "${args[@]}"
  refused "$name" "$dir/err" "$journal"
  [ "$(cat "$secret")" = 'root only' ] || fail "$name: the file behind the link was written"
  [ "$(ls -l --time-style=+%s.%N "$journal"; cat "$journal" 2>/dev/null)" = "$before" ] ||
    fail "$name: the planted journal was changed"
  grep -q FORGED "$dir"/* 2>/dev/null && fail "$name: a forged row was taken"
}

planted link_plain link plain
planted link_resume link resume
planted file_plain file plain
planted file_resume file resume
planted forged_resume forged resume

# An edited line of root's own journal (row 2's value changed, its checksum
# left, and a line of no checksum for row 5): --resume runs the rows from
# there again, and their values are the task's.
if wanted edited; then
  shared edited
  journal=$dir/.out.csv.morv-journal
  batch "$dir/err.first"
  [ "$status" -eq 0 ] || { fail "edited: the first batch exited $status"; show "$dir/err.first"; }
  rm -f "$dir/out.csv"
  # A finished batch's journal keeps no rows: these are the rows as its
  # journal held them while it ran, lines of the batch's own.
  forge "$journal" "$journal" 1 0 2 2 0 4 3 0 6 4 0 8
  # Row 2's TWICE 4 made 9, and a row's status 0 with no values nor checksum.
  sed -i -E '2,$ s/^2\t0\tTWICE\t0\t4\t/2\t0\tTWICE\t0\t9\t/' "$journal"
  printf '5\t0\n' >>"$journal"
  grep -qP '^2\t0\tTWICE\t0\t9\t' "$journal" || fail "edited: the journal was not edited as planned"
  # Rows are journaled as they end, not always in the table's order: those
  # whose lines come before the edited one are the rows --resume keeps.
  kept=$(awk -F'\t' 'NR > 1 && $1 == 2 {exit} NR > 1 {print $1}' "$journal")
  batch "$dir/err" --resume
  [ "$status" -eq 0 ] || { fail "edited: --resume exited $status"; show "$dir/err"; }
  got=$(column "$dir/out.csv" TWICE | tr '\n' ' ')
  [ "$got" = "2 4 6 8 10 " ] || { fail "edited: TWICE is '$got'"; show "$dir/out.csv"; }
  grep -q '^row 2: ran' "$dir/err" || fail "edited: row 2, edited, was not run again"
  for row in $kept; do
    grep -q "^row $row: ran" "$dir/err" && fail "edited: row $row, whole and before the edited line, was run again"
  done
fi

# A batch's private results (0600, group 65534) keep their mode, owner and
# group, though the older table is removed as the batch starts; the journal
# is 0600 whatever the umask.
if wanted modes; then
  shared modes
  printf 'older\n' >"$dir/out.csv"
  chmod 600 "$dir/out.csv" && chgrp 65534 "$dir/out.csv"
  (umask 0; batch "$dir/err"; exit "$status")
  status=$?
  [ "$status" -eq 0 ] || { fail "modes: the batch exited $status"; show "$dir/err"; }
  got=$(stat -c '%a %u %g' "$dir/out.csv")
  [ "$got" = "600 0 65534" ] || fail "modes: the results are '$got' (mode, owner, group), expected '600 0 65534'"
  got=$(stat -c '%a %u' "$dir/.out.csv.morv-journal")
  [ "$got" = "600 0" ] || fail "modes: the journal is '$got' (mode, owner), expected '600 0'"
  as_nobody cat "$dir/out.csv" >/dev/null 2>&1 && fail "modes: nobody reads the results"
  as_nobody cat "$dir/.out.csv.morv-journal" >/dev/null 2>&1 && fail "modes: nobody reads the journal"
fi

# is_or_under PID ANCESTOR: PID is ANCESTOR or one of its descendants.
is_or_under() {
  local p=$1
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [ "$p" = "$2" ] && return 0
    p=$(awk '{ print $4 }' "/proc/$p/stat" 2>/dev/null)
  done
  return 1
}

# Two writers of one -o: while a batch runs (its rows wait for a gate), a
# second batch, a merge and a single run onto its FILE are refused at once
# (exit 2), naming the batch's process; the batch's table is its own. A
# batch killed with SIGKILL holds nothing back.
if wanted two_writers; then
  shared two_writers
  gate=$work/two_writers.gate
  { echo N,MODE,GATE; for n in 1 2 3 4; do echo "$n,8,$gate"; done; } >"$work/gated.csv"
  start "$dir/first.out" "$dir/first.err" "$runner" --batch "$work/gated.csv" -o "$dir/out.csv" \
    "$task" WORK
  first=$pid
  lock=$dir/.out.csv.morv-lock
  for ((i = 0; i < 600; i++)); do [ -s "$lock" ] && break; sleep 0.05; done
  [ -s "$lock" ] || fail "two_writers: no lock 30 s after the first batch started"
  printf '# not a part\n' >"$dir/part.csv"
  for second in batch merge single; do
    t0=$(date +%s)
    case $second in
      batch) "$runner" --batch "$work/rows.csv" -o "$dir/out.csv" "$task" WORK >/dev/null 2>"$dir/$second.err" ;;
      merge) "$runner" -o "$dir/out.csv" --merge "$dir/part.csv" >/dev/null 2>"$dir/$second.err" ;;
      single) "$runner" -o "$dir/out.csv" "$task" WORK N=1 >/dev/null 2>"$dir/$second.err" ;;
    esac
    status=$?
    [ "$status" -eq 2 ] || { fail "two_writers: the second $second exited $status, expected 2"; show "$dir/$second.err"; }
    [ $(($(date +%s) - t0)) -le 20 ] || fail "two_writers: the second $second was not refused at once"
    named=$(sed -nE 's/.*a batch of process ([0-9]+) is writing it.*/\1/p' "$dir/$second.err" | head -n 1)
    if [ -z "$named" ]; then
      fail "two_writers: the second $second names no process"; show "$dir/$second.err"
    elif ! is_or_under "$named" "$first"; then
      fail "two_writers: the second $second names process $named, not the first batch ($first)"
    fi
  done
  touch "$gate"
  finish_within 60
  [ "$status" -eq 0 ] || { fail "two_writers: the first batch exited $status"; show "$dir/first.err"; }
  rows_are two_writers "$dir/out.csv" "0 0 0 0"
  # A batch killed in mid-run leaves its lock file, which holds nothing back.
  rm -f "$gate"
  held=$(cat "$lock")
  start "$dir/killed.out" "$dir/killed.err" "$runner" --batch "$work/gated.csv" -o "$dir/out.csv" \
    "$task" WORK
  for ((i = 0; i < 600; i++)); do
    now=$(cat "$lock" 2>/dev/null)
    [ -n "$now" ] && [ "$now" != "$held" ] && break
    sleep 0.05
  done
  [ "$now" != "$held" ] || fail "two_writers: the batch to kill took no lock within 30 s"
  kill_batch two_writers
  batch "$dir/after.err"
  [ "$status" -eq 0 ] || { fail "two_writers: a batch after the kill exited $status"; show "$dir/after.err"; }
fi

# The same private results, the batch killed in mid-run after it removed
# them: its --resume writes a table that keeps their mode, owner and group.
if wanted modes_resumed; then
  shared modes_resumed
  gate=$work/modes_resumed.gate
  journal=$dir/.out.csv.morv-journal
  { echo N,MODE,GATE; echo 1,0,; echo 2,0,; for n in 3 4; do echo "$n,8,$gate"; done; } >"$work/private.csv"
  printf 'older\n' >"$dir/out.csv"
  chmod 600 "$dir/out.csv" && chgrp 65534 "$dir/out.csv"
  start "$dir/first.out" "$dir/first.err" "$runner" --batch "$work/private.csv" -o "$dir/out.csv" \
    "$task" WORK
  wait_journal "$journal" 2 60 || fail "modes_resumed: the journal never held 2 rows"
  kill_batch modes_resumed
  [ ! -e "$dir/out.csv" ] || fail "modes_resumed: the older results were not removed as the batch started"
  touch "$gate"
  (umask 0; "$runner" --batch "$work/private.csv" -o "$dir/out.csv" --resume "$task" WORK \
    >/dev/null 2>"$dir/err")
  status=$?
  [ "$status" -eq 0 ] || { fail "modes_resumed: --resume exited $status"; show "$dir/err"; }
  got=$(stat -c '%a %u %g' "$dir/out.csv" 2>&1)
  [ "$got" = "600 0 65534" ] || fail "modes_resumed: the results are '$got' (mode, owner, group), expected '600 0 65534'"
  rows_are modes_resumed "$dir/out.csv" "0 0 0 0"
fi

# A batch killed in mid-run, resumed with one more common value (which
# every row's own cell overrides): refused, saying the common values differ,
# the journal kept as it was; with --restart it runs every row again. And a
# journal of an older morv-run (no checksums) is refused by --resume.
if wanted changed_common; then
  shared changed_common
  gate=$work/changed_common.gate
  journal=$dir/.out.csv.morv-journal
  { echo N,MODE,GATE; echo 1,0,; echo 2,0,; for n in 3 4 5 6; do echo "$n,8,$gate"; done; } >"$work/killed.csv"
  start "$dir/first.out" "$dir/first.err" "$runner" --batch "$work/killed.csv" -o "$dir/out.csv" \
    "$task" WORK
  wait_journal "$journal" 2 60 || fail "changed_common: the journal never held 2 rows"
  kill_batch changed_common
  cp "$journal" "$dir/journal.before"
  touch "$gate"
  "$runner" --batch "$work/killed.csv" -o "$dir/out.csv" --resume "$task" WORK MODE=0 \
    >/dev/null 2>"$dir/err"
  status=$?
  [ "$status" -eq 2 ] || { fail "changed_common: --resume exited $status, expected 2"; show "$dir/err"; }
  grep -q 'the common values differ' "$dir/err" || { fail "changed_common: the refusal does not say what differs"; show "$dir/err"; }
  grep -qE "table's content|task file's content|the entry" "$dir/err" && fail "changed_common: the refusal names more than the common values"
  cmp -s "$journal" "$dir/journal.before" || fail "changed_common: the journal was changed"
  [ ! -e "$dir/out.csv" ] || fail "changed_common: a table was written"
  "$runner" --batch "$work/killed.csv" -o "$dir/out.csv" --resume --restart "$task" WORK MODE=0 \
    >/dev/null 2>"$dir/err.restart"
  status=$?
  [ "$status" -eq 0 ] || { fail "changed_common: --restart exited $status"; show "$dir/err.restart"; }
  grep -q 'warning: .*the common values differ.*--restart' "$dir/err.restart" ||
    { fail "changed_common: --restart gives no warning"; show "$dir/err.restart"; }
  rows_are changed_common "$dir/out.csv" "0 0 0 0 0 0"
  # The journal of an older morv-run.
  printf 'morv-run journal; batch 0123456789abcdef; rows 1-6 of 6\n1\t0\tTWICE\t0\t2\n' >"$journal"
  chmod 600 "$journal"
  "$runner" --batch "$work/killed.csv" -o "$dir/out.csv" --resume "$task" WORK >/dev/null 2>"$dir/err.older"
  status=$?
  [ "$status" -eq 2 ] || { fail "changed_common: an older journal: exit status $status"; show "$dir/err.older"; }
  grep -q 'from an older morv-run' "$dir/err.older" || { fail "changed_common: an older journal not told"; show "$dir/err.older"; }
fi

end_test
