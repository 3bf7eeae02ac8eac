// The C interface: the worked call of its header, and every kind of bad
// input refused with a message that names the input, before anything is
// allocated or printed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "solver/lmisolve.h"

namespace {

// minimise x1 + x2 subject to [x1 1; 1 x2] >= 0 and x1 <= 3: x = (1, 1).
struct Small {
  double M0[4] = {0, 1, 1, 0}, Fv[2] = {1, 1}, c[2] = {1, 1}, Gv[1] = {1}, h[1] = {3};
  int64_t Fp[3] = {0, 1, 2}, Fi[2] = {0, 3}, Gp[3] = {0, 1, 1}, Gi[1] = {0};
  lmi_cone k;
  lmi_problem P;
  lmi_options o;
  Small() {
    k = {2, M0, {4, 2, Fp, Fi, Fv}, 0};
    P = lmi_problem();
    P.V = 2;
    P.ncones = 1;
    P.cones = &k;
    P.c = c;
    P.G = {1, 2, Gp, Gi, Gv};
    P.h = h;
    lmi_default_options(&o);
    o.verbose = 0;
  }
};

TEST(CInterface, SolvesTheWorkedCall) {
  Small s;
  lmi_result R;
  ASSERT_EQ(lmi_solve(&s.P, &s.o, &R), 0) << R.message;
  EXPECT_EQ(R.status, LMI_SOLVED);
  EXPECT_STREQ(lmi_status_name(R.status), "solved");
  // c'x = x1 + 1/x1 on the boundary: 2 + (x1 - 1)^2, so that a gap of
  // 1e-8 leaves x within 1e-4
  EXPECT_NEAR(R.x[0], 1, 1e-4);
  EXPECT_NEAR(R.x[1], 1, 1e-4);
  EXPECT_NEAR(R.primal, 2, 1e-7);
  // Z = [1 -1; -1 1]: F_i . Z = c_i and -M0 . Z = 2; w = 0 (x1 < 3)
  EXPECT_NEAR(R.Z[0][0], 1.0, 1e-6);
  EXPECT_NEAR(R.Z[0][1], -1.0, 1e-6);
  EXPECT_NEAR(R.w[0], 0, 1e-6);
  EXPECT_EQ(R.ncones, 1);
  lmi_free_result(&R);
  EXPECT_EQ(R.x, nullptr);
}

// With cones[0].logdet = d the worked call becomes min x1 + x2 - d log det
// [x1 1; 1 x2] (x1 <= 3 inactive): x1 = x2 = t with t^2 - 1 = d t, objective
// 2t - d log (d t), Z = d S^-1 = [t -1; -1 t] / t, and the dual -M0 . Z +
// d (2 + log det Z - 2 log d) equals the objective.
TEST(CInterface, SolvesWithALogDetTerm) {
  for (const double d : {1.0, 0.5}) {
    Small s;
    s.k.logdet = d;
    const double t = (d + std::sqrt(d * d + 4)) / 2;
    lmi_result R;
    ASSERT_EQ(lmi_solve(&s.P, &s.o, &R), 0) << R.message;
    EXPECT_EQ(R.status, LMI_SOLVED) << R.message;
    EXPECT_NEAR(R.x[0], t, 1e-6) << d;
    EXPECT_NEAR(R.x[1], t, 1e-6) << d;
    EXPECT_NEAR(R.primal, 2 * t - d * std::log(d * t), 1e-7) << d;
    EXPECT_NEAR(R.dual, R.primal, 1e-7) << d;
    EXPECT_NEAR(R.Z[0][0], 1, 1e-6) << d;
    EXPECT_NEAR(R.Z[0][1], -1 / t, 1e-6) << d;
    lmi_free_result(&R);
  }
}

TEST(CInterface, RefusesBadInputByName) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<std::function<void(Small&)>, std::string>> cases = {
      {[](Small& s) { s.P.V = -1; }, "V is -1"},
      {[](Small& s) { s.P.cones = nullptr; }, "cones is NULL"},
      {[&](Small& s) { s.c[1] = nan; }, "c[1]"},
      {[](Small& s) { s.k.m = -2; }, "cones[0].m is -2"},
      {[](Small& s) { s.k.F.rows = 3; }, "cones[0].F is 3 x 2; it must be 4 x 2"},
      {[](Small& s) { s.Fi[1] = 4; }, "cones[0].F.row_index[1] is 4"},
      {[](Small& s) { s.Fp[1] = 2, s.Fp[2] = 1; }, "cones[0].F.col_start decreases at column 1"},
      {[](Small& s) { s.Fi[0] = 1; }, "cones[0].F, column 0: the matrix is not symmetric"},
      {[&](Small& s) { s.Fv[0] = std::numeric_limits<double>::infinity(); }, "cones[0].F"},
      {[](Small& s) { s.M0[1] = 2; }, "cones[0].M0 is not symmetric at (0, 1)"},
      {[](Small& s) { s.k.logdet = -2; }, "cones[0].logdet is -2; it must be 0 (none) or a positive weight."},
      {[&](Small& s) { s.k.logdet = nan; }, "cones[0].logdet is nan"},
      {[](Small& s) { s.k.logdet = std::numeric_limits<double>::infinity(); }, "cones[0].logdet is inf"},
      {[](Small& s) { s.P.G.cols = 3; }, "G is 1 x 3; it must be 1 x 2"},
      {[](Small& s) { s.P.h = nullptr; }, "h is NULL"},
      {[&](Small& s) { s.h[0] = nan; }, "h[0]"},
      {[](Small& s) { s.o.tol = 0; }, "options.tol is 0"},
      {[](Small& s) { s.o.tol_inaccurate = 1e-9; }, "options.tol_inaccurate is 1e-09"},
      {[](Small& s) { s.o.maxiter = -1; }, "options.maxiter is -1"},
      {[](Small& s) { s.o.threads = -3; }, "options.threads is -3"},
      {[](Small& s) { s.o.form = 3; }, "options.form is 3"},
  };
  for (const auto& [spoil, words] : cases) {
    Small s;
    spoil(s);
    lmi_result R;
    EXPECT_EQ(lmi_solve(&s.P, &s.o, &R), -1) << words;
    EXPECT_NE(std::string(R.message).find(words), std::string::npos) << R.message << " (wanted: " << words << ")";
    EXPECT_EQ(R.x, nullptr);
    EXPECT_EQ(R.S, nullptr);
    lmi_free_result(&R);
  }
  lmi_result R;
  EXPECT_EQ(lmi_solve(nullptr, nullptr, &R), -1);
  EXPECT_STREQ(R.message, "the problem is NULL.");
}

TEST(CInterface, TakesAZeroedMatrixForNone) {
  Small s;
  s.P.G = lmi_sparse();
  s.P.h = nullptr;
  lmi_result R;
  ASSERT_EQ(lmi_solve(&s.P, nullptr, &R), 0) << R.message;  // default options: verbose
  EXPECT_EQ(R.status, LMI_SOLVED);
  EXPECT_NEAR(R.x[0], 1, 1e-4);
  lmi_free_result(&R);
}

}  // namespace
