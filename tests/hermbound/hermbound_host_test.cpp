// hermceil and hermfloor through the embedded host: values against finite
// differences, the twin relation, order mismatches, bad inputs and output
// slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/hermbound/herm_reference.h"
#include "mexhost/host.h"

namespace {

using hermtest::Scene;
using mexhost::Array;

// The function-local static loads the deliverable on the first call and keeps it until the process
// ends, so the tests share one loaded copy and the returned reference stays valid between them. If
// loading throws, the static stays unset and the next call tries again.
const mexhost::Deliverable& hermceil() {
  static mexhost::Deliverable d(mexhost::deliverablePath("hermceil"));
  return d;
}
const mexhost::Deliverable& hermfloor() {
  static mexhost::Deliverable d(mexhost::deliverablePath("hermfloor"));
  return d;
}
// A positive sign selects hermceil and anything else hermfloor; the tests pass 1.0 and -1.0, the
// same sign that the scene is built with.
const mexhost::Deliverable& deliverable(double sign) { return sign > 0 ? hermceil() : hermfloor(); }

// A call's inputs: the scene of the kernel tests with f = V + 2 (the rows
// past V are valid and pass through), bounds with two padding rows, and a
// Hessian input that is not symmetric.
struct Problem {
  // Supplies the layout, the point, both bounds and the two block indexes s and q. Tests edit it
  // before they call inputs(), which reads its current values.
  Scene sc;
  // Length of gradientIn and order of hessianIn. Neither array follows a later change of f, so
  // code that changes it has to rebuild both.
  int f = 0;
  Array gradientIn, hessianIn;

  // The seed mixes in the order, so seed 1 with n = 3 gives 94, and the same n and seed repeat the
  // same stream. The scene draws from the generator first, then the gradient, then the Hessian, so
  // reordering these steps changes the test data.
  Problem(int n, double sign, unsigned seed = 1) : sc(hermtest::makeLayout(n, sign, n + 2)) {
    std::mt19937 rng(seed + 31 * n);
    hermtest::fillPositiveScene(sc, rng);
    f = sc.V + 2;
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    gradientIn = Array(f, 1);
    for (double& g : gradientIn.re) g = u(rng);
    hessianIn = Array(f, f);
    for (double& h : hessianIn.re) h = u(rng);
  }

  // Builds a fresh argument list in the order the deliverables expect: layout, point, symBlock,
  // skewBlock, boundRe, boundIm, gradientIn, hessianIn. Tests replace entries by these positions 0
  // to 7, and since the list is returned by value the Problem itself stays unchanged.
  std::vector<Array> inputs() const {
    return {Array::row(sc.layout), Array::column(sc.point), Array::scalar(sc.s), Array::scalar(sc.q),
            Array(sc.ld, sc.n, sc.boundRe), Array(sc.ld, sc.n, sc.boundIm), gradientIn, hessianIn};
  }

  // hessianIn's upper triangle, mirrored.
  double mirroredIn(int i, int j) const { return i <= j ? hessianIn(i, j) : hessianIn(j, i); }
};

// Tells whether the 0-based variable v lies in one of the two packed blocks that make up the
// Hermitian matrix. Both ranges are half open: for order 3 they cover 6 entries from oX and 3
// entries from oY.
bool isHerm(const Scene& sc, int v) {
  return (v >= sc.oX && v < sc.oX + hermtest::symLen(sc.n)) ||
         (v >= sc.oY && v < sc.oY + hermtest::skewLen(sc.n));
}


// One parameter set of the HermHost tests: the order of the blocks and the sign that picks the
// deliverable.
struct Case {
  int n;
  double sign;
};
// Gives test names such as hermfloor_n3. GoogleTest needs them to be unique within the suite and
// made of letters, digits and underscores, so a minus sign from the raw value could not appear
// here.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return (info.param.sign > 0 ? "hermceil_n" : "hermfloor_n") + std::to_string(info.param.n);
}

