#!/bin/sh
# The generated figures of README.md and doc/ and the code README.md shows:
#   - tools/replace-block.sh (the text between two markers) and
#     tools/demo-excerpt.sh (which lines of a demo run the README shows);
#   - every marker pair is in the file its script rewrites, once, and in no
#     other (demo: README.md, tools/readme.sh; perf: doc/performance.md,
#     tools/bench.sh; solverbench: doc/performance.md, tools/bench-solvers.sh);
#   - with BUILD, README.md's Octave and Python code blocks run against that
#     build (build/octave and build/python read as BUILD's), each in a fresh
#     process from ROOT, without an error or a warning. The block that
#     installs the Octave package is not run (make check's install stage
#     does that).
#   sh tests/tools/readme_blocks_test.sh ROOT [BUILD]
set -u
root=$1
build=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
replace() { sh "$root/tools/replace-block.sh" "$@"; }
excerpt() { sh "$root/tools/demo-excerpt.sh" "$@"; }

# --- the markers, where their scripts write ---------------------------------

while read -r name file script; do
  for f in "$root/README.md" "$root"/doc/*.md; do
    n=$(grep -c -x -F -e "<!-- $name:begin -->" "$f" || true)
    e=$(grep -c -x -F -e "<!-- $name:end -->" "$f" || true)
    rel=${f#"$root"/}
    if [ "$rel" = "$file" ]; then
      { [ "$n" -eq 1 ] && [ "$e" -eq 1 ]; } ||
        fail "$rel has $n '$name:begin' and $e '$name:end' markers; it must have one of each"
    else
      { [ "$n" -eq 0 ] && [ "$e" -eq 0 ]; } ||
        fail "$rel has '$name' markers, which $script does not rewrite there ($file)"
    fi
  done
  grep -q -F -e "\$root/$file\" $name" "$root/$script" ||
    fail "$script does not rewrite the $name block of $file"
done <<'EOF'
demo README.md tools/readme.sh
perf doc/performance.md tools/bench.sh
solverbench doc/performance.md tools/bench-solvers.sh
EOF

# --- replace-block --------------------------------------------------------

# Putting a file's own blocks back leaves it byte for byte as it was: the
# markers, the lines around them and the final newline survive.
for pair in doc/performance.md:perf doc/performance.md:solverbench README.md:demo; do
  file=${pair%%:*}
  name=${pair#*:}
  cp "$root/$file" "$tmp/readme"
  sed -n "/^<!-- $name:begin -->\$/,/^<!-- $name:end -->\$/p" "$tmp/readme" | sed '1d;$d' >"$tmp/block"
  [ -s "$tmp/block" ] || fail "$file has no $name block"
  replace "$tmp/readme" "$name" "$tmp/block" || fail "replace-block failed on $file ($name)"
  cmp -s "$tmp/readme" "$root/$file" || fail "putting the $name block of $file back changed the file"
done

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

# --- README.md's code blocks, run against a build ----------------------------

# Each ```octave and ```python block of README.md in a file of its own:
# blocks/octave.N, blocks/python.N.
mkdir -p "$tmp/blocks"
awk -v dir="$tmp/blocks" '
  /^```(octave|python)$/ { lang = substr($0, 4); n[lang]++; file = dir "/" lang "." n[lang]; next }
  /^```/ { file = ""; next }
  file != "" { print > file }
' "$root/README.md"
[ -n "$(ls "$tmp/blocks")" ] || fail "README.md has no octave or python code block"

if [ -z "$build" ]; then
  echo "readme blocks: no build given; README.md's code blocks not run"
else
  case $build in /*) ;; *) build=$(pwd)/$build ;; esac
  if [ -f "$build/octave/lmi_ipm.mex" ] && command -v octave-cli >/dev/null 2>&1; then
    ran=0
    for f in "$tmp"/blocks/octave.*; do
      [ -f "$f" ] || continue
      grep -q 'pkg install' "$f" && continue
      sed "s#addpath ('build/octave')#addpath ('$build/octave')#" "$f" >"$f.m"
      if ! (cd "$root" && OPENBLAS_NUM_THREADS=1 octave-cli --no-history --norc --no-window-system "$f.m") \
          >"$f.out" 2>&1 || grep -q -E '^(warning|error):' "$f.out"; then
        fail "README.md's Octave block ${f##*.}:"; sed 's/^/    /' "$f" ; sed 's/^/  > /' "$f.out" | tail -n 20
      fi
      ran=$((ran + 1))
    done
    [ "$ran" -gt 0 ] || fail "no Octave block of README.md was run"
    echo "readme blocks: $ran Octave blocks of README.md run"
  else
    echo "readme blocks: no Octave build in $build; README.md's Octave blocks not run"
  fi
  if [ -d "$build/python/lmisolve" ] &&
      PYTHONPATH=$build/python /usr/bin/python3 -c 'import lmisolve' >/dev/null 2>&1; then
    # A build whose module was made without the SDPA reader runs the blocks
    # that do not read a file.
    reader=$(PYTHONPATH=$build/python /usr/bin/python3 -c \
      'import lmisolve; print(int(hasattr(lmisolve._lmisolve, "read_sdpa")))' 2>/dev/null)
    ran=0
    for f in "$tmp"/blocks/python.*; do
      [ -f "$f" ] || continue
      if [ "$reader" != 1 ] && grep -q 'read_sdpa' "$f"; then
        echo "readme blocks: Python block ${f##*.} not run: the module of $build has no SDPA reader"
        continue
      fi
      if ! (cd "$root" && OPENBLAS_NUM_THREADS=1 PYTHONPATH=$build/python /usr/bin/python3 -W error "$f") \
          >"$f.out" 2>&1; then
        fail "README.md's Python block ${f##*.}:"; sed 's/^/    /' "$f"; sed 's/^/  > /' "$f.out" | tail -n 20
      fi
      ran=$((ran + 1))
    done
    echo "readme blocks: $ran Python blocks of README.md run"
  else
    echo "readme blocks: no Python module in $build/python; README.md's Python blocks not run"
  fi
fi

[ "$failures" -eq 0 ] && echo "readme blocks: all cases passed"
exit "$failures"
