// detbarrier end to end through the embedded host: M(x) against a dense
// assembly, the derivatives against the dense trace formulas and against
// finite differences, the mode switch, the output slots and bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/detbarrier_problem.h"
#include "host/address_space.h"
#include "mexhost/host.h"

namespace {

using namespace barrier;  // the input positions: kSymPlus, ...
using detbarrier_test::Array;
using detbarrier_test::Problem;
using detbarrier_test::ProblemShape;

// The static local is built at first use and then shared by the tests in this file. A call that
// fails in one test is therefore followed by calls on the same instance, which is what the closing
// check of BadInputsAreNamed relies on.
const mexhost::Deliverable& detbarrier() {
  static mexhost::Deliverable d(mexhost::deliverablePath("detbarrier"));
  return d;
}

// Returns 0 for an empty vector. A NaN entry leaves the running maximum as it is, because std::max
// keeps its first argument when the comparison is false.
template <class Vector>
double maxAbs(const Vector& v) {
  double s = 0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// The tolerance is absolute, so callers scale it themselves through tolFor. The two size checks
// come first because the loops index got by the sizes of want. A failed ASSERT here leaves this
// helper but not the test that called it.
void expectClose(const Array& got, const Array& want, double tol, const char* what) {
  ASSERT_EQ(got.rows, want.rows) << what;
  ASSERT_EQ(got.cols, want.cols) << what;
  for (size_t j = 0; j < want.cols; ++j)
    for (size_t i = 0; i < want.rows; ++i)
      EXPECT_NEAR(got(i, j), want(i, j), tol) << what << " (" << i << "," << j << ")";
}

// Compares with ==, without a tolerance: computing the two triangles separately could differ in
// the last bit, so entry (i, j) and its mirror must hold the same value. The diagonal is not
// visited.
void expectExactlySymmetric(const Array& a, const char* what) {
  ASSERT_EQ(a.rows, a.cols) << what;
  for (size_t j = 0; j < a.cols; ++j)
    for (size_t i = 0; i < j; ++i) EXPECT_EQ(a(i, j), a(j, i)) << what << " (" << i << "," << j << ")";
}

// Tolerance for values of magnitude `scale` after `ops` roundings.
double tolFor(double scale, double ops) { return 64 * 2.2e-16 * ops * std::max(1.0, scale); }

// Shapes of the end-to-end cases: all kinds mixed, single kinds, and kinds
// with blocks but without terms.
struct ShapeCase {
  // Goes into SCOPED_TRACE, so a failure in a loop over the cases says which shape it came from.
  const char* name;
  ProblemShape shape;
};

// The tests that loop over this list draw a new seed as they advance, so inserting or reordering
// cases changes the random data of the cases after them.
std::vector<ShapeCase> shapeCases() {
  std::vector<ShapeCase> cases;
  cases.push_back({"mixed", detbarrier_test::mixedShape(6)});
  cases.push_back({"mixed m=1", detbarrier_test::mixedShape(1)});
  ProblemShape symOnly;
  symOnly.m = 5;
  symOnly.symOrder = {3, 2};
  // One triple per block: plus, minus and cross term counts. A block of order n takes n rows per
  // term, so symPlus needs 3 * 1 + 2 * 1 = 5 rows here.
  symOnly.symTerms = {{{1, 0, 1}}, {{1, 2, 0}}};
  cases.push_back({"symmetric only", symOnly});
  ProblemShape skewRect;
  skewRect.m = 4;
  // Order 2 has one free entry and order 3 has three, so this kind adds 4 variables. With 2 and 1
  // terms, skewLeft and skewRight each need 2 * 2 + 3 * 1 = 7 rows.
  skewRect.skewOrder = {2, 3};
  skewRect.skewTerms = {2, 1};
  // Rows and columns of each block: 1 x 2 and 2 x 2 give 2 + 4 = 6 variables. rectRight takes one
  // row per block column and term, here 2 + 2 = 4.
  skewRect.rectDims = {{{1, 2}}, {{2, 2}}};
  skewRect.rectTerms = {1, 1};
  cases.push_back({"skew and rectangular", skewRect});
  // The blocks and so the variables stay while their term counts drop to zero. Such variables do
  // not move M, so their gradient and Hessian entries must come out as zero rather than be left
  // out. Rectangular terms are kept, so the matrix still depends on part of x.
  ProblemShape noTerms = detbarrier_test::mixedShape(4);
  for (auto& t : noTerms.symTerms) t = {{0, 0, 0}};
  for (auto& t : noTerms.skewTerms) t = 0;
  for (auto& t : noTerms.scalarTerms) t = {{0, 0}};
  cases.push_back({"symmetric, skew and scalar kinds without terms", noTerms});
  return cases;
}

TEST(DetbarrierValue, MatchesTheDenseAssemblyAndIsExactlySymmetric) {
  unsigned seed = 1;
  for (const ShapeCase& c : shapeCases()) {
    for (int pad : {0, 2}) {  // surplus coefficient rows are read past
      SCOPED_TRACE(std::string(c.name) + (pad ? ", padded inputs" : ""));
      // The seed advances for the padded run too, so the two runs of a shape use different data.
      // Each is compared with its own dense assembly, not with the other run.
      const Problem p = detbarrier_test::makeProblem(c.shape, seed++, 0.3, pad);
      // inputs(valueOnly, crossTerms): value-only mode with exactly the two outputs it can return,
      // M and status.
      const auto r = detbarrier().call(2, p.inputs(1, 0));
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.outputs.size(), 2u);
      const Array want = detbarrier_test::denseM(p, p.x);
      expectClose(r.outputs[0], want, tolFor(maxAbs(want.re), 50), "M");
      expectExactlySymmetric(r.outputs[0], "M");
      EXPECT_EQ(r.outputs[1].re, std::vector<double>{1.0});
    }
  }
}

// With no blocks, M is constTerm alone, which isolates how its two triangles are treated.
TEST(DetbarrierValue, OnlyTheUpperTriangleOfConstTermCounts) {
  ProblemShape none;
  none.m = 3;
  Problem p = detbarrier_test::makeProblem(none, 3);
  // Column-major, so the upper triangle holds 4, 7 and 8 and the lower one 2, 3 and 6. The
  // expected result mirrors 4, 7 and 8 downwards; a 2, 3 or 6 in the output would mean that the
  // lower triangle was read.
  p.constTerm = Array(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const auto r = detbarrier().call(2, p.inputs(1, 0));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.outputs[0].re, (std::vector<double>{1, 4, 7, 4, 5, 8, 7, 8, 9}));
  // The status is 1 although this M is indefinite: its leading 2 x 2 minor is 1 * 5 - 4 * 4 = -11.
  // In value-only mode a status of 1 thus says nothing about definiteness.
  EXPECT_EQ(r.outputs[1].re, std::vector<double>{1.0});
}

TEST(DetbarrierValue, InputsWithRowsButNoColumnsCountAsEmpty) {
  ProblemShape s;
  s.m = 3;
  s.symOrder = {2};
  // One plus term and no minus or cross terms, and below no skew terms either, so the three inputs
  // replaced by arrays without columns have no rows that a term would read.
  s.symTerms = {{{1, 0, 0}}};
  s.skewOrder = {2};
  s.skewTerms = {0};
  Problem p = detbarrier_test::makeProblem(s, 4);
  p.symMinus = Array(5, 0);
  p.skewLeft = Array(5, 0);
  p.skewRight = Array(4, 0);
  for (double valueOnly : {1.0, 0.0}) {
    // Value-only mode refuses more than two outputs, so the output count has to follow the flag.
    // The second pass takes the same empty inputs through the derivative code.
    const auto r = detbarrier().call(valueOnly != 0 ? 2 : 4, p.inputs(valueOnly, 1));
    ASSERT_FALSE(r.failed) << r.error;
    const Array want = detbarrier_test::denseM(p, p.x);
    expectClose(r.outputs[0], want, tolFor(maxAbs(want.re), 20), "M");
  }
}

// Coefficient inputs with more rows than the terms read: the surplus rows
// are not read, in the value path or in the derivatives, whatever they hold.
TEST(DetbarrierValue, SurplusCoefficientRowsAreNotRead) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(5), 15);
  const std::vector<Array> in = p.inputs(0, 1);
  std::vector<Array> padded = in;
  for (DetInput k : kCoefficientRowInputs) {
    Array& a = padded[k];
    // Three extra rows change the leading dimension as well as the content, so code that took the
    // stride from the term counts instead of the array would read wrong entries.
    Array b(a.rows + 3, a.cols);
    // The filler is huge and varies with the position. Products of two such values overflow to
    // infinity, so a surplus row that entered a sum would not be lost in rounding.
    for (size_t j = 0; j < a.cols; ++j)
      for (size_t i = 0; i < b.rows; ++i) b(i, j) = i < a.rows ? a(i, j) : 1e300 * double(i + j + 1);
    a = b;
  }
  // Three outputs take the gradient-only path and four also form the Hessian, so both are covered.
  for (int nOut : {3, 4}) {
    const auto want = detbarrier().call(nOut, in);
    const auto got = detbarrier().call(nOut, padded);
    ASSERT_FALSE(want.failed || got.failed) << want.error << got.error;
    // Equality is exact: padding may change where rows lie in memory, but not the values or the
    // order in which they are summed.
    for (size_t k = 0; k < size_t(nOut); ++k) EXPECT_EQ(got.outputs[k].re, want.outputs[k].re) << nOut << " " << k;
  }
}