class HermHost : public ::testing::TestWithParam<Case> {};

// Checks all four outputs of a full call: the embedding and its inverse directly, the added
// derivative terms against finite differences, and the remaining gradient and Hessian entries as
// exact copies of the inputs.
TEST_P(HermHost, OutputsMatchFiniteDifferencesOfLogDet) {
  const Problem p(GetParam().n, GetParam().sign);
  const Scene& sc = p.sc;
  // The Hermitian matrix of order n is held as a real matrix of twice that order, so Z and W are m
  // x m.
  const int m = 2 * sc.n;
  const auto r = deliverable(sc.sign).call(4, p.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 4u);
  const Array &g = r.outputs[0], &h = r.outputs[1], &Z = r.outputs[2], &W = r.outputs[3];
  // The product accepts a row or a column; just the element count matters for the gradient.
  ASSERT_EQ(g.rows * g.cols, std::size_t(p.f));
  ASSERT_EQ(h.rows, std::size_t(p.f));
  ASSERT_EQ(h.cols, std::size_t(p.f));
  ASSERT_EQ(Z.rows, std::size_t(m));
  ASSERT_EQ(W.rows, std::size_t(m));
  ASSERT_EQ(W.cols, std::size_t(m));

  // Exact comparison: the embedding has to match the reference in value, with no tolerance for
  // rounding.
  EXPECT_EQ(Z.re, hermtest::referenceEmbedding(sc, sc.point));
  // Z times W has to be the identity within 1e-12, which shows that W is the inverse of Z. Element
  // (i, j) of the product sits at j * m + i because the storage is column-major.
  const hermtest::Matrix ZW = hermtest::multiply(hermtest::Matrix(Z.re.begin(), Z.re.end()),
                                                   hermtest::Matrix(W.re.begin(), W.re.end()), m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) EXPECT_NEAR(ZW[j * m + i], i == j ? 1.0 : 0.0, 1e-12);

  // The outputs hold the inputs plus the terms of the log determinant. Subtracting the inputs
  // leaves the terms alone, which is what the finite differences approximate.
  const std::vector<int> vars = hermtest::hermPositions(sc);
  hermtest::expectFiniteDifferences(
      sc, vars, [&](int v) { return g.re[v] - p.gradientIn.re[v]; },
      [&](int v, int w) { return h(v, w) - p.hessianIn(v, w); });
  // Gradient entries outside the two blocks, including the two rows past V, get no term and must
  // equal the input exactly.
  for (int v = 0; v < p.f; ++v) {
    if (v >= sc.V || !isHerm(sc, v)) {
      EXPECT_EQ(g.re[v], p.gradientIn.re[v]) << "gradient at " << v + 1;
    }
  }
  // The output Hessian must be exactly symmetric although hessianIn is not.
  for (int j = 0; j < p.f; ++j) {
    for (int i = 0; i < p.f; ++i) {
      EXPECT_EQ(h(i, j), h(j, i)) << "hessian(" << i + 1 << "," << j + 1 << ") against its mirror";
      // An entry receives a term when both its row and its column belong to the two blocks. Those
      // entries were compared with finite differences above; every other one must be the mirrored
      // upper triangle of the input.
      const bool termed = i < sc.V && j < sc.V && isHerm(sc, i) && isHerm(sc, j);
      if (!termed) {
        EXPECT_EQ(h(i, j), p.mirroredIn(i, j)) << "hessian(" << i + 1 << "," << j + 1 << ")";
      }
    }
  }
}

// The lower triangle of hessianIn is never read.
TEST_P(HermHost, LowerTriangleOfHessianInHasNoEffect) {
  const Problem p(GetParam().n, GetParam().sign);
  Problem q = p;
  // Overwrites the strict lower triangle with values far outside the -3 to 3 range of the original
  // ones, for example 2000 at (1, 0), so that a read of any of them would show in the outputs.
  for (int j = 0; j < q.f; ++j)
    for (int i = j + 1; i < q.f; ++i) q.hessianIn(i, j) = 1e3 * (i + 1) - j;
  const auto a = deliverable(p.sc.sign).call(4, p.inputs());
  const auto b = deliverable(p.sc.sign).call(4, q.inputs());
  ASSERT_FALSE(a.failed) << a.error;
  ASSERT_FALSE(b.failed) << b.error;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a.outputs[k].re, b.outputs[k].re) << "output " << k + 1;
}

