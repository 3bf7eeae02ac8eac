// libFuzzer entry for one deliverable (FUZZ_GATEWAY, e.g. "scalbox"), called
// through the embedded host. Any sanitizer report, leak or crash ends the run;
// so does a violated call invariant (see checkCall), after printing the call.
#include <cstdio>
#include <cstdlib>

#include "fuzz/problem.h"
#include "mexhost/host.h"

namespace {

fuzzcall::Gateway gateway() {
  fuzzcall::Gateway g;
  if (!fuzzcall::gatewayFromName(FUZZ_GATEWAY, &g)) {
    std::fprintf(stderr, "fuzz: unknown gateway %s\n", FUZZ_GATEWAY);
    std::abort();
  }
  return g;
}

// Loaded once and never unloaded, so that leak reports can still name its
// functions.
const mexhost::Deliverable& deliverable() {
  static const mexhost::Deliverable* d = new mexhost::Deliverable(mexhost::deliverablePath(FUZZ_GATEWAY));
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  deliverable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const fuzzcall::Gateway g = gateway();
  const fuzzcall::Call call = fuzzcall::decodeCall(g, data, size);
  const std::string problem = fuzzcall::checkCall(deliverable(), g, call);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz: %s: %s\n%s", FUZZ_GATEWAY, problem.c_str(), fuzzcall::describeCall(call).c_str());
    std::abort();
  }
  return 0;
}
