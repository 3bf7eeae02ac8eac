#!/bin/sh
# Prints the excerpt of a demo run that README.md shows, as a fenced block:
#   - the example section whose title line starts with "== TITLE", its run of
#     iteration lines (lines that start with an iteration number) cut to the
#     first and the last with "..." between them, the rest of the section whole;
#   - "...", then everything from the "== Summary" line to the end of the run.
# Paths under ROOT are shown relative to it; blank lines at the ends of the
# parts are dropped.
#   sh tools/demo-excerpt.sh LOG TITLE [ROOT]
# Fails, printing nothing, when the section or the summary is missing.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: sh tools/demo-excerpt.sh LOG TITLE [ROOT]" >&2
  exit 2
fi
log=$1
title=$2
root=${3:-}
[ -f "$log" ] || { echo "demo-excerpt: no log $log" >&2; exit 1; }

awk -v title="== $title" -v root="$root" '
  function emit(line) {
    if (root != "") {
      # Literal replacement: the root may hold characters that gsub reads as a pattern.
      out = ""
      while ((i = index(line, root "/")) > 0) {
        out = out substr(line, 1, i - 1)
        line = substr(line, i + length(root) + 1)
      }
      line = out line
    }
    text[++n] = line
  }
  function flush_iterations() {
    if (iters > 0) {
      emit(first)
      if (iters > 2) emit("   ...")
      if (iters > 1) emit(last)
    }
    iters = 0
  }
  # Drops the blank lines at the end of what is kept so far.
  function trim() { while (n > 0 && text[n] ~ /^[ \t]*$/) n-- }

  /^== / {
    if (part == "section") { flush_iterations(); trim(); done_section = 1 }
    part = ""
    if (!done_section && index($0, title) == 1) { part = "section"; found = 1 }
    else if ($0 ~ /^== Summary/ && found) { emit("..."); part = "summary"; summary = 1 }
  }
  part == "section" {
    if ($0 ~ /^[ \t]*[0-9]+[ \t]/) {
      if (iters == 0) first = $0
      last = $0
      iters++
      next
    }
    flush_iterations()
    emit($0)
    next
  }
  part == "summary" { emit($0) }
  END {
    if (part == "section") { flush_iterations() }
    trim()
    if (!found) { print "demo-excerpt: no section \"" title "\" in the log" > "/dev/stderr"; exit 1 }
    if (!summary) { print "demo-excerpt: no \"== Summary\" after that section in the log" > "/dev/stderr"; exit 1 }
    print "```"
    for (k = 1; k <= n; k++) print text[k]
    print "```"
  }
' "$log"
