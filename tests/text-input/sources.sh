#!/usr/bin/env bash
# Where values and tables come from: standard input (-f -, --batch -), a
# pipe, several -f files in order; and what is refused by name, at once: a
# folder, a device (an endless one, made with mknod in the work folder,
# as /dev/zero is), standard input asked for twice. An endless standard
# input ends at a limit, with the usage status, within moments.
#
#   sources.sh MORV_RUN WALKS.so WORK_DIR
set -u
runner=$1 task=$2 work=$3
rm -rf "$work" && mkdir -p "$work/tmp"
# A batch's private files go here, where no other test's are.
export TMPDIR=$work/tmp
failed=0
fail() { echo "--- $*"; failed=1; }

# runs NAME WANT_EXIT WANT_OUT STDIN morv-run-arguments...: WANT_OUT is a
# printf format; STDIN a file, or - for none.
runs() {
  local name=$1 want_exit=$2 want_out=$3 input=$4
  shift 4
  [ "$input" = - ] && input=/dev/null
  timeout 60 "$runner" "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  [ "$status" -eq "$want_exit" ] || { fail "$name: exit status $status, expected $want_exit"; head -c 2000 "$work/$name.err"; }
  cmp -s <(printf "$want_out") "$work/$name.out" \
    || { fail "$name: standard output differs"; diff <(printf "$want_out") "$work/$name.out"; }
}

# refused NAME MESSAGE STDIN morv-run-arguments...: exit status 2, the
# message and the hint on standard error (<w> the work folder), nothing on
# standard output.
refused() {
  local name=$1 message=$2 input=$3
  shift 3
  runs "$name" 2 '' "$input" "$@"
  local got want
  got=$(sed "s|$work|<w>|g" "$work/$name.err")
  want=$(printf '%s\n%s' "morv-run: $message" "Try 'morv-run --help'.")
  [ "$got" = "$want" ] || { fail "$name: standard error differs"; diff <(echo "$want") <(echo "$got"); }
}

printf 'C1=one\nC2=two\n' >"$work/a.values"
printf 'C2=second\r\nC3=three\r\n' >"$work/b.values"

# Standard input.
runs stdin 0 'C1: [one]\nC2: [two]\n' "$work/a.values" -f - "$task" READS
# Several -f files: read in order, a later one's value wins, in the place
# the name was first given; the command line wins over all, with its name.
runs two_files 0 'C1: [one]\nC2: [second]\nC3: [three]\n' - -f "$work/a.values" -f "$work/b.values" "$task" READS
runs two_files_reversed 0 'C2: [two]\nC3: [three]\nC1: [one]\n' - --values="$work/b.values" -f "$work/a.values" "$task" READS
runs file_and_stdin 0 'C2: [two]\nC3: [three]\nC1: [one]\nC4: [four]\n' "$work/a.values" \
  -f "$work/b.values" -f - "$task" READS C4=four
runs command_line_wins 0 'C1: [one]\nc2: [line]\nC3: [three]\n' "$work/b.values" \
  -f "$work/a.values" -f - "$task" READS c2=line
# A pipe: a FIFO, and the one a shell gives for <(...).
mkfifo "$work/fifo.values"
printf 'C1=fifo\n' >"$work/fifo.values" &
writer=$!
runs fifo 0 'C1: [fifo]\n' - -f "$work/fifo.values" "$task" READS
wait "$writer"
runs process_substitution 0 'C1: [piped]\n' - -f <(printf 'C1=piped\n') "$task" READS
# A batch's table on standard input.
printf 'C1,C2\r\nx,"y, z"\r\n' >"$work/table.csv"
runs batch_stdin 0 'ROW,STATUS\r\n1,0\r\n' "$work/table.csv" --batch - "$task" READS
grep -q '^row 1: C2: \[y, z\]$' "$work/batch_stdin.err" || { fail "batch_stdin: the row read otherwise"; cat "$work/batch_stdin.err"; }
runs batch_stdin_values 0 'ROW,STATUS\r\n1,0\r\n' "$work/table.csv" --batch - -f "$work/b.values" "$task" READS
grep -q '^row 1: C3: \[three\]$' "$work/batch_stdin_values.err" || fail "batch_stdin_values: the common value was not read"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the copy of a table from standard input is left in TMPDIR: $(ls "$TMPDIR")"

# Standard input asked for twice.
refused stdin_twice '-f - is given twice: standard input can be read once' "$work/a.values" \
  -f - -f - "$task" READS
refused stdin_table_and_values '--batch - and -f - both read standard input, which can be read once; save one of them to a file' \
  "$work/a.values" --batch - -f - "$task" READS

# Folders and devices, refused by name before they are read.
mkdir "$work/folder"
mknod "$work/zero" c 1 5
refused values_folder 'cannot read <w>/folder: it is a folder; give a file of NAME=VALUE lines' - \
  -f "$work/folder" "$task" READS
refused values_device 'cannot read <w>/zero: it is not a file (a device or a socket); give a file of NAME=VALUE lines, or - for standard input' - \
  -f "$work/zero" "$task" READS
refused table_folder 'cannot read the table <w>/folder: it is a folder' - --batch "$work/folder" "$task" READS
refused table_device 'cannot read the table <w>/zero: it is not a regular file (a batch reads its table more than once); save it to a file, or give it on standard input as --batch -' - \
  --batch "$work/zero" "$task" READS
refused merge_folder 'cannot read <w>/folder: it is a folder' - --merge "$work/folder"
refused merge_device 'cannot read <w>/zero: it is not a regular file (results are read more than once); save it to a file' - \
  --merge "$work/zero"
# An endless standard input: the first limit it reaches.
refused values_endless 'standard input line 1: the file goes on past 64 MiB, the most a values file may hold' \
  "$work/zero" -f - "$task" READS
refused table_endless 'standard input line 1 column 1: this cell goes on past 16 MiB, the most a value may hold' \
  "$work/zero" --batch - "$task" READS
[ -z "$(ls -A "$TMPDIR")" ] || fail "the copy of a refused table is left in TMPDIR: $(ls "$TMPDIR")"
exit $failed