// Inputs the deliverables accept as they are: extra inputs, block indexes
// with fractions, an unread bound entry changed.
TEST_P(HermHost, ValidInputsThatLookUnusual) {
  const Problem p(GetParam().n, GetParam().sign);
  const auto base = deliverable(p.sc.sign).call(4, p.inputs());
  ASSERT_FALSE(base.failed) << base.error;
  // Each variant has to give exactly the outputs of the unmodified call. The block indexes are
  // truncated, so 2.7 selects symmetric block 2 and 3.9 skew block 3, the blocks of the scene, and
  // of the row {2, 99} the first element counts.
  std::vector<std::function<void(std::vector<Array>&)>> variants = {
      [](std::vector<Array>& in) { in.push_back(Array::scalar(42)); },
      [](std::vector<Array>& in) { in[2] = Array::scalar(2.7); },
      [](std::vector<Array>& in) { in[3] = Array::scalar(3.9); },
      [](std::vector<Array>& in) { in[2] = Array::row({2, 99}); },
      // Column 1 of boundRe below its diagonal (padding rows included), and
      // all of column 1 of boundIm, are never read.
      [](std::vector<Array>& in) {
        // Starts at row 1 because the diagonal element in row 0 is read and must keep its value.
        for (std::size_t i = 1; i < in[4].rows; ++i) in[4](i, 0) += 5.0;
      },
      [](std::vector<Array>& in) {
        // Starts at row 0, unlike the loop for boundRe: the diagonal of a Hermitian matrix has no
        // imaginary part, so this column has no entry that is needed.
        for (std::size_t i = 0; i < in[5].rows; ++i) in[5](i, 0) += 5.0;
      },
  };
  for (std::size_t k = 0; k < variants.size(); ++k) {
    // A new list for each variant keeps the changes from adding up.
    std::vector<Array> in = p.inputs();
    variants[k](in);
    const auto r = deliverable(p.sc.sign).call(4, in);
    ASSERT_FALSE(r.failed) << "variant " << k << ": " << r.error;
    for (int o = 0; o < 4; ++o) EXPECT_EQ(r.outputs[o].re, base.outputs[o].re) << "variant " << k << ", output " << o + 1;
  }
}

// Orders 1 to 4 with both signs, eight cases in all. Order 1 is the edge case in which the skew
// block has no entries.
std::vector<Case> cases() {
  std::vector<Case> c;
  for (int n = 1; n <= 4; ++n) {
    c.push_back({n, 1.0});
    c.push_back({n, -1.0});
  }
  return c;
}
INSTANTIATE_TEST_SUITE_P(Orders, HermHost, ::testing::ValuesIn(cases()), caseName);

