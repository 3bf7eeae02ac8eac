#include "detbarrier/derivatives.h"

#include <immintrin.h>

#include "detbarrier/kind_rows_internal.h"

namespace barrier {

using detail::kNoLimit;
using detail::RectWalker;
using detail::ScalarWalker;
using detail::SkewWalker;
using detail::SymWalker;
using detail::VarIndex;

namespace {

// h[i] += c0 p0[i] + c1 p1[i] + c2 p2[i] + c3 p3[i] (and shorter sums): the
// terms of one Hessian row segment, four Gram columns at a time so that each
// pass over the segment does four multiply-adds per Hessian load and store.
template <bool kFma>
inline double madd(double a, double b, double c) {
  return kFma ? __builtin_fma(a, b, c) : a * b + c;
}

template <bool kFma>
__attribute__((always_inline)) inline void add4(ptrdiff_t begin, ptrdiff_t end, double c0, double c1, double c2,
                                                double c3, const double* __restrict p0,
                                                const double* __restrict p1, const double* __restrict p2,
                                                const double* __restrict p3, double* __restrict h) {
  for (ptrdiff_t i = begin; i < end; ++i)
    h[i] += madd<kFma>(c3, p3[i], madd<kFma>(c2, p2[i], madd<kFma>(c1, p1[i], c0 * p0[i])));
}

template <bool kFma>
__attribute__((always_inline)) inline void add2(ptrdiff_t begin, ptrdiff_t end, double c0, double c1,
                                                const double* __restrict p0, const double* __restrict p1,
                                                double* __restrict h) {
  for (ptrdiff_t i = begin; i < end; ++i) h[i] += madd<kFma>(c1, p1[i], c0 * p0[i]);
}

template <bool kFma>
__attribute__((always_inline)) inline void add1(ptrdiff_t begin, ptrdiff_t end, double c0,
                                                const double* __restrict p0, double* __restrict h) {
  for (ptrdiff_t i = begin; i < end; ++i) h[i] += c0 * p0[i];
}

template <bool kFma>
__attribute__((always_inline)) inline void combination(ptrdiff_t begin, ptrdiff_t end, int count,
                                                       const double* coef, const double* const* vec, double* h) {
  int k = 0;
  for (; k + 4 <= count; k += 4)
    add4<kFma>(begin, end, coef[k], coef[k + 1], coef[k + 2], coef[k + 3], vec[k], vec[k + 1], vec[k + 2],
               vec[k + 3], h);
  if (k + 2 <= count) {
    add2<kFma>(begin, end, coef[k], coef[k + 1], vec[k], vec[k + 1], h);
    k += 2;
  }
  if (k < count) add1<kFma>(begin, end, coef[k], vec[k], h);
}

// One pass of n terms over h[begin, end) with 256-bit multiply-adds. Each
// entry sums its even and its odd terms separately, and eight entries are
// in flight at a time, so that the adds do not wait on each other. The last
// 1 to 3 entries are done one by one (masked stores are slow on some cores).
template <int n>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d sumAvx2(const __m256d* c,
                                                                           const double* const* p, ptrdiff_t i,
                                                                           __m256d h) {
  __m256d odd = _mm256_setzero_pd();
  for (int k = 0; k + 1 < n; k += 2) {
    h = _mm256_fmadd_pd(c[k], _mm256_loadu_pd(p[k] + i), h);
    odd = _mm256_fmadd_pd(c[k + 1], _mm256_loadu_pd(p[k + 1] + i), odd);
  }
  if (n % 2 == 1) h = _mm256_fmadd_pd(c[n - 1], _mm256_loadu_pd(p[n - 1] + i), h);
  return _mm256_add_pd(h, odd);
}

template <int n>
__attribute__((target("avx2,fma"), always_inline)) inline void passAvx2(ptrdiff_t begin, ptrdiff_t end,
                                                                         const double* coef,
                                                                         const double* const* vec, double* h) {
  __m256d c[n];
  for (int k = 0; k < n; ++k) c[k] = _mm256_broadcast_sd(coef + k);
  ptrdiff_t i = begin;
  for (; i + 8 <= end; i += 8) {
    const __m256d a = sumAvx2<n>(c, vec, i, _mm256_loadu_pd(h + i));
    const __m256d b = sumAvx2<n>(c, vec, i + 4, _mm256_loadu_pd(h + i + 4));
    _mm256_storeu_pd(h + i, a);
    _mm256_storeu_pd(h + i + 4, b);
  }
  if (i + 4 <= end) {
    _mm256_storeu_pd(h + i, sumAvx2<n>(c, vec, i, _mm256_loadu_pd(h + i)));
    i += 4;
  }
  for (; i < end; ++i) {
    double a = h[i];
    for (int k = 0; k < n; ++k) a = __builtin_fma(coef[k], vec[k][i], a);
    h[i] = a;
  }
}

__attribute__((target("avx2,fma"))) void combinationAvx2(ptrdiff_t begin, ptrdiff_t end, int count,
                                                          const double* coef, const double* const* vec,
                                                          double* h) {
  int k = 0;
  for (; k + 8 <= count; k += 8) passAvx2<8>(begin, end, coef + k, vec + k, h);
  if (k + 4 <= count) {
    passAvx2<4>(begin, end, coef + k, vec + k, h);
    k += 4;
  }
  if (k + 2 <= count) {
    passAvx2<2>(begin, end, coef + k, vec + k, h);
    k += 2;
  }
  if (k < count) passAvx2<1>(begin, end, coef + k, vec + k, h);
}

void combinationBase(ptrdiff_t begin, ptrdiff_t end, int count, const double* coef, const double* const* vec,
                     double* h) {
  combination<false>(begin, end, count, coef, vec, h);
}

using Combination = void (*)(ptrdiff_t, ptrdiff_t, int, const double*, const double* const*, double*);

Combination pickCombination() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? combinationAvx2 : combinationBase;
}

}  // namespace

