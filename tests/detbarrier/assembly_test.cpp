// The assembly kernels on small cases worked by hand and on random blocks
// against a dense product, with coefficient inputs whose leading dimension
// exceeds the rows the terms read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "detbarrier/assembly.h"

namespace {

using barrier::addPackedCongruence;
using barrier::assembleRect;
using barrier::assembleScalar;
using barrier::assembleSkew;
using barrier::assembleSym;
using barrier::BlockLayout;
using barrier::TermCounts;

// The layout and term counts of one kind, the other kinds empty.
BlockLayout symLayout(int32_t n, const int32_t* order) {
  BlockLayout L;
  L.nSym = n;
  L.symOrder = order;
  return L;
}
BlockLayout skewLayout(int32_t n, const int32_t* order) {
  BlockLayout L;
  L.nSkew = n;
  L.skewOrder = order;
  return L;
}
BlockLayout rectLayout(int32_t n, const int32_t* dims) {
  BlockLayout L;
  L.nRect = n;
  L.rectDims = dims;
  return L;
}
BlockLayout scalarLayout(int32_t n) {
  BlockLayout L;
  L.nScalar = n;
  return L;
}
TermCounts symCounts(const int32_t* plus, const int32_t* minus, const int32_t* cross) {
  TermCounts c;
  c.symPlusCount = plus;
  c.symMinusCount = minus;
  c.symCrossCount = cross;
  return c;
}
TermCounts skewCounts(const int32_t* terms) {
  TermCounts c;
  c.skewTermCount = terms;
  return c;
}
TermCounts rectCounts(const int32_t* terms) {
  TermCounts c;
  c.rectTermCount = terms;
  return c;
}
TermCounts scalarCounts(const int32_t* plus, const int32_t* minus) {
  TermCounts c;
  c.scalarPlusCount = plus;
  c.scalarMinusCount = minus;
  return c;
}

constexpr double kSentinel = -777.0;

// Column-major matrix with its leading dimension equal to its rows.
struct Mat {
  int rows = 0, cols = 0;
  std::vector<double> a;
  Mat() = default;
  Mat(int r, int c, double fill = 0.0) : rows(r), cols(c), a(size_t(r) * c, fill) {}
  double& operator()(int i, int j) { return a[size_t(j) * rows + i]; }
  double operator()(int i, int j) const { return a[size_t(j) * rows + i]; }
  double* data() { return a.empty() ? nullptr : a.data(); }
  const double* data() const { return a.empty() ? nullptr : a.data(); }
};

// The m x m output as the kernels see it: the lower triangle holds a sentinel
// that no kernel may change.
Mat freshM(int m) {
  Mat M(m, m);
  for (int j = 0; j < m; ++j)
    for (int i = j + 1; i < m; ++i) M(i, j) = kSentinel;
  return M;
}

// Rows given as vectors of length m, stored from row `first` of an array with
// `ld` rows (the other rows hold garbage the kernels must not read).
Mat rowsAt(int ld, int first, const std::vector<std::vector<double>>& rows) {
  const int m = rows.empty() ? 0 : int(rows[0].size());
  Mat F(ld, m, 1e30);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int j = 0; j < m; ++j) F(first + int(r), j) = rows[r][j];
  return F;
}

Mat outer(const std::vector<double>& u, const std::vector<double>& v) {
  Mat T(int(u.size()), int(v.size()));
  for (size_t j = 0; j < v.size(); ++j)
    for (size_t i = 0; i < u.size(); ++i) T(int(i), int(j)) = u[i] * v[j];
  return T;
}

Mat plus(Mat a, const Mat& b, double s = 1.0) {
  for (size_t k = 0; k < a.a.size(); ++k) a.a[k] += s * b.a[k];
  return a;
}

