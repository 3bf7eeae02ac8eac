// Walkers over the blocks of each kind, shared by the derivative kernels and
// the cross-kind Hessian kernels. A walker knows, for its current block, the
// Gram rows of every term (found from block sizes and term counts alone: the
// section bases from the row totals of TermCounts, the rows inside a section
// by running sums over the blocks before it) and the decision-vector position
// of every variable. All rows and positions are 0-based.
//
// For the Hessian a variable is addressed by an outer and an inner index,
// chosen so that variables with the same outer index and consecutive inner
// indices sit at consecutive positions, and positions increase with (outer,
// inner) taken lexicographically: symmetric x(r, s) has outer r, inner s >= r;
// skew x(i, j) outer i, inner j > i; rectangular x(i, j) outer j (the column),
// inner i; a scalar variable outer = inner = 0.
//
// dM/dxi is then written through half sets: with v_k row k of the stack,
//   dM/dxi = w(xi)/2 * sum over the half sets of sign * (v_a v_b' + v_b v_a'),
//   a = outer row base + outer index, b = inner row base + inner index,
// one half set per plus or minus term, two per cross term ((c_r, d_s) and
// (d_r, c_s)), two per skew term ((R_i, L_j) and -(L_i, R_j)), one per
// rectangular term ((B_j, A_i)) and one per scalar factor column.
// w(xi) = 1 for a diagonal symmetric variable and for a scalar, else 2.
#ifndef DETBARRIER_KIND_ROWS_INTERNAL_H
#define DETBARRIER_KIND_ROWS_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "detbarrier/kind_tables.h"

namespace barrier {
namespace detail {

// One half set: its sign and the stack rows of outer and inner index 0.
struct HalfSet {
  double sign;
  ptrdiff_t outer, inner;
};

// Row and column inside a block (0-based). Unused by the scalar kind.
struct VarIndex {
  int32_t i, j;
};

constexpr ptrdiff_t kNoLimit = PTRDIFF_MAX;

// Symmetric blocks. Stack sections: plus rows of all blocks, minus rows,
// cross-left rows, cross-right rows; inside a section block after block and
// term after term, t rows per term.
class SymWalker {
 public:
  // The section bases are the row totals the counts hold.
  SymWalker(const BlockLayout& layout, const TermCounts& counts)
      : n_(layout.nSym),
        order_(layout.symOrder),
        plus_(counts.symPlusCount),
        minus_(counts.symMinusCount),
        cross_(counts.symCrossCount),
        minusBase_(counts.symPlusRows),
        crossLeftBase_(minusBase_ + counts.symMinusRows),
        crossRightBase_(crossLeftBase_ + counts.symCrossRows),
        start_(layout.symOffset) {}

  bool valid() const { return b_ < n_; }
  void next() {
    const ptrdiff_t t = order_[b_];
    np_ += t * plus_[b_];
    nm_ += t * minus_[b_];
    nc_ += t * cross_[b_];
    start_ += t * (t + 1) / 2;
    ++b_;
  }

  int32_t order() const { return order_[b_]; }
  int32_t plusTerms() const { return plus_[b_]; }
  int32_t minusTerms() const { return minus_[b_]; }
  int32_t crossTerms() const { return cross_[b_]; }
  ptrdiff_t terms() const { return ptrdiff_t(plus_[b_]) + minus_[b_] + cross_[b_]; }

  // Term p (0-based within its own kind of term), index i.
  ptrdiff_t plusRow(int32_t p, int32_t i) const { return np_ + ptrdiff_t(p) * order_[b_] + i; }
  ptrdiff_t minusRow(int32_t p, int32_t i) const {
    return minusBase_ + nm_ + ptrdiff_t(p) * order_[b_] + i;
  }
  ptrdiff_t crossLeftRow(int32_t p, int32_t i) const {
    return crossLeftBase_ + nc_ + ptrdiff_t(p) * order_[b_] + i;
  }
  ptrdiff_t crossRightRow(int32_t p, int32_t i) const {
    return crossRightBase_ + nc_ + ptrdiff_t(p) * order_[b_] + i;
  }

  // Variables x(r, s), r <= s, row by row, in increasing position up to last.
  template <class F>
  void forEachVar(ptrdiff_t last, F&& f) const {
    const int32_t t = order_[b_];
    ptrdiff_t pos = start_;
    for (int32_t r = 0; r < t; ++r)
      for (int32_t s = r; s < t; ++s, ++pos) {
        if (pos > last) return;
        f(pos, VarIndex{r, s});
      }
  }