// m = 0: M is 0 x 0, and -log det of the empty matrix is the constant 0, so
// the derivatives are zero whatever the terms say.
TEST(DetbarrierValue, EmptyMatrixGivesZeroDerivatives) {
  ProblemShape s = detbarrier_test::mixedShape(0);
  const Problem p = detbarrier_test::makeProblem(s, 5);
  const auto r = detbarrier().call(4, p.inputs(0, 1));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.outputs[0].rows, 0u);
  EXPECT_EQ(r.outputs[0].cols, 0u);
  // The derivative sizes follow the layout, not m: the blocks still define V variables, so the
  // outputs are V x 1 and V x V arrays of zeros, not empty arrays.
  EXPECT_EQ(r.outputs[2].rows, size_t(p.V));
  EXPECT_EQ(r.outputs[2].cols, 1u);
  EXPECT_EQ(r.outputs[3].rows, size_t(p.V));
  EXPECT_EQ(r.outputs[3].cols, size_t(p.V));
  EXPECT_EQ(maxAbs(r.outputs[2].re), 0.0);
  EXPECT_EQ(maxAbs(r.outputs[3].re), 0.0);
}

// The opposite degenerate case to m = 0: M is 2 x 2, but there are no variables. The gradient must
// stay a column (0 x 1) and the Hessian 0 x 0.
TEST(DetbarrierValue, NoBlocksAtAll) {
  ProblemShape s;
  s.m = 2;
  const Problem p = detbarrier_test::makeProblem(s, 6);
  const auto r = detbarrier().call(4, p.inputs(0, 1));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.outputs[2].rows, 0u);
  EXPECT_EQ(r.outputs[2].cols, 1u);
  EXPECT_EQ(r.outputs[3].rows, 0u);
  EXPECT_EQ(r.outputs[3].cols, 0u);
}

