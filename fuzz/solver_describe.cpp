// fuzz_solver_describe FILE...: what each input of fuzz_solver decodes to, in
// Octave syntax, how the solver answers it and what the checks find
// (SOLVER_FUZZ_SAFETY as for the fuzzer). Exits 1 when any check found
// something beyond a stall or an inaccurate solve.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/solver_problem.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_solver_describe FILE...\n");
    return 2;
  }
  const char* s = std::getenv("SOLVER_FUZZ_SAFETY");
  const double safety = s != nullptr ? std::atof(s) : 10;
  int worst = 0;
  for (int a = 1; a < argc; ++a) {
    std::ifstream f(argv[a], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "fuzz_solver_describe: cannot read %s\n", argv[a]);
      return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const fuzzsolve::Instance in = fuzzsolve::decode(bytes.data(), bytes.size());
    const fuzzsolve::Run run = fuzzsolve::solveInstance(in);
    std::printf("%% %s\n%s%s", argv[a], fuzzsolve::describe(in).c_str(), fuzzsolve::describeRun(in, run).c_str());
    for (const fuzzsolve::Verdict& v : fuzzsolve::check(in, run, safety)) {
      std::printf("finding %s: %s\n", fuzzsolve::findingName(v.kind), v.text.c_str());
      if (v.kind != fuzzsolve::Finding::kWeak) worst = 1;
    }
  }
  return worst;
}
