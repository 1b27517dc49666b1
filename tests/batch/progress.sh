#!/usr/bin/env bash
# What a person watching a batch sees, and what a batch leaves to go on
# with: on a terminal (a pseudo-terminal here) the progress line stays below
# the message lines, drawn again after each, also with --messages FILE; off
# a terminal a progress line at the pace of --progress, none for a batch
# shorter than that; a resume marked in the messages file, each row's lines
# there once; the journal of a finished batch reduced to two lines, from
# which --resume and --merge still work.
#
#   progress.sh MORV_RUN TASK.so JAVA [CASE...]
. "$(dirname "$0")/common.sh"

# A batch on a pseudo-terminal: standard error is the terminal, standard
# output a file. Each time a progress line says "K of" (K the rows done),
# row K+1's gate is made, so that each row's line comes after a progress
# line. Writes what the terminal got, byte for byte, and the screen it
# shows (\r, ESC [ K and line ends applied).
cat >"$work/pty_run.py" <<'EOF'
import os, pty, re, select, subprocess, sys, time
raw_file, screen_file, out_file, gates, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
master, slave = pty.openpty()
with open(out_file, "wb") as out:
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
os.close(slave)
raw = b""
deadline = time.monotonic() + 90
opened = 0
while True:
    if time.monotonic() > deadline:
        child.kill()
        sys.exit("the batch had not ended 90 s later; the terminal got: %r" % raw[-400:])
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            data = b""
        if not data:
            break
        raw += data
    for done in re.findall(rb"morv-run: (\d+) of \d+ rows done", raw):
        while opened <= int(done) and gates:
            opened += 1
            open(os.path.join(gates, str(opened)), "w").close()
child.wait()
open(raw_file, "wb").write(raw)
# ESC [ K erases to the line's end: the one place it is used is after \r.
# The terminal's own \r before each \n (ONLCR) moves nothing that matters.
text = raw.decode("utf-8", "replace").replace("\r\x1b[K", "\r\x00").replace("\r\n", "\n")
lines, line = [], ""
for part in re.split(r"(\r\x00|\n)", text):
    if part == "\r\x00":
        line = ""
    elif part == "\n":
        lines.append(line); line = ""
    else:
        line += part
if line:
    lines.append(line)
open(screen_file, "w").write("\n".join(lines) + "\n")
sys.exit(child.returncode)
EOF

# The progress line's text: rows done of all, rate, time left, rows failed.
progress_re='morv-run: [0-9]+ of [0-9]+ rows done, [0-9]+\.[0-9] rows/s, ([0-9]+:[0-9]{2}(:[0-9]{2})?|\?) left, [0-9]+ failed'

# Three rows, each waiting for its gate; row 3 fails with status 1.
gated_table() {
  mkdir -p "$1/gates"
  printf 'N,MODE,GATE,SAY\n1,8,%s,one\n2,8,%s,two\n3,6,,three\n' "$1/gates/1" "$1/gates/2" >"$1/table.csv"
}

