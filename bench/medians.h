// Medians of per-iteration times, for the benchmarks that set a call beside
// its floors: on a shared machine a stall of a few milliseconds in one
// iteration (a thread the system runs late) moves a mean far more than the
// median.
#ifndef BENCH_MEDIANS_H
#define BENCH_MEDIANS_H

#include <algorithm>
#include <vector>

namespace bench {

// The median of the values (the mean of the middle two for an even count);
// 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const std::size_t h = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + h, v.end());
  const double upper = v[h];
  if (v.size() % 2 != 0) return upper;
  return 0.5 * (*std::max_element(v.begin(), v.begin() + h) + upper);
}

}  // namespace bench

#endif
