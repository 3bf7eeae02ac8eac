#!/bin/sh
# Replaces the lines between the marker lines <!-- NAME:begin --> and
# <!-- NAME:end --> of FILE with the content of CONTENT, byte for byte; the
# markers and everything outside them stay as they are.
#   sh tools/replace-block.sh FILE NAME CONTENT
# Each marker must be a line of its own and appear exactly once, begin
# before end; otherwise FILE is left untouched and the call fails.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: sh tools/replace-block.sh FILE NAME CONTENT" >&2
  exit 2
fi
file=$1
name=$2
content=$3
begin="<!-- $name:begin -->"
end="<!-- $name:end -->"
[ -f "$file" ] || { echo "replace-block: no file $file" >&2; exit 1; }
[ -f "$content" ] || { echo "replace-block: no content file $content" >&2; exit 1; }

nbegin=$(grep -c -x -F -e "$begin" "$file" || true)
nend=$(grep -c -x -F -e "$end" "$file" || true)
if [ "$nbegin" -ne 1 ] || [ "$nend" -ne 1 ]; then
  echo "replace-block: $file has $nbegin lines '$begin' and $nend lines '$end'; each must appear once" >&2
  exit 1
fi
lbegin=$(grep -n -x -F -e "$begin" "$file" | cut -d: -f1)
lend=$(grep -n -x -F -e "$end" "$file" | cut -d: -f1)
if [ "$lbegin" -gt "$lend" ]; then
  echo "replace-block: in $file '$end' (line $lend) comes before '$begin' (line $lbegin)" >&2
  exit 1
fi

# Written beside FILE and moved over it, so that a failed run never leaves
# half a file.
tmp=$(mktemp "$file.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  head -n "$lbegin" "$file"
  cat "$content"
  # A content without a final newline still leaves the end marker on a line of its own.
  if [ -s "$content" ] && [ "$(tail -c 1 "$content" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo
  fi
  tail -n "+$lend" "$file"
} >"$tmp"
chmod --reference="$file" "$tmp"
mv "$tmp" "$file"
trap - EXIT
