#!/bin/sh
# Builds the C++ tests with clang and ThreadSanitizer and runs them: the
# kernels split over threads (tests that set OMP_NUM_THREADS to 4 and 7, and
# the default of every CPU the process may use) must show no data race.
#   tools/tsan.sh [build-dir]     default: build/tsan
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/tsan}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
flags="-O1 -g -fsanitize=thread"
cmake -S "$here" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DBARRIER_WITH_OCTAVE=OFF -DBARRIER_WITH_BENCH=OFF \
  -DBARRIER_WITH_PYTHON=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
# die_after_fork=0: the thread pool's test forks a child that starts threads
# of its own, which ThreadSanitizer otherwise refuses outright.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:die_after_fork=0} OPENBLAS_NUM_THREADS=1 ctest --output-on-failure -j "$jobs"
