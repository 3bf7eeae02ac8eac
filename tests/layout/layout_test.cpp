#include "layout/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace barrier {
namespace {

struct Decoded {
  BlockLayout L;
  std::vector<int32_t> tables;
};

Decoded decode(const std::vector<double>& d) {
  Decoded r;
  r.tables.resize(layoutTableLength(d.data()) + 1);
  LayoutFault fault;
  r.L = decodeLayout(d.data(), r.tables.data(), &fault);
  EXPECT_EQ(fault.kind, LayoutFault::kNone);
  return r;
}

// The first element the decoder refuses, in the order the sizes are read:
// the orders, then each rectangular block's row and column count, then the
// scalar count's share of the length.
TEST(Layout, FirstFaultingElement) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> d;
    LayoutFault::Kind kind;
    long long index, total;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, nan}, LayoutFault::kNotACount, 4, 0},
      {{0, 1, 0, 0, -1}, LayoutFault::kNotACount, 4, 0},
      {{1, 1, 0, 0, 2, 2.5e9}, LayoutFault::kNotACount, 5, 0},
      {{0, 0, 1, 0, 3, -2}, LayoutFault::kNotACount, 5, 0},        // a column count
      {{0, 0, 2, 0, 1, inf, nan, 1}, LayoutFault::kNotACount, 6, 0},  // block 1's columns before block 2's rows
      {{2, 0, 0, 0, nan, 65536}, LayoutFault::kNotACount, 4, 0},   // the first fault only
      {{1, 0, 0, 0, 65536}, LayoutFault::kTooLong, 4, 2147516416LL},
      {{1, 0, 0, 0, 2147483647}, LayoutFault::kTooLong, 4, 2305843008139952128LL},  // t (t + 1) past int32
      {{0, 1, 0, 0, 2147483647}, LayoutFault::kTooLong, 4, 2305843005992468481LL},
      {{1, 1, 0, 0, 65535, 300}, LayoutFault::kTooLong, 5, 2147450880LL + 44850},
      {{0, 0, 2, 0, 1, 50000, 1, 50000}, LayoutFault::kTooLong, 7, 2500000001LL},
      {{1, 0, 0, 2147483647, 1}, LayoutFault::kTooLong, 3, 2147483648LL},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> tables(layoutTableLength(c.d.data()));
    LayoutFault fault;
    decodeLayout(c.d.data(), tables.data(), &fault);
    EXPECT_EQ(fault.kind, c.kind) << "case with index " << c.index;
    EXPECT_EQ(fault.index, c.index) << "case with index " << c.index;
    if (c.kind == LayoutFault::kTooLong) {
      EXPECT_EQ(fault.total, c.total) << "case with index " << c.index;
    }
  }
  // The longest vector that fits is decoded.
  const auto r = decode({0, 0, 0, 2147483647});
  EXPECT_EQ(r.L.V, 2147483647);
}

