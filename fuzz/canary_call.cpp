// fuzz_canary_call FAULT: calls the broken canary gateway through the embedded
// host with one fault (see canary_gateway.cpp).
#include <cstdio>
#include <cstdlib>

#include "mexhost/host.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_canary_call CANARY.mexa64|CANARY.mexglx FAULT\n");
    return 2;
  }
  const mexhost::Deliverable d(argv[1]);
  const mexhost::CallResult r = d.call(1, {mexhost::Array::scalar(std::atof(argv[2])), mexhost::Array(2, 3)});
  std::printf("canary returned%s %s\n", r.failed ? " an error:" : "", r.error.c_str());
  return 0;
}
