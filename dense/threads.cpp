#include "dense/threads.h"

#include <cstdlib>

#if defined(__linux__)
#include <sched.h>
#endif

namespace barrier {

int configuredThreads() {
  if (const char* text = std::getenv("OMP_NUM_THREADS")) {
    // The first entry of a list such as "4,2" is the count for this level.
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && n >= 1) return n < kMaxThreads ? static_cast<int>(n) : kMaxThreads;
  }
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n < kMaxThreads ? n : kMaxThreads;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n >= 1 ? (n < unsigned(kMaxThreads) ? static_cast<int>(n) : kMaxThreads) : 1;
}

}  // namespace barrier