// The thread count (OMP_NUM_THREADS) changes no bit of any output: each
// Hessian column, and each column of the copy and the mirror of hessianIn,
// is computed by one thread as on one. Blocks of order 24 and a hessianIn of
// order 1100 give every part enough work for several threads.
TEST(HermHostThreads, ResultsAreTheSameForEveryThreadCount) {
  // The value is copied into a string before the first setenv, since changing the environment may
  // invalidate the pointer from getenv. Afterwards the pointer serves just to tell whether the
  // variable was set.
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string restore = saved ? saved : "";
  for (double sign : {1.0, -1.0}) {
    Problem p(24, sign, 5);
    // Enlarges the problem beyond the constructor's size. Both arrays are then rebuilt for the new
    // f, because inputs() passes them on as they are.
    p.f = 1100;
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    p.gradientIn = Array(size_t(p.f), 1);
    for (double& g : p.gradientIn.re) g = u(rng);
    p.hessianIn = Array(size_t(p.f), size_t(p.f));
    for (double& h : p.hessianIn.re) h = u(rng);
    std::vector<mexhost::CallResult> results;
    // The run with one thread comes first and is the baseline for the runs with 4 and 7.
    for (const char* threads : {"1", "4", "7"}) {
      setenv("OMP_NUM_THREADS", threads, 1);
      results.push_back(deliverable(sign).call(4, p.inputs()));
      ASSERT_FALSE(results.back().failed) << results.back().error;
    }
    // Compares for equality without a tolerance, so a different order of summation between thread
    // counts would be caught.
    for (size_t r = 1; r < results.size(); ++r)
      for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(results[r].outputs[k].re, results[0].outputs[k].re) << sign << " run " << r << " output " << k;
  }
  // A variable that was unset at the start is removed again, as an empty value is not the same as
  // none.
  if (saved) {
    setenv("OMP_NUM_THREADS", restore.c_str(), 1);
  } else {
    unsetenv("OMP_NUM_THREADS");
  }
}

// The same inputs to both: the slacks are negatives of each other, so are
// the embeddings and their inverses, and det(-Z) = det Z gives the same
// gradient and Hessian.
TEST(HermHostTwins, SameInputsGiveTheSameTermsAndNegatedEmbeddings) {
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    // The point and bounds are built for hermceil's sign and given to both. hermfloor therefore
    // works on the negated slack, and the call still has to succeed.
    const Problem p(n, 1.0, 5);
    const auto up = hermceil().call(4, p.inputs());
    const auto low = hermfloor().call(4, p.inputs());
    ASSERT_FALSE(up.failed) << up.error;
    ASSERT_FALSE(low.failed) << low.error;
    for (int o = 0; o < 4; ++o) {
      ASSERT_EQ(up.outputs[o].size(), low.outputs[o].size()) << "output " << o + 1;
      // The embeddings must be exact negatives, since U - X and X - U round alike. The other
      // outputs are compared with a tolerance of 1e-13, absolute for values up to 1 and relative
      // above that.
      for (std::size_t k = 0; k < up.outputs[o].size(); ++k) {
        const double a = up.outputs[o].re[k], b = low.outputs[o].re[k];
        if (o == 2) {
          EXPECT_EQ(a, -b) << "embedding element " << k;
        } else {
          // Output 3 is the inverse, and the inverse of -Z is minus the inverse of Z. The gradient
          // and Hessian keep their sign.
          const double want = o == 3 ? -a : a;
          EXPECT_NEAR(b, want, 1e-13 * std::max(1.0, std::fabs(a))) << "output " << o + 1 << " element " << k;
        }
      }
    }
  }
}

// n = 1: Z = diag(r, r); the gradient entry of X(1,1) moves by 2/r (up for
// hermceil with r = U - X, down for hermfloor with r = X - L), its Hessian
// entry grows by 2/r^2.
TEST(HermHostTwins, OrderOneClosedForm) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign > 0 ? "hermceil" : "hermfloor");
    Problem p(1, sign);
    // These edits must come before inputs() copies the point and bound into the argument list.
    p.sc.point[p.sc.oX] = 0.25;
    // The bound becomes 0.75 for hermceil and -0.25 for hermfloor, so the slack is 0.5 in both
    // cases.
    p.sc.boundRe[0] = 0.25 + sign * 0.5;  // r = 0.5
    const auto r = deliverable(sign).call(4, p.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    // The values 0.25, 0.5 and the bounds are exact in binary, so the embedding can be compared
    // without a tolerance.
    EXPECT_EQ(r.outputs[2].re, (std::vector<double>{0.5, 0.0, 0.0, 0.5}));
    // With r = 0.5 the gradient term 2/r is 4, signed by the direction of the bound, and the
    // Hessian term 2/r^2 below is 8 for both signs.
    EXPECT_NEAR(r.outputs[0].re[p.sc.oX], p.gradientIn.re[p.sc.oX] + sign * 4.0, 1e-12);
    EXPECT_NEAR(r.outputs[1](p.sc.oX, p.sc.oX), p.hessianIn(p.sc.oX, p.sc.oX) + 8.0, 1e-12);
  }
}

