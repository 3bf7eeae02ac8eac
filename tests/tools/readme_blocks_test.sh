#!/bin/sh
# The scripts that regenerate README.md's figures: tools/replace-block.sh
# (the text between two markers) and tools/demo-excerpt.sh (which lines of a
# demo run the README shows).
#   sh tests/tools/readme_blocks_test.sh ROOT
set -u
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
replace() { sh "$root/tools/replace-block.sh" "$@"; }
excerpt() { sh "$root/tools/demo-excerpt.sh" "$@"; }

# --- replace-block --------------------------------------------------------

# Putting README.md's own perf block back leaves the file byte for byte as it
# was: the markers, the lines around them and the final newline survive.
cp "$root/README.md" "$tmp/readme"
sed -n '/^<!-- perf:begin -->$/,/^<!-- perf:end -->$/p' "$tmp/readme" | sed '1d;$d' >"$tmp/perf"
[ -s "$tmp/perf" ] || fail "README.md has no perf block"
replace "$tmp/readme" perf "$tmp/perf" || fail "replace-block failed on README.md"
cmp -s "$tmp/readme" "$root/README.md" || fail "putting README.md's perf block back changed the file"

# Content that sed and awk would read as syntax is copied as it is; the text
# outside the block, including another block, is untouched.
printf 'top\n<!-- a:begin -->\nold\nold\n<!-- a:end -->\nmid\n<!-- b:begin -->\nkeep\n<!-- b:end -->\nbottom\n' >"$tmp/doc"
printf '%s\n' '| x & \1 $HOME | a/b \\ %s |' '```' '<!-- b:end --> inside a line' >"$tmp/new"
replace "$tmp/doc" a "$tmp/new" || fail "replace-block a failed"
printf '%s\n' top '<!-- a:begin -->' '| x & \1 $HOME | a/b \\ %s |' '```' '<!-- b:end --> inside a line' \
  '<!-- a:end -->' mid '<!-- b:begin -->' keep '<!-- b:end -->' bottom >"$tmp/want"
cmp -s "$tmp/doc" "$tmp/want" || { fail "block a not replaced verbatim:"; diff "$tmp/want" "$tmp/doc"; }

# Empty content, and content without a final newline.
printf '' >"$tmp/empty"
replace "$tmp/doc" b "$tmp/empty" || fail "replace-block with empty content failed"
grep -q -x 'keep' "$tmp/doc" && fail "empty content left the old block"
sed -n '/^<!-- b:begin -->$/{n;p;}' "$tmp/doc" | grep -q -x '<!-- b:end -->' || fail "empty content: markers not adjacent"
printf 'no newline' >"$tmp/partial"
replace "$tmp/doc" b "$tmp/partial" || fail "replace-block without final newline failed"
sed -n '/^<!-- b:begin -->$/{n;N;p;}' "$tmp/doc" | tr '\n' '|' | grep -q -x 'no newline|<!-- b:end -->|' ||
  fail "content without final newline: end marker not on its own line"

# Marker faults: the call fails, says which marker, and the file is unchanged.
while IFS='|' read -r body message; do
  printf '%b' "$body" >"$tmp/bad"
  cp "$tmp/bad" "$tmp/bad.orig"
  if replace "$tmp/bad" a "$tmp/new" 2>"$tmp/err"; then
    fail "markers '$body' accepted"
  fi
  grep -q -F -e "$message" "$tmp/err" || fail "markers '$body': message '$(cat "$tmp/err")' lacks '$message'"
  cmp -s "$tmp/bad" "$tmp/bad.orig" || fail "markers '$body': file changed"
  [ "$(ls "$tmp" | grep -c '^bad\.')" -eq 1 ] || fail "markers '$body': left a temporary file"
done <<'EOF'
x\n<!-- a:end -->\n|0 lines '<!-- a:begin -->' and 1 lines '<!-- a:end -->'
<!-- a:begin -->\nx\n|1 lines '<!-- a:begin -->' and 0 lines '<!-- a:end -->'
<!-- a:begin -->\n<!-- a:begin -->\n<!-- a:end -->\n|2 lines '<!-- a:begin -->'
<!-- a:end -->\nx\n<!-- a:begin -->\n|'<!-- a:end -->' (line 1) comes before '<!-- a:begin -->' (line 3)
see <!-- a:begin --> here\n<!-- a:end -->\n|0 lines '<!-- a:begin -->'
EOF

# --- demo-excerpt ---------------------------------------------------------

# A run with a path under the root (which holds characters a pattern would
# read as syntax), two sections and the summary.
r=/tmp/a.b+c
cat >"$tmp/log" <<EOF
Worked examples (MEX files from $r/build/octave)

== Small, n = 3: first
  iter  gap
     1  1e+00
     2  1e-01

== Big, n = 30: the one shown
  iter  gap
     1  1e+00
     2  1e-01
     3  1e-02
    14  1e-08
  answer = 2 (compare /tmp/aXb+c/kept)
  check: ok

== Summary
  Small, n = 3    passed
  Big, n = 30     passed
  convergence plot: $r/build/convergence.png

All checks passed.
EOF
cat >"$tmp/want" <<'EOF'
```
== Big, n = 30: the one shown
  iter  gap
     1  1e+00
   ...
    14  1e-08
  answer = 2 (compare /tmp/aXb+c/kept)
  check: ok
...
== Summary
  Small, n = 3    passed
  Big, n = 30     passed
  convergence plot: build/convergence.png

All checks passed.
```
EOF
excerpt "$tmp/log" 'Big, n = 30' "$r" >"$tmp/got" || fail "demo-excerpt failed"
cmp -s "$tmp/got" "$tmp/want" || { fail "excerpt of the run:"; diff "$tmp/want" "$tmp/got"; }

# One or two iterations are shown whole, with no "..." among them.
excerpt "$tmp/log" 'Small, n = 3' "$r" | sed -n '2,6p' >"$tmp/got"
printf '%s\n' '== Small, n = 3: first' '  iter  gap' '     1  1e+00' '     2  1e-01' '...' >"$tmp/want"
cmp -s "$tmp/got" "$tmp/want" || { fail "excerpt of a two-iteration section:"; diff "$tmp/want" "$tmp/got"; }

# A title that matches no section, or a run without its summary, gives an
# error and no excerpt at all.
sed '/^== Summary/,$d' "$tmp/log" >"$tmp/cut"
for args in "$tmp/log|Big, n = 31|no section" "$tmp/log|n = 30|no section" "$tmp/cut|Big, n = 30|no \"== Summary\""; do
  IFS='|' read -r log title message <<EOF
$args
EOF
  if excerpt "$log" "$title" >"$tmp/got" 2>"$tmp/err"; then fail "excerpt of '$title' in $log succeeded"; fi
  [ -s "$tmp/got" ] && fail "excerpt of '$title' printed output although it failed"
  grep -q -F -e "$message" "$tmp/err" || fail "excerpt of '$title': message '$(cat "$tmp/err")' lacks '$message'"
done

[ "$failures" -eq 0 ] && echo "readme blocks: all cases passed"
exit "$failures"