// The upper triangle of M equals that of `expected`; the lower one is untouched.
void expectUpper(const Mat& M, const Mat& expected, double tol = 1e-12) {
  ASSERT_EQ(M.rows, expected.rows);
  for (int j = 0; j < M.cols; ++j) {
    for (int i = 0; i <= j; ++i) EXPECT_NEAR(M(i, j), expected(i, j), tol) << "(" << i << "," << j << ")";
    for (int i = j + 1; i < M.rows; ++i) EXPECT_EQ(M(i, j), kSentinel) << "lower (" << i << "," << j << ")";
  }
}

const std::vector<double> l1 = {1, 2, -1}, l2 = {0.5, -3, 2}, r1 = {2, 0, 1}, r2 = {-1, 1, 4};

TEST(AddPackedCongruence, AddsOrSubtractsFXFFromARowSliceOfAPaddedInput) {
  // X = [2 1; 1 3] packed as (1,1), (1,2), (2,2), after two unrelated entries.
  const std::vector<double> values = {9, 9, 2, 1, 3};
  const Mat F = rowsAt(5, 2, {l1, l2});  // slice rows 3..4 of a 5-row input
  // F_s'XF_s = 2 a a' + (a b' + b a') + 3 b b' for the slice rows a, b.
  Mat expected(3, 3);
  expected = plus(expected, outer(l1, l1), 2.0);
  expected = plus(expected, plus(outer(l1, l2), outer(l2, l1)));
  expected = plus(expected, outer(l2, l2), 3.0);
  for (int32_t sign : {1, 0, 7}) {
    Mat M = freshM(3);
    std::vector<double> scratch(6, 1e30);
    addPackedCongruence({F.data(), 5, 3, values.data(), 2, 3, sign}, M.data(), 3, 3, scratch.data());
    expectUpper(M, plus(Mat(3, 3), expected, sign == 1 ? 1.0 : -1.0));
  }
}

// Hand-worked single-term cases of the four kernels. Each row names what a
// wrong kernel would get wrong.
TEST(AssemblyKernels, HandWorkedTerms) {
  const int m = 3;
  // Symmetric order 1, value x, plus row a: x a a'.
  {
    const double x = 2.5;
    const Mat A = rowsAt(2, 1, {l1});
    const int32_t order[] = {1}, plusCount[] = {1}, none[] = {0};
    Mat M = freshM(m);
    std::vector<double> scratch(m);
    assembleSym(symLayout(1, order), symCounts(plusCount, none, none),
                {A.data() + 1, nullptr, nullptr, nullptr, 2, 0, 0, 0, &x}, M.data(), m, scratch.data());
    expectUpper(M, plus(Mat(m, m), outer(l1, l1), x));
  }
  // Cross term of order 1: x (c d' + d c'); the diagonal gains 2 x c_i d_i.
  {
    const double x = -1.5;
    const Mat C = rowsAt(3, 2, {l1}), D = rowsAt(4, 2, {r1});
    const int32_t order[] = {1}, crossCount[] = {1}, none[] = {0};
    Mat M = freshM(m);
    std::vector<double> scratch(m);
    assembleSym(symLayout(1, order), symCounts(none, none, crossCount),
                {nullptr, nullptr, C.data() + 2, D.data() + 2, 0, 0, 3, 4, &x}, M.data(), m, scratch.data());
    const Mat expected = plus(plus(Mat(m, m), outer(l1, r1), x), outer(r1, l1), x);
    expectUpper(M, expected);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(M(i, i), 2 * x * l1[i] * r1[i], 1e-12);
  }
  // Skew order 2, value s: s (r1 l2' + l2 r1' - l1 r2' - r2 l1'). Swapping
  // the roles of skewLeft and skewRight flips the sign.
  {
    const double s = 0.75;
    const Mat L = rowsAt(3, 1, {l1, l2}), R = rowsAt(2, 0, {r1, r2});
    const int32_t order[] = {2}, terms[] = {1};
    Mat M = freshM(m);
    std::vector<double> scratch(2 * m);
    assembleSkew(skewLayout(1, order), skewCounts(terms), {L.data() + 1, R.data(), 3, 2, &s}, M.data(), m,
                 scratch.data());
    Mat expected(m, m);
    expected = plus(expected, outer(r1, l2), s);
    expected = plus(expected, outer(l2, r1), s);
    expected = plus(expected, outer(l1, r2), -s);
    expected = plus(expected, outer(r2, l1), -s);
    expectUpper(M, expected);
  }
  // Rectangular 1 x 1, value z: z (l r' + r l').
  {
    const double z = 3.0;
    const Mat L = rowsAt(1, 0, {l2}), R = rowsAt(3, 2, {r2});
    const int32_t dims[] = {1, 1}, terms[] = {1};
    Mat M = freshM(m);
    std::vector<double> scratch(m);
    assembleRect(rectLayout(1, dims), rectCounts(terms), {L.data(), R.data() + 2, 1, 3, &z}, M.data(), m,
                 scratch.data());
    expectUpper(M, plus(plus(Mat(m, m), outer(l2, r2), z), outer(r2, l2), z));
  }
  // Scalar with one plus column a and one minus column b: y (a a' - b b').
  {
    const double y = -2.0;
    Mat P(4, 1, 1e30), Q(3, 1, 1e30);
    for (int i = 0; i < m; ++i) P(i, 0) = l1[i], Q(i, 0) = r2[i];
    const int32_t one[] = {1};
    Mat M = freshM(m);
    assembleScalar(scalarLayout(1), scalarCounts(one, one), {P.data(), Q.data(), 4, 3, &y}, M.data(), m);
    expectUpper(M, plus(plus(Mat(m, m), outer(l1, l1), y), outer(r2, r2), -y));
  }
}

