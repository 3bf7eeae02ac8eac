// Walkers over the blocks of each kind, shared by the derivative kernels and
// the cross-kind Hessian kernels (through detbarrier/hessian_tiles.h). A walker knows, for its current block, the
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
#ifndef DETBARRIER_KIND_WALKERS_H
#define DETBARRIER_KIND_WALKERS_H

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

}  // namespace detail
}  // namespace barrier

#endif
