# Initial cache for the sanitizer build: cmake -C cmake/Sanitize.cmake -S . -B build/asan
#
# Everything - libmexhost, barrier_core, the host glue, the .mexa64 files and
# the tests - is compiled by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with libFuzzer's coverage instrumentation
# (fuzzer-no-link) so that the fuzzers of fuzz/ see inside the deliverables
# they load. Undefined behaviour aborts instead of printing and carrying on.
# Octave cannot load instrumented MEX files without the sanitizer runtime, so
# the Octave build is off here; the benchmarks would measure the sanitizers.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE Debug CACHE STRING "")
set(_flags "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS "${_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${_flags}" CACHE STRING "")
set(BARRIER_WITH_OCTAVE OFF CACHE BOOL "")
set(BARRIER_WITH_BENCH OFF CACHE BOOL "")
# Python loads no instrumented extension without the sanitizer runtime preloaded.
set(BARRIER_WITH_PYTHON OFF CACHE BOOL "")
set(BARRIER_FUZZ ON CACHE BOOL "")
