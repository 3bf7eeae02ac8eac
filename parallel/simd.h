// The hot loops of detbarrier come in two versions: plain C++, and AVX2/FMA
// (x86-64), chosen at run time from the processor's features. Other targets
// build the plain loops only, and so does a build with BARRIER_NO_SIMD
// defined: the sanitizer build uses it, so that the tests cover both.
#ifndef PARALLEL_SIMD_H
#define PARALLEL_SIMD_H

#if (defined(__x86_64__) || defined(__i386__)) && !defined(BARRIER_NO_SIMD)
#define BARRIER_X86_SIMD 1
#include <immintrin.h>
#else
#define BARRIER_X86_SIMD 0
#endif

namespace barrier {

inline bool cpuHasAvx2Fma() {
#if BARRIER_X86_SIMD
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

inline bool cpuHasAvx() {
#if BARRIER_X86_SIMD
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

}  // namespace barrier

#endif