// Running counters: rows and columns are consumed in block order and never
// reset between blocks; a block without terms still occupies its segment.
TEST(AssemblyKernels, CountersAndSegmentsRunAcrossBlocks) {
  const int m = 3;
  {
    // Block 1: order 2, no terms (3 values). Block 2: order 1, one plus and
    // one minus term. Block 3: order 1, two cross terms sharing rows.
    const std::vector<double> values = {100, 100, 100, 2.0, -3.0};
    const int32_t order[] = {2, 1, 1}, plusCount[] = {0, 1, 0}, minusCount[] = {0, 1, 0},
                  crossCount[] = {0, 0, 2};
    const Mat A = rowsAt(2, 0, {l1}), B = rowsAt(1, 0, {l2});
    const Mat C = rowsAt(3, 0, {r1, r2}), D = rowsAt(2, 0, {l2, l1});
    Mat M = freshM(m);
    std::vector<double> scratch(2 * m, 1e30);
    assembleSym(symLayout(3, order), symCounts(plusCount, minusCount, crossCount),
                {A.data(), B.data(), C.data(), D.data(), 2, 1, 3, 2, values.data()}, M.data(), m, scratch.data());
    Mat e(m, m);
    e = plus(e, outer(l1, l1), 2.0);
    e = plus(e, outer(l2, l2), -2.0);
    e = plus(e, plus(outer(r1, l2), outer(l2, r1)), -3.0);  // cross term 1 pairs C row 1 with D row 1
    e = plus(e, plus(outer(r2, l1), outer(l1, r2)), -3.0);  // and term 2 the second rows
    expectUpper(M, e);
  }
  {
    // Skew order 1 (no values) with one term consumes rows 1 of both inputs;
    // the order-2 block after it reads rows 2-3 and its value at entry 1.
    const double s = 1.25;
    const int32_t order[] = {1, 2}, terms[] = {1, 1};
    const std::vector<double> junk = {1e30, 1e30, 1e30};
    const Mat L = rowsAt(4, 0, {junk, l1, l2}), R = rowsAt(3, 0, {junk, r1, r2});
    Mat M = freshM(m);
    std::vector<double> scratch(2 * m);
    assembleSkew(skewLayout(2, order), skewCounts(terms), {L.data(), R.data(), 4, 3, &s}, M.data(), m, scratch.data());
    Mat e(m, m);
    e = plus(e, plus(outer(r1, l2), outer(l2, r1)), s);
    e = plus(e, plus(outer(l1, r2), outer(r2, l1)), -s);
    expectUpper(M, e);
  }
  {
    // Rectangular blocks 1 x 2 (no terms), 2 x 1 (one term), 1 x 1 (one term):
    // rectLeft moves by the block rows, rectRight by the block columns.
    const std::vector<double> values = {100, 100, 2.0, -1.0, 4.0};
    const int32_t dims[] = {1, 2, 1, 2, 1, 1}, terms[] = {0, 1, 1};
    const Mat L = rowsAt(3, 0, {l1, l2, r1}), R = rowsAt(2, 0, {r2, l1});
    Mat M = freshM(m);
    std::vector<double> scratch(2 * m);
    assembleRect(rectLayout(3, dims), rectCounts(terms), {L.data(), R.data(), 3, 2, values.data()}, M.data(), m,
                 scratch.data());
    // Block 2: Z = [2; -1], L rows l1, l2, R row r2: L'ZR = (2 l1 - l2) r2'.
    const std::vector<double> lz = {2 * l1[0] - l2[0], 2 * l1[1] - l2[1], 2 * l1[2] - l2[2]};
    Mat e(m, m);
    e = plus(e, plus(outer(lz, r2), outer(r2, lz)));
    e = plus(e, plus(outer(r1, l1), outer(l1, r1)), 4.0);
    expectUpper(M, e);
  }
  {
    // Scalars: (1 plus, 0 minus), (0, 0), (2 plus, 1 minus).
    const double y[] = {2.0, 50.0, -1.0};
    const int32_t plusCount[] = {1, 0, 2}, minusCount[] = {0, 0, 1};
    Mat P(4, 3, 1e30), Q(3, 1, 1e30);
    for (int i = 0; i < m; ++i) P(i, 0) = l1[i], P(i, 1) = l2[i], P(i, 2) = r1[i], Q(i, 0) = r2[i];
    Mat M = freshM(m);
    assembleScalar(scalarLayout(3), scalarCounts(plusCount, minusCount), {P.data(), Q.data(), 4, 3, y}, M.data(), m);
    Mat e(m, m);
    e = plus(e, outer(l1, l1), 2.0);
    e = plus(e, plus(outer(l2, l2), outer(r1, r1)), -1.0);
    e = plus(e, outer(r2, r2), 1.0);
    expectUpper(M, e);
  }
}

