// A host for the solver's own tests: calloc memory, each block recorded, so
// that a test can see what was not handed back (outstanding) and releases of
// memory it did not give out (faults); no printing, no clock.
#ifndef TESTS_SUPPORT_CALLOC_HOST_H
#define TESTS_SUPPORT_CALLOC_HOST_H

#include <cstdlib>
#include <set>

#include "solver/ipm.h"

class CallocHost final : public lmisolve::Host {
 public:
  ~CallocHost() override {
    for (void* p : blocks_) std::free(p);
  }
  void* allocate(std::size_t bytes) override {
    void* p = std::calloc(bytes > 0 ? bytes : 1, 1);
    blocks_.insert(p);
    return p;
  }
  void release(void* p) override { blocks_.erase(p) == 1 ? std::free(p) : void(++faults); }
  void print(const char*) override {}
  double seconds() override { return 0; }
  std::size_t outstanding() const { return blocks_.size(); }
  int faults = 0;

 private:
  std::set<void*> blocks_;
};

#endif
