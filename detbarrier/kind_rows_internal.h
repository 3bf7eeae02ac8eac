// Walkers over the blocks of each kind, shared by the derivative kernels and
// the cross-kind Hessian kernels. A walker knows, for its current block, the
// Gram rows of every term (found from block sizes and term counts alone, by
// running sums over the blocks before it) and the decision-vector position of
// every variable. All rows and positions are 0-based.
//
// A variable's derivative dM/dxi is written through generators: outer products
// sign * v_a v_b' of stack rows v (for the scalar kind, of factor columns).
// - fullGens lists every generator of one term, with the first-of-a-transposed-
//   pair generators in the first half of the list when the variable is an
//   off-diagonal one.
// - halfGens lists the half generators of one term, so that
//   dM/dxi = weight/2 * sum sign * (v_a v_b' + v_b v_a').
#ifndef DETBARRIER_KIND_ROWS_INTERNAL_H
#define DETBARRIER_KIND_ROWS_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace barrier {
namespace detail {

struct Gen {
  double sign;
  ptrdiff_t a, b;
};

// Most generators one term of any kind contributes to one variable.
constexpr int kMaxGens = 4;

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
  SymWalker(int32_t nSym, const int32_t* order, const int32_t* plusCount, const int32_t* minusCount,
            const int32_t* crossCount, int32_t offset)
      : n_(nSym), order_(order), plus_(plusCount), minus_(minusCount), cross_(crossCount), start_(offset) {
    ptrdiff_t np = 0, nm = 0, nc = 0;
    for (int32_t b = 0; b < nSym; ++b) {
      np += ptrdiff_t(order[b]) * plusCount[b];
      nm += ptrdiff_t(order[b]) * minusCount[b];
      nc += ptrdiff_t(order[b]) * crossCount[b];
    }
    minusBase_ = np;
    crossLeftBase_ = np + nm;
    crossRightBase_ = np + nm + nc;
  }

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
  int32_t terms() const { return plus_[b_] + minus_[b_] + cross_[b_]; }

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

  double weight(VarIndex v) const { return v.i == v.j ? 1.0 : 2.0; }

  // Term q in the order plus terms, minus terms, cross terms.
  int halfGens(VarIndex v, int32_t q, Gen* g) const {
    const int32_t r = v.i, s = v.j;
    if (q < plus_[b_]) {
      g[0] = {1.0, plusRow(q, r), plusRow(q, s)};
      return 1;
    }
    q -= plus_[b_];
    if (q < minus_[b_]) {
      g[0] = {-1.0, minusRow(q, r), minusRow(q, s)};
      return 1;
    }
    q -= minus_[b_];
    g[0] = {1.0, crossLeftRow(q, r), crossRightRow(q, s)};
    g[1] = {1.0, crossLeftRow(q, s), crossRightRow(q, r)};
    return 2;
  }

  int fullGens(VarIndex v, int32_t q, Gen* g) const {
    const int32_t r = v.i, s = v.j;
    if (q < plus_[b_] + minus_[b_]) {
      const int n = halfGens(v, q, g);
      if (r == s) return n;
      g[1] = {g[0].sign, g[0].b, g[0].a};
      return 2;
    }
    q -= plus_[b_] + minus_[b_];
    const ptrdiff_t cr = crossLeftRow(q, r), cs = crossLeftRow(q, s);
    const ptrdiff_t dr = crossRightRow(q, r), ds = crossRightRow(q, s);
    if (r == s) {
      g[0] = {1.0, cr, dr};
      g[1] = {1.0, dr, cr};
      return 2;
    }
    g[0] = {1.0, cr, ds};
    g[1] = {1.0, cs, dr};
    g[2] = {1.0, ds, cr};
    g[3] = {1.0, dr, cs};
    return 4;
  }

 private:
  int32_t n_;
  const int32_t *order_, *plus_, *minus_, *cross_;
  ptrdiff_t minusBase_ = 0, crossLeftBase_ = 0, crossRightBase_ = 0;
  int32_t b_ = 0;
  ptrdiff_t np_ = 0, nm_ = 0, nc_ = 0;
  ptrdiff_t start_;
};

// Skew blocks. Stack: skewRight rows of all blocks, then skewLeft rows.
class SkewWalker {
 public:
  SkewWalker(int32_t nSkew, const int32_t* order, const int32_t* termCount, int32_t offset)
      : n_(nSkew), order_(order), terms_(termCount), start_(offset) {
    for (int32_t b = 0; b < nSkew; ++b) k_ += ptrdiff_t(order[b]) * termCount[b];
  }

  bool valid() const { return b_ < n_; }
  void next() {
    const ptrdiff_t t = order_[b_];
    kb_ += t * terms_[b_];
    start_ += t * (t - 1) / 2;
    ++b_;
  }

  int32_t order() const { return order_[b_]; }
  int32_t terms() const { return terms_[b_]; }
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

  double weight(VarIndex) const { return 2.0; }

  int halfGens(VarIndex v, int32_t p, Gen* g) const {
    g[0] = {1.0, rightRow(p, v.i), leftRow(p, v.j)};
    g[1] = {-1.0, rightRow(p, v.j), leftRow(p, v.i)};
    return 2;
  }

  int fullGens(VarIndex v, int32_t p, Gen* g) const {
    halfGens(v, p, g);
    g[2] = {1.0, g[0].b, g[0].a};
    g[3] = {-1.0, g[1].b, g[1].a};
    return 4;
  }

 private:
  int32_t n_;
  const int32_t *order_, *terms_;
  ptrdiff_t k_ = 0;
  int32_t b_ = 0;
  ptrdiff_t kb_ = 0;
  ptrdiff_t start_;
};