# terminal_case NAME TO: TO is stderr (the lines on the terminal) or
# messages (--messages FILE; the terminal shows the progress line alone).
terminal_case() {
  local name=$1 to=$2
  wanted "$name" || return 0
  local dir=$work/$name
  mkdir "$dir"
  gated_table "$dir"
  local args=(--batch "$dir/table.csv" -j 1 -o "$dir/results.csv")
  [ "$to" = messages ] && args+=(--messages "$dir/messages")
  python3 "$work/pty_run.py" "$dir/raw" "$dir/screen" "$dir/out" "$dir/gates" \
    "$runner" "${args[@]}" "$task" WORK >"$dir/driver" 2>&1
  local status=$?
  [ "$status" -eq 14 ] || { fail "$name: exit status $status, expected 14"; show "$dir/driver" "$dir/screen"; return; }
  rows_are "$name" "$dir/results.csv" "0 0 1"
  # The screen: the first line, the rows' lines in order, the progress line
  # as last drawn (all rows done, one failed), then the summary.
  local want=("^morv-run: batch of 3 rows of .*; journal $dir/\\.results\\.csv\\.morv-journal\$")
  [ "$to" = stderr ] && want+=('^row 1: one$' '^row 2: two$' '^row 3: N failed$'
                               '^row 3: report MRV_DEACT_1 \(1\): Application exit status 1$'
                               '^row 3: morv-run: WORK ended with status 1$')
  want+=("^morv-run: 3 of 3 rows done, [0-9.]+ rows/s, 0:00 left, 1 failed\$"
         '^morv-run: 3 rows in [0-9.]+ s: 2 with status 0, 1 with status 1$')
  local i=0 line
  while IFS= read -r line; do
    if [ "$i" -ge "${#want[@]}" ] || ! [[ $line =~ ${want[$i]} ]]; then
      fail "$name: screen line $((i + 1)) is '$line', expected /${want[$i]:-no more lines}/"
      show "$dir/screen"
      return
    fi
    i=$((i + 1))
  done <"$dir/screen"
  [ "$i" -eq "${#want[@]}" ] || { fail "$name: the screen has $i lines, expected ${#want[@]}"; show "$dir/screen"; }
  # The line was drawn before each row's line was written (each row waited
  # for it), and again right after: erased, the row's line, drawn again.
  if [ "$to" = stderr ]; then
    local row
    for row in 1 2; do
      python3 - "$dir/raw" "$row" <<'EOF' || fail "$name: row $row's line is not written above the progress line, which is drawn again after it"
import re, sys
raw = open(sys.argv[1], "rb").read()
row = sys.argv[2].encode()
sys.exit(0 if re.search(rb"morv-run: " + str(int(row) - 1).encode() + rb" of 3 rows done[^\r\n]*\r\x1b\[Krow " + row
                        + rb": [^\n]*\n\r\x1b\[Kmorv-run: \d+ of 3 rows done", raw) else 1)
EOF
    done
  else
    grep -c '^row ' "$dir/messages" | grep -qx 5 || { fail "$name: the messages file lacks the rows' lines"; show "$dir/messages"; }
    grep -q 'row ' "$dir/raw" && { fail "$name: rows' lines on the terminal with --messages"; show "$dir/screen"; }
  fi
  no_task_process_within 10 "$name: after the batch"
}

terminal_case terminal stderr
terminal_case terminal_messages messages

# --progress off: a terminal shows no progress line.
if wanted terminal_off; then
  dir=$work/terminal_off
  mkdir "$dir" && touch "$dir/gate"
  printf 'N,MODE,GATE\n1,8,%s\n2,0,\n' "$dir/gate" >"$dir/table.csv"
  python3 "$work/pty_run.py" "$dir/raw" "$dir/screen" "$dir/out" "" \
    "$runner" --batch "$dir/table.csv" --progress off "$task" WORK >"$dir/driver" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { fail "terminal_off: exit status $status"; show "$dir/driver"; }
  grep -qE 'rows done' "$dir/raw" && { fail "terminal_off: a progress line with --progress off"; show "$dir/screen"; }
fi