TEST(AssemblyKernels, KindsWithoutTermsAndEmptyMatricesLeaveMUntouched) {
  const int32_t order[] = {3, 2}, zero[] = {0, 0}, dims[] = {2, 0, 3, 4};
  const double values[12] = {};
  Mat M = freshM(2);
  M(0, 0) = 1, M(0, 1) = 2, M(1, 1) = 3;
  const Mat before = M;
  std::vector<double> scratch(8);
  assembleSym(symLayout(2, order), symCounts(zero, zero, zero),
              {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, values}, M.data(), 2, scratch.data());
  assembleSkew(skewLayout(2, order), skewCounts(zero), {nullptr, nullptr, 0, 0, values}, M.data(), 2, scratch.data());
  assembleRect(rectLayout(2, dims), rectCounts(zero), {nullptr, nullptr, 0, 0, values}, M.data(), 2, scratch.data());
  assembleScalar(scalarLayout(2), scalarCounts(zero, zero), {nullptr, nullptr, 0, 0, values}, M.data(), 2);
  EXPECT_EQ(M.a, before.a);

  // m = 0: the terms have rows but no columns; nothing is read or written.
  const int32_t one[] = {1, 1};
  assembleSym(symLayout(2, order), symCounts(one, one, one), {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr},
              nullptr, 0, nullptr);
  assembleSkew(skewLayout(2, order), skewCounts(one), {nullptr, nullptr, 0, 0, nullptr}, nullptr, 0, nullptr);
  assembleRect(rectLayout(2, dims), rectCounts(one), {nullptr, nullptr, 0, 0, nullptr}, nullptr, 0, nullptr);
  assembleScalar(scalarLayout(2), scalarCounts(one, one), {nullptr, nullptr, 0, 0, nullptr}, nullptr, 0);
}