// Blocks of order 0: no terms, empty embeddings, the inputs come back.
TEST(HermHostTwins, OrderZeroChangesNothing) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign > 0 ? "hermceil" : "hermfloor");
    const Problem p(0, sign);
    const auto r = deliverable(sign).call(4, p.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.outputs[0].re, p.gradientIn.re);
    // Even without terms the Hessian comes back symmetrized, so the comparison is with the
    // mirrored upper triangle and not with hessianIn itself.
    for (int j = 0; j < p.f; ++j)
      for (int i = 0; i < p.f; ++i) EXPECT_EQ(r.outputs[1](i, j), p.mirroredIn(i, j));
    EXPECT_EQ(r.outputs[2].size(), 0u);
    EXPECT_EQ(r.outputs[3].size(), 0u);
  }
}

// Symmetric block 2 has order 3, skew block 4 order 2.
Problem mismatchedProblem(double sign) {
  // Starts from a valid problem of order 3 and moves just the skew index to block 4; the bounds
  // and the symmetric block stay as they were.
  Problem p(3, sign);
  p.sc.q = 4;
  return p;
}

TEST(HermHostMismatch, HermceilWarnsAndReturnsTheInputsUnchanged) {
  Problem p = mismatchedProblem(1.0);
  // Only copying follows, so a Hessian too small for the blocks is fine.
  for (int f : {p.f, 3}) {
    SCOPED_TRACE(testing::Message() << "f = " << f);
    std::vector<Array> in = p.inputs();
    // Takes the leading f x f corner of the original Hessian, so mirroredIn still gives the
    // expected values when f is 3.
    Array h(f, f);
    for (int j = 0; j < f; ++j)
      for (int i = 0; i < f; ++i) h(i, j) = p.hessianIn(i, j);
    in[7] = h;
    const auto r = hermceil().call(4, in);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.printed, "Something is WRONG");
    ASSERT_EQ(r.outputs.size(), 4u);
    // gradientIn keeps its full length in both runs, so with f = 3 this shows that the row count
    // of hessianIn decides how many gradient elements are returned.
    ASSERT_EQ(r.outputs[0].size(), std::size_t(f));
    for (int i = 0; i < f; ++i) EXPECT_EQ(r.outputs[0].re[i], p.gradientIn.re[i]);
    ASSERT_EQ(r.outputs[1].rows, std::size_t(f));
    ASSERT_EQ(r.outputs[1].cols, std::size_t(f));
    for (int j = 0; j < f; ++j)
      for (int i = 0; i < f; ++i) EXPECT_EQ(r.outputs[1](i, j), p.mirroredIn(i, j));
    // The embedding and its inverse are returned as 0 x 0 arrays; their slots are filled, not left
    // empty.
    for (int o : {2, 3}) {
      EXPECT_TRUE(r.filled[o]);
      EXPECT_EQ(r.outputs[o].rows, 0u);
      EXPECT_EQ(r.outputs[o].cols, 0u);
    }
  }
}

// The same mismatch that hermceil answers with a printed text is an error here, and nothing is
// printed.
TEST(HermHostMismatch, HermfloorRaisesDimensionsAreIncorrect) {
  const Problem p = mismatchedProblem(-1.0);
  const auto r = hermfloor().call(4, p.inputs());
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "hermfloor: Dimensions are incorrect\n");
  EXPECT_EQ(r.printed, "");
}