// Indices of the decision vector by kind, for telling cross-kind entries apart.
std::vector<int> kindOf(const Problem& p) {
  // Follows the order of the segments in x: symmetric, skew, rectangular, scalar. The scalar count
  // is whatever the first three leave of V. A segment moved in x but not here would make the
  // Hessian test zero the wrong entries.
  std::vector<int> k;
  k.insert(k.end(), size_t(p.symLen), 0);
  k.insert(k.end(), size_t(p.skewLen), 1);
  k.insert(k.end(), size_t(p.rectLen), 2);
  k.insert(k.end(), size_t(p.V - p.symLen - p.skewLen - p.rectLen), 3);
  return k;
}

// The reference derivatives are formed once per problem and serve both settings of the cross terms
// flag: the gradient must be the same in both, and only the expected Hessian is adapted.
TEST(DetbarrierDerivatives, MatchTheDenseTraceFormulas) {
  unsigned seed = 100;
  for (const ShapeCase& c : shapeCases()) {
    const Problem p = detbarrier_test::makeProblem(c.shape, seed++);
    std::vector<double> g;
    Array H;
    detbarrier_test::denseDerivatives(p, p.x, g, H);
    const std::vector<int> kind = kindOf(p);
    for (double crossTerms : {0.0, 1.0}) {
      SCOPED_TRACE(std::string(c.name) + (crossTerms == 1 ? ", cross terms" : ", no cross terms"));
      const auto r = detbarrier().call(4, p.inputs(0, crossTerms));
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.outputs.size(), 4u);
      expectClose(r.outputs[2], Array(g.size(), 1, g), tolFor(maxAbs(g), 200), "gradient");
      Array want = H;
      // Without cross terms, an entry whose row and column belong to different kinds is expected
      // to be zero; entries within one kind keep their full value.
      for (int j = 0; j < p.V; ++j)
        for (int i = 0; i < p.V; ++i)
          if (crossTerms != 1 && kind[size_t(i)] != kind[size_t(j)]) want(size_t(i), size_t(j)) = 0.0;
      // The tolerance is taken from the full H even when the cross-kind entries of want were
      // cleared, so it is the same for both settings of the flag.
      expectClose(r.outputs[3], want, tolFor(maxAbs(H.re), 400), "hessian");
      expectExactlySymmetric(r.outputs[3], "hessian");
    }
  }
}

// Checks the gradient against differences of an independent dense -log det, then the Hessian
// against differences of gradients. The cross terms flag has to be 1: a gradient entry changes
// with variables of other kinds too, so the differences contain the cross-kind entries.
TEST(DetbarrierDerivatives, MatchFiniteDifferences) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(5), 7);
  const auto r = detbarrier().call(4, p.inputs(0, 1));
  ASSERT_FALSE(r.failed) << r.error;
  const Array& g = r.outputs[2];
  const Array& H = r.outputs[3];
  // The error of a central difference falls with h squared, about 1e-10 here, while rounding grows
  // like 2.2e-16 / h, about 2e-11. Both leave room below the 1e-6 used in the comparisons.
  const double h = 1e-5;
  for (int i = 0; i < p.V; ++i) {
    std::vector<double> up = p.x, down = p.x;
    up[size_t(i)] += h;
    down[size_t(i)] -= h;
    // Both values come from the test's own assembly and determinant, so an error shared by the
    // deliverable's M and its gradient cannot cancel out here.
    const double fd =
        (detbarrier_test::negLogDet(detbarrier_test::denseM(p, up)) -
         detbarrier_test::negLogDet(detbarrier_test::denseM(p, down))) / (2 * h);
    EXPECT_NEAR(g.re[size_t(i)], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "gradient " << i;

    // Column i of the Hessian from the deliverable's own gradients.
    const auto ru = detbarrier().call(3, p.inputs(up, 0, 1));
    // Three outputs are enough, since only the gradient is differenced. This overload of inputs
    // takes the shifted x in place of p.x.
    const auto rd = detbarrier().call(3, p.inputs(down, 0, 1));
    ASSERT_FALSE(ru.failed || rd.failed);
    for (int j = 0; j < p.V; ++j) {
      const double col = (ru.outputs[2].re[size_t(j)] - rd.outputs[2].re[size_t(j)]) / (2 * h);
      EXPECT_NEAR(H(size_t(j), size_t(i)), col, 1e-6 * std::max(1.0, std::fabs(col))) << j << "," << i;
    }
  }
}

// With three outputs only the gradient is formed: the same gradient as with
// four, and no V x V array at any time.
TEST(DetbarrierDerivatives, ThreeOutputsFormNoHessian) {
  ProblemShape s = detbarrier_test::mixedShape(6);
  // An order-24 block alone gives 24 * 25 / 2 = 300 variables. V has to be large for the memory
  // check to work, so that V * V doubles stand out from the rest of the working memory.
  s.symOrder[2] = 24;  // V = 338: the Hessian alone would be 914 kB
  const Problem p = detbarrier_test::makeProblem(s, 16);
  for (double crossTerms : {0.0, 1.0}) {
    const auto full = detbarrier().call(4, p.inputs(0, crossTerms));
    const auto three = detbarrier().call(3, p.inputs(0, crossTerms));
    ASSERT_FALSE(full.failed || three.failed) << full.error << three.error;
    EXPECT_EQ(three.outputs[2].re, full.outputs[2].re);
    const size_t hessianBytes = sizeof(double) * size_t(p.V) * size_t(p.V);
    // Shows that the peak counter does see a Hessian when one is formed. Without it, the upper
    // bound on the next line could pass merely because nothing was measured.
    EXPECT_GE(full.peakBytes, hessianBytes);
    EXPECT_LT(three.peakBytes, hessianBytes / 4) << "crossTerms " << crossTerms;
  }
}