// The names of descriptor elements that the messages give: the four counts,
// then each section of sizes with the 1-based number of its block.
TEST(Layout, ElementNames) {
  // Two symmetric, one skew, two rectangular blocks and three scalars.
  const std::vector<double> d = {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const struct {
    long long index;
    const char* name;
  } cases[] = {
      {0, "the number of symmetric blocks"},       {1, "the number of skew blocks"},
      {2, "the number of rectangular blocks"},     {3, "the number of scalar variables"},
      {4, "the order of symmetric block 1"},       {5, "the order of symmetric block 2"},
      {6, "the order of skew block 1"},            {7, "the row count of rectangular block 1"},
      {8, "the row count of rectangular block 2"}, {9, "the column count of rectangular block 1"},
      {10, "the column count of rectangular block 2"},
  };
  for (const auto& c : cases) {
    char text[96];
    EXPECT_STREQ(describeLayoutElement(d.data(), c.index, text, sizeof text), c.name) << "element " << c.index;
  }
}

TEST(Layout, EmptyLayout) {
  const auto r = decode({0, 0, 0, 0});
  EXPECT_EQ(r.L.V, 0);
  EXPECT_EQ(r.L.skewOffset, 0);
  EXPECT_EQ(r.L.rectOffset, 0);
  EXPECT_EQ(r.L.scalarOffset, 0);
  EXPECT_EQ(r.L.maxSymOrder, 0);
  EXPECT_EQ(r.L.maxRectDim, 0);
}

TEST(Layout, OneBlockOfEveryKind) {
  // Trailing elements are never read.
  const auto r = decode({1, 1, 1, 2, 3, 3, 2, 4, 99, -7});
  const BlockLayout& L = r.L;
  EXPECT_EQ(L.symLen, 6);
  EXPECT_EQ(L.skewLen, 3);
  EXPECT_EQ(L.rectLen, 8);
  EXPECT_EQ(L.symOffset, 0);
  EXPECT_EQ(L.skewOffset, 6);
  EXPECT_EQ(L.rectOffset, 9);
  EXPECT_EQ(L.scalarOffset, 17);
  EXPECT_EQ(L.V, 19);
  EXPECT_EQ(L.maxRectDim, 4);
  EXPECT_EQ(L.maxSymOrder, 3);
  EXPECT_EQ(L.maxSkewOrder, 3);
  EXPECT_EQ(L.rectDims[0], 2);
  EXPECT_EQ(L.rectDims[1], 4);
}

TEST(Layout, TruncationTowardZero) {
  // 2.7 -> 2 blocks, -0.3 -> order 0, 2.9 -> order 2.
  const auto r = decode({2.7, 0, 0, 1.9, -0.3, 2.9});
  EXPECT_EQ(r.L.nSym, 2);
  EXPECT_EQ(r.L.nScalar, 1);
  EXPECT_EQ(r.L.symOrder[0], 0);
  EXPECT_EQ(r.L.symOrder[1], 2);
  EXPECT_EQ(r.L.symLen, 3);
  EXPECT_EQ(r.L.V, 4);
}

TEST(Layout, TruncationOfUnrepresentableValues) {
  EXPECT_EQ(truncInt32(2147483647.9), 2147483647);
  EXPECT_EQ(truncInt32(-2147483648.5), INT32_MIN);
  EXPECT_EQ(truncInt32(2147483648.0), INT32_MIN);
  EXPECT_EQ(truncInt32(1e300), INT32_MIN);
  EXPECT_EQ(truncInt32(0.0 / 0.0), INT32_MIN);
  EXPECT_EQ(truncInt32(-0.5), 0);
}

TEST(Layout, SkewOrderOneAndEmptyRectangle) {
  // Skew order 1 has no entries; a 0 x 5 rectangle has none but its 5 counts
  // towards maxRectDim.
  const auto r = decode({0, 2, 1, 0, 1, 3, 0, 5});
  EXPECT_EQ(r.L.skewLen, 3);
  EXPECT_EQ(r.L.rectLen, 0);
  EXPECT_EQ(r.L.maxRectDim, 5);
  EXPECT_EQ(blockStart(r.L, BlockKind::Skew, 1), 0);
  EXPECT_EQ(blockStart(r.L, BlockKind::Skew, 2), 0);
  EXPECT_EQ(blockStart(r.L, BlockKind::Rectangular, 1), 3);
}

TEST(Layout, PackedIndexes) {
  struct Case {
    int32_t t, r, c, sym, skew;
  };
  // Order 3: symmetric (1,1)..(3,3) at 0..5; skew (1,2),(1,3),(2,3) at 0..2.
  const Case cases[] = {{3, 1, 1, 0, -1}, {3, 1, 2, 1, 0}, {3, 1, 3, 2, 1},
                        {3, 2, 2, 3, -1}, {3, 2, 3, 4, 2}, {3, 3, 3, 5, -1}};
  for (const Case& k : cases) {
    EXPECT_EQ(symPackedIndex(k.t, k.r, k.c), k.sym) << k.r << "," << k.c;
    EXPECT_EQ(symPackedIndex(k.t, k.c, k.r), k.sym) << "either order";
    if (k.skew >= 0) {
      EXPECT_EQ(skewPackedIndex(k.t, k.r, k.c), k.skew) << k.r << "," << k.c;
    }
  }
  EXPECT_EQ(rectPackedIndex(2, 1, 1), 0);
  EXPECT_EQ(rectPackedIndex(2, 2, 1), 1);
  EXPECT_EQ(rectPackedIndex(2, 1, 3), 4);
}

TEST(Layout, BlockStartsAcrossKinds) {
  // Symmetric orders 2, 3; skew 3, 1, 4; rectangles 2x3, 1x1; 2 scalars.
  const auto r = decode({2, 3, 2, 2, 2, 3, 3, 1, 4, 2, 1, 3, 1});
  const BlockLayout& L = r.L;
  EXPECT_EQ(blockStart(L, BlockKind::Symmetric, 1), 0);
  EXPECT_EQ(blockStart(L, BlockKind::Symmetric, 2), 3);
  EXPECT_EQ(blockStart(L, BlockKind::Skew, 1), 9);
  EXPECT_EQ(blockStart(L, BlockKind::Skew, 2), 12);
  EXPECT_EQ(blockStart(L, BlockKind::Skew, 3), 12);
  EXPECT_EQ(blockStart(L, BlockKind::Rectangular, 1), 18);
  EXPECT_EQ(blockStart(L, BlockKind::Rectangular, 2), 24);
  EXPECT_EQ(blockStart(L, BlockKind::Scalar, 1), 25);
  EXPECT_EQ(blockStart(L, BlockKind::Scalar, 2), 26);
  EXPECT_EQ(L.V, 27);
}

}  // namespace
}  // namespace barrier
