#include "detbarrier/newton_matrix.h"

#include "dense/dense.h"
#include "dense/lapack.h"
#include "detbarrier/hessian_fill.h"
#include "parallel/threads.h"

namespace barrier {

namespace {

// The stack heights of the four kinds (rows of J; for the scalar kind its
// factor columns) in the order the Gram matrices number them.
struct Heights {
  int32_t sym = 0, skew = 0, rect = 0, scalar = 0;
};

Heights heightsOf(const KernelCone& k) {
  const TermCounts& c = k.counts;
  Heights h;
  h.sym = c.symPlusRows + c.symMinusRows + 2 * c.symCrossRows;
  h.skew = 2 * c.skewRows;
  h.rect = c.rectLeftRows + c.rectRightRows;
  h.scalar = c.nJscalar;
  return h;
}

// C = op(A) op(B), C rows x cols with leading dimension ldc.
void product(char ta, char tb, int32_t rows, int32_t cols, int32_t inner, const double* a, int32_t lda,
             const double* b, int32_t ldb, double* c, int32_t ldc) {
  if (rows == 0 || cols == 0) return;
  const blas_int M = rows, N = cols, K = inner, LDA = lda > 0 ? lda : 1, LDB = ldb > 0 ? ldb : 1,
                 LDC = ldc > 0 ? ldc : 1;
  const double one = 1.0, zero = 0.0;
  if (inner == 0) {
    for (int32_t j = 0; j < cols; ++j)
      for (int32_t i = 0; i < rows; ++i) c[i + std::ptrdiff_t(j) * ldc] = 0.0;
    return;
  }
  dgemm_(&ta, &tb, &M, &N, &K, &one, a, &LDA, b, &LDB, &zero, c, &LDC, 1, 1);
}

// A stack of row sections (each `rows[s]` rows of m columns, leading
// dimension ld[s]) carried through the scaling from the right: J R', n x m
// with leading dimension n; and its transpose, m x n.
void scaledStack(int sections, const double* const data[], const int32_t rows[], const int32_t ld[], int32_t n,
                 int32_t m, const double* R, double* J, double* Jt) {
  int32_t first = 0;
  for (int s = 0; s < sections; ++s) {
    product('N', 'T', rows[s], m, m, data[s], ld[s], R, m, J + first, n);
    first += rows[s];
  }
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i) Jt[j + std::ptrdiff_t(i) * m] = J[i + std::ptrdiff_t(j) * n];
}

}  // namespace

std::size_t newtonScratchLength(const KernelCone& k) {
  const Heights h = heightsOf(k);
  const std::size_t m = static_cast<std::size_t>(k.m);
  const std::size_t n[4] = {std::size_t(h.sym), std::size_t(h.skew), std::size_t(h.rect), std::size_t(h.scalar)};
  const bool present[4] = {k.layout.nSym > 0, k.layout.nSkew > 0, k.layout.nRect > 0, k.layout.nScalar > 0};
  std::size_t total = 0;
  for (int a = 0; a < 4; ++a) {
    if (!present[a]) continue;
    total += 2 * n[a] * m + n[a] * n[a];  // the stack, its transpose, the Gram matrix
    for (int b = a + 1; b < 4; ++b)
      if (present[b]) total += n[a] * n[b];
  }
  return total;
}