  // Hessian addressing (see the top of the file).
  int32_t outerCount() const { return order_[b_]; }
  int32_t innerBegin(int32_t o) const { return o; }
  int32_t innerEnd(int32_t) const { return order_[b_]; }
  ptrdiff_t position(int32_t o, int32_t i) const {
    const ptrdiff_t t = order_[b_];
    return start_ + o * t - ptrdiff_t(o) * (o - 1) / 2 + (i - o);
  }
  double weight(int32_t o, int32_t i) const { return o == i ? 1.0 : 2.0; }
  static constexpr bool kHalfWeightDiagonal = true;  // w = 1 at inner == outer

  // Plus terms, minus terms, then two half sets per cross term.
  ptrdiff_t halfSetCount() const { return ptrdiff_t(plus_[b_]) + minus_[b_] + 2 * ptrdiff_t(cross_[b_]); }
  HalfSet halfSet(ptrdiff_t q) const {
    if (q < plus_[b_]) {
      const ptrdiff_t a = plusRow(q, 0);
      return {1.0, a, a};
    }
    q -= plus_[b_];
    if (q < minus_[b_]) {
      const ptrdiff_t b = minusRow(q, 0);
      return {-1.0, b, b};
    }
    q -= minus_[b_];
    const ptrdiff_t c = crossLeftRow(q / 2, 0), d = crossRightRow(q / 2, 0);
    return q % 2 == 0 ? HalfSet{1.0, c, d} : HalfSet{1.0, d, c};
  }

 private:
  int32_t n_;
  const int32_t *order_, *plus_, *minus_, *cross_;
  ptrdiff_t minusBase_, crossLeftBase_, crossRightBase_;
  int32_t b_ = 0;
  ptrdiff_t np_ = 0, nm_ = 0, nc_ = 0;
  ptrdiff_t start_;
};

// Skew blocks. Stack: skewRight rows of all blocks, then skewLeft rows.
class SkewWalker {
 public:
  SkewWalker(const BlockLayout& layout, const TermCounts& counts)
      : n_(layout.nSkew),
        order_(layout.skewOrder),
        terms_(counts.skewTermCount),
        k_(counts.skewRows),
        start_(layout.skewOffset) {}

  bool valid() const { return b_ < n_; }
  void next() {
    const ptrdiff_t t = order_[b_];
    kb_ += t * terms_[b_];
    start_ += t * (t - 1) / 2;
    ++b_;
  }

  int32_t order() const { return order_[b_]; }
  ptrdiff_t terms() const { return terms_[b_]; }
  ptrdiff_t rightRow(int32_t p, int32_t i) const { return kb_ + ptrdiff_t(p) * order_[b_] + i; }
  ptrdiff_t leftRow(int32_t p, int32_t i) const { return k_ + kb_ + ptrdiff_t(p) * order_[b_] + i; }

  // Variables x(i, j), i < j, row by row, in increasing position up to last.
  template <class F>
  void forEachVar(ptrdiff_t last, F&& f) const {
    const int32_t t = order_[b_];
    ptrdiff_t pos = start_;
    for (int32_t i = 0; i < t; ++i)
      for (int32_t j = i + 1; j < t; ++j, ++pos) {
        if (pos > last) return;
        f(pos, VarIndex{i, j});
      }
  }

  int32_t outerCount() const { return order_[b_] > 0 ? order_[b_] - 1 : 0; }
  int32_t innerBegin(int32_t o) const { return o + 1; }
  int32_t innerEnd(int32_t) const { return order_[b_]; }
  ptrdiff_t position(int32_t o, int32_t i) const {
    const ptrdiff_t t = order_[b_];
    return start_ + o * t - ptrdiff_t(o) * (o + 1) / 2 + (i - o - 1);
  }
  double weight(int32_t, int32_t) const { return 2.0; }
  static constexpr bool kHalfWeightDiagonal = false;

  ptrdiff_t halfSetCount() const { return 2 * ptrdiff_t(terms_[b_]); }
  HalfSet halfSet(ptrdiff_t q) const {
    const ptrdiff_t r = rightRow(q / 2, 0), l = leftRow(q / 2, 0);
    return q % 2 == 0 ? HalfSet{1.0, r, l} : HalfSet{-1.0, l, r};
  }

 private:
  int32_t n_;
  const int32_t *order_, *terms_;
  ptrdiff_t k_;
  int32_t b_ = 0;
  ptrdiff_t kb_ = 0;
  ptrdiff_t start_;
};

// Rectangular blocks (rows at dims[b], columns at dims[nRect + b]). Stack:
// rectLeft rows of all blocks (H per term), then rectRight rows (W per term).
class RectWalker {
 public:
  RectWalker(const BlockLayout& layout, const TermCounts& counts)
      : n_(layout.nRect),
        dims_(layout.rectDims),
        terms_(counts.rectTermCount),
        e_(counts.rectLeftRows),
        start_(layout.rectOffset) {}

