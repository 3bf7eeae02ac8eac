# Initial cache for the 32-bit x86 build on a 64-bit host:
#   cmake -C cmake/I386.cmake -S . -B build/i386
#
# Everything - libmexhost, barrier_core, the .mexglx deliverables and the C++
# tests - is compiled with -m32 and linked against the i386 builds of
# BLAS/LAPACK and GoogleTest (tools/deps-32.sh installs them). Floating point
# is SSE2 (-msse2 -mfpmath=sse), so every double operation rounds to double
# as on x86-64; the i386 default, x87 with 80-bit registers, is not the
# supported mode. There is no 32-bit Octave, so the Octave build is off; the
# benchmarks are measured on the 64-bit build.
set(_flags "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS "${_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${_flags}" CACHE STRING "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BARRIER_WITH_OCTAVE OFF CACHE BOOL "")
set(BARRIER_WITH_BENCH OFF CACHE BOOL "")
# Debian's Python is 64-bit: no 32-bit extension module.
set(BARRIER_WITH_PYTHON OFF CACHE BOOL "")
