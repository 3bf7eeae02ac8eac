// Medians of per-iteration times, for the benchmarks that set a call beside
// its floors: on a shared machine a stall of a few milliseconds in one
// iteration (a thread the system runs late) moves a mean far more than the
// median.
#ifndef BENCH_MEDIANS_H
#define BENCH_MEDIANS_H

#include <benchmark/benchmark.h>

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

// The counters of a call timed beside its floor on one thread and on all:
// call_ms, floor1_ms and floorT_ms the medians of the iterations' times (in
// seconds), over_floor1 and over_floorT the ratios between them.
inline void setFloorCounters(benchmark::State& state, const std::vector<double>& callTimes,
                             const std::vector<double>& floor1Times, const std::vector<double>& floorTTimes) {
  const double call = median(callTimes), oneThread = median(floor1Times), allThreads = median(floorTTimes);
  state.counters["call_ms"] = 1e3 * call;
  state.counters["floor1_ms"] = 1e3 * oneThread;
  state.counters["floorT_ms"] = 1e3 * allThreads;
  state.counters["over_floor1"] = call / oneThread;
  state.counters["over_floorT"] = call / allThreads;
}

}  // namespace bench

#endif
