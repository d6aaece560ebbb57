#!/usr/bin/env bash
# Checks that the code blocks of the documentation are the examples' code.
#
# In docs/host-guide.md every fenced code block, and in README.md every block
# marked so, is preceded by a line
#   <!-- snippet: <file>#<name> -->
# naming a file under examples/ (built and run by the tests) and a region in
# it, the lines between "snippet-begin: <name>" and "snippet-end: <name>".
# The block must equal the region, less the region's common indentation and
# any marker lines of other regions inside it.
# Usage: scripts/check-snippets.sh [<repository>]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

region() {  # <file> <name>: the region's lines, dedented
  awk -v name="$2" '
    $0 ~ ("snippet-end: " name "$") { inside = 0 }
    inside && $0 !~ /snippet-(begin|end): / { print }
    $0 ~ ("snippet-begin: " name "$") { inside = 1; found = 1 }
    END { if (!found) exit 3 }' "$1" |
    awk '{ lines[NR] = $0
           if ($0 ~ /[^ ]/) { match($0, /^ */); if (min == "" || RLENGTH < min) min = RLENGTH } }
         END { for (i = 1; i <= NR; i++) print substr(lines[i], min + 1) }'
}

check() {  # <markdown file> <require every block marked: 0 or 1>
  local doc="$1" strict="$2" n=0
  rm -f "$work"/block.*
  # Splits the document's fenced blocks into block.<n> files, each first line
  # being the reference of the marker before it ("-" for none).
  awk -v dir="$work" '
    /^```/ && !inside { inside = 1; n++; out = dir "/block." n; print (ref == "" ? "-" : ref) > out; ref = ""; next }
    /^```/ && inside { inside = 0; close(out); next }
    inside { print > out; next }
    match($0, /<!-- snippet: [^ ]+ -->/) { ref = substr($0, RSTART + 14, RLENGTH - 18); next }
    /[^ \t]/ { ref = "" }' "$root/$doc"
  for block in "$work"/block.*; do
    [ -e "$block" ] || continue
    n=$((n + 1))
    ref="$(head -n 1 "$block")"
    if [ "$ref" = "-" ]; then
      if [ "$strict" = 1 ]; then
        echo "$doc: code block $(basename "$block" | cut -d. -f2) has no snippet marker" >&2
        status=1
      fi
      continue
    fi
    file="${ref%%#*}" name="${ref#*#}"
    case "$file" in
      examples/*) ;;
      *) echo "$doc: $ref: snippets come from examples/" >&2; status=1; continue ;;
    esac
    if ! region "$root/$file" "$name" >"$work/want" 2>/dev/null; then
      echo "$doc: $ref: no such region" >&2
      status=1
      continue
    fi
    tail -n +2 "$block" >"$work/got"
    if ! diff -u --label "$file#$name" --label "$doc" "$work/want" "$work/got" >&2; then
      status=1
    fi
  done
  echo "$doc: $n code blocks checked"
}

check docs/host-guide.md 1
check README.md 0
exit "$status"
