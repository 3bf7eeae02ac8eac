#include "detbarrier/driver.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "detbarrier/cross_hessian.h"
#include "detbarrier/derivatives.h"
#include "detbarrier/schur.h"
#include "host/address_space.h"
#include "host/checks.h"
#include "host/hostcall.h"

namespace barrier {

namespace {

// The stacked sections must have exactly the heights the kernels derive from
// the layout and the term counts, or the kernels would index outside the Gram
// matrices.
void requireSectionRows(int32_t have, long long needed, DetInput k, const char* counts) {
  if (have != needed) {
    raiseError("%s has %d rows; the layout and %s need %lld for the derivatives.", detInputName[k], have, counts,
               needed);
  }
}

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

// A host array holding the given row sections one under the other, each
// `rows[s]` x m read with leading dimension rows[s].
mxArray* fillStack(int32_t n, int32_t m, int sections, const double* const data[], const int32_t rows[]) {
  mxArray* stack = mxCreateDoubleMatrix(static_cast<mwSize>(n), static_cast<mwSize>(m), mxREAL);
  double* s = mxGetPr(stack);
  int32_t first = 0;
  for (int k = 0; k < sections; ++k) {
    copyRowSection(rows[k], m, data[k], rows[k], s + first, n);
    first += rows[k];
  }
  return stack;
}

// Quotient and transpose of a stack, which is released afterwards; then the
// symmetric Gram matrix by the triangle loop, unless the host product is asked
// for (hostGram).
KindProducts stackProducts(mxArray* stack, mxArray* M, int32_t n, int32_t m, bool hostGram) {
  KindProducts p;
  p.n = n;
  p.quotient = callHost("/", stack, M, n, m);
  p.transposed = callHost("'", stack, m, n);
  mxDestroyArray(stack);
  if (hostGram) {
    p.gramArray = callHost("*", p.quotient, p.transposed, n, n);
  } else {
    p.gram = hostScratchOf<double>(static_cast<long long>(n) * n);
    gramTriangle(n, m, mxGetPr(p.quotient), n, mxGetPr(p.transposed), m, p.gram, n);
  }
  return p;
}

mxArray* crossProduct(mxArray* a, mxArray* b, int32_t rows, int32_t cols) {
  return callHost("*", a, b, rows, cols);
}

}  // namespace

void checkDerivativeInputs(const DetWork& w, const mxArray* const in[]) {
  const BlockLayout& L = w.layout;
  const TermCounts& c = w.counts;
  const int32_t m = w.m;
  requireRealDouble(in[kScalarFactors], detInputName[kScalarFactors]);
  requireRealDouble(in[kScalarFactorsT], detInputName[kScalarFactorsT]);
  requireProductFits(L.V, L.V, "the number of Hessian entries");
  if (!arrayFits(L.V, L.V, sizeof(double))) {
    char hessian[96];
    std::snprintf(hessian, sizeof hessian, "the Hessian of the %lld variables the layout describes",
                  static_cast<long long>(L.V));
    requireDoublesFit(L.V, L.V, hessian);
  }
  if (m == 0) return;  // no host division and no kernel runs

  if (L.nSym > 0) {
    requireSectionRows(w.symPlusRows, c.symPlusRows, kSymPlus, "symTerms");
    requireSectionRows(w.symMinusRows, c.symMinusRows, kSymMinus, "symTerms");
    requireSectionRows(w.symCrossLeftRows, c.symCrossRows, kSymCrossLeft, "symTerms");
    requireSectionRows(w.symCrossRightRows, c.symCrossRows, kSymCrossRight, "symTerms");
  }
  if (L.nSkew > 0) {
    requireSectionRows(w.skewRightRows, c.skewRows, kSkewRight, "skewTerms");
    requireSectionRows(w.skewLeftRows, c.skewRows, kSkewLeft, "skewTerms");
  }
  if (L.nRect > 0) {
    requireSectionRows(w.rectLeftRows, c.rectLeftRows, kRectLeft, "rectTerms");
    requireSectionRows(w.rectRightRows, c.rectRightRows, kRectRight, "rectTerms");
  }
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

  if (m == 0) {
    // -log det of the empty matrix is the constant 0: zero derivatives.
    out[2] = mxCreateDoubleMatrix(V, 1, mxREAL);
    if (slots > 3) out[3] = mxCreateDoubleMatrix(V, V, mxREAL);
    return;
  }

  const StackHeights heights = stackHeights(w);
  const bool cross = w.crossTerms == 1;
  mxArray* scalarFactors = const_cast<mxArray*>(in[kScalarFactors]);

  KindProducts sym, skew, rect, scalar;
  if (L.nSym > 0) {
    const double* data[4] = {mxGetPr(in[kSymPlus]), mxGetPr(in[kSymMinus]), mxGetPr(in[kSymCrossLeft]),
                             mxGetPr(in[kSymCrossRight])};
    const int32_t rows[4] = {w.symPlusRows, w.symMinusRows, w.symCrossLeftRows, w.symCrossRightRows};
    const int32_t n = static_cast<int32_t>(heights.sym);
    sym = stackProducts(fillStack(n, m, 4, data, rows), Marray, n, m, false);
  }
  if (L.nSkew > 0) {
    const double* data[2] = {mxGetPr(in[kSkewRight]), mxGetPr(in[kSkewLeft])};
    const int32_t rows[2] = {w.skewRightRows, w.skewLeftRows};
    const int32_t n = static_cast<int32_t>(heights.skew);
    skew = stackProducts(fillStack(n, m, 2, data, rows), Marray, n, m, false);
  }
  if (L.nRect > 0) {
    const double* data[2] = {mxGetPr(in[kRectLeft]), mxGetPr(in[kRectRight])};
    const int32_t rows[2] = {w.rectLeftRows, w.rectRightRows};
    const int32_t n = static_cast<int32_t>(heights.rect);
    rect = stackProducts(fillStack(n, m, 2, data, rows), Marray, n, m, true);
  }
  if (L.nScalar > 0) {
    const int32_t n = c.nJscalar;
    scalar.n = n;
    mxArray* minvFactors = callHost("\\", Marray, scalarFactors, m, n);
    scalar.gram = hostScratchOf<double>(static_cast<long long>(n) * n);
    gramTriangle(n, m, mxGetPr(in[kScalarFactorsT]), n, mxGetPr(minvFactors), m, scalar.gram, n);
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

  out[2] = mxCreateDoubleMatrix(V, 1, mxREAL);
  // The kernels always write a Hessian; without its output slot it is a
  // temporary (a later saving could skip the Hessian work instead).
  mxArray* hessianArray = mxCreateDoubleMatrix(V, V, mxREAL);
  if (slots > 3) out[3] = hessianArray;
  double* gradient = mxGetPr(out[2]);
  double* hessian = mxGetPr(hessianArray);
  const int32_t ldH = L.V;

  if (L.nSym > 0) {
    symDerivatives(sym.gram, sym.n, hessian, ldH, gradient, L.nSym, L.symOrder, c.symPlusCount, c.symMinusCount,
                   c.symCrossCount, L.symOffset);
    release(sym.gram);
  }
  if (L.nSkew > 0) {
    skewDerivatives(skew.gram, skew.n, hessian, ldH, gradient, L.nSkew, L.skewOrder, c.skewTermCount,
                    L.skewOffset);
    release(skew.gram);
  }
  if (L.nRect > 0) {
    rectDerivatives(mxGetPr(rect.gramArray), rect.n, hessian, ldH, gradient, L.nRect, L.rectDims,
                    c.rectTermCount, L.rectOffset);
    destroy(rect.gramArray);
  }
  if (L.nScalar > 0) {
    scalarDerivatives(scalar.gram, scalar.n, hessian, ldH, gradient, L.nScalar, c.scalarPlusCount,
                      c.scalarMinusCount, L.scalarOffset);
    release(scalar.gram);
  }

  if (symSkew != nullptr) {
    symSkewHessian(mxGetPr(symSkew), sym.n, hessian, ldH, L.nSym, L.symOrder, c.symPlusCount, c.symMinusCount,
                   c.symCrossCount, L.nSkew, L.skewOrder, c.skewTermCount, L.symOffset, L.skewOffset);
    destroy(symSkew);
  }
  if (symRect != nullptr) {
    symRectHessian(mxGetPr(symRect), sym.n, hessian, ldH, L.nSym, L.symOrder, c.symPlusCount, c.symMinusCount,
                   c.symCrossCount, L.nRect, L.rectDims, c.rectTermCount, L.symOffset, L.rectOffset);
    destroy(symRect);
  }
  if (symScalar != nullptr) {
    symScalarHessian(mxGetPr(symScalar), sym.n, hessian, ldH, L.nSym, L.symOrder, c.symPlusCount,
                     c.symMinusCount, c.symCrossCount, L.nScalar, c.scalarPlusCount, c.scalarMinusCount,
                     L.symOffset, L.scalarOffset);
    destroy(symScalar);
  }
  if (skewRect != nullptr) {
    skewRectHessian(mxGetPr(skewRect), skew.n, hessian, ldH, L.nSkew, L.skewOrder, c.skewTermCount, L.nRect,
                    L.rectDims, c.rectTermCount, L.skewOffset, L.rectOffset);
    destroy(skewRect);
  }
  if (skewScalar != nullptr) {
    skewScalarHessian(mxGetPr(skewScalar), skew.n, hessian, ldH, L.nSkew, L.skewOrder, c.skewTermCount,
                      L.nScalar, c.scalarPlusCount, c.scalarMinusCount, L.skewOffset, L.scalarOffset);
    destroy(skewScalar);
  }
  if (rectScalar != nullptr) {
    rectScalarHessian(mxGetPr(rectScalar), rect.n, hessian, ldH, L.nRect, L.rectDims, c.rectTermCount,
                      L.nScalar, c.scalarPlusCount, c.scalarMinusCount, L.rectOffset, L.scalarOffset);
    destroy(rectScalar);
  }

  mirrorUpperTriangle(L.V, hessian, ldH);
  if (slots <= 3) mxDestroyArray(hessianArray);
}

}  // namespace barrier
