#!/bin/sh
# Runs every worked example in Octave against the built MEX files, printing
# the solver's progress and each check. Exits non-zero when a check fails.
# OCTAVE_MEX_DIR is the folder of the .mex files (build/octave); the
# convergence plot goes beside it, to build/convergence.png.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
mexdir=${OCTAVE_MEX_DIR:-$here/build/octave}
if [ ! -f "$mexdir/detbarrier.mex" ]; then
  echo "demo: no detbarrier.mex in $mexdir; build first (make build)" >&2
  exit 1
fi
mexdir=$(cd "$mexdir" && pwd)
plot=$(dirname "$mexdir")/convergence.png
# Small dense problems: BLAS threads only add overhead.
OPENBLAS_NUM_THREADS=${OPENBLAS_NUM_THREADS:-1}
export OPENBLAS_NUM_THREADS

echo "Worked examples (MEX files from $mexdir)"
exec octave-cli --no-gui --norc --no-history --eval "
  addpath ('$here/octave');
  addpath ('$mexdir');
  addpath ('$here/examples');
  ok = run_examples ('full', '$plot');
  if (ok)
    printf ('\nAll checks passed.\n');
  else
    printf ('\nSome checks FAILED.\n');
  end
  exit (double (! ok));
"
