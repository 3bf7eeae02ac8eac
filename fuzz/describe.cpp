// fuzz_describe GATEWAY FILE...: decodes fuzz inputs (corpus entries,
// reproducers) and prints each call, its outcome and any violated invariant.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/problem.h"
#include "mexhost/host.h"

int main(int argc, char** argv) {
  fuzzcall::Gateway g;
  if (argc < 3 || !fuzzcall::gatewayFromName(argv[1], &g)) {
    std::fprintf(stderr, "usage: fuzz_describe scalbox|hermceil|hermfloor|detbarrier FILE...\n");
    return 2;
  }
  const mexhost::Deliverable d(mexhost::deliverablePath(argv[1]));
  int bad = 0;
  for (int k = 2; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    // The bytes are taken unformatted, since skipping whitespace would shift every later draw of
    // the decoder.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fuzzcall::Call call = fuzzcall::decodeCall(g, bytes.data(), bytes.size());
    std::printf("%s\n%s", argv[k], fuzzcall::describeCall(call).c_str());
    // Flushed before the call, so that the description is still visible if the deliverable crashes
    // the process.
    std::fflush(stdout);
    const mexhost::CallResult r = d.call(call.nOut, call.inputs);
    if (r.failed) {
      std::printf("  error: %s\n", r.error.c_str());
    } else {
      for (std::size_t s = 0; s < r.outputs.size(); ++s)
        std::printf("  out %zu: %s%zu x %zu\n", s + 1, r.filled[s] ? "" : "(unfilled) ", r.outputs[s].rows,
                    r.outputs[s].cols);
    }
    if (!r.printed.empty()) std::printf("  printed: %s\n", r.printed.c_str());
    // checkCall makes its own calls, one or two of them, so the outcome printed above comes from a
    // separate run on the same inputs.
    const std::string problem = fuzzcall::checkCall(d, g, call);
    if (!problem.empty()) {
      std::printf("  VIOLATION: %s\n", problem.c_str());
      ++bad;
    }
  }
  // An error raised by the gateway does not count as bad; only a violated invariant gives exit
  // code 1. Code 2 is kept for wrong usage.
  return bad == 0 ? 0 : 1;
}
