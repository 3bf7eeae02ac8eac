// The shifted Cholesky factor, the Newton system's safety net for a matrix
// that rounding has left without a factor: matrices that force each of its
// outcomes, whatever the BLAS (in a whole solve the shift is reached only
// where rounding decides, which differs between machines and builds).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/ipm_newton.h"

namespace {

using lmisolve::ipm::kNoShiftIndefinite;
using lmisolve::ipm::kNoShiftZeroOrNotFinite;
using lmisolve::ipm::shiftedCholeskyFactor;

struct Case {
  const char* name;
  int n;
  std::vector<double> H;  // column-major
  double shift;           // the relative shift expected, or a code
};

class ShiftedCholesky : public ::testing::TestWithParam<Case> {};

TEST_P(ShiftedCholesky, TakesTheLeastShiftThatGivesAFactor) {
  const Case& k = GetParam();
  for (double scale : {1.0, 1e8, 1e-8}) {
    std::vector<double> H = k.H;
    double top = 0;
    for (int i = 0; i < k.n; ++i) top = std::fmax(top, std::fabs(H[i + i * k.n]));
    for (double& h : H) h *= scale;
    // A: H below the diagonal and something else above it, which the
    // factor must not read
    std::vector<double> A = H, diag(static_cast<std::size_t>(k.n));
    for (int j = 0; j < k.n; ++j) {
      diag[j] = H[j + j * k.n];
      for (int i = 0; i <= j; ++i) A[i + j * k.n] = 7.0;
    }
    const double shift = shiftedCholeskyFactor(k.n, A.data(), diag.data());
    for (int j = 0; j < k.n; ++j)
      for (int i = j + 1; i < k.n; ++i)
        if (!std::isnan(H[i + j * k.n])) {
          EXPECT_EQ(A[i + j * k.n], H[i + j * k.n]) << k.name << ": H below changed";
        }
    if (k.shift < 0) {
      EXPECT_EQ(shift, k.shift) << k.name;
      continue;
    }
    ASSERT_GT(shift, 0) << k.name;
    EXPECT_DOUBLE_EQ(shift, k.shift * top * scale) << k.name << ", scale " << scale;
    // U'U = H + shift I, U the upper triangle of A
    for (int j = 0; j < k.n; ++j)
      for (int i = 0; i < k.n; ++i) {
        double s = 0;
        for (int t = 0; t <= std::min(i, j); ++t) s += A[t + i * k.n] * A[t + j * k.n];
        const double want = H[i + j * k.n] + (i == j ? shift : 0.0);
        EXPECT_NEAR(s, want, 1e-14 * top * scale) << k.name << " (" << i << ", " << j << ")";
      }
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;

INSTANTIATE_TEST_SUITE_P(
    Matrices, ShiftedCholesky,
    ::testing::Values(
        // positive semidefinite with a zero pivot: the first shift
        Case{"rankOne", 2, {1, 1, 1, 1}, 1e-14}, Case{"zeroPivot", 3, {1, 0, 0, 0, 0, 0, 0, 0, 1}, 1e-14},
        // an eigenvalue of -eps, as rounding leaves one: the first shift
        Case{"roundedIndefinite", 2, {1, 1, 1, 1 - kEps}, 1e-14},
        // an eigenvalue of -5e-13: the first shift is too small, the second does
        Case{"secondShift", 2, {1, 0, 0, -5e-13}, 1e-12},
        // really indefinite, zero, not finite: refused
        Case{"indefinite", 2, {1, 2, 2, 1}, kNoShiftIndefinite}, Case{"zero", 2, {0, 0, 0, 0}, kNoShiftZeroOrNotFinite},
        Case{"notANumber", 2, {1, 0, 0, kNaN}, kNoShiftZeroOrNotFinite},
        Case{"infinite", 2, {kInf, 0, 0, 1}, kNoShiftZeroOrNotFinite}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