// The thread count (OMP_NUM_THREADS) changes no bit of any output: every
// Hessian and Gram entry is summed in the same order on any thread.
TEST(DetbarrierDerivatives, ResultsAreTheSameForEveryThreadCount) {
  ProblemShape s = detbarrier_test::mixedShape(60);
  // The block of order 36 brings 36 * 37 / 2 = 666 of the variables.
  s.symOrder[0] = 36;  // V = 785, enough work for several threads
  s.scalarTerms.push_back({{3, 2}});
  const Problem p = detbarrier_test::makeProblem(s, 17);
  const char* saved = std::getenv("OMP_NUM_THREADS");
  // The text is copied before the first setenv, which may invalidate the pointer returned by
  // getenv. From then on, saved serves only as the sign that the variable was set.
  const std::string restore = saved ? saved : "";
  for (double crossTerms : {0.0, 1.0}) {
    std::vector<mexhost::CallResult> results;
    for (const char* threads : {"1", "4", "7"}) {
      setenv("OMP_NUM_THREADS", threads, 1);
      results.push_back(detbarrier().call(4, p.inputs(0, crossTerms)));
      ASSERT_FALSE(results.back().failed) << results.back().error;
    }
    // The single-thread run is the reference. The comparison is exact, so a sum split differently
    // among threads, even if equally accurate, would fail here.
    for (size_t r = 1; r < results.size(); ++r)
      for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(results[r].outputs[k].re, results[0].outputs[k].re) << "run " << r << " output " << k;
  }
  // A variable that was not set at the start is removed again rather than set to an empty text, so
  // later tests see the environment they would have had without this one.
  if (saved) {
    setenv("OMP_NUM_THREADS", restore.c_str(), 1);
  } else {
    unsetenv("OMP_NUM_THREADS");
  }
}

// mode(2) is truncated: 1.5 enables the cross-kind blocks, 2 and -1 do not.
TEST(DetbarrierDerivatives, CrossTermsFlagIsTruncated) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(4), 8);
  const auto on = detbarrier().call(4, p.inputs(0, 1));
  const auto off = detbarrier().call(4, p.inputs(0, 0));
  ASSERT_FALSE(on.failed || off.failed);
  // The two references must differ; otherwise the comparisons below could not tell an enabled flag
  // from a disabled one.
  EXPECT_NE(on.outputs[3].re, off.outputs[3].re);
  struct Case {
    double flag;
    bool enabled;
  };
  // The flag is truncated first and then compared with 1: 1.5 becomes 1 and enables, 0.9 becomes 0
  // and does not, and 2 and -1 stay what they are and do not. Any nonzero value is thus not
  // enough, unlike for mode(1).
  for (Case c : {Case{1.5, true}, Case{1.0, true}, Case{2.0, false}, Case{-1.0, false}, Case{0.9, false}}) {
    const auto r = detbarrier().call(4, p.inputs(0, c.flag));
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.outputs[3].re, (c.enabled ? on : off).outputs[3].re) << "crossTerms " << c.flag;
    // The gradient is compared with the enabled run in both cases, since the flag may affect the
    // Hessian alone.
    EXPECT_EQ(r.outputs[2].re, on.outputs[2].re) << "crossTerms " << c.flag;
  }
}

// mode(1) is truncated: only a value that truncates to 0 asks for the
// derivatives. Value-only mode returns two outputs; asking it for more is an
// error, not an undefined return value.
TEST(DetbarrierModes, ValueOnlyFlagIsTruncated) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(4), 9);
  struct Case {
    double flag;
    bool derivatives;
    const char* shown;
  };
  // Truncation is toward zero, so 0.9 and -0.5 both become 0 and ask for derivatives. Infinity is
  // accepted as a nonzero value, whereas NaN is refused (see BadInputsAreNamed). The third member
  // is the flag as the error message prints it.
  for (Case c : {Case{0.0, true, "0"}, Case{0.9, true, "0.9"}, Case{-0.5, true, "-0.5"}, Case{1.0, false, "1"},
                 Case{-2.0, false, "-2"}, Case{HUGE_VAL, false, "Inf"}}) {
    // Seven is more than the four outputs that exist: the call must succeed and leave slots 4 to 6
    // unfilled.
    for (int nOut : {2, 3, 4, 7}) {
      const auto r = detbarrier().call(nOut, p.inputs(c.flag, 0));
      if (!c.derivatives && nOut > 2) {
        EXPECT_TRUE(r.failed) << c.flag;
        EXPECT_EQ(r.error, "detbarrier: value-only mode (mode(1) = " + std::string(c.shown) +
                               ") returns two outputs, M and status; more were asked.");
        // A refused call has no outputs, so the checks below apply to successful calls only.
        continue;
      }
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.filled.size(), size_t(nOut));
      for (int k = 0; k < nOut; ++k) EXPECT_EQ(r.filled[size_t(k)], k < 4) << c.flag << " slot " << k;
      EXPECT_EQ(r.outputs[1].re, std::vector<double>{1.0});
    }
  }
}

TEST(DetbarrierModes, FillsOnlyTheProvidedSlots) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(4), 10);
  const auto full = detbarrier().call(4, p.inputs(0, 1));
  ASSERT_FALSE(full.failed) << full.error;
  for (int nOut = 0; nOut <= 4; ++nOut) {
    const auto r = detbarrier().call(nOut, p.inputs(0, 1));
    ASSERT_FALSE(r.failed) << r.error;
    // A call asking for no outputs still has one slot, as in MATLAB, where the result then goes to
    // ans. M is therefore expected for nOut = 0 as well as for 1.
    const size_t slots = size_t(std::max(nOut, 1));
    EXPECT_EQ(r.slots, int(slots));
    // Catches writes past the slots the caller provided, which comparing the filled outputs would
    // miss.
    EXPECT_FALSE(r.wroteBeyondSlots) << nOut;
    ASSERT_EQ(r.filled.size(), slots);
    for (size_t k = 0; k < slots; ++k) {
      EXPECT_TRUE(r.filled[k]) << nOut << " slot " << k;
      EXPECT_EQ(r.outputs[k].re, full.outputs[k].re) << nOut << " slot " << k;
    }
  }
}

