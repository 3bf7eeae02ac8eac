#!/bin/sh
# lmisolve-mpi beside lmisolve: on the SDPLIB problems of tests/data/sdplib
# and on generated Lyapunov and theta problems (mpi/sdpa_family.py), runs
# mpirun -np 1, 2 and 4 (and 4 on a 2 x 2 grid of blocks of 8) and compares the status, the exit code and the
# primal and dual objectives with the serial command line's (relative
# difference at most 1e-9, of max(1, |value|)), and that process 0 writes
# the solution file. hinf1, whose optimum is not attained and whose Newton
# matrices the serial solver factors the QR way at the end, is held to 1e-6
# (see doc/mpi.md). As root it installs Open MPI and ScaLAPACK first.
#   sh tools/check-mpi.sh [BUILD]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
sh "$here/tools/deps.sh" mpi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target lmisolve_cli lmisolve_mpi >/dev/null
serial=$build/bin/lmisolve
parallel=$build/bin/lmisolve-mpi
if [ ! -x "$parallel" ]; then
  echo "check-mpi: $parallel was not built (see the cmake output for what is missing)" >&2
  exit 1
fi
# Open MPI refuses root without these; --oversubscribe runs more ranks than cores.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/mpi/sdpa_family.py" lyapunov 12 1 "$work/lyapunov12.dat-s"
python3 "$here/mpi/sdpa_family.py" lyapunov 30 2 "$work/lyapunov30.dat-s"
python3 "$here/mpi/sdpa_family.py" theta 100 300 3 "$work/theta100.dat-s"
# a feasibility problem (c = 0: the margin problem)
printf '2\n1\n2\n0 0\n0 1 1 1 -1\n0 1 2 2 -1\n1 1 1 1 1\n2 1 2 2 1\n1 1 1 2 0.5\n' >"$work/feasible.dat-s"
problems="$here/tests/data/sdplib/control1.dat-s $here/tests/data/sdplib/theta1.dat-s
  $here/tests/data/sdplib/truss1.dat-s $here/tests/data/sdplib/hinf1.dat-s
  $work/lyapunov12.dat-s $work/lyapunov30.dat-s $work/theta100.dat-s $work/feasible.dat-s"

# status, exit code, primal, dual of one run's output
summary() {
  awk -v code="$2" '/^status:/ {s = $2} /^primal objective/ {p = $NF} /^dual objective/ {d = $NF}
    END {print s, code, p, d}' "$1"
}

passed=0
failed=0
for f in $problems; do
  name=$(basename "$f" .dat-s)
  tol=1e-9
  [ "$name" = hinf1 ] && tol=1e-6
  set +e
  timeout 300 "$serial" --quiet "$f" "$work/$name.serial.sol" >"$work/$name.serial.out" 2>&1
  code=$?
  set -e
  want=$(summary "$work/$name.serial.out" $code)
  for run in 1 2 4 2x2; do
    np=$run grid=1x$run block=64
    [ "$run" = 2x2 ] && np=4 grid=2x2 block=8
    rm -f "$work/$name.sol"
    set +e
    LMISOLVE_MPI_GRID=$grid LMISOLVE_MPI_BLOCK=$block timeout 300 mpirun -np $np "$parallel" --quiet "$f" \
      "$work/$name.sol" >"$work/$name.$np.out" 2>&1
    code=$?
    set -e
    got=$(summary "$work/$name.$np.out" $code)
    verdict=$(echo "$want $got" | awk -v tol=$tol '{
      rel = 0
      for (k = 3; k <= 4; ++k) {
        a = $k; b = $(k + 4); s = (a < 0 ? -a : a); s = s < 1 ? 1 : s
        d = a - b; d = d < 0 ? -d : d; if (d / s > rel) rel = d / s
      }
      ok = $1 == $5 && $2 == $6 && rel <= tol
      printf "%s %.1e", ok ? "ok" : "FAIL", rel }')
    lines=$( [ -s "$work/$name.sol" ] && head -1 "$work/$name.sol" | wc -w || echo 0)
    serialLines=$(head -1 "$work/$name.serial.sol" | wc -w)
    [ "$lines" = "$serialLines" ] || verdict="FAIL (no solution file) $verdict"
    case $verdict in
      ok*) passed=$((passed + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
    printf '%-4s %-12s np=%d grid %s  serial: %s  mpi: %s  (relative difference %s, at most %s)\n' \
      "$(echo "$verdict" | cut -d' ' -f1)" "$name" $np $grid "$want" "$got" "$(echo "$verdict" | awk '{print $NF}')" $tol
  done
done
echo "check-mpi: $passed passed, $failed failed"
[ "$failed" = 0 ]