// Rectangular blocks (rows at dims[b], columns at dims[nRect + b]). Stack:
// rectLeft rows of all blocks (H per term), then rectRight rows (W per term).
class RectWalker {
 public:
  RectWalker(int32_t nRect, const int32_t* dims, const int32_t* termCount, int32_t offset)
      : n_(nRect), dims_(dims), terms_(termCount), start_(offset) {
    for (int32_t b = 0; b < nRect; ++b) e_ += ptrdiff_t(dims[b]) * termCount[b];
  }

  bool valid() const { return b_ < n_; }
  void next() {
    eb_ += ptrdiff_t(rows()) * terms_[b_];
    fb_ += ptrdiff_t(cols()) * terms_[b_];
    start_ += ptrdiff_t(rows()) * cols();
    ++b_;
  }

  int32_t rows() const { return dims_[b_]; }
  int32_t cols() const { return dims_[n_ + b_]; }
  int32_t terms() const { return terms_[b_]; }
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

  double weight(VarIndex) const { return 2.0; }

  int halfGens(VarIndex v, int32_t p, Gen* g) const {
    g[0] = {1.0, leftRow(p, v.i), rightRow(p, v.j)};
    return 1;
  }

  int fullGens(VarIndex v, int32_t p, Gen* g) const {
    halfGens(v, p, g);
    g[1] = {1.0, g[0].b, g[0].a};
    return 2;
  }

 private:
  int32_t n_;
  const int32_t *dims_, *terms_;
  ptrdiff_t e_ = 0;
  int32_t b_ = 0;
  ptrdiff_t eb_ = 0, fb_ = 0;
  ptrdiff_t start_;
};

// Scalar variables, one block each. Factor columns: plus columns of all
// variables, then minus columns. A "term" is one factor column.
class ScalarWalker {
 public:
  ScalarWalker(int32_t nScalar, const int32_t* plusCount, const int32_t* minusCount, int32_t offset)
      : n_(nScalar), plus_(plusCount), minus_(minusCount), pos_(offset) {
    for (int32_t v = 0; v < nScalar; ++v) nPlus_ += plusCount[v];
  }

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
  int32_t terms() const { return plus_[v_] + minus_[v_]; }
  ptrdiff_t plusColumn(int32_t k) const { return pv_ + k; }
  ptrdiff_t minusColumn(int32_t k) const { return nPlus_ + qv_ + k; }

  template <class F>
  void forEachVar(ptrdiff_t last, F&& f) const {
    if (pos_ <= last) f(pos_, VarIndex{0, 0});
  }

  int fullGens(VarIndex, int32_t k, Gen* g) const {
    if (k < plus_[v_]) {
      g[0] = {1.0, plusColumn(k), plusColumn(k)};
    } else {
      const ptrdiff_t z = minusColumn(k - plus_[v_]);
      g[0] = {-1.0, z, z};
    }
    return 1;
  }

 private:
  int32_t n_;
  const int32_t *plus_, *minus_;
  ptrdiff_t nPlus_ = 0;
  int32_t v_ = 0;
  ptrdiff_t pv_ = 0, qv_ = 0;
  ptrdiff_t pos_;
};

// w(xi) * sum over the half generators (s; a, b) of xi and all generators
// (u; c, d) of eta of s * u * G(a, c) * G(b, d): trace(M^-1 dM/dxi M^-1 dM/deta)
// when G(a, c) is (row a of xi's stack) M^-1 (row c of eta's stack)'.
template <class First, class Second>
double halfPairing(const double* gram, ptrdiff_t ldGram, const First& first, VarIndex xi,
                   const Second& second, VarIndex eta) {
  Gen gx[kMaxGens], ge[kMaxGens];
  const int32_t nx = first.terms(), ne = second.terms();
  double h = 0.0;
  for (int32_t p = 0; p < nx; ++p) {
    const int cx = first.halfGens(xi, p, gx);
    for (int32_t q = 0; q < ne; ++q) {
      const int ce = second.fullGens(eta, q, ge);
      for (int x = 0; x < cx; ++x) {
        const double* colA = gram + gx[x].a;
        const double* colB = gram + gx[x].b;
        double s = 0.0;
        for (int e = 0; e < ce; ++e) s += ge[e].sign * colA[ge[e].a * ldGram] * colB[ge[e].b * ldGram];
        h += gx[x].sign * s;
      }
    }
  }
  return first.weight(xi) * h;
}

// Adds halfPairing for every variable of first's current block and every
// variable of second's current block into hessian(pos(xi), pos(eta)). With
// upperOnly, only pairs with pos(xi) <= pos(eta) are visited.
template <class First, class Second>
void addBlockPairHessian(const double* gram, ptrdiff_t ldGram, double* hessian, ptrdiff_t ldHessian,
                         const First& first, const Second& second, bool upperOnly) {
  if (first.terms() == 0 || second.terms() == 0) return;
  second.forEachVar(kNoLimit, [&](ptrdiff_t posEta, VarIndex eta) {
    double* column = hessian + posEta * ldHessian;
    first.forEachVar(upperOnly ? posEta : kNoLimit, [&](ptrdiff_t posXi, VarIndex xi) {
      column[posXi] += halfPairing(gram, ldGram, first, xi, second, eta);
    });
  });
}

// Every block of the first kind against every block of the second kind.
template <class First, class Second>
void addCrossHessian(const double* gram, ptrdiff_t ldGram, double* hessian, ptrdiff_t ldHessian, First first,
                     const Second& secondBegin) {
  for (; first.valid(); first.next())
    for (Second second = secondBegin; second.valid(); second.next())
      addBlockPairHessian(gram, ldGram, hessian, ldHessian, first, second, false);
}

}  // namespace detail
}  // namespace barrier

#endif