TEST(DetbarrierInputs, CountMessageAndSurplusInput) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(3), 11);
  std::vector<Array> in = p.inputs(0, 1);
  const auto ref = detbarrier().call(4, in);
  ASSERT_FALSE(ref.failed) << ref.error;

  // Dropping the last input leaves the rest valid, so the count is the only thing to complain
  // about. The call with no inputs after it must fail as well, before any of them is looked at.
  std::vector<Array> fewer(in.begin(), in.end() - 1);
  const auto r = detbarrier().call(4, fewer);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "detbarrier: Expecting 23 input arguments.");
  EXPECT_TRUE(detbarrier().call(1, {}).failed);

  // A 24th input is ignored, not refused, and the results stay exactly the same.
  in.push_back(Array::scalar(12345));
  const auto more = detbarrier().call(4, in);
  ASSERT_FALSE(more.failed) << more.error;
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(more.outputs[k].re, ref.outputs[k].re);
}

// Every input that would make the call read outside an array is answered by
// an error naming it; afterwards the deliverable still works.
TEST(DetbarrierInputs, BadInputsAreNamed) {
  const Problem p = detbarrier_test::makeProblem(detbarrier_test::mixedShape(4), 12);
  const int m = p.shape.m;
  struct Case {
    const char* name;
    DetInput input;
    // Edits the one input chosen above, in place, within an otherwise valid set of inputs, so the
    // error can be traced to this change.
    std::function<void(Array&)> change;
    double valueOnly;                        // mode(1) of the call
    // The start of the expected error after the "detbarrier: " prefix. It is searched for as a
    // substring, so an entry may stop before the parts that do not matter to its case.
    std::string message;
  };
  // The captures are by value because the returned lambda runs later, from the loop over the
  // cases. This helper and the three below put a new array in place of the old one; they are for
  // errors of shape, where the entries do not matter.
  auto resize = [](size_t r, size_t c) { return [r, c](Array& a) { a = Array(r, c); }; };
  auto dropRow = [](Array& a) { a = Array(a.rows - 1, a.cols); };
  auto addRow = [](Array& a) { a = Array(a.rows + 1, a.cols); };
  auto dropColumn = [](Array& a) { a = Array(a.rows, a.cols - 1); };
  const size_t um = size_t(m);
  // Messages count from 1 and the edits from 0: a.re[4] is layout element 5, the first one after
  // the four block counts, and a(1, 0) is symTerms(2, 1). The symmetric kind has 4 blocks here,
  // hence the 4 x 3 table.
  std::vector<Case> cases = {
      {"layout too short", kLayout, [](Array& a) { a = Array::row({2, 0, 0, 0, 3}); }, 1, "layout has 5 elements"},
      {"negative block count", kLayout, [](Array& a) { a.re[1] = -1; }, 1, "layout element 2 (the number of skew blocks) is -1; it must be a whole number from 0 to 2147483647."},
      {"NaN block count", kLayout, [](Array& a) { a.re[3] = NAN; }, 1, "layout element 4 (the number of scalar variables) is NaN; it must be a whole number from 0 to 2147483647."},
      {"Inf order", kLayout, [](Array& a) { a.re[4] = HUGE_VAL; }, 1, "layout element 5 (the order of symmetric block 1) is Inf;"},
      {"order 2^31", kLayout, [](Array& a) { a.re[4] = 2147483648.0; }, 1, "layout element 5 (the order of symmetric block 1) is 2147483648;"},
      {"layout int32", kLayout, [](Array& a) { a.cls = mexhost::ArrayClass::Int32; }, 1, "layout must be a real double array; it is of class int32."},
      {"layout complex", kLayout, [](Array& a) { a.complex = true; a.im.assign(a.size(), 0.0); }, 1, "layout"},
      {"symTerms short", kSymTerms, resize(3, 3), 1, "symTerms has 9 elements; 3 per symmetric block of the layout need 12."},
      {"negative term count", kSymTerms, [](Array& a) { a(1, 0) = -1; }, 1, "symTerms(2, 1) is -1; it must be a whole number from 0 to 2147483647."},
      {"NaN term count", kSymTerms, [](Array& a) { a(0, 2) = NAN; }, 1, "symTerms(1, 3) is NaN;"},
      {"-Inf skew count", kSkewTerms, [](Array& a) { a.re[2] = -HUGE_VAL; }, 1, "skewTerms(3) is -Inf;"},
      {"3e9 scalar count", kScalarTerms, [](Array& a) { a(3, 1) = 3e9; }, 1, "scalarTerms(4, 2) is 3000000000;"},
      {"symTerms transposed", kSymTerms, [](Array& a) {
         // The transpose has the same 12 elements as the right table, so a check of the element
         // count would accept it and the term counts would be read in the wrong order. Only the
         // shape gives it away.
         Array t(a.cols, a.rows);
         for (size_t i = 0; i < a.rows; ++i)
           for (size_t j = 0; j < a.cols; ++j) t(j, i) = a(i, j);
         a = t;
       }, 1, "symTerms is 3 x 4; it must be 4 x 3 (one row per symmetric block: plus, minus and cross terms)."},
      {"scalarTerms transposed", kScalarTerms, [](Array& a) {
         Array t(a.cols, a.rows);
         for (size_t i = 0; i < a.rows; ++i)
           for (size_t j = 0; j < a.cols; ++j) t(j, i) = a(i, j);
         a = t;
       }, 1, "scalarTerms is 2 x 4; it must be 4 x 2 (one row per scalar variable: plus and minus factor columns)."},
      {"symPlus rows", kSymPlus, dropRow, 1, "symPlus has " + std::to_string(p.np - 1) + " rows; the layout and symTerms need " + std::to_string(p.np) + "."},
      {"symMinus columns", kSymMinus, dropColumn, 1, "symMinus has " + std::to_string(m - 1) + " columns; the order of constTerm needs " + std::to_string(m) + "."},
      {"symCrossRight rows", kSymCrossRight, dropRow, 1, "symCrossRight has"},
      {"symValues short", kSymValues, resize(2, 1), 1, "symValues has 2 elements; the layout's symmetric blocks need " + std::to_string(p.symLen) + "."},
      {"skewTerms short", kSkewTerms, resize(1, 1), 1, "skewTerms has 1 element; the layout's skew blocks need 3."},
      {"skewLeft rows", kSkewLeft, dropRow, 1, "skewLeft has"},
      {"skewRight 5 x 0", kSkewRight, resize(5, 0), 1, "skewRight has 0 columns"},
      {"skewValues short", kSkewValues, resize(0, 0), 1, "skewValues has 0 elements"},
      {"rectTerms short", kRectTerms, resize(2, 1), 1, "rectTerms has 2 elements"},
      {"rectLeft rows", kRectLeft, dropRow, 1, "rectLeft has"},
      {"rectRight rows", kRectRight, dropRow, 1, "rectRight has"},
      {"rectValues short", kRectValues, resize(3, 1), 1, "rectValues has 3 elements"},
      {"scalarTerms short", kScalarTerms, resize(4, 1), 1, "scalarTerms has 4 elements; 2 per scalar variable of the layout need 8."},
      {"scalarPlus columns", kScalarPlus, dropColumn, 1, "scalarPlus has"},
      {"scalarMinus rows", kScalarMinus, dropRow, 1, "scalarMinus has " + std::to_string(m - 1) + " rows; the order of constTerm needs"},
      {"scalarValues short", kScalarValues, resize(3, 1), 1, "scalarValues has 3 elements"},
      {"constTerm columns", kConstTerm, resize(um, um - 1), 1, "constTerm has " + std::to_string(m - 1) + " columns"},
      {"constTerm class", kConstTerm, [](Array& a) { a.cls = mexhost::ArrayClass::Logical; }, 1, "constTerm must be a real double array; it is of class logical."},
      {"mode short", kMode, resize(1, 1), 1, "mode has 1 element"},
      {"mode sparse", kMode, [](Array& a) { a.sparse = true; }, 1, "mode"},
      {"mode(1) NaN", kMode, [](Array& a) { a.re[0] = NAN; }, 1, "mode(1) (valueOnly) is NaN"},
      {"mode(2) NaN", kMode, [](Array& a) { a.re[1] = NAN; }, 1, "mode(2) (crossTerms) is NaN"},
      // Read only for the derivatives.
      {"scalarFactors shape", kScalarFactors, dropColumn, 0, "scalarFactors is"},
      {"scalarFactors rows", kScalarFactors, addRow, 0, "scalarFactors is"},
      {"scalarFactorsT rows", kScalarFactorsT, addRow, 0, "scalarFactorsT is"},
      {"scalarFactorsT columns", kScalarFactorsT, dropColumn, 0, "scalarFactorsT is"},
      {"scalarFactors class", kScalarFactors, [](Array& a) { a.cls = mexhost::ArrayClass::Logical; }, 0, "scalarFactors must be a real double array; it is of class logical."},
      // Equal to [scalarPlus, scalarMinus] and its transpose, entry for entry.
      {"scalarFactors plus entry", kScalarFactors, [](Array& a) { a(2, 1) *= 2; }, 0, "scalarFactors(3, 2) is "},
      {"scalarFactors minus entry", kScalarFactors, [](Array& a) { a(0, a.cols - 1) += 1e-15; }, 0, "scalarFactors(1, " + std::to_string(p.nPlus + p.nMinus) + ") is "},
      {"scalarFactorsT entry", kScalarFactorsT, [](Array& a) { a(1, 3) = -a(1, 3); }, 0, "scalarFactorsT(2, 4) is "},
      {"scalarFactorsT NaN", kScalarFactorsT, [](Array& a) { a(0, 0) = NAN; }, 0, "scalarFactorsT(1, 1) is NaN; it must equal scalarPlus(1, 1), which is "},
  };
  for (const Case& c : cases) {
    std::vector<Array> in = p.inputs(c.valueOnly, 1);
    c.change(in[c.input]);
    // Four outputs are asked for even where mode(1) is 1, which is an error in itself. The
    // expected text names the input, so the input checks must report before the output count is
    // refused.
    const auto r = detbarrier().call(4, in);
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_NE(r.error.find("detbarrier: " + c.message), std::string::npos) << c.name << ": " << r.error;
    EXPECT_FALSE(r.wroteBeyondSlots) << c.name;
    if (c.valueOnly == 0) {
      // The value path does not read what the derivatives need.
      std::vector<Array> valueIn = in;
      // The same faulty derivative input is sent again with value-only mode on, and the call must
      // now succeed.
      valueIn[kMode] = Array::row({1, 1});
      const auto v = detbarrier().call(2, valueIn);
      EXPECT_FALSE(v.failed) << c.name << ": " << v.error;
    }
  }
  // Runs after all the refused calls on the shared instance, so anything an error path left behind
  // would show here.
  const auto after = detbarrier().call(4, p.inputs(0, 1));
  EXPECT_FALSE(after.failed) << after.error;
}

