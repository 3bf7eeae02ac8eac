// The fuzz decoder's size arithmetic, which must mean the same in a 32-bit
// and a 64-bit size_t.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/problem.h"

namespace {

// Huge dimensions stay huge: a table entry that wrapped or was truncated to
// 32 bits would turn into 0 or 1 and test nothing.
TEST(FuzzProblem, HugeDimensionsAreHugeForEveryWordSize) {
  for (unsigned k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GE(fuzzcall::hugeDimension(k), std::size_t(INT32_MAX));
    EXPECT_EQ(fuzzcall::hugeDimension(k), fuzzcall::hugeDimension(k + 6));
  }
  EXPECT_EQ(fuzzcall::hugeDimension(0), std::size_t(1) << 31);
  EXPECT_EQ(fuzzcall::hugeDimension(1), std::size_t(INT32_MAX));
  EXPECT_EQ(fuzzcall::hugeDimension(5), SIZE_MAX);
}

// The memory bound is 1 MiB + 256 e^2 bytes, never less than that or
// SIZE_MAX, whichever is smaller: a wrapped product would flag ordinary calls
// as memory faults.
TEST(FuzzProblem, MemoryBudgetDoesNotWrap) {
  const std::size_t most = SIZE_MAX;
  const std::size_t sizes[] = {0,         1,           4095,           4096,
                               65536,     1u << 27,    (1u << 28) - 1, 1u << 28,
                               most / 256, most / 2 + 1, most};
  std::size_t previous = 0;
  for (std::size_t e : sizes) {
    SCOPED_TRACE(std::to_string(e));
    const std::size_t b = fuzzcall::memoryBudget(e);
    const long double exact = 1048576.0L + 256.0L * static_cast<long double>(e) * static_cast<long double>(e);
    EXPECT_GE(static_cast<long double>(b), std::min(exact, static_cast<long double>(most)) * (1 - 1e-15L));
    EXPECT_GE(b, previous);
    previous = b;
  }
  EXPECT_EQ(fuzzcall::memoryBudget(0), std::size_t(1) << 20);
  EXPECT_EQ(fuzzcall::memoryBudget(1000), (std::size_t(1) << 20) + 256000000u);
  EXPECT_EQ(fuzzcall::memoryBudget(most), most);
}

}  // namespace