// Each bad input alone gives an error that names it, for both deliverables.
TEST(HermHostBadInputs, EachNamesTheInput) {
  const Problem p(3, 1.0);
  const Scene& sc = p.sc;
  // Each is one past the last index of its block, which is also the element count that the point
  // needs to reach the block's end.
  const int xEnd = sc.oX + 6, yEnd = sc.oY + 3;  // order 3: 6 X entries, 3 Y entries
  // The expected messages below quote yEnd as the needed size, which is right when the skew block
  // ends last.
  ASSERT_GT(yEnd, xEnd);
  auto column = [](int k) { return Array::column(std::vector<double>(k, 0.5)); };
  auto square = [](int k) { return Array(k, k); };
  // A label for the trace, the change that spoils a valid argument list, and a part of the error
  // text expected from it.
  struct Bad {
    const char* what;
    std::function<void(std::vector<Array>&)> change;
    std::string message;
  };
  // Some rows change two inputs so that the intended check is the one that fires: the short
  // boundRe comes with an equally short boundIm, which keeps their row counts equal. Messages
  // number layout elements from 1, so index 5 is element 6, and they show an index as it was
  // given, 0.5 and not its truncation 0.
  const std::vector<Bad> table = {
      {"seven inputs", [](std::vector<Array>& in) { in.pop_back(); }, "Expecting 8 input arguments."},
      {"complex layout",
       [](std::vector<Array>& in) {
         // The imaginary part gets the same size as the real part so that the array is well formed
         // and its complex flag is the one thing wrong.
         in[0].complex = true;
         in[0].im.assign(in[0].size(), 0.0);
       },
       "layout must be a real double array; it is complex."},
      {"short layout", [](std::vector<Array>& in) { in[0] = Array::row({3, 4}); }, "layout has 2 elements"},
      {"layout shorter than its counts", [](std::vector<Array>& in) { in[0].re.resize(8), in[0].cols = 8; },
       "layout has 8 elements"},
      {"negative order", [](std::vector<Array>& in) { in[0].re[5] = -2; }, "layout element 6"},
      {"int32 point", [](std::vector<Array>& in) { in[1].cls = mexhost::ArrayClass::Int32; },
       "point must be a real double array"},
      {"sparse point", [](std::vector<Array>& in) { in[1].sparse = true; }, "point must be a full double array"},
      {"empty symBlock", [](std::vector<Array>& in) { in[2] = Array(0, 0); }, "symBlock has 0 elements"},
      {"symBlock too large", [](std::vector<Array>& in) { in[2] = Array::scalar(4); },
       "symBlock is 4; the layout has 3 symmetric blocks."},
      {"symBlock below 1", [](std::vector<Array>& in) { in[2] = Array::scalar(0.5); },
       "symBlock is 0.5; the layout has 3 symmetric blocks."},
      {"skewBlock too large", [](std::vector<Array>& in) { in[3] = Array::scalar(5); },
       "skewBlock is 5; the layout has 4 skew blocks."},
      {"negative skewBlock", [](std::vector<Array>& in) { in[3] = Array::scalar(-1); }, "skewBlock is -1;"},
      {"NaN skewBlock", [](std::vector<Array>& in) { in[3] = Array::scalar(std::nan("")); }, "skewBlock is NaN;"},
      {"logical boundIm", [](std::vector<Array>& in) { in[5].cls = mexhost::ArrayClass::Logical; },
       "boundIm must be a real double array"},
      {"char hessianIn", [](std::vector<Array>& in) { in[7].cls = mexhost::ArrayClass::Char; },
       "hessianIn must be a real double array"},
      {"short point", [&](std::vector<Array>& in) { in[1] = column(yEnd - 1); },
       "point has " + std::to_string(yEnd - 1) + " elements; symmetric block 2 and skew block 3 need " +
           std::to_string(yEnd) + "."},
      {"boundRe with too few rows", [](std::vector<Array>& in) { in[4] = Array(2, 3), in[5] = Array(2, 3); },
       "boundRe has 2 rows; blocks of order 3 need 3."},
      {"boundRe with too few columns", [&](std::vector<Array>& in) { in[4] = Array(sc.ld, 2); },
       "boundRe has 2 columns; blocks of order 3 need 3."},
      {"boundIm with other rows", [&](std::vector<Array>& in) { in[5] = Array(sc.ld + 1, 3); },
       "boundIm has " + std::to_string(sc.ld + 1) + " rows; it must have as many as boundRe (" +
           std::to_string(sc.ld) + ")."},
      {"boundIm with too few columns", [&](std::vector<Array>& in) { in[5] = Array(sc.ld, 2); },
       "boundIm has 2 columns; blocks of order 3 need 3."},
      {"short gradientIn", [&](std::vector<Array>& in) { in[6] = column(p.f - 1); },
       "gradientIn has " + std::to_string(p.f - 1) + " elements; the row count of hessianIn needs " +
           std::to_string(p.f) + "."},
      {"hessianIn with too few columns", [&](std::vector<Array>& in) { in[7] = Array(p.f, p.f - 1); },
       "hessianIn has " + std::to_string(p.f - 1) + " columns; its row count needs " + std::to_string(p.f) + "."},
      {"hessianIn smaller than the blocks",
       [&](std::vector<Array>& in) {
         // Both are cut to yEnd - 1 so that the gradient still matches the row count of the
         // Hessian, and the size needed by the blocks is what fails.
         in[6] = column(yEnd - 1);
         in[7] = square(yEnd - 1);
       },
       "hessianIn has " + std::to_string(yEnd - 1) + " rows; symmetric block 2 and skew block 3 need " +
           std::to_string(yEnd) + "."},
  };
  for (double sign : {1.0, -1.0}) {
    const mexhost::Deliverable& d = deliverable(sign);
    for (const Bad& bad : table) {
      SCOPED_TRACE(d.name() + ", " + bad.what);
      std::vector<Array> in = p.inputs();
      bad.change(in);
      const auto r = d.call(4, in);
      EXPECT_TRUE(r.failed);
      // rfind with position 0 can match just at the start, so this checks that the error begins
      // with the deliverable's name.
      EXPECT_EQ(r.error.rfind(d.name() + ": ", 0), 0u) << r.error;
      EXPECT_NE(r.error.find(bad.message), std::string::npos) << r.error;
      EXPECT_FALSE(r.wroteBeyondSlots);
    }
  }
}