// What inputs.h says of each input, against what the gateway checks: the
// solver rewrites the coefficient rows and the factor columns of a call by
// these lists, so an input in the wrong list, or in none, would be scaled on
// the wrong side or not at all. Over all 23 inputs of a call with terms of
// every kind and four value segments of different lengths (13, 4, 10, 5):
//   a column fewer is refused as too few for the order of constTerm exactly
//     for the coefficient rows,
//   a row fewer likewise exactly for the factor columns,
//   class logical passes the value path exactly for the derivative-only
//     inputs, and the derivatives refuse it by name,
//   the value inputs, in the order of the segments of x, need the lengths of
//     those segments.
TEST(DetbarrierInputs, ShapeListsMatchTheGatewayChecks) {
  ProblemShape s = detbarrier_test::mixedShape(4);
  // The mixed shape has 4 scalar variables and also a skew segment of length 4. A fifth scalar
  // variable, without factor columns, makes the four lengths differ, so two value inputs taken in
  // the wrong order are noticed below.
  s.scalarTerms.push_back({{0, 0}});
  const Problem p = detbarrier_test::makeProblem(s, 16);
  const std::string m = std::to_string(p.shape.m), fewer = std::to_string(p.shape.m - 1);
  // Applies the change to input k alone and returns the error text, or an empty string if the call
  // succeeds. The callers use the empty string as the sign of acceptance.
  auto error = [&](int k, double valueOnly, int nOut, const std::function<void(Array&)>& change) {
    std::vector<Array> in = p.inputs(valueOnly, 1);
    change(in[size_t(k)]);
    const auto r = detbarrier().call(nOut, in);
    return r.failed ? r.error : std::string();
  };
  for (int k = 0; k < kDetInputCount; ++k) {
    const std::string name = detInputName[k];
    SCOPED_TRACE(name);
    // The guard keeps the unsigned column count from wrapping around for an input that has no
    // columns.
    const std::string columns = error(k, 1, 2, [](Array& a) { a = Array(a.rows, a.cols > 0 ? a.cols - 1 : 0); });
    // Both sides are truth values, so this fails in either direction: for an input on the list
    // that is not checked against m, and for one that is checked but missing from the list.
    EXPECT_EQ(columns == "detbarrier: " + name + " has " + fewer + " columns; the order of constTerm needs " + m + ".",
              isCoefficientRows(k))
        << columns;
    const std::string rows = error(k, 1, 2, [](Array& a) { a = Array(a.rows > 0 ? a.rows - 1 : 0, a.cols); });
    EXPECT_EQ(rows == "detbarrier: " + name + " has " + fewer + " rows; the order of constTerm needs " + m + ".",
              isFactorColumns(k))
        << rows;
    auto logical = [](Array& a) { a.cls = mexhost::ArrayClass::Logical; };
    // An input of the wrong class goes unnoticed only if the value path does not look at it, which
    // makes acceptance the test for being read by the derivatives alone.
    EXPECT_EQ(error(k, 1, 2, logical).empty(), isDerivativeOnly(k));
    if (isDerivativeOnly(k)) {
      EXPECT_EQ(error(k, 0, 4, logical), "detbarrier: " + name + " must be a real double array; it is of class logical.");
    }
  }
  const int lengths[4] = {p.symLen, p.skewLen, p.rectLen, int(p.shape.scalarTerms.size())};
  for (int kind = 0; kind < 4; ++kind) {
    const DetInput k = kValueInputs[kind];
    SCOPED_TRACE(detInputName[k]);
    const std::string e = error(k, 1, 2, [](Array& a) { a = Array(a.size() - 1, 1); });
    // rfind with position 0 only matches at the start of the text, so this is a prefix test. It
    // ends at "element" without an s to fit both the singular and the plural.
    EXPECT_EQ(e.rfind("detbarrier: " + std::string(detInputName[k]) + " has " + std::to_string(lengths[kind] - 1) +
                          " element", 0),
              0u)
        << e;
    EXPECT_NE(e.find("need " + std::to_string(lengths[kind]) + "."), std::string::npos) << e;
  }
}

