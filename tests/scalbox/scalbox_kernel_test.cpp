#include "scalbox/scalbox_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace barrier {
namespace {

const double inf = std::numeric_limits<double>::infinity();

// One scalar at 0-based position 3 of a 5-entry vector, Hessian leading
// dimension 6 (larger than the vector) so that strides are exercised.
// The reciprocals are written out as doubles (1 / 0.75 rounded to double is
// 0x1.5555555555555p+0) rather than computed here: an expected 1.0 / s that
// the compiler keeps in an x87 register would carry more precision than the
// double the kernel stores.
struct Case {
  double y, l, u;
  double s1, s2, r1, r2, gradient, hessian;
};

TEST(ScalarBoxTerms, SlacksGradientAndCurvature) {
  const Case cases[] = {
      {0.5, 0.0, 1.0, 0.5, 0.5, 2.0, 2.0, 0.0, 8.0},
      {0.25, 0.0, 1.0, 0.25, 0.75, 4.0, 0x1.5555555555555p+0, -4.0 + 4.0 / 3.0, 16.0 + 16.0 / 9.0},
      {3.0, 1.0, 7.0, 2.0, 4.0, 0.5, 0.25, -0.5 + 0.25, 0.25 + 1.0 / 16.0},
      // On the lower bound: infinite reciprocal, -inf gradient, +inf curvature.
      {1.0, 1.0, 2.0, 0.0, 1.0, inf, 1.0, -inf, inf},
      // Below the lower bound: the negative slack goes through unchanged.
      {-1.0, 0.0, 1.0, -1.0, 2.0, -1.0, 0.5, 1.0 + 0.5, 1.0 + 0.25},
  };
  for (const Case& c : cases) {
    const int ld = 6;
    std::vector<double> point = {9, 9, 9, c.y, 9};
    std::vector<double> gradient = {1, 2, 3, 4, 5};
    std::vector<double> hessian(ld * 5, 0.5);
    std::vector<double> slacks(2, -1), inverse(2, -1);
    scalarBoxTerms({1, 3, &c.l, &c.u}, point.data(), {gradient.data(), hessian.data(), ld, slacks.data(), inverse.data()});
    SCOPED_TRACE(c.y);
    EXPECT_EQ(slacks[0], c.s1);
    EXPECT_EQ(slacks[1], c.s2);
    EXPECT_EQ(inverse[0], c.r1);
    EXPECT_EQ(inverse[1], c.r2);
    EXPECT_DOUBLE_EQ(gradient[3], 4.0 + c.gradient);
    EXPECT_DOUBLE_EQ(hessian[3 * ld + 3], 0.5 + c.hessian);
    for (int k : {0, 1, 2, 4}) EXPECT_EQ(gradient[k], k + 1.0);
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < ld; ++i)
        if (i != 3 || j != 3) {
          EXPECT_EQ(hessian[j * ld + i], 0.5) << i << "," << j;
        }
  }
}

TEST(ScalarBoxTerms, EachVariableUsesItsOwnBounds) {
  std::vector<double> point = {7, 0.5, 2.0};
  const double lower[] = {0.0, 1.0};
  const double upper[] = {1.0, 4.0};
  std::vector<double> gradient(3, 0.0), hessian(9, 0.0), slacks(4), inverse(4);
  scalarBoxTerms({2, 1, lower, upper}, point.data(), {gradient.data(), hessian.data(), 3, slacks.data(), inverse.data()});
  EXPECT_EQ(slacks, (std::vector<double>{0.5, 0.5, 1.0, 2.0}));
  EXPECT_EQ(gradient[0], 0.0);
  EXPECT_DOUBLE_EQ(gradient[2], -1.0 + 0.5);
  EXPECT_DOUBLE_EQ(hessian[4], 8.0);
  EXPECT_DOUBLE_EQ(hessian[8], 1.0 + 0.25);
  EXPECT_EQ(hessian[5], 0.0);
}

}  // namespace
}  // namespace barrier
