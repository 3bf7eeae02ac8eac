#include "detbarrier/hessian_fill.h"

#include <cstring>

#include "dense/dense.h"
#include "parallel/threads.h"
#include "detbarrier/cross_hessian.h"
#include "detbarrier/derivatives.h"

namespace barrier {

void addGradient(const BlockLayout& L, const TermCounts& c, const GramSet& g, double* gradient) {
  if (g.sym != nullptr) symDerivatives(L, c, g.sym, g.nSym, nullptr, L.V, gradient);
  if (g.skew != nullptr) skewDerivatives(L, c, g.skew, g.nSkew, nullptr, L.V, gradient);
  if (g.rect != nullptr) rectDerivatives(L, c, g.rect, g.nRect, nullptr, L.V, gradient);
  if (g.scalar != nullptr) scalarDerivatives(L, c, g.scalar, g.nScalar, nullptr, L.V, gradient);
}

void addHessianColumns(const BlockLayout& L, const TermCounts& c, const GramSet& g, double* hessian,
                       int32_t ldH, int32_t begin, int32_t end) {
  if (g.sym != nullptr) symDerivatives(L, c, g.sym, g.nSym, hessian, ldH, nullptr, begin, end);
  if (g.skew != nullptr) skewDerivatives(L, c, g.skew, g.nSkew, hessian, ldH, nullptr, begin, end);
  if (g.rect != nullptr) rectDerivatives(L, c, g.rect, g.nRect, hessian, ldH, nullptr, begin, end);
  if (g.scalar != nullptr) scalarDerivatives(L, c, g.scalar, g.nScalar, hessian, ldH, nullptr, begin, end);
  // A cross product's leading dimension is the height of its first kind's stack.
  if (g.symSkew != nullptr) symSkewHessian(L, c, g.symSkew, g.nSym, hessian, ldH, begin, end);
  if (g.symRect != nullptr) symRectHessian(L, c, g.symRect, g.nSym, hessian, ldH, begin, end);
  if (g.symScalar != nullptr) symScalarHessian(L, c, g.symScalar, g.nSym, hessian, ldH, begin, end);
  if (g.skewRect != nullptr) skewRectHessian(L, c, g.skewRect, g.nSkew, hessian, ldH, begin, end);
  if (g.skewScalar != nullptr) skewScalarHessian(L, c, g.skewScalar, g.nSkew, hessian, ldH, begin, end);
  if (g.rectScalar != nullptr) rectScalarHessian(L, c, g.rectScalar, g.nRect, hessian, ldH, begin, end);
}

namespace {

// The rows of Hessian column j the fill computes: from the start of its kind
// (of the matrix, with the products across kinds) down to the diagonal.
struct ColumnRows {
  int32_t kindStart[4];
  bool acrossKinds;
  ColumnRows(const BlockLayout& L, bool across)
      : kindStart{L.symOffset, L.skewOffset, L.rectOffset, L.scalarOffset}, acrossKinds(across) {}
  double operator()(int32_t j) const {
    if (acrossKinds) return double(j) + 1.0;
    int k = 3;
    while (k > 0 && j < kindStart[k]) --k;
    return double(j - kindStart[k]) + 1.0;
  }
};

}  // namespace

int hessianFillThreads(const BlockLayout& L, bool acrossKinds, int threads) {
  if (threads <= 1) return 1;
  const ColumnRows rowsOf(L, acrossKinds);
  double entries = 0.0;
  for (int32_t j = 0; j < L.V; ++j) entries += rowsOf(j);
  return threadsFor(entries, kHessianEntriesPerThread, threads);
}

void fillHessian(const BlockLayout& L, const TermCounts& c, const GramSet& g, double* hessian, int32_t ldH,
                 int threads) {
  const int32_t V = L.V;
  const bool cross = g.symSkew || g.symRect || g.symScalar || g.skewRect || g.skewScalar || g.rectScalar;
  const ColumnRows rowsOf(L, cross);
  // Columns j = begin .. end - 1 (begin a multiple of kMirrorColumnAlign,
  // end too or V) are filled and mirrored a tile of kMirrorColumnAlign
  // columns at a time, while the tile is still in cache: its columns' upper
  // parts (rows 0 to j, and the rows past V) are set to zero, the kernels'
  // terms added into them, and then copied to rows j of the lower triangle.
  // The kernels touch no entry below a column's diagonal and the mirror
  // only those, each written by the tile holding its row, so tiles on
  // different threads never touch the same entry.
  const auto fillTiles = [&](int32_t begin, int32_t end) {
    // The first entry of each column first: the pages of fresh output memory
    // are then faulted in by the thread that fills most of them, before the
    // mirror of a later tile writes into their lower parts.
    for (std::ptrdiff_t j = begin; j < end; ++j) hessian[j * ldH] = 0.0;
    for (int32_t b = begin; b < end; b += kMirrorColumnAlign) {
      const int32_t e = end - b > kMirrorColumnAlign ? b + kMirrorColumnAlign : end;
      for (std::ptrdiff_t j = b; j < e; ++j) {
        double* column = hessian + j * ldH;
        std::memset(column, 0, sizeof(double) * std::size_t(j + 1));
        if (ldH > V) std::memset(column + V, 0, sizeof(double) * std::size_t(ldH - V));
      }
      addHessianColumns(L, c, g, hessian, ldH, b, e);
      mirrorUpperTriangleColumns(V, hessian, ldH, b, e);
    }
  };
  runSplit(hessianFillThreads(L, cross, threads), V, kMirrorColumnAlign, rowsOf, fillTiles);
}

}  // namespace barrier