// Term counts whose row totals, or a decision vector whose Hessian, would
// overflow 32-bit arithmetic are rejected before anything is allocated.
TEST(DetbarrierInputs, SizesThatOverflowAreRejected) {
  ProblemShape s;
  s.m = 2;
  s.symOrder = {2};
  s.symTerms = {{{0, 0, 0}}};
  const Problem p = detbarrier_test::makeProblem(s, 13);
  std::vector<Array> in = p.inputs(1, 0);
  // 2e9 is a valid count by itself, below 2147483647; only multiplied by the block order 2 does it
  // pass the limit. symPlus is left at its old size, so the total has to be refused before the
  // array is compared with it.
  in[kSymTerms] = Array::row({2e9, 0, 0});
  const auto r = detbarrier().call(2, in);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "detbarrier: symTerms(1, 1) = 2000000000 (symmetric block 1 has order 2) brings the rows of "
                     "symPlus that the terms read to 4000000000; at most 2147483647 are supported.");
  struct Overflow {
    DetInput input;
    std::vector<double> layout, table;
    std::string message;
  };
  // The totals add up over the blocks, with the second entry passing the limit: 2 * 1 + 3 * 1e9 =
  // 3000000002 for skew, 1 * 0 + 5 * 5e8 = 2500000000 for the columns of the rectangular blocks,
  // and 2e9 + 2e9 for the scalar factor columns, plus and minus together.
  const Overflow more[] = {
      {kSkewTerms, {0, 2, 0, 0, 2, 3}, {1, 1e9}, "skewTerms(2) = 1000000000 (skew block 2 has order 3) brings the rows of skewLeft and skewRight that the terms read to 3000000002;"},
      {kRectTerms, {0, 0, 2, 0, 1, 1, 1, 5}, {0, 5e8}, "rectTerms(2) = 500000000 (rectangular block 2 has 5 columns) brings the rows of rectRight that the terms read to 2500000000;"},
      {kScalarTerms, {0, 0, 0, 2}, {2e9, 0, 0, 2e9}, "scalarTerms(2, 2) = 2000000000 brings the number of scalar factor columns to 4000000000;"},
  };
  for (const Overflow& o : more) {
    std::vector<Array> bad = in;
    // The inputs still carry the oversized symTerms from above, but these layouts have no
    // symmetric blocks, so that table does not count. The remaining arrays no longer fit the
    // layout either; the total must be reported before them.
    bad[kLayout] = Array::row(o.layout);
    bad[o.input] = Array::column(o.table);
    // scalarTerms needs one row per variable, so the four numbers are given as 2 x 2. Column-major
    // order puts the second 2e9 at (2, 2), the minus count of variable 2.
    if (o.input == kScalarTerms) bad[o.input] = Array(2, 2, o.table);
    const auto f = detbarrier().call(2, bad);
    EXPECT_TRUE(f.failed);
    EXPECT_NE(f.error.find("detbarrier: " + o.message), std::string::npos) << f.error;
  }

  ProblemShape many;
  many.m = 2;
  // 50000 variables need 50000 * 50000 = 2500000000 Hessian entries, more than 2147483647. The
  // value path forms no Hessian and accepts the same problem.
  many.scalarTerms.assign(50000, {{0, 0}});
  const Problem q = detbarrier_test::makeProblem(many, 14);
  EXPECT_FALSE(detbarrier().call(2, q.inputs(1, 0)).failed);
  const auto h = detbarrier().call(4, q.inputs(0, 0));
  EXPECT_TRUE(h.failed);
  EXPECT_NE(h.error.find("the number of Hessian entries"), std::string::npos) << h.error;
}