# Off a terminal: a line at the pace given, each between whole lines, the
# counts going up; none with the default pace (60 s) for a short batch, nor
# with --progress off.
if wanted steady; then
  dir=$work/steady
  mkdir "$dir"
  gated_table "$dir"
  start "$dir/out" "$dir/err" "$runner" --batch "$dir/table.csv" -j 1 --progress 0.5 \
    -o "$dir/results.csv" "$task" WORK
  # Row K+1's gate once a progress line says K rows are done.
  for k in 0 1; do
    for ((i = 0; i < 600; i++)); do
      grep -qE "^morv-run: $k of 3 rows done" "$dir/err" && break
      running "$pid" || break
      sleep 0.05
    done
    grep -qE "^morv-run: $k of 3 rows done" "$dir/err" ||
      { fail "steady: no progress line saying '$k of 3 rows done' within 30 s"; show "$dir/err"; break; }
    touch "$dir/gates/$((k + 1))"
  done
  finish_within 60 || show "$dir/err"
  [ "$status" -eq 14 ] || fail "steady: exit status $status, expected 14"
  grep -vE -e "^$progress_re\$" -e '^row [0-9]: ' -e '^morv-run: batch of ' -e '^morv-run: 3 rows in ' \
    "$dir/err" >"$dir/other" && { fail "steady: lines of another shape:"; show "$dir/other"; }
  grep -E "^$progress_re\$" "$dir/err" | sed -E 's/^morv-run: ([0-9]+) of.*/\1/' >"$dir/counts"
  [ "$(sort -n "$dir/counts")" = "$(cat "$dir/counts")" ] || { fail "steady: the counts go down"; show "$dir/err"; }
  [ "$(head -n 1 "$dir/err")" = "morv-run: batch of 3 rows of $dir/table.csv; journal $dir/.results.csv.morv-journal" ] ||
    { fail "steady: the first line does not name the rows and the journal"; show "$dir/err"; }
  for pace in '' '--progress off' '--progress 30'; do
    # shellcheck disable=SC2086 # the option and its value
    "$runner" --batch "$dir/table.csv" $pace -o "$dir/short.csv" "$task" WORK >/dev/null 2>"$dir/short.err"
    grep -q 'rows done' "$dir/short.err" && { fail "steady: a short batch with '$pace' wrote a progress line"; show "$dir/short.err"; }
  done
  for bad in 0 -1 soon; do
    "$runner" --batch "$dir/table.csv" --progress "$bad" "$task" WORK >/dev/null 2>"$dir/bad.err"
    status=$?
    [ "$status" -eq 2 ] && grep -q '^morv-run: --progress needs a number of seconds greater than 0' "$dir/bad.err" ||
      { fail "steady: --progress $bad: exit status $status"; show "$dir/bad.err"; }
  done
fi

# A resume after rows that did not finish: their lines are gone from the
# messages file, a line marks the resume, and their new lines follow it:
# each row's lines once. Rows 2 and 4 fail in the host (RAISES, no gate),
# and the journal is cut after row 2's line, as a kill before row 3 was
# journaled leaves it: rows 2 to 4 run again.
if wanted resumed; then
  dir=$work/resumed
  mkdir "$dir"
  touch "$dir/gate1" "$dir/gate3"
  printf 'N,GATE\n1,%s\n2,%s\n3,%s\n4,%s\n' "$dir/gate1" "$dir/gate2" "$dir/gate3" "$dir/gate4" >"$dir/table.csv"
  batch=("$runner" --batch "$dir/table.csv" -j 1 -o "$dir/results.csv" --messages "$dir/messages")
  "${batch[@]}" "$task" RAISES SAY=ran >/dev/null 2>"$dir/err.first"
  status=$?
  [ "$status" -eq 14 ] || { fail "resumed: the first batch exited $status, expected 14"; show "$dir/err.first"; }
  rows_are resumed "$dir/results.csv" "0 HOST_FAILED 0 HOST_FAILED"
  journal=$dir/.results.csv.morv-journal
  [ "$(journal_rows "$journal")" -eq 4 ] || { fail "resumed: the journal of a batch with rows to run again was reduced"; show "$journal"; }
  head -n 3 "$journal" >"$dir/cut" && cat "$dir/cut" >"$journal"
  touch "$dir/gate2" "$dir/gate4"
  "${batch[@]}" --resume "$task" RAISES SAY=ran >/dev/null 2>"$dir/err.resume"
  status=$?
  [ "$status" -eq 0 ] || { fail "resumed: --resume exited $status, expected 0"; show "$dir/err.resume"; }
  rows_are "resumed: --resume" "$dir/results.csv" "0 0 0 0"
  mark="morv-run: resumed: 1 of 4 rows kept from an earlier run, 3 to run"
  printf '%s\n' "row 1: ran" "$mark" "row 2: ran" "row 3: ran" "row 4: ran" >"$dir/messages.want"
  cmp -s "$dir/messages.want" "$dir/messages" || { fail "resumed: the messages file:"; diff "$dir/messages.want" "$dir/messages"; }
  grep -qx "morv-run: batch of 4 rows of $dir/table.csv; journal $journal; ${mark#morv-run: }" "$dir/err.resume" ||
    { fail "resumed: the first line does not say the resume"; show "$dir/err.resume"; }
fi

