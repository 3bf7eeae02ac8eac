#!/bin/sh
# Builds the whole tree with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (cmake/Sanitize.cmake) and runs the C++ test
# suite there. The Octave tests are not part of this build.
#   tools/sanitize.sh [build-dir]     default: build/asan
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/asan}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# shellcheck source=tools/sanitize-env.sh
. "$here/tools/sanitize-env.sh"

cmake -C "$here/cmake/Sanitize.cmake" -S "$here" -B "$dir" >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
OPENBLAS_NUM_THREADS=1 ctest --output-on-failure -j "$jobs"