void addNewtonMatrix(const KernelCone& k, const double* R, double* scratch, double* H, int32_t ldH, int threads) {
  const BlockLayout& L = k.layout;
  const TermCounts& c = k.counts;
  const int32_t m = k.m, V = L.V;
  if (m == 0 || V == 0) return;
  const Heights h = heightsOf(k);
  double* at = scratch;
  const auto take = [&at](std::size_t n) {
    double* p = at;
    at += n;
    return p;
  };
  const auto square = [](int32_t n) { return std::size_t(n) * std::size_t(n); };
  const auto rect = [](int32_t a, int32_t b) { return std::size_t(a) * std::size_t(b); };

  // Every kind's stack J R' (for the scalar kind the factor columns R F),
  // its transpose and its Gram matrix, which for M = I is J R'R J'.
  double *symJ = nullptr, *skewJ = nullptr, *rectJ = nullptr, *scalarF = nullptr;
  double *symJt = nullptr, *skewJt = nullptr, *rectJt = nullptr, *scalarFt = nullptr;
  GramSet g;
  static const double kNone = 0.0;
  // One kind's scaled stack (n rows of the given sections), its transpose
  // and its Gram matrix: by the triangle loop, or for the rectangular kind
  // by one full product, as detbarrier forms them. Returns the Gram matrix
  // as the kernels take it (kNone for an empty stack).
  const auto kind = [&](int sections, const double* const data[], const int32_t rows[], const int32_t ld[],
                        int32_t n, bool fullProduct, double*& J, double*& Jt) -> const double* {
    J = take(rect(n, m));
    Jt = take(rect(n, m));
    scaledStack(sections, data, rows, ld, n, m, R, J, Jt);
    double* G = take(square(n));
    if (fullProduct) {
      product('N', 'N', n, n, m, J, n, Jt, m, G, n);
    } else {
      gramTriangle(n, m, J, n, Jt, m, G, n, threads);
    }
    return n > 0 ? G : &kNone;
  };
  if (L.nSym > 0) {
    const double* data[4] = {k.sym.plus, k.sym.minus, k.sym.crossLeft, k.sym.crossRight};
    const int32_t rows[4] = {c.symPlusRows, c.symMinusRows, c.symCrossRows, c.symCrossRows};
    const int32_t ld[4] = {k.sym.ldPlus, k.sym.ldMinus, k.sym.ldCrossLeft, k.sym.ldCrossRight};
    g.sym = kind(4, data, rows, ld, h.sym, false, symJ, symJt);
    g.nSym = h.sym;
  }
  if (L.nSkew > 0) {
    const double* data[2] = {k.skew.right, k.skew.left};
    const int32_t rows[2] = {c.skewRows, c.skewRows};
    const int32_t ld[2] = {k.skew.ldRight, k.skew.ldLeft};
    g.skew = kind(2, data, rows, ld, h.skew, false, skewJ, skewJt);
    g.nSkew = h.skew;
  }
  if (L.nRect > 0) {
    const double* data[2] = {k.rect.left, k.rect.right};
    const int32_t rows[2] = {c.rectLeftRows, c.rectRightRows};
    const int32_t ld[2] = {k.rect.ldLeft, k.rect.ldRight};
    g.rect = kind(2, data, rows, ld, h.rect, true, rectJ, rectJt);
    g.nRect = h.rect;
  }
  if (L.nScalar > 0) {
    const int32_t n = h.scalar, plus = c.nScalarPlus;
    scalarF = take(rect(n, m));
    scalarFt = take(rect(n, m));
    product('N', 'N', m, plus, m, R, m, k.scalar.plus, k.scalar.ldPlus, scalarF, m);
    product('N', 'N', m, n - plus, m, R, m, k.scalar.minus, k.scalar.ldMinus, scalarF + std::ptrdiff_t(plus) * m,
            m);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) scalarFt[j + std::ptrdiff_t(i) * n] = scalarF[i + std::ptrdiff_t(j) * m];
    double* G = take(square(n));
    gramTriangle(n, m, scalarFt, n, scalarF, m, G, n, threads);
    g.scalar = n > 0 ? G : &kNone;
    g.nScalar = n;
  }
  // The products across kinds: J_A R'R J_B' (for the scalar kind R F).
  const auto cross = [&](const double* A, int32_t nA, const double* Bt, int32_t nB) -> const double* {
    double* out = take(rect(nA, nB));
    product('N', 'N', nA, nB, m, A, nA, Bt, m, out, nA);
    return nA > 0 && nB > 0 ? out : nullptr;
  };
  if (L.nSym > 0 && L.nSkew > 0) g.symSkew = cross(symJ, h.sym, skewJt, h.skew);
  if (L.nSym > 0 && L.nRect > 0) g.symRect = cross(symJ, h.sym, rectJt, h.rect);
  if (L.nSym > 0 && L.nScalar > 0) g.symScalar = cross(symJ, h.sym, scalarF, h.scalar);
  if (L.nSkew > 0 && L.nRect > 0) g.skewRect = cross(skewJ, h.skew, rectJt, h.rect);
  if (L.nSkew > 0 && L.nScalar > 0) g.skewScalar = cross(skewJ, h.skew, scalarF, h.scalar);
  if (L.nRect > 0 && L.nScalar > 0) g.rectScalar = cross(rectJ, h.rect, scalarF, h.scalar);

  // The fill, split by columns: column j's work grows with j (its rows from
  // the start of the matrix, the products across kinds included).
  runSplit(hessianFillThreads(L, true, threads), V, kMirrorColumnAlign, [](int32_t j) { return double(j) + 1.0; },
           [&](int32_t begin, int32_t end) {
             if (begin < end) addHessianColumns(L, c, g, H, ldH, begin, end);
           });
}

}  // namespace barrier