namespace detail {

void addCombination(ptrdiff_t begin, ptrdiff_t end, int count, const double* coef, const double* const* vec,
                    double* h) {
  static const Combination chosen = pickCombination();
  chosen(begin, end, count, coef, vec, h);
}

}  // namespace detail

// Gradient -trace(M^-1 dM/dxi) and the Hessian upper triangle of the symmetric
// kind from GramSym (nJsym x nJsym, exactly symmetric, stored in full).
void symDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, double* gradient,
                    int32_t nSym, const int32_t* symOrder, const int32_t* symPlusCount,
                    const int32_t* symMinusCount, const int32_t* symCrossCount, int32_t offset) {
  const ptrdiff_t ld = ldGram;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  for (SymWalker xi(nSym, symOrder, symPlusCount, symMinusCount, symCrossCount, offset); xi.valid();
       xi.next()) {
    if (xi.terms() == 0) continue;
    xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) {
      const int32_t r = v.i, s = v.j;
      double q = 0.0;
      for (int32_t p = 0; p < xi.plusTerms(); ++p) q += G(xi.plusRow(p, s), xi.plusRow(p, r));
      for (int32_t p = 0; p < xi.minusTerms(); ++p) q -= G(xi.minusRow(p, s), xi.minusRow(p, r));
      for (int32_t p = 0; p < xi.crossTerms(); ++p)
        q += G(xi.crossLeftRow(p, s), xi.crossRightRow(p, r)) + G(xi.crossLeftRow(p, r), xi.crossRightRow(p, s));
      gradient[pos] -= r == s ? q : 2.0 * q;
    });
    bool sameBlock = true;
    for (SymWalker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, ld, hessian, ldHessian, xi, eta, sameBlock);
  }
}

// Gradient and Hessian upper triangle of the skew kind from GramSkew
// (nJskew x nJskew: all skewRight rows, then all skewLeft rows). Blocks of
// order 1 have no variables; their rows still count.
void skewDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, double* gradient,
                     int32_t nSkew, const int32_t* skewOrder, const int32_t* skewTermCount, int32_t offset) {
  const ptrdiff_t ld = ldGram;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  for (SkewWalker xi(nSkew, skewOrder, skewTermCount, offset); xi.valid(); xi.next()) {
    if (xi.terms() == 0) continue;
    xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) {
      double s = 0.0;
      for (int32_t p = 0; p < xi.terms(); ++p)
        s += G(xi.rightRow(p, v.i), xi.leftRow(p, v.j)) - G(xi.rightRow(p, v.j), xi.leftRow(p, v.i));
      gradient[pos] -= 2.0 * s;
    });
    bool sameBlock = true;
    for (SkewWalker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, ld, hessian, ldHessian, xi, eta, sameBlock);
  }
}

// Gradient and Hessian upper triangle of the rectangular kind from GramRect
// (nJrect x nJrect: all rectLeft rows, then all rectRight rows). GramRect need
// not be exactly symmetric: row indices belong to xi, column indices to eta.
void rectDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, double* gradient,
                     int32_t nRect, const int32_t* rectDims, const int32_t* rectTermCount, int32_t offset) {
  const ptrdiff_t ld = ldGram;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  for (RectWalker xi(nRect, rectDims, rectTermCount, offset); xi.valid(); xi.next()) {
    if (xi.terms() == 0) continue;
    xi.forEachVar(kNoLimit, [&](ptrdiff_t pos, VarIndex v) {
      double s = 0.0;
      for (int32_t p = 0; p < xi.terms(); ++p) s += G(xi.leftRow(p, v.i), xi.rightRow(p, v.j));
      gradient[pos] -= 2.0 * s;
    });
    bool sameBlock = true;
    for (RectWalker eta = xi; eta.valid(); eta.next(), sameBlock = false)
      detail::addBlockPairHessian(gram, ld, hessian, ldHessian, xi, eta, sameBlock);
  }
}

// Gradient (added) and Hessian upper triangle (assigned) of the scalar kind
// from GramScalar (nJscalar x nJscalar: plus columns of all variables, then
// minus columns).
void scalarDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian,
                       double* gradient, int32_t nScalar, const int32_t* scalarPlusCount,
                       const int32_t* scalarMinusCount, int32_t offset) {
  const ptrdiff_t ld = ldGram, ldH = ldHessian;
  auto G = [gram, ld](ptrdiff_t row, ptrdiff_t col) { return gram[col * ld + row]; };
  const ScalarWalker first(nScalar, scalarPlusCount, scalarMinusCount, offset);
  for (ScalarWalker v = first; v.valid(); v.next()) {
    double s = 0.0;
    for (int32_t k = 0; k < v.minusColumns(); ++k) s += G(v.minusColumn(k), v.minusColumn(k));
    for (int32_t k = 0; k < v.plusColumns(); ++k) s -= G(v.plusColumn(k), v.plusColumn(k));
    gradient[v.position()] += s;
  }
  // Column w of the scalar block, rows v <= w: assigned, not added.
  for (ScalarWalker w = first; w.valid(); w.next()) {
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
      column[v.position()] = yy - yz - zy + zz;
    }
  }
}

}  // namespace barrier
