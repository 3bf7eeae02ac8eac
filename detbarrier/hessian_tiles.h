// The Hessian of -log det M(x) over pairs of blocks, from the walkers of
// detbarrier/kind_walkers.h: the per-pair loop (addBlockPairHessian,
// addCrossHessian) and its register tiles (addOuterBlock, in
// hessian_tiles.cpp: plain loops and AVX2/FMA).
#ifndef DETBARRIER_HESSIAN_TILES_H
#define DETBARRIER_HESSIAN_TILES_H

#include <cstddef>
#include <cstdint>

#include "detbarrier/kind_walkers.h"

namespace barrier {
namespace detail {

// Terms (pairs of coefficient and Gram column) handled together for one
// Hessian column: at most kChunk / 2 pairs of half sets.
constexpr int kChunk = 32;

// The register tile of the Hessian kernels: kTileRows consecutive inner
// indices (two 4-wide vectors) of kTileOuter outer indices of one column.
constexpr int kTileRows = 8;
constexpr int kTileOuter = 4;

// One block of up to kTileOuter outer indices o0 + r of one Hessian column:
//   h[r][i] += weight * w * (sum over k < positive of f[k][o0 + r] v[k][i]
//                            - sum over positive <= k < count of the same)
// for r < rows and lo[r] <= i < hi[r], with w = 1/2 at i = diag[r] and 1
// elsewhere (diag[r] < 0: none). Reads f[k][o0 + r] for every r <
// kTileOuter (zero where r >= rows) and v[k][i] only for i between the
// smallest lo and the largest hi. count <= kChunk. [hBegin, hEnd) holds the
// rows' entries (the block's part of one Hessian column): entries of it
// outside the rows' ranges may be read and written back unchanged.
void addOuterBlock(int count, int positive, const double* const* v, const double* const* f, ptrdiff_t o0,
                   double weight, int rows, const ptrdiff_t* lo, const ptrdiff_t* hi, const ptrdiff_t* diag,
                   double* const* h, const double* hBegin, const double* hEnd);

// Adds trace(M^-1 dM/dxi M^-1 dM/deta) into hessian(pos(xi), pos(eta)) for
// every variable xi of first's current block and eta of second's current
// block (only pos(xi) <= pos(eta) when sameBlock). G(a, c) = gram[a + c ld]
// is (row a of xi's stack) M^-1 (row c of eta's stack)'.
//
// With the half sets (s; Q, P) of xi at (o, i) and (u; U, W) of eta at
// (o', i'), the entry is w(xi) w(eta)/2 times the sum over all pairs of
//   s u [G(Q+o, U+o') G(P+i, W+i') + G(Q+o, W+i') G(P+i, U+o')].
// For fixed eta the entries of one Hessian column are then a small matrix
// product: inner index i against outer index o, summed over the terms k,
// of the Gram columns G(P+i, .) (contiguous in i) and G(Q+o, .) (contiguous
// in o), each term with the sign s u, and the whole scaled by w(eta). It
// runs in register tiles (addOuterBlock) straight on the Gram matrix; the
// Hessian entries of xi's outer index o are contiguous in i.
//
// Only the Hessian columns at positions columnBegin .. columnEnd - 1 are
// written; each of them gets the same operations as in a call that writes
// all of them.
template <class First, class Second>
void addBlockPairHessian(const double* gram, ptrdiff_t ldGram, double* hessian, ptrdiff_t ldHessian,
                         const First& first, const Second& second, bool sameBlock, ptrdiff_t columnBegin,
                         ptrdiff_t columnEnd) {
  // A block without variables (order 0, a skew block of order 1, an empty
  // rectangle) has no entries, however many terms it claims.
  if (!hasVariables(first) || !hasVariables(second)) return;
  {
    const int32_t lastOuter = second.outerCount() - 1;
    const ptrdiff_t firstColumn = second.position(0, second.innerBegin(0));
    const ptrdiff_t lastColumn = second.position(lastOuter, second.innerEnd(lastOuter) - 1);
    if (lastColumn < columnBegin || firstColumn >= columnEnd) return;
  }
  const ptrdiff_t nx = first.halfSetCount(), ne = second.halfSetCount();
  const int32_t outerCount = first.outerCount();
  if (nx == 0 || ne == 0) return;
  const ptrdiff_t pairs = nx * ne;
  // Every outer index has the same inner end; the inner begin grows with o.
  const ptrdiff_t innerLo = first.innerBegin(0), innerHi = first.innerEnd(0);
  if (innerLo >= innerHi) return;
  // Pair p of half sets (x, e) gives two terms of every entry:
  //   G(Q+o, U+o') G(P+i, W+i') and G(Q+o, W+i') G(P+i, U+o').
  // For one chunk of pairs, the pairs of sign +1 first, factorU/W and
  // vecU/W hold the Gram offsets of the coefficient and vector columns
  // without the eta indices, which add o' or i' columns.
  ptrdiff_t factorU[kChunk / 2], factorW[kChunk / 2], vecU[kChunk / 2], vecW[kChunk / 2];
  const double* factor[kChunk];
  const double* vec[kChunk];
  // Coefficients of a block of fewer than kTileOuter outer indices, padded
  // with zeros.
  alignas(32) double part[kChunk * kTileOuter];
  const double* partRows[kChunk];
  for (int k = 0; k < kChunk; ++k) partRows[k] = part + k * kTileOuter;
  ptrdiff_t lo[kTileOuter], hi[kTileOuter], diag[kTileOuter];
  double* rowBase[kTileOuter];
  for (ptrdiff_t firstPair = 0; firstPair < pairs; firstPair += kChunk / 2) {
    const int32_t chunkPairs = static_cast<int32_t>(pairs - firstPair < kChunk / 2 ? pairs - firstPair : kChunk / 2);
    const int count = 2 * chunkPairs;
    int positivePairs = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t q = 0, slot = pass == 0 ? 0 : positivePairs; q < chunkPairs; ++q) {
        const HalfSet hx = first.halfSet((firstPair + q) / ne);
        const HalfSet he = second.halfSet((firstPair + q) % ne);
        if ((hx.sign * he.sign > 0) != (pass == 0)) continue;
        factorU[slot] = hx.outer + he.outer * ldGram;
        factorW[slot] = hx.outer + he.inner * ldGram;
        vecU[slot] = hx.inner + he.outer * ldGram;
        vecW[slot] = hx.inner + he.inner * ldGram;
        ++slot;
        if (pass == 0) positivePairs = slot;
      }
    for (int32_t oe = 0; oe < second.outerCount(); ++oe) {
      for (int32_t ie = second.innerBegin(oe); ie < second.innerEnd(oe); ++ie) {
        const ptrdiff_t columnPosition = second.position(oe, ie);
        if (columnPosition < columnBegin || columnPosition >= columnEnd) continue;
        double* column = hessian + columnPosition * ldHessian;
        // The entries of first's block in this column, down to the diagonal:
        // no kernel touches an entry below it, which the mirror writes, so
        // the mirror of finished columns may run while other columns fill.
        const double* blockBegin = column + first.position(0, innerLo);
        const ptrdiff_t blockLast = first.position(outerCount - 1, innerHi - 1);
        const double* blockEnd = column + (blockLast < columnPosition ? blockLast : columnPosition) + 1;
        const double we = second.weight(oe, ie);
        const ptrdiff_t shiftU = oe * ldGram, shiftW = ie * ldGram;
        for (int32_t q = 0; q < chunkPairs; ++q) {
          factor[2 * q] = gram + factorU[q] + shiftU;
          vec[2 * q] = gram + vecW[q] + shiftW;
          factor[2 * q + 1] = gram + factorW[q] + shiftW;
          vec[2 * q + 1] = gram + vecU[q] + shiftU;
        }
        const int32_t outerEnd = sameBlock ? oe + 1 : outerCount;
        for (int32_t ob = 0; ob < outerEnd; ob += kTileOuter) {
          if (first.innerBegin(ob) >= innerHi) break;  // inner begins only grow
          const int rows = outerEnd - ob < kTileOuter ? outerEnd - ob : kTileOuter;
          for (int r = 0; r < rows; ++r) {
            const int32_t o = ob + r;
            lo[r] = first.innerBegin(o);
            hi[r] = sameBlock && o == oe ? ie + 1 : innerHi;
            if (hi[r] < lo[r]) hi[r] = lo[r];
            diag[r] = First::kHalfWeightDiagonal && lo[r] == o ? o : -1;
            rowBase[r] = column + first.position(o, lo[r]) - lo[r];
          }
          if (rows == kTileOuter) {
            addOuterBlock(count, 2 * positivePairs, vec, factor, ob, we, rows, lo, hi, diag, rowBase, blockBegin,
                          blockEnd);
          } else {
            for (int k = 0; k < count; ++k)
              for (int r = 0; r < kTileOuter; ++r) part[k * kTileOuter + r] = r < rows ? factor[k][ob + r] : 0.0;
            addOuterBlock(count, 2 * positivePairs, vec, partRows, 0, we, rows, lo, hi, diag, rowBase, blockBegin,
                          blockEnd);
          }
        }
      }
    }
  }
}

template <class First, class Second>
void addCrossHessian(const double* gram, ptrdiff_t ldGram, double* hessian, ptrdiff_t ldHessian, First first,
                     const Second& secondBegin, ptrdiff_t columnBegin, ptrdiff_t columnEnd) {
  for (; first.valid(); first.next())
    for (Second second = secondBegin; second.valid(); second.next())
      addBlockPairHessian(gram, ldGram, hessian, ldHessian, first, second, false, columnBegin, columnEnd);
}

}  // namespace detail
}  // namespace barrier

#endif
