// detbarrier_min n [calls]: the fastest of `calls` (default 200) derivative
// calls of the Lyapunov-type problem of order n through the embedded host,
// beside the fastest hessian_floor call for the same V, alternating. On a
// shared machine the minimum is steadier than the mean that the Google
// Benchmark programs report; it is a quick check while tuning, not the
// figure of the README.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lyapunov.h"
#include "mexhost/host.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s n [calls]\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const int calls = argc > 2 ? std::atoi(argv[2]) : 200;
  const bench::Problem p = bench::lyapunovProblem(n);
  const std::vector<mexhost::Array> inputs = p.inputs(0.0, 0.0);
  std::vector<mexhost::Array> floorInputs = {mexhost::Array::row({double(p.V)})};
  floorInputs.insert(floorInputs.end(), inputs.begin(), inputs.end());
  const mexhost::Deliverable call(mexhost::deliverablePath("detbarrier"));
  const mexhost::Deliverable floor(mexhost::deliverablePath("hessian_floor"));
  using Clock = std::chrono::steady_clock;
  double bestCall = 1e300, bestFloor = 1e300;
  for (int k = 0; k < calls; ++k) {
    auto t0 = Clock::now();
    {
      const mexhost::CallResult r = call.call(4, inputs);
      if (r.failed) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
      }
    }
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (t < bestCall) bestCall = t;
    t0 = Clock::now();
    { const mexhost::CallResult f = floor.call(2, floorInputs); }
    const double tf = std::chrono::duration<double>(Clock::now() - t0).count();
    if (tf < bestFloor) bestFloor = tf;
  }
  std::printf("n=%d V=%d call_ms=%.4f floor_ms=%.4f over_floor=%.2f\n", n, p.V, 1e3 * bestCall, 1e3 * bestFloor,
              bestCall / bestFloor);
  return 0;
}