// Random blocks of several orders against a dense F'XG product.
class RandomBlocks : public ::testing::Test {
 protected:
  std::mt19937 rng{12345};
  std::uniform_real_distribution<double> u{-1.0, 1.0};
  Mat random(int r, int c) {
    Mat a(r, c);
    for (double& v : a.a) v = u(rng);
    return a;
  }
  // A' B C for A (k x m), B (k x l), C (l x m), padded inputs read from row `first`.
  static Mat sandwich(const Mat& F, int first, const Mat& X, const Mat& G, int firstG) {
    const int m = F.cols, k = X.rows, l = X.cols;
    Mat T(m, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        double s = 0;
        for (int p = 0; p < k; ++p)
          for (int q = 0; q < l; ++q) s += F(first + p, i) * X(p, q) * G(firstG + q, j);
        T(i, j) = s;
      }
    return T;
  }
  static Mat transpose(const Mat& a) {
    Mat t(a.cols, a.rows);
    for (int j = 0; j < a.cols; ++j)
      for (int i = 0; i < a.rows; ++i) t(j, i) = a(i, j);
    return t;
  }
};

// Orders on both sides of the 8-row panels of the vector kernel and of the
// largest order it takes (512), with m = 6 for a partial group of columns.
TEST_F(RandomBlocks, LargeSymmetricBlocksMatchTheDenseProducts) {
  const int m = 6, pad = 2;
  for (const int32_t t : {4, 7, 9, 16, 65, 130, 512, 513}) {
    const int32_t one = 1, none = 0;
    const Mat A = random(pad + t, m), C = random(pad + t, m), D = random(t, m);
    const Mat values = random(t * (t + 1) / 2, 1);
    Mat X(t, t);
    for (int i = 0, k = 0; i < t; ++i)
      for (int j = i; j < t; ++j, ++k) X(i, j) = X(j, i) = values.a[k];
    Mat M = freshM(m);
    std::vector<double> scratch(size_t(t) * m);
    // The plus term reads A from row pad + 1: its first rows belong to no term.
    addPackedCongruence({A.data(), A.rows, pad + 1, values.data(), t, 1, 1}, M.data(), m, m, scratch.data());
    assembleSym(symLayout(1, &t), symCounts(&none, &none, &one),
                {nullptr, nullptr, C.data(), D.data(), 0, 0, C.rows, D.rows, values.data()}, M.data(), m,
                scratch.data());
    const Mat T = sandwich(C, 0, X, D, 0);
    const Mat e = plus(plus(sandwich(A, pad, X, A, pad), T), transpose(T));
    SCOPED_TRACE(t);
    expectUpper(M, e, 1e-12 * t);
  }
}

