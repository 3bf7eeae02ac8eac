// detbarrier_once n [calls]: runs `calls` (default 1) derivative calls of the
// Lyapunov-type problem of order n through the embedded host in a fresh
// process and prints the memory they needed: the peak resident size of the
// process before and after the calls (getrusage), the most bytes the call
// held at once in host arrays and scratch, and the size of its outputs.
// Also a small target for profilers.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "lyapunov.h"
#include "mexhost/host.h"

namespace {

double peakResidentMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s n [calls]\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const int calls = argc > 2 ? std::atoi(argv[2]) : 1;
  const bench::Problem p = bench::lyapunovProblem(n);
  const auto inputs = p.inputs(0.0, 0.0);
  const mexhost::Deliverable detbarrier(mexhost::deliverablePath("detbarrier"));
  const double before = peakResidentMiB();
  std::size_t peak = 0, out = 0;
  for (int c = 0; c < calls; ++c) {
    const mexhost::CallResult r = detbarrier.call(4, inputs);
    if (r.failed) {
      std::fprintf(stderr, "%s\n", r.error.c_str());
      return 1;
    }
    peak = r.peakBytes;
    out = 0;
    for (const auto& a : r.outputs) out += 8 * a.size();
  }
  const double after = peakResidentMiB();
  const double mib = 1024.0 * 1024.0;
  std::printf("n=%d V=%d m=%d rss_before_MiB=%.1f rss_after_MiB=%.1f rss_growth_MiB=%.1f host_peak_MiB=%.2f "
              "outputs_MiB=%.2f\n",
              n, p.V, p.shape.m, before, after, after - before, double(peak) / mib, double(out) / mib);
  return 0;
}
