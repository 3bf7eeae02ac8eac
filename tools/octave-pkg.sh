#!/bin/sh
# Writes the Octave package OUTDIR/lmisolve-VERSION.tar.gz (VERSION: the
# project version of CMakeLists.txt; OUTDIR: build unless given) and prints
# its path. `pkg install` takes it:
#   lmisolve/DESCRIPTION, COPYING, INDEX
#   lmisolve/doc/README.md
#   lmisolve/inst/          octave/*.m and octave/help/*.m (the help texts of
#                           the MEX files)
#   lmisolve/inst/private/  octave/private/*.m
#   lmisolve/src/           the CMake build of the MEX files: the top-level
#                           CMakeLists.txt, cmake/, the source directories, and
#                           tools/octave-pkg/Makefile, which pkg install runs
# The source directories are taken whole, so that what is added to them is
# packaged too: layout, dense, parallel and host (named by the top-level build's own
# files) and every other top-level directory with a CMakeLists.txt, except
# tests, fuzz, bench and python, which the package does not build. The
# package's CMake build is the project's, so its list of sources is the only
# one.
#   sh tools/octave-pkg.sh [OUTDIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
outdir=${1:-build}
cd "$here"

version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "octave-pkg.sh: no 'project(... VERSION x.y)' in $here/CMakeLists.txt" >&2
  exit 1
fi
# The Octave the package is made with and tested against, as major.minor.
octave_version=$(dpkg-query -W -f='${Version}' octave 2>/dev/null || true)
if [ -z "$octave_version" ]; then
  octave_version=$(octave-config --version 2>/dev/null || true)
fi
octave_version=$(echo "$octave_version" | sed -n 's/^\([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
if [ -z "$octave_version" ]; then
  echo "octave-pkg.sh: no Octave found (neither the Debian package octave nor octave-config); run 'make deps'" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/lmisolve
mkdir -p "$pkg/inst/private" "$pkg/src" "$pkg/doc"

# Copies the files of directory $1 (recursively) to $2, leaving out what
# tools and editors leave behind.
copy_tree() {  # from-dir to-dir
  (cd "$1" && find . \( -name '.*' ! -name . -o -name __pycache__ -o -name '*.egg-info' \) -prune \
     -o -type f ! -name '*~' ! -name '*.pyc' -print) |
  while IFS= read -r f; do
    mkdir -p "$2/$(dirname "$f")"
    cp -p "$1/$f" "$2/$f"
  done
}

# inst/: the m-files, with the help texts of the MEX files beside them.
cp -p octave/*.m octave/help/*.m "$pkg/inst/"
cp -p octave/private/*.m "$pkg/inst/private/"

# src/: the build.
cp -p CMakeLists.txt "$pkg/src/"
dirs="cmake layout dense parallel host"
for d in */; do
  d=${d%/}
  case $d in
    tests|fuzz|bench|python|build|build-*) continue ;;
  esac
  if [ -f "$d/CMakeLists.txt" ]; then dirs="$dirs $d"; fi
done
for d in $dirs; do
  copy_tree "$d" "$pkg/src/$d"
done
cp -p tools/octave-pkg/Makefile "$pkg/src/Makefile"
cp -p README.md "$pkg/doc/README.md"

cat >"$pkg/DESCRIPTION" <<EOF
Name: lmisolve
Version: $version
Date: $(date -u +%Y-%m-%d)
Author: barrierkernels maintainers <maintainers@users.noreply.c-seed-967fa885.example>
Maintainer: barrierkernels maintainers <maintainers@users.noreply.c-seed-967fa885.example>
Title: Barrier kernels for linear matrix inequalities and an LMI solver
Description: MEX functions for interior-point and barrier methods over
 linear matrix inequalities: detbarrier (M(x) = M0 + L(x) and the gradient
 and Hessian of -log det M(x) over symmetric, skew, rectangular and scalar
 variables), hermceil and hermfloor (Hermitian bounds), scalbox (box bounds
 of scalars); lmi_build, which describes a problem of several LMIs, linear
 inequalities, equalities, box and Hermitian bounds; lmi_read_sdpa and
 lmi_write_sdpa for SDPA files; and lmi_solve, a primal-dual interior-point
 solver that needs no starting point and reports infeasibility and
 unboundedness with certificates.
License: see README (doc/README.md)
Depends: octave (>= $octave_version)
BuildRequires: g++, make, cmake (>= 3.20), liboctave-dev, liblapack-dev, libopenblas-dev
EOF

cat >"$pkg/COPYING" <<'EOF'
The project this package is made from states no license: it has no license
file, and its README (doc/README.md) names none.
EOF

# INDEX: the public functions by category, from the file names.
category() {  # function name
  case $1 in
    lmi_*sdpa*) echo "SDPA files" ;;
    lmi_solve*|lmi_ipm*) echo "Solver" ;;
    lmi_*) echo "Problem description" ;;
    *) echo "Barrier kernels" ;;
  esac
}
names=$(for f in octave/*.m octave/help/*.m; do basename "$f" .m; done | sort -u)
{
  echo "lmisolve >> Barrier kernels for linear matrix inequalities and an LMI solver"
  for c in "Barrier kernels" "Problem description" "SDPA files" "Solver"; do
    members=""
    for n in $names; do
      if [ "$(category "$n")" = "$c" ]; then members="$members $n"; fi
    done
    if [ -n "$members" ]; then printf '%s\n%s\n' "$c" "$members"; fi
  done
} >"$pkg/INDEX"

mkdir -p "$outdir"
archive=$(cd "$outdir" && pwd)/lmisolve-$version.tar.gz
(cd "$stage" && tar --owner=0 --group=0 --numeric-owner --sort=name -cf - lmisolve) |
  gzip -n -9 >"$archive.tmp"
mv "$archive.tmp" "$archive"
echo "$archive"
