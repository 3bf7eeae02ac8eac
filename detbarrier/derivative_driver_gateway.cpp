#include "detbarrier/derivative_driver_gateway.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "dense/dense.h"
#include "parallel/threads.h"
#include "detbarrier/hessian_fill.h"
#include "host/address_space.h"
#include "host/checks.h"
#include "host/hostcall.h"

namespace barrier {

namespace {

// Sizes of the four kinds' stacks: the number of rows of J for each kind.
struct StackHeights {
  long long sym = 0, skew = 0, rect = 0, scalar = 0;
};

StackHeights stackHeights(const DetWork& w) {
  const TermCounts& c = w.counts;
  StackHeights h;
  h.sym = static_cast<long long>(c.symPlusRows) + c.symMinusRows + 2LL * c.symCrossRows;
  h.skew = 2LL * c.skewRows;
  h.rect = static_cast<long long>(c.rectLeftRows) + c.rectRightRows;
  h.scalar = c.nJscalar;
  return h;
}

void requireProductFits(long long a, long long b, const char* what) { requireFitsInt32(a * b, what); }

// One kind's share of the Schur products.
struct KindProducts {
  int32_t n = 0;                    // stack height, the Gram order
  mxArray* quotient = nullptr;      // stack M^-1, n x m
  mxArray* transposed = nullptr;    // stack', m x n
  double* gram = nullptr;           // n x n from the triangle loop (mxCalloc)
  mxArray* gramArray = nullptr;     // n x n from the host product (rectangular kind)
};

void destroy(mxArray*& a) {
  if (a != nullptr) mxDestroyArray(a);
  a = nullptr;
}

void release(double*& p) {
  if (p != nullptr) mxFree(p);
  p = nullptr;
}

// A host array holding the given row sections one under the other: the first
// rows[s] rows of each input, of m columns, read with leading dimension ld[s]
// (rows the terms do not read, below them, are left out).
mxArray* fillStack(int32_t n, int32_t m, int sections, const double* const data[], const int32_t rows[],
                   const int32_t ld[]) {
  mxArray* stack = mxCreateDoubleMatrix(static_cast<mwSize>(n), static_cast<mwSize>(m), mxREAL);
  double* s = mxGetPr(stack);
  int32_t first = 0;
  for (int k = 0; k < sections; ++k) {
    copyRowSection(rows[k], m, data[k], ld[k], s + first, n);
    first += rows[k];
  }
  return stack;
}

// scalarFactors must be [scalarPlus, scalarMinus] and scalarFactorsT its
// transpose, entry for entry: M comes from inputs 17 and 18, the derivatives
// from 20 and 21, and a mismatch would give the derivatives of another M.
// Equal NaNs count as equal.
void requireScalarFactorsMatch(const DetWork& w, const mxArray* const in[]) {
  const TermCounts& c = w.counts;
  const int32_t m = w.m, nJ = c.nJscalar, nPlus = c.nScalarPlus;
  const double* plus = w.scalar.plus;
  const double* minus = w.scalar.minus;
  const double* f = mxGetPr(in[kScalarFactors]);
  const double* ft = mxGetPr(in[kScalarFactorsT]);
  const std::ptrdiff_t ldF = m, ldFt = nJ;
  auto same = [](double a, double b) { return a == b || (a != a && b != b); };
  for (int32_t k = 0; k < nJ; ++k) {
    const bool isPlus = k < nPlus;
    const int32_t col = isPlus ? k : k - nPlus;
    const double* src = isPlus ? plus + std::ptrdiff_t(col) * w.scalar.ldPlus
                               : minus + std::ptrdiff_t(col) * w.scalar.ldMinus;
    for (int32_t i = 0; i < m; ++i) {
      const double a = f[i + k * ldF], b = ft[k + i * ldFt], want = src[i];
      if (same(a, want) && same(b, want)) continue;
      char given[32], wanted[32];
      const bool inF = !same(a, want);
      raiseError("%s(%d, %d) is %s; it must equal %s(%d, %d), which is %s (scalarFactors is [scalarPlus, "
                 "scalarMinus] and scalarFactorsT its transpose).",
                 inF ? "scalarFactors" : "scalarFactorsT", inF ? i + 1 : k + 1, inF ? k + 1 : i + 1,
                 formatValue(inF ? a : b, given), isPlus ? "scalarPlus" : "scalarMinus", i + 1, col + 1,
                 formatValue(want, wanted));
    }
  }
}

// Quotient and transpose of a stack, which is released afterwards; then the
// symmetric Gram matrix by the triangle loop, unless the host product is asked
// for (hostGram).
KindProducts stackProducts(mxArray* stack, mxArray* M, int32_t n, int32_t m, bool hostGram, int threads) {
  KindProducts p;
  p.n = n;
  p.quotient = callHost("/", stack, M, n, m);
  p.transposed = callHost("'", stack, m, n);
  mxDestroyArray(stack);
  if (hostGram) {
    p.gramArray = callHost("*", p.quotient, p.transposed, n, n);
  } else {
    p.gram = hostScratchOf<double>(static_cast<long long>(n) * n);
    gramTriangle(n, m, mxGetPr(p.quotient), n, mxGetPr(p.transposed), m, p.gram, n, threads);
  }
  return p;
}

mxArray* crossProduct(mxArray* a, mxArray* b, int32_t rows, int32_t cols) {
  return callHost("*", a, b, rows, cols);
}

}  // namespace

void checkDerivativeInputs(const DetWork& w, const mxArray* const in[], bool withHessian) {
  const BlockLayout& L = w.layout;
  const TermCounts& c = w.counts;
  const int32_t m = w.m;
  requireRealDouble(in[kScalarFactors], detInputName[kScalarFactors]);
  requireRealDouble(in[kScalarFactorsT], detInputName[kScalarFactorsT]);
  // The V x V Hessian only when it is asked for: the gradient alone has V
  // entries, so three outputs work for any V.
  if (withHessian) requireProductFits(L.V, L.V, "the number of Hessian entries");
  if (withHessian && !arrayFits(L.V, L.V, sizeof(double))) {
    char hessian[96];
    std::snprintf(hessian, sizeof hessian, "the Hessian of the %lld variables the layout describes",
                  static_cast<long long>(L.V));
    requireDoublesFit(L.V, L.V, hessian);
  }
  if (m == 0) return;  // no host division and no kernel runs

  if (L.nScalar > 0) {
    const mxArray* f = in[kScalarFactors];
    if (rowCount(f) != m || columnCount(f) != c.nJscalar) {
      raiseError("scalarFactors is %d x %d; the order of constTerm and scalarTerms need %d x %d.", rowCount(f),
                 columnCount(f), m, c.nJscalar);
    }
    const mxArray* ft = in[kScalarFactorsT];
    if (c.nJscalar > 0 && (rowCount(ft) != c.nJscalar || columnCount(ft) < m)) {
      raiseError("scalarFactorsT is %d x %d; scalarTerms and the order of constTerm need %d x %d.", rowCount(ft),
                 columnCount(ft), c.nJscalar, m);
    }
    requireScalarFactorsMatch(w, in);
  }

  const StackHeights h = stackHeights(w);
  const long long present[4] = {L.nSym > 0 ? h.sym : -1, L.nSkew > 0 ? h.skew : -1, L.nRect > 0 ? h.rect : -1,
                                L.nScalar > 0 ? h.scalar : -1};
  static const char* const stackName[4] = {"symmetric", "skew", "rectangular", "scalar"};
  char what[96];
  for (int a = 0; a < 4; ++a) {
    if (present[a] < 0) continue;
    requireFitsInt32(present[a], "the height of the stacked coefficient rows");
    requireProductFits(present[a], m, "the number of stacked coefficient entries");
    // The message is formatted only for a product that does not fit.
    if (present[a] * present[a] > INT32_MAX || !arrayFits(present[a], present[a], sizeof(double))) {
      std::snprintf(what, sizeof what, "the number of entries of the %s Gram matrix", stackName[a]);
      requireProductFits(present[a], present[a], what);
      std::snprintf(what, sizeof what, "the %s Gram matrix", stackName[a]);
      requireDoublesFit(present[a], present[a], what);
    }
    if (w.crossTerms != 1) continue;
    for (int b = a + 1; b < 4; ++b) {
      if (present[b] < 0 ||
          (present[a] * present[b] <= INT32_MAX && arrayFits(present[a], present[b], sizeof(double))))
        continue;
      std::snprintf(what, sizeof what, "the number of entries of the %s-%s Gram matrix", stackName[a],
                    stackName[b]);
      requireProductFits(present[a], present[b], what);
      std::snprintf(what, sizeof what, "the %s-%s Gram matrix", stackName[a], stackName[b]);
      requireDoublesFit(present[a], present[b], what);
    }
  }
}

void runDerivatives(const DetWork& w, const mxArray* const in[], mxArray* Marray, int slots, mxArray* out[]) {
  const BlockLayout& L = w.layout;
  const TermCounts& c = w.counts;
  const int32_t m = w.m;
  const mwSize V = static_cast<mwSize>(L.V);
  const bool wantHessian = slots > 3;

  if (m == 0) {
    // -log det of the empty matrix is the constant 0: zero derivatives.
    out[2] = mxCreateDoubleMatrix(V, 1, mxREAL);
    if (wantHessian) out[3] = mxCreateDoubleMatrix(V, V, mxREAL);
    return;
  }

  const StackHeights heights = stackHeights(w);
  // The cross products feed only the Hessian.
  const bool cross = w.crossTerms == 1 && wantHessian;
  const int threads = configuredThreads();
  // A Hessian large enough to be filled on several threads: the pool's
  // workers are woken now, while the stacks and quotients are formed on this
  // thread, and let sleep once the fill has returned. The fill has products
  // across kinds when crossTerms asks for them and two kinds have blocks.
  const int kinds = (L.nSym > 0) + (L.nSkew > 0) + (L.nRect > 0) + (L.nScalar > 0);
  const bool threaded = wantHessian && hessianFillThreads(L, cross && kinds > 1, threads) > 1;
  if (threaded) wakeWorkers();
  mxArray* scalarFactors = const_cast<mxArray*>(in[kScalarFactors]);

  KindProducts sym, skew, rect, scalar;
  if (L.nSym > 0) {
    const double* data[4] = {w.sym.plus, w.sym.minus, w.sym.crossLeft, w.sym.crossRight};
    const int32_t rows[4] = {c.symPlusRows, c.symMinusRows, c.symCrossRows, c.symCrossRows};
    const int32_t ld[4] = {w.sym.ldPlus, w.sym.ldMinus, w.sym.ldCrossLeft, w.sym.ldCrossRight};
    const int32_t n = static_cast<int32_t>(heights.sym);
    sym = stackProducts(fillStack(n, m, 4, data, rows, ld), Marray, n, m, false, threads);
  }
  if (L.nSkew > 0) {
    const double* data[2] = {w.skew.right, w.skew.left};
    const int32_t rows[2] = {c.skewRows, c.skewRows};
    const int32_t ld[2] = {w.skew.ldRight, w.skew.ldLeft};
    const int32_t n = static_cast<int32_t>(heights.skew);
    skew = stackProducts(fillStack(n, m, 2, data, rows, ld), Marray, n, m, false, threads);
  }
  if (L.nRect > 0) {
    const double* data[2] = {w.rect.left, w.rect.right};
    const int32_t rows[2] = {c.rectLeftRows, c.rectRightRows};
    const int32_t ld[2] = {w.rect.ldLeft, w.rect.ldRight};
    const int32_t n = static_cast<int32_t>(heights.rect);
    rect = stackProducts(fillStack(n, m, 2, data, rows, ld), Marray, n, m, true, threads);
  }
  if (L.nScalar > 0) {
    const int32_t n = c.nJscalar;
    scalar.n = n;
    mxArray* minvFactors = callHost("\\", Marray, scalarFactors, m, n);
    scalar.gram = hostScratchOf<double>(static_cast<long long>(n) * n);
    gramTriangle(n, m, mxGetPr(in[kScalarFactorsT]), n, mxGetPr(minvFactors), m, scalar.gram, n, threads);
    mxDestroyArray(minvFactors);
  }

  mxArray *symSkew = nullptr, *symRect = nullptr, *symScalar = nullptr, *skewRect = nullptr,
          *skewScalar = nullptr, *rectScalar = nullptr;
  if (cross) {
    if (L.nSym > 0 && L.nSkew > 0) symSkew = crossProduct(sym.quotient, skew.transposed, sym.n, skew.n);
    if (L.nSym > 0 && L.nRect > 0) symRect = crossProduct(sym.quotient, rect.transposed, sym.n, rect.n);
    if (L.nSym > 0 && L.nScalar > 0) symScalar = crossProduct(sym.quotient, scalarFactors, sym.n, scalar.n);
    if (L.nSkew > 0 && L.nRect > 0) skewRect = crossProduct(skew.quotient, rect.transposed, skew.n, rect.n);
    if (L.nSkew > 0 && L.nScalar > 0) skewScalar = crossProduct(skew.quotient, scalarFactors, skew.n, scalar.n);
    if (L.nRect > 0 && L.nScalar > 0) rectScalar = crossProduct(rect.quotient, scalarFactors, rect.n, scalar.n);
  }
  // Every reader of the quotients and transposes has run.
  for (KindProducts* p : {&sym, &skew, &rect}) {
    destroy(p->quotient);
    destroy(p->transposed);
  }

  GramSet g;
  g.sym = sym.gram;
  g.nSym = sym.n;
  g.skew = skew.gram;
  g.nSkew = skew.n;
  g.rect = rect.gramArray ? mxGetPr(rect.gramArray) : nullptr;
  g.nRect = rect.n;
  g.scalar = L.nScalar > 0 ? scalar.gram : nullptr;
  g.nScalar = scalar.n;
  const auto data = [](mxArray* a) -> const double* { return a ? mxGetPr(a) : nullptr; };
  g.symSkew = data(symSkew);
  g.symRect = data(symRect);
  g.symScalar = data(symScalar);
  g.skewRect = data(skewRect);
  g.skewScalar = data(skewScalar);
  g.rectScalar = data(rectScalar);
  // A kind whose Gram buffer is empty (no rows) still has its kernel run.
  static const double kNone = 0.0;
  if (L.nSym > 0 && g.sym == nullptr) g.sym = &kNone;
  if (L.nSkew > 0 && g.skew == nullptr) g.skew = &kNone;
  if (L.nRect > 0 && g.rect == nullptr) g.rect = &kNone;
  if (L.nScalar > 0 && g.scalar == nullptr) g.scalar = &kNone;

  out[2] = mxCreateDoubleMatrix(V, 1, mxREAL);
  addGradient(L, c, g, mxGetPr(out[2]));
  if (wantHessian) {
    // No host call from here to the end of the fill: the threads read the
    // Gram matrices and write the Hessian, nothing else. The fill writes
    // every entry, so the host need not clear the array first (a pass over
    // it on this thread); its pages are then first touched by the threads.
    out[3] = mxCreateUninitNumericMatrix(V, V, mxDOUBLE_CLASS, mxREAL);
    fillHessian(L, c, g, mxGetPr(out[3]), L.V, threads);
  }
  if (threaded) restWorkers();

  release(sym.gram);
  release(skew.gram);
  destroy(rect.gramArray);
  release(scalar.gram);
  for (mxArray** a : {&symSkew, &symRect, &symScalar, &skewRect, &skewScalar, &rectScalar}) destroy(*a);
}

}  // namespace barrier
