#include "detbarrier/derivatives.h"

#include <cstdint>

#include "detbarrier/hessian_tiles.h"

namespace barrier {

using detail::kNoLimit;
using detail::RectWalker;
using detail::ScalarWalker;
using detail::SkewWalker;
using detail::SymWalker;
using detail::VarIndex;

namespace {

// Entry (row, col), 0-based, of a column-major Gram matrix.
struct Gram {
  const double* data;
  ptrdiff_t ld;
  double operator()(ptrdiff_t row, ptrdiff_t col) const { return data[col * ld + row]; }
};

// trace(M^-1 dM/dxi) of a variable of xi's block from the kind's Gram matrix:
// GramSym (exactly symmetric, stored in full), GramSkew (skewRight rows, then
// skewLeft rows), GramRect (rectLeft rows, then rectRight rows).
double symTrace(const Gram& G, const SymWalker& xi, VarIndex v) {
  const int32_t r = v.i, s = v.j;
  double q = 0.0;
  for (int32_t p = 0; p < xi.plusTerms(); ++p) q += G(xi.plusRow(p, s), xi.plusRow(p, r));
  for (int32_t p = 0; p < xi.minusTerms(); ++p) q -= G(xi.minusRow(p, s), xi.minusRow(p, r));
  for (int32_t p = 0; p < xi.crossTerms(); ++p)
    q += G(xi.crossLeftRow(p, s), xi.crossRightRow(p, r)) + G(xi.crossLeftRow(p, r), xi.crossRightRow(p, s));
  return r == s ? q : 2.0 * q;
}

double skewTrace(const Gram& G, const SkewWalker& xi, VarIndex v) {
  double s = 0.0;
  for (int32_t p = 0; p < xi.terms(); ++p)
    s += G(xi.rightRow(p, v.i), xi.leftRow(p, v.j)) - G(xi.rightRow(p, v.j), xi.leftRow(p, v.i));
  return 2.0 * s;
}

double rectTrace(const Gram& G, const RectWalker& xi, VarIndex v) {
  double s = 0.0;
  for (int32_t p = 0; p < xi.terms(); ++p) s += G(xi.leftRow(p, v.i), xi.rightRow(p, v.j));
  return 2.0 * s;
}

// The run of the symmetric, skew and rectangular kinds: for every block with
// terms and variables, gradient(pos) -= kTrace for each of its variables,
// then the Hessian entries of the block against itself and every later block.
// Inlined into each kind's entry point before the loops are optimised: left
// to the later inliner, GCC keeps the skew kind's gradient sums short of
// registers and reads their strides from the stack.
template <class Walker, double (*kTrace)(const Gram&, const Walker&, VarIndex)>
__attribute__((always_inline)) inline void blockDerivatives(
    const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram, double* hessian,
    int32_t ldHessian, double* gradient, int32_t columnBegin, int32_t columnEnd) {
  const Gram G{gram, ldGram};
  for (Walker xi(layout, counts); xi.valid(); xi.next()) {
    if (xi.terms() == 0 || !detail::hasVariables(xi)) continue;
    if (gradient != nullptr)
      xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) { gradient[pos] -= kTrace(G, xi, v); });
    if (hessian == nullptr) continue;
    bool sameBlock = true;
    for (Walker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, G.ld, hessian, ldHessian, xi, eta, sameBlock, columnBegin, columnEnd);
  }
}

}  // namespace

void symDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                    double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin, int32_t columnEnd) {
  blockDerivatives<SymWalker, symTrace>(layout, counts, gram, ldGram, hessian, ldHessian, gradient, columnBegin,
                                        columnEnd);
}

void skewDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin, int32_t columnEnd) {
  blockDerivatives<SkewWalker, skewTrace>(layout, counts, gram, ldGram, hessian, ldHessian, gradient, columnBegin,
                                          columnEnd);
}

void rectDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin, int32_t columnEnd) {
  blockDerivatives<RectWalker, rectTrace>(layout, counts, gram, ldGram, hessian, ldHessian, gradient, columnBegin,
                                          columnEnd);
}

// The scalar kind from GramScalar (plus columns of all variables, then minus
// columns), a run of its own: every variable's gradient is added, with factor
// columns or without, and its Hessian entries are sums of squared Gram entries.
void scalarDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                       double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin,
                       int32_t columnEnd) {
  const ptrdiff_t ld = ldGram, ldH = ldHessian;
  const Gram G{gram, ld};
  const ScalarWalker first(layout, counts);
  for (ScalarWalker v = first; gradient != nullptr && v.valid(); v.next()) {
    double s = 0.0;
    for (int32_t k = 0; k < v.minusColumns(); ++k) s += G(v.minusColumn(k), v.minusColumn(k));
    for (int32_t k = 0; k < v.plusColumns(); ++k) s -= G(v.plusColumn(k), v.plusColumn(k));
    gradient[v.position()] += s;
  }
  if (hessian == nullptr) return;
  // Column w of the scalar block, rows v <= w.
  for (ScalarWalker w = first; w.valid(); w.next()) {
    if (w.position() < columnBegin || w.position() >= columnEnd) continue;
    double* column = hessian + w.position() * ldH;
    for (ScalarWalker v = first; v.position() <= w.position(); v.next()) {
      double yy = 0.0, yz = 0.0, zy = 0.0, zz = 0.0;
      for (int32_t k = 0; k < v.plusColumns(); ++k) {
        const ptrdiff_t y = v.plusColumn(k);
        for (int32_t l = 0; l < w.plusColumns(); ++l) {
          const double g = G(y, w.plusColumn(l));
          yy += g * g;
        }
        for (int32_t l = 0; l < w.minusColumns(); ++l) {
          const double g = G(y, w.minusColumn(l));
          yz += g * g;
        }
      }
      for (int32_t k = 0; k < v.minusColumns(); ++k) {
        const ptrdiff_t z = v.minusColumn(k);
        for (int32_t l = 0; l < w.plusColumns(); ++l) {
          const double g = G(z, w.plusColumn(l));
          zy += g * g;
        }
        for (int32_t l = 0; l < w.minusColumns(); ++l) {
          const double g = G(z, w.minusColumn(l));
          zz += g * g;
        }
      }
      column[v.position()] += yy - yz - zy + zz;
    }
  }
}

}  // namespace barrier