TEST_F(RandomBlocks, SymmetricAndSkewBlocksMatchTheDenseProducts) {
  const int m = 5, pad = 3;
  const int32_t order[] = {3, 1, 2};
  const int32_t plusCount[] = {2, 1, 0}, minusCount[] = {1, 0, 2}, crossCount[] = {1, 2, 1};
  int np = 0, nm = 0, nc = 0, len = 0;
  for (int b = 0; b < 3; ++b) {
    np += order[b] * plusCount[b], nm += order[b] * minusCount[b], nc += order[b] * crossCount[b];
    len += order[b] * (order[b] + 1) / 2;
  }
  const Mat A = random(np + pad, m), B = random(nm + pad, m), C = random(nc + pad, m), D = random(nc, m);
  const Mat values = random(len, 1);
  Mat M = freshM(m);
  std::vector<double> scratch(3 * m);
  assembleSym(symLayout(3, order), symCounts(plusCount, minusCount, crossCount),
              {A.data(), B.data(), C.data(), D.data(), A.rows, B.rows, C.rows, D.rows, values.data()}, M.data(), m,
              scratch.data());

  Mat e(m, m);
  int pa = 0, pb = 0, pc = 0, seg = 0;
  for (int b = 0; b < 3; ++b) {
    const int t = order[b];
    Mat X(t, t);
    for (int i = 0, k = seg; i < t; ++i)
      for (int j = i; j < t; ++j, ++k) X(i, j) = X(j, i) = values.a[k];
    for (int p = 0; p < plusCount[b]; ++p, pa += t) e = plus(e, sandwich(A, pa, X, A, pa));
    for (int p = 0; p < minusCount[b]; ++p, pb += t) e = plus(e, sandwich(B, pb, X, B, pb), -1.0);
    for (int p = 0; p < crossCount[b]; ++p, pc += t) {
      const Mat T = sandwich(C, pc, X, D, pc);
      e = plus(plus(e, T), transpose(T));
    }
    seg += t * (t + 1) / 2;
  }
  expectUpper(M, e, 1e-12 * 50);

  const int32_t skewOrder[] = {3, 1, 4}, skewTerms[] = {2, 3, 1};
  int k = 0, skewLen = 0;
  for (int b = 0; b < 3; ++b) k += skewOrder[b] * skewTerms[b], skewLen += skewOrder[b] * (skewOrder[b] - 1) / 2;
  const Mat L = random(k + pad, m), R = random(k, m), s = random(skewLen, 1);
  Mat Ms = freshM(m);
  std::vector<double> skewScratch(4 * m);
  assembleSkew(skewLayout(3, skewOrder), skewCounts(skewTerms), {L.data(), R.data(), L.rows, R.rows, s.data()},
               Ms.data(), m, skewScratch.data());
  Mat es(m, m);
  int row = 0;
  seg = 0;
  for (int b = 0; b < 3; ++b) {
    const int t = skewOrder[b];
    Mat S(t, t);
    for (int i = 0, q = seg; i < t; ++i)
      for (int j = i + 1; j < t; ++j, ++q) S(i, j) = s.a[q], S(j, i) = -s.a[q];
    for (int p = 0; p < skewTerms[b]; ++p, row += t) {
      // R'SL - L'SR
      es = plus(plus(es, sandwich(R, row, S, L, row)), sandwich(L, row, S, R, row), -1.0);
    }
    seg += t * (t - 1) / 2;
  }
  expectUpper(Ms, es, 1e-12 * 50);
}

TEST_F(RandomBlocks, RectangularBlocksMatchTheDenseProducts) {
  const int m = 4, pad = 2;
  const int32_t dims[] = {2, 3, 0, 3, 1, 2};  // 2 x 3, 3 x 1, 0 x 2
  const int32_t terms[] = {2, 1, 3};
  int e = 0, f = 0, len = 0;
  for (int b = 0; b < 3; ++b) e += dims[b] * terms[b], f += dims[3 + b] * terms[b], len += dims[b] * dims[3 + b];
  const Mat L = random(e + pad, m), R = random(f + pad, m), z = random(len, 1);
  Mat M = freshM(m);
  std::vector<double> scratch(3 * m);
  assembleRect(rectLayout(3, dims), rectCounts(terms), {L.data(), R.data(), L.rows, R.rows, z.data()}, M.data(), m,
               scratch.data());
  Mat ex(m, m);
  int lr = 0, rr = 0, seg = 0;
  for (int b = 0; b < 3; ++b) {
    const int r = dims[b], c = dims[3 + b];
    Mat Z(r, c);
    for (int j = 0; j < c; ++j)
      for (int i = 0; i < r; ++i) Z(i, j) = z.a[seg + j * r + i];
    for (int p = 0; p < terms[b]; ++p, lr += r, rr += c) {
      const Mat T = sandwich(L, lr, Z, R, rr);
      ex = plus(plus(ex, T), transpose(T));
    }
    seg += r * c;
  }
  expectUpper(M, ex, 1e-12 * 50);
}

}  // namespace
