#!/bin/sh
# Runs lmi_solve beside the free SDP solvers (CSDP, SDPA, DSDP) on the
# Lyapunov family and the SDPLIB problems, one BLAS thread for all, and
# writes the tables into doc/performance.md between the solverbench markers;
# then max-cut's relaxation in its two forms (bench_maxcut_forms), between the
# maxcutforms markers.
#   sh tools/bench-solvers.sh [BUILD_DIR]          (default: build)
# Environment:
#   BENCH_REPEATS=R      timed runs per solver and problem (default 3)
#   BENCH_CPU=k          pin the whole run (Octave and the peers) to core k
#   BENCH_SIZES="10 20"  Lyapunov orders (default 10 20 30 40 60)
#   BENCH_SDPLIB="hinf1" SDPLIB problems (default control1 hinf1 truss1 theta1)
# A run on other problems than the default ones leaves doc/performance.md alone.
# Then every SDPLIB problem through the command line beside the peers'
# executables, on one thread and then on all cores (tools/bench-sdplib.py:
# README.md's sdplib tables, doc/sdplib-profile*.svg), with its settings:
#   BENCH_PROBLEMS="truss1"  these SDPLIB problems only (README.md left alone)
#   BENCH_TIMEOUT=S          seconds per run (default 600)
#   BENCH_OUT=DIR            its raw results (default BUILD_DIR/bench-results/sdplib)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=$build/bench-results
mkdir -p "$out"

repeats=${BENCH_REPEATS:-3}
sizes=${BENCH_SIZES:-10 20 30 40 60}
problems=${BENCH_SDPLIB:-control1 hinf1 truss1 theta1}
# The SDPLIB problems: the whole library in ../shared/sdplib where it is
# there, else the four problems the tests keep.
sdplib=$root/../shared/sdplib
if [ ! -d "$sdplib" ]; then
  echo "bench-solvers: $sdplib not found; reading the SDPLIB problems of tests/data/sdplib ($problems)" >&2
  sdplib=$root/tests/data/sdplib
fi

export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
pin=""
pinning=none
if [ -n "${BENCH_CPU:-}" ]; then
  pin="taskset -c $BENCH_CPU"
  pinning="all on core $BENCH_CPU (taskset)"
fi
command="make bench-solvers"
[ "$repeats" = 3 ] || command="BENCH_REPEATS=$repeats $command"
[ -z "${BENCH_CPU:-}" ] || command="BENCH_CPU=$BENCH_CPU $command"

# Octave's path: the deliverables and the Octave layer of the build, then the
# bench's own functions.
$pin octave-cli --no-history --norc --eval "
  addpath ('$build/octave');
  addpath ('$root/bench/solvers');
  solver_bench ('out', '$out', 'repeats', $repeats, 'sizes', [$sizes], ...
                'sdplib', '$sdplib', 'problems', '$problems', ...
                'command', '$command', 'pinning', '$pinning');"

# Max-cut's relaxation written two ways (a matrix variable X with diag (X) = 1,
# and its n scalars), ours beside CSDP; same Octave path.
$pin octave-cli --no-history --norc --eval "
  addpath ('$build/octave');
  addpath ('$root/bench/solvers');
  bench_maxcut_forms ('$out', 'repeats', $repeats, 'command', '$command', 'pinning', '$pinning');"

# The one place that writes doc/performance.md: the text between the markers becomes
# the new table.
replace_between_markers() {  # file, marker name, new content file
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, name, body = sys.argv[1:4]
begin, end = f"<!-- {name}:begin -->", f"<!-- {name}:end -->"
text = open(path).read()
if text.count(begin) != 1 or text.count(end) != 1 or text.index(begin) > text.index(end):
    sys.exit(f"{path}: expected one {begin} ... {end} pair")
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
with open(path, "w") as f:
    f.write(head + begin + "\n" + open(body).read().rstrip("\n") + "\n" + end + tail)
print(f"{path}: {name} table written")
PY
}

if [ "$sizes" = "10 20 30 40 60" ] && [ "$problems" = "control1 hinf1 truss1 theta1" ]; then
  replace_between_markers "$root/doc/performance.md" solverbench "$out/solver_bench.md"
else
  echo "bench-solvers: not the default problem set; doc/performance.md left alone ($out/solver_bench.md)"
fi
replace_between_markers "$root/doc/performance.md" maxcutforms "$out/maxcut_forms.md"

# Every SDPLIB problem: one thread (pinned as above), then all cores.
BENCH_THREADS=1 $pin /usr/bin/python3 "$root/tools/bench-sdplib.py" "$build"
BENCH_THREADS=all /usr/bin/python3 "$root/tools/bench-sdplib.py" "$build"