// Only the slots the host provides are written; each holds what a full call
// returns there.
TEST(HermHostSlots, OnlyProvidedSlotsAreFilled) {
  for (double sign : {1.0, -1.0}) {
    const Problem p(3, sign);
    const auto full = deliverable(sign).call(4, p.inputs());
    ASSERT_FALSE(full.failed) << full.error;
    // Zero requested outputs still provide one slot, so nOut = 0 and nOut = 1 expect the same
    // single result.
    for (int nOut = 0; nOut <= 4; ++nOut) {
      SCOPED_TRACE(testing::Message() << (sign > 0 ? "hermceil" : "hermfloor") << ", nOut = " << nOut);
      const auto r = deliverable(sign).call(nOut, p.inputs());
      ASSERT_FALSE(r.failed) << r.error;
      const int slots = nOut < 1 ? 1 : nOut;
      EXPECT_EQ(r.slots, slots);
      EXPECT_FALSE(r.wroteBeyondSlots);
      ASSERT_EQ(r.outputs.size(), std::size_t(slots));
      for (int o = 0; o < slots; ++o) {
        EXPECT_TRUE(r.filled[o]) << "slot " << o + 1;
        EXPECT_EQ(r.outputs[o].re, full.outputs[o].re) << "slot " << o + 1;
      }
    }
  }
  // The mismatch path of hermceil fills its outputs separately from the normal path, so its
  // respect for the slot count is checked on its own.
  const Problem p = mismatchedProblem(1.0);
  for (int nOut : {0, 1, 2}) {
    const auto r = hermceil().call(nOut, p.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_FALSE(r.wroteBeyondSlots) << "nOut = " << nOut;
    EXPECT_EQ(r.printed, "Something is WRONG");
  }
}

}  // namespace