  bool valid() const { return b_ < n_; }
  void next() {
    eb_ += ptrdiff_t(rows()) * terms_[b_];
    fb_ += ptrdiff_t(cols()) * terms_[b_];
    start_ += ptrdiff_t(rows()) * cols();
    ++b_;
  }

  int32_t rows() const { return dims_[b_]; }
  int32_t cols() const { return dims_[n_ + b_]; }
  ptrdiff_t terms() const { return terms_[b_]; }
  ptrdiff_t leftRow(int32_t p, int32_t i) const { return eb_ + ptrdiff_t(p) * rows() + i; }
  ptrdiff_t rightRow(int32_t p, int32_t j) const { return e_ + fb_ + ptrdiff_t(p) * cols() + j; }

  // Variables x(i, j) in column-major order, up to position last.
  template <class F>
  void forEachVar(ptrdiff_t last, F&& f) const {
    const int32_t h = rows(), w = cols();
    ptrdiff_t pos = start_;
    for (int32_t j = 0; j < w; ++j)
      for (int32_t i = 0; i < h; ++i, ++pos) {
        if (pos > last) return;
        f(pos, VarIndex{i, j});
      }
  }

  int32_t outerCount() const { return cols(); }
  int32_t innerBegin(int32_t) const { return 0; }
  int32_t innerEnd(int32_t) const { return rows(); }
  ptrdiff_t position(int32_t o, int32_t i) const { return start_ + ptrdiff_t(o) * rows() + i; }
  double weight(int32_t, int32_t) const { return 2.0; }
  static constexpr bool kHalfWeightDiagonal = false;

  ptrdiff_t halfSetCount() const { return terms_[b_]; }
  HalfSet halfSet(ptrdiff_t q) const { return {1.0, rightRow(q, 0), leftRow(q, 0)}; }

 private:
  int32_t n_;
  const int32_t *dims_, *terms_;
  ptrdiff_t e_;
  int32_t b_ = 0;
  ptrdiff_t eb_ = 0, fb_ = 0;
  ptrdiff_t start_;
};

// Scalar variables, one block each. Factor columns: plus columns of all
// variables, then minus columns. A "term" is one factor column.
class ScalarWalker {
 public:
  ScalarWalker(const BlockLayout& layout, const TermCounts& counts)
      : n_(layout.nScalar),
        plus_(counts.scalarPlusCount),
        minus_(counts.scalarMinusCount),
        nPlus_(counts.nScalarPlus),
        pos_(layout.scalarOffset) {}

  bool valid() const { return v_ < n_; }
  void next() {
    pv_ += plus_[v_];
    qv_ += minus_[v_];
    ++pos_;
    ++v_;
  }

  ptrdiff_t position() const { return pos_; }
  int32_t plusColumns() const { return plus_[v_]; }
  int32_t minusColumns() const { return minus_[v_]; }
  ptrdiff_t terms() const { return ptrdiff_t(plus_[v_]) + minus_[v_]; }
  ptrdiff_t plusColumn(int32_t k) const { return pv_ + k; }
  ptrdiff_t minusColumn(int32_t k) const { return nPlus_ + qv_ + k; }

  template <class F>
  void forEachVar(ptrdiff_t last, F&& f) const {
    if (pos_ <= last) f(pos_, VarIndex{0, 0});
  }

  int32_t outerCount() const { return 1; }
  int32_t innerBegin(int32_t) const { return 0; }
  int32_t innerEnd(int32_t) const { return 1; }
  ptrdiff_t position(int32_t, int32_t) const { return pos_; }
  double weight(int32_t, int32_t) const { return 1.0; }
  static constexpr bool kHalfWeightDiagonal = false;

  ptrdiff_t halfSetCount() const { return terms(); }
  HalfSet halfSet(ptrdiff_t k) const {
    if (k < plus_[v_]) return {1.0, plusColumn(k), plusColumn(k)};
    const ptrdiff_t z = minusColumn(k - plus_[v_]);
    return {-1.0, z, z};
  }

 private:
  int32_t n_;
  const int32_t *plus_, *minus_;
  ptrdiff_t nPlus_;
  int32_t v_ = 0;
  ptrdiff_t pv_ = 0, qv_ = 0;
  ptrdiff_t pos_;
};

// Whether the walker's current block has any variable.
template <class Walker>
bool hasVariables(const Walker& w) {
  return w.outerCount() > 0 && w.innerBegin(0) < w.innerEnd(0);
}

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
