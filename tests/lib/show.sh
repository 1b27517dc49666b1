# Sourced by the test scripts: a file's text in a failure's report.
# shellcheck shell=bash

# show FILE...: each file's name and its first 40 lines, indented.
show() {
  local file
  for file in "$@"; do
    echo "    $file:"
    if [ -f "$file" ]; then sed 's/^/    | /' "$file" | head -n 40; else echo "    (no such file)"; fi
  done
}
