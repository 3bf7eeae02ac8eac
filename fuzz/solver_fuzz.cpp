// libFuzzer entry for the compiled interior-point iteration: decodes a
// problem (fuzz/solver_problem.h), solves it with the counting host and
// checks what the solve claims. A sanitizer report, a leak or a crash ends
// the run; so does a finding of a class that is not only counted, after
// printing the problem, the result and every finding.
//
// The environment:
//   SOLVER_FUZZ_COUNT   classes that are counted and printed at exit instead
//                       of ending the run (default "weak,loose": stalls,
//                       inaccurate solves, and certificates that hold within
//                       tolerance though a far point contradicts them)
//   SOLVER_FUZZ_SAFETY  the factor on the tolerances a claim is held to
//                       (default 10)
//   SOLVER_FUZZ_SHOW    how many counted findings of each kind to print in
//                       full (default 0)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fuzz/solver_problem.h"

namespace {

struct Config {
  bool counted[6] = {false, false, false, false, true, true};
  double safety = 10;
  int show = 0;
};

const Config& config() {
  static const Config c = [] {
    Config k;
    if (const char* s = std::getenv("SOLVER_FUZZ_COUNT")) {
      for (bool& b : k.counted) b = false;
      std::string list = s;
      std::size_t at = 0;
      while (at <= list.size()) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, end - at);
        fuzzsolve::Finding f;
        if (fuzzsolve::findingFromName(name, &f)) {
          if (f == fuzzsolve::Finding::kFault) {
            std::fprintf(stderr, "solver fuzz: faults always end the run\n");
          } else {
            k.counted[static_cast<int>(f)] = true;
          }
        } else if (!name.empty()) {
          std::fprintf(stderr, "solver fuzz: unknown class '%s' in SOLVER_FUZZ_COUNT\n", name.c_str());
          std::exit(2);
        }
        at = end + 1;
      }
    }
    if (const char* s = std::getenv("SOLVER_FUZZ_SAFETY")) k.safety = std::atof(s);
    if (const char* s = std::getenv("SOLVER_FUZZ_SHOW")) k.show = std::atoi(s);
    return k;
  }();
  return c;
}

// Counted findings by class, status and the message up to its first digit
// or ';' (so that iteration numbers do not split a kind), and by the
// generator's tags.
struct Tally {
  long solves = 0;
  std::map<std::string, long> kinds, tags;
  ~Tally() { print(); }
  void print() const {
    if (kinds.empty()) {
      std::fprintf(stderr, "solver fuzz: %ld solves, nothing counted\n", solves);
      return;
    }
    std::fprintf(stderr, "solver fuzz: %ld solves; counted findings:\n", solves);
    for (const auto& k : kinds) std::fprintf(stderr, "  %8ld  %s\n", k.second, k.first.c_str());
    std::fprintf(stderr, "solver fuzz: counted findings by what the problem had:\n");
    for (const auto& k : tags) std::fprintf(stderr, "  %8ld  %s\n", k.second, k.first.c_str());
  }
};

Tally& tally() {
  static Tally t;
  return t;
}

std::string kindOf(const fuzzsolve::Verdict& v) {
  std::string text = v.text;
  const std::size_t colon = text.find(": ");
  std::string head = text.substr(0, text.find_first_of("(0123456789"));
  std::string tail = colon == std::string::npos ? "" : text.substr(colon + 2);
  tail = tail.substr(0, tail.find_first_of(";0123456789"));
  while (!head.empty() && head.back() == ' ') head.pop_back();
  return std::string(fuzzsolve::findingName(v.kind)) + ": " + head + (tail.empty() ? "" : ": " + tail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config();
  tally();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzzsolve::Instance in = fuzzsolve::decode(data, size);
  const fuzzsolve::Run run = fuzzsolve::solveInstance(in);
  const std::vector<fuzzsolve::Verdict> verdicts = fuzzsolve::check(in, run, config().safety);
  Tally& t = tally();
  ++t.solves;
  bool fatal = false;
  for (const fuzzsolve::Verdict& v : verdicts) {
    if (v.kind == fuzzsolve::Finding::kFault || !config().counted[static_cast<int>(v.kind)]) {
      fatal = true;
      continue;
    }
    const long n = ++t.kinds[kindOf(v)];
    std::size_t at = 0;
    while (at < in.recipe.size()) {
      const std::size_t end = std::min(in.recipe.find(' ', at), in.recipe.size());
      ++t.tags[in.recipe.substr(at, end - at)];
      at = end + 1;
    }
    if (n <= config().show)
      std::fprintf(stderr, "solver fuzz: counted %s: %s\n%s%s", fuzzsolve::findingName(v.kind), v.text.c_str(),
                   fuzzsolve::describe(in).c_str(), fuzzsolve::describeRun(in, run).c_str());
  }
  if (fatal) {
    std::fprintf(stderr, "solver fuzz: findings:\n");
    for (const fuzzsolve::Verdict& v : verdicts)
      std::fprintf(stderr, "  %s: %s\n", fuzzsolve::findingName(v.kind), v.text.c_str());
    std::fprintf(stderr, "%s%s", fuzzsolve::describe(in).c_str(), fuzzsolve::describeRun(in, run).c_str());
    std::abort();
  }
  return 0;
}
