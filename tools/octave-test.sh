#!/usr/bin/env bash
# Runs one Octave test file (%!test blocks) with the built MEX files on the
# path. Fails unless every test in the file passed.
set -u
mexdir=$1
file=$2
here=$(cd "$(dirname "$0")/.." && pwd)
exec octave-cli --no-gui --norc --no-history --eval "
  addpath('$mexdir'); if exist('$here/octave', 'dir'), addpath('$here/octave'); end; addpath('$here/tests/octave');
  [n, nmax] = test('$file', 'quiet', stdout);
  printf('%d passed, %d failed\n', n, nmax - n);
  exit(double(n ~= nmax || nmax == 0));
"
