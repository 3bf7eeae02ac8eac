#!/bin/sh
# Runs the demo and rewrites what README.md shows of it from that run: the
# excerpt between the demo markers (tools/demo-excerpt.sh picks the lines)
# and the convergence plot, copied to doc/convergence.png. Nothing is
# rewritten unless the demo passed and drew its plot.
#   sh tools/readme.sh [BUILD_DIR]      (default: build)
# DEMO_EXCERPT_SECTION names the example whose iterations the excerpt shows
# (default: Lyapunov, n = 30).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
section=${DEMO_EXCERPT_SECTION:-Lyapunov, n = 30}

log=$build/demo.log
rm -f "$log.failed"
{ OCTAVE_MEX_DIR=$build/octave sh "$root/tools/demo.sh" || echo $? >"$log.failed"; } 2>&1 | tee "$log"
if [ -f "$log.failed" ]; then
  status=$(cat "$log.failed")
  rm -f "$log.failed"
  echo "readme: the demo failed (exit status $status); README.md left as it was" >&2
  exit 1
fi
if grep -q '^warning:' "$log"; then
  echo "readme: the demo printed warnings (see $log); README.md left as it was" >&2
  exit 1
fi
plot=$build/convergence.png
if [ ! -s "$plot" ]; then
  echo "readme: the demo drew no plot $plot; README.md left as it was" >&2
  exit 1
fi

mkdir -p "$build/readme"
sh "$root/tools/demo-excerpt.sh" "$log" "$section" "$root" >"$build/readme/demo.md"
sh "$root/tools/replace-block.sh" "$root/README.md" demo "$build/readme/demo.md"
mkdir -p "$root/doc"
cp "$plot" "$root/doc/convergence.png"
echo "README.md: demo excerpt written; doc/convergence.png copied from $plot"
