#!/bin/sh
# Installs the Debian packages that building and testing need; with the
# argument "bench", also the free SDP solvers the solver benchmark runs
# beside ours; with "mpi", also Open MPI and ScaLAPACK for lmisolve-mpi. As root it runs apt-get; otherwise it prints the command to
# run and fails.
#   sh tools/deps.sh [bench | mpi]
# Recommended packages are not installed, so the list names what the demo's
# plot needs: gnuplot-nox draws without a display, Ghostscript turns its
# output into the PNG, and Octave measures text in the FreeSans font.
set -eu
packages="g++ clang make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  liblapack-dev libopenblas-dev octave liboctave-dev valgrind
  libclang-rt-14-dev binutils python3
  python3-dev pybind11-dev python3-numpy python3-scipy python3-cvxopt python3-pytest
  python3-setuptools python3-pip
  gnuplot-nox ghostscript fonts-freefont-otf"
case ${1:-} in
  "") ;;
  bench) packages="$packages coinor-csdp sdpa dsdp" ;;
  mpi) packages="$packages openmpi-bin libopenmpi-dev libscalapack-openmpi-dev" ;;
  *) echo "deps.sh: unknown argument '$1'; expected nothing, 'bench' or 'mpi'" >&2; exit 1 ;;
esac
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # Waits for another apt run on the same machine instead of failing.
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $missing
else
  echo "Missing Debian packages:$missing" >&2
  echo "Run: sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
