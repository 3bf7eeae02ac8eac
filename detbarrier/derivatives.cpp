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

// Gradient -trace(M^-1 dM/dxi) and the Hessian upper triangle of the symmetric
// kind from GramSym (nJsym x nJsym, exactly symmetric, stored in full).
void symDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                    double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin,
                    int32_t columnEnd) {
  const ptrdiff_t ld = ldGram;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  for (SymWalker xi(layout, counts); xi.valid(); xi.next()) {
    if (xi.terms() == 0 || !detail::hasVariables(xi)) continue;
    if (gradient != nullptr) xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) {
      const int32_t r = v.i, s = v.j;
      double q = 0.0;
      for (int32_t p = 0; p < xi.plusTerms(); ++p) q += G(xi.plusRow(p, s), xi.plusRow(p, r));
      for (int32_t p = 0; p < xi.minusTerms(); ++p) q -= G(xi.minusRow(p, s), xi.minusRow(p, r));
      for (int32_t p = 0; p < xi.crossTerms(); ++p)
        q += G(xi.crossLeftRow(p, s), xi.crossRightRow(p, r)) + G(xi.crossLeftRow(p, r), xi.crossRightRow(p, s));
      gradient[pos] -= r == s ? q : 2.0 * q;
    });
    if (hessian == nullptr) continue;
    bool sameBlock = true;
    for (SymWalker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, ld, hessian, ldHessian, xi, eta, sameBlock, columnBegin, columnEnd);
  }
}

// Gradient and Hessian upper triangle of the skew kind from GramSkew
// (nJskew x nJskew: all skewRight rows, then all skewLeft rows). Blocks of
// order 1 have no variables; their rows still count.
void skewDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin,
                     int32_t columnEnd) {
  const ptrdiff_t ld = ldGram;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  for (SkewWalker xi(layout, counts); xi.valid(); xi.next()) {
    if (xi.terms() == 0 || !detail::hasVariables(xi)) continue;
    if (gradient != nullptr) xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) {
      double s = 0.0;
      for (int32_t p = 0; p < xi.terms(); ++p)
        s += G(xi.rightRow(p, v.i), xi.leftRow(p, v.j)) - G(xi.rightRow(p, v.j), xi.leftRow(p, v.i));
      gradient[pos] -= 2.0 * s;
    });
    if (hessian == nullptr) continue;
    bool sameBlock = true;
    for (SkewWalker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, ld, hessian, ldHessian, xi, eta, sameBlock, columnBegin, columnEnd);
  }
}

// Gradient and Hessian upper triangle of the rectangular kind from GramRect
// (nJrect x nJrect: all rectLeft rows, then all rectRight rows). GramRect need
// not be exactly symmetric: row indices belong to xi, column indices to eta.
void rectDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin,
                     int32_t columnEnd) {
  const ptrdiff_t ld = ldGram;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  for (RectWalker xi(layout, counts); xi.valid(); xi.next()) {
    if (xi.terms() == 0 || !detail::hasVariables(xi)) continue;
    if (gradient != nullptr) xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) {
      double s = 0.0;
      for (int32_t p = 0; p < xi.terms(); ++p) s += G(xi.leftRow(p, v.i), xi.rightRow(p, v.j));
      gradient[pos] -= 2.0 * s;
    });
    if (hessian == nullptr) continue;
    bool sameBlock = true;
    for (RectWalker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, ld, hessian, ldHessian, xi, eta, sameBlock, columnBegin, columnEnd);
  }
}

// Gradient and Hessian upper triangle (both added) of the scalar kind
// from GramScalar (nJscalar x nJscalar: plus columns of all variables, then
// minus columns).
void scalarDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                       double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin,
                       int32_t columnEnd) {
  const ptrdiff_t ld = ldGram, ldH = ldHessian;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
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