// A Hessian or Gram matrix that the address space cannot hold as doubles is
// refused by name before anything is allocated. A 32-bit process runs out of
// addresses at order 23171, before 32-bit arithmetic ends at 46341; a 64-bit
// one reaches the arithmetic limit first.
TEST(DetbarrierInputs, MatricesBeyondTheAddressSpaceAreRejected) {
  // The rule for a 4 GiB address space, on every build.
  constexpr unsigned long long k4GiB = 0xFFFFFFFFULL;
  // 23170 * 23170 * 8 = 4294791200 bytes still fit below 4294967295; order 23171 needs 4295161928.
  static_assert(barrier::arrayFits(23170, 23170, 8, k4GiB) && !barrier::arrayFits(23171, 23171, 8, k4GiB), "");
  // The exact edge for a single row: 536870911 doubles take 4294967288 bytes, and one more takes
  // 4294967296, one byte above the limit.
  static_assert(barrier::arrayFits(1, 536870911, 8, k4GiB) && !barrier::arrayFits(1, 536870912, 8, k4GiB), "");
  // An array with a zero dimension takes no bytes, so it fits however large the other dimension
  // is, on either side.
  static_assert(barrier::arrayFits(0, 1LL << 31, 8, k4GiB) && barrier::arrayFits(1LL << 31, 0, 8, k4GiB), "");
  // 46340 is the largest order whose entry count stays within 2147483647. It needs 17179164800
  // bytes, just under 2^34, so the byte limit decides and not the count.
  static_assert(barrier::arrayFits(46340, 46340, 8, 1ULL << 34) && !barrier::arrayFits(46340, 46340, 8, k4GiB), "");

  const bool narrow = SIZE_MAX <= 0xFFFFFFFFULL;
  const int first = narrow ? 23171 : 46341;  // the first order refused
  const std::string size = std::to_string(first) + " x " + std::to_string(first);
  // The cast comes before the multiplication because 46341 * 46341 = 2147488281 does not fit in an
  // int. The line below gets the same effect from starting with 8ULL.
  const std::string entries = std::to_string(static_cast<long long>(first) * first);
  const std::string bytes = std::to_string(8ULL * first * first);
  struct Case {
    const char* what;
    ProblemShape shape;
    std::string error;
  };
  ProblemShape hessian;  // V = first scalar variables
  hessian.m = 2;
  // The variables have no factor columns, so the scalar Gram matrix is empty and the Hessian is
  // the only large array.
  hessian.scalarTerms.assign(std::size_t(first), {{0, 0}});
  ProblemShape gram;  // one scalar variable with `first` factor columns
  gram.m = 2;
  // A single variable makes the Hessian 1 x 1, so only the Gram matrix, whose order is the number
  // of factor columns, can be refused.
  gram.scalarTerms = {{{first, 0}}};
  const Case cases[] = {
      {"Hessian", hessian,
       narrow ? "the Hessian of the " + std::to_string(first) + " variables the layout describes is " + size + ", " +
                    bytes + " bytes; the address space holds at most 4294967295."
              : "the number of Hessian entries is " + entries + "; at most 2147483647 is supported."},
      {"Gram", gram,
       narrow ? "the scalar Gram matrix is " + size + ", " + bytes + " bytes; the address space holds at most 4294967295."
              : "the number of entries of the scalar Gram matrix is " + entries + "; at most 2147483647 is supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Problem p = detbarrier_test::makeProblem(c.shape, 15);
    // The value path needs neither matrix, so the same problem must pass there. This also shows
    // that the inputs themselves are valid.
    EXPECT_FALSE(detbarrier().call(2, p.inputs(1, 0)).failed);
    const auto r = detbarrier().call(4, p.inputs(0, 0));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "detbarrier: " + c.error);
    // Either matrix would take more than 4 GB, so a peak below 1 MiB shows that the refusal came
    // before the allocation and not from a failed one.
    EXPECT_LT(r.peakBytes, std::size_t(1) << 20) << "no Hessian or Gram matrix may be allocated";
  }
}

}  // namespace