# A finished batch's journal: two lines whatever the rows; --resume from it
# keeps the table and runs nothing, a table changed since is refused (or
# run again with --restart); the parts of a sliced batch merge as before.
if wanted finished; then
  dir=$work/finished
  mkdir "$dir"
  { echo N,MODE; for n in $(seq 1 300); do echo "$n,$((n == 7 ? 6 : 0))"; done; } >"$dir/table.csv"
  batch=("$runner" --batch "$dir/table.csv" -j 2 -o "$dir/results.csv" --messages "$dir/messages")
  "${batch[@]}" "$task" WORK >/dev/null 2>"$dir/err.first"
  status=$?
  [ "$status" -eq 14 ] || { fail "finished: exit status $status, expected 14"; show "$dir/err.first"; }
  journal=$dir/.results.csv.morv-journal
  [ "$(wc -l <"$journal")" -eq 2 ] && [ "$(stat -c %s "$journal")" -lt 400 ] &&
    grep -qP '^finished\t[0-9]+\t[0-9a-f]{8}\t0=299\t1=1\t[0-9a-f]{8}$' "$journal" ||
    { fail "finished: the journal is not reduced to its first line and how the rows ended"; show "$journal"; }
  [ "$(stat -c %a "$journal")" = 600 ] || fail "finished: the reduced journal's mode is $(stat -c %a "$journal")"
  cp "$dir/results.csv" "$dir/results.before" && cp "$dir/messages" "$dir/messages.before"
  "${batch[@]}" --resume "$task" WORK >/dev/null 2>"$dir/err.resume"
  status=$?
  [ "$status" -eq 14 ] || { fail "finished: --resume exited $status, expected 14"; show "$dir/err.resume"; }
  cmp -s "$dir/results.before" "$dir/results.csv" || fail "finished: --resume changed the table"
  none_ran_again "finished: --resume" "$dir/messages.before" "$dir/messages"
  summary_says "$dir/err.resume" "299 with status 0, 1 with status 1"
  # A table edited since is not the batch's: refused, the journal kept; --restart runs it again.
  sed -i '3s/,4,/,5,/' "$dir/results.csv"
  cp "$journal" "$dir/journal.before"
  "${batch[@]}" --resume "$task" WORK >/dev/null 2>"$dir/err.edited"
  status=$?
  [ "$status" -eq 2 ] && grep -qF "is not the table that batch wrote" "$dir/err.edited" ||
    { fail "finished: --resume into an edited table: exit status $status"; show "$dir/err.edited"; }
  cmp -s "$dir/journal.before" "$journal" || fail "finished: a refused --resume changed the journal"
  "${batch[@]}" --resume --restart "$task" WORK >/dev/null 2>"$dir/err.restart"
  status=$?
  [ "$status" -eq 14 ] || { fail "finished: --restart exited $status, expected 14"; show "$dir/err.restart"; }
  [ "$(statuses "$dir/results.csv")" = "$(statuses "$dir/results.before")" ] &&
    cmp -s <(column "$dir/results.csv" TWICE) <(column "$dir/results.before" TWICE) ||
    fail "finished: --restart did not write the table again"
  # Two parts, each journal reduced, merged: the whole batch's table.
  for k in 1 2; do
    "$runner" --batch "$dir/table.csv" --slice "$k/2" -o "$dir/part-$k.csv" "$task" WORK >/dev/null 2>"$dir/err.part-$k"
    [ "$(wc -l <"$dir/.part-$k.csv.morv-journal")" -eq 2 ] || fail "finished: part $k's journal is not reduced"
    "$runner" --batch "$dir/table.csv" --slice "$k/2" -o "$dir/part-$k.csv" --resume "$task" WORK >/dev/null 2>"$dir/err.part-$k.resume"
    grep -q "^morv-run: batch part $k of 2: rows [0-9]*-[0-9]* of 300 of .*resumed: 150 of 150 rows kept" "$dir/err.part-$k.resume" ||
      { fail "finished: part $k's resume"; show "$dir/err.part-$k.resume"; }
  done
  "$runner" -o "$dir/merged.csv" --merge "$dir/part-1.csv" "$dir/part-2.csv" 2>"$dir/err.merge"
  status=$?
  [ "$status" -eq 0 ] || { fail "finished: --merge exited $status"; show "$dir/err.merge"; }
  cmp -s <(column "$dir/merged.csv" TWICE) <(column "$dir/results.before" TWICE) ||
    fail "finished: the merged parts are not the whole batch's table"
fi

end_started
end_test
