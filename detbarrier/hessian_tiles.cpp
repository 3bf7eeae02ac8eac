// The register tiles of the Hessian kernels (addOuterBlock, declared in
// hessian_tiles.h): plain loops and AVX2/FMA, picked once from the
// processor's features.
#include <cstddef>
#include <cstdint>

#include "parallel/simd.h"
#include "detbarrier/hessian_tiles.h"

namespace barrier {

namespace {

using detail::kTileOuter;
using detail::kTileRows;

// The entries of rows r < rows of one register tile at inner indices
// i0 .. i0 + kTileRows - 1, t[r * kTileRows + j] for i = i0 + j, added into
// the Hessian where lo[r] <= i < hi[r], halved at i = diag[r].
inline void addTileEntries(const double* t, ptrdiff_t i0, int rows, const ptrdiff_t* lo, const ptrdiff_t* hi,
                           const ptrdiff_t* diag, double* const* h) {
  for (int r = 0; r < rows; ++r) {
    const ptrdiff_t begin = lo[r] > i0 ? lo[r] : i0;
    const ptrdiff_t end = hi[r] < i0 + kTileRows ? hi[r] : i0 + kTileRows;
    for (ptrdiff_t i = begin; i < end; ++i) h[r][i] += (i == diag[r] ? 0.5 : 1.0) * t[r * kTileRows + (i - i0)];
  }
}

// The inner indices covered by the tiles of one outer block: from the
// smallest lo to the largest hi, and the part where every row takes every
// entry of a tile without halving (empty unless all kTileOuter rows are
// there).
struct BlockRange {
  ptrdiff_t begin, end, fullBegin, fullEnd;
};

inline BlockRange blockRange(int rows, const ptrdiff_t* lo, const ptrdiff_t* hi, const ptrdiff_t* diag) {
  BlockRange b{PTRDIFF_MAX, PTRDIFF_MIN, PTRDIFF_MIN, PTRDIFF_MAX};
  for (int r = 0; r < rows; ++r) {
    if (lo[r] >= hi[r]) {
      b.fullEnd = PTRDIFF_MIN;
      continue;
    }
    if (lo[r] < b.begin) b.begin = lo[r];
    if (hi[r] > b.end) b.end = hi[r];
    const ptrdiff_t full = diag[r] >= lo[r] && diag[r] < hi[r] ? diag[r] + 1 : lo[r];
    if (full > b.fullBegin) b.fullBegin = full;
    if (hi[r] < b.fullEnd) b.fullEnd = hi[r];
  }
  if (rows < kTileOuter) b.fullEnd = PTRDIFF_MIN;
  return b;
}

void addOuterBlockBase(int count, int positive, const double* const* v, const double* const* f, ptrdiff_t o0,
                       double weight, int rows, const ptrdiff_t* lo, const ptrdiff_t* hi, const ptrdiff_t* diag,
                       double* const* h, const double*, const double*) {
  const BlockRange b = blockRange(rows, lo, hi, diag);
  if (b.begin >= b.end) return;
  double t[kTileOuter * kTileRows] = {};
  for (ptrdiff_t i0 = b.begin; i0 < b.end; i0 += kTileRows) {
    const int width = b.end - i0 < kTileRows ? int(b.end - i0) : kTileRows;
    for (int r = 0; r < rows; ++r)
      for (int j = 0; j < width; ++j) {
        double s = 0.0;
        for (int k = 0; k < count; ++k) {
          const double term = f[k][o0 + r] * v[k][i0 + j];
          s = k < positive ? s + term : s - term;
        }
        t[r * kTileRows + j] = weight * s;
      }
    addTileEntries(t, i0, rows, lo, hi, diag, h);
  }
}

#if BARRIER_X86_SIMD
// The register tile: 4 outer indices x 8 inner indices in eight 4-wide
// accumulators, one pass over the terms per tile, the terms of sign -1
// subtracted; the sums are then scaled by weight. Tiles inside the full
// range are added straight into the Hessian, the others through blendTile
// or addTileEntries. The last tile of the block loads with masks, so that no
// Gram entry past the largest hi is read.
template <bool kMasked>
__attribute__((target("avx2,fma"), always_inline)) inline void tileAvx2(int count, int positive,
                                                                         const double* const* v,
                                                                         const double* const* f, ptrdiff_t o0,
                                                                         ptrdiff_t i0, double weight, __m256i m0,
                                                                         __m256i m1, __m256d* a) {
  __m256d a00 = _mm256_setzero_pd(), a01 = _mm256_setzero_pd(), a10 = _mm256_setzero_pd(),
          a11 = _mm256_setzero_pd(), a20 = _mm256_setzero_pd(), a21 = _mm256_setzero_pd(),
          a30 = _mm256_setzero_pd(), a31 = _mm256_setzero_pd();
  int k = 0;
#define BARRIER_TILE_STEP(op)                                                                  \
  {                                                                                            \
    const double* vk = v[k] + i0;                                                              \
    const double* ck = f[k] + o0;                                                              \
    const __m256d x0 = kMasked ? _mm256_maskload_pd(vk, m0) : _mm256_loadu_pd(vk);             \
    const __m256d x1 = kMasked ? _mm256_maskload_pd(vk + 4, m1) : _mm256_loadu_pd(vk + 4);     \
    const __m256d c0 = _mm256_broadcast_sd(ck), c1 = _mm256_broadcast_sd(ck + 1);              \
    a00 = op(c0, x0, a00);                                                                     \
    a01 = op(c0, x1, a01);                                                                     \
    a10 = op(c1, x0, a10);                                                                     \
    a11 = op(c1, x1, a11);                                                                     \
    const __m256d c2 = _mm256_broadcast_sd(ck + 2), c3 = _mm256_broadcast_sd(ck + 3);          \
    a20 = op(c2, x0, a20);                                                                     \
    a21 = op(c2, x1, a21);                                                                     \
    a30 = op(c3, x0, a30);                                                                     \
    a31 = op(c3, x1, a31);                                                                     \
  }
  for (; k < positive; ++k) BARRIER_TILE_STEP(_mm256_fmadd_pd)
  for (; k < count; ++k) BARRIER_TILE_STEP(_mm256_fnmadd_pd)
#undef BARRIER_TILE_STEP
  const __m256d w = _mm256_set1_pd(weight);
  a[0] = _mm256_mul_pd(a00, w);
  a[1] = _mm256_mul_pd(a01, w);
  a[2] = _mm256_mul_pd(a10, w);
  a[3] = _mm256_mul_pd(a11, w);
  a[4] = _mm256_mul_pd(a20, w);
  a[5] = _mm256_mul_pd(a21, w);
  a[6] = _mm256_mul_pd(a30, w);
  a[7] = _mm256_mul_pd(a31, w);
}

// Adds rows r < rows of a tile at i0 into the Hessian where lo[r] <= i <
// hi[r], halved at diag[r], with whole-vector loads and stores of h[r][i0 ..
// i0 + 7]: entries outside a row's range are written back as they were read.
// Rows are done one after another, so a row whose vectors reach into the
// range of another row of the block reads that row's finished values.
__attribute__((target("avx2,fma"), always_inline)) inline void blendTile(const __m256d* a, ptrdiff_t i0, int rows,
                                                                          const ptrdiff_t* lo, const ptrdiff_t* hi,
                                                                          const ptrdiff_t* diag, double* const* h) {
  const __m256i lane0 = _mm256_add_epi64(_mm256_set1_epi64x(i0), _mm256_setr_epi64x(0, 1, 2, 3));
  const __m256i lane1 = _mm256_add_epi64(lane0, _mm256_set1_epi64x(4));
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256d half = _mm256_set1_pd(0.5), whole = _mm256_set1_pd(1.0);
  for (int r = 0; r < rows; ++r) {
    // lo <= i < hi as lo - 1 < i and hi > i.
    const __m256i below = _mm256_set1_epi64x(lo[r]), above = _mm256_set1_epi64x(hi[r]);
    const __m256i d = _mm256_set1_epi64x(diag[r]);
    const __m256i lm1 = _mm256_sub_epi64(below, one);
    const __m256d m0 = _mm256_castsi256_pd(
        _mm256_and_si256(_mm256_cmpgt_epi64(lane0, lm1), _mm256_cmpgt_epi64(above, lane0)));
    const __m256d m1 = _mm256_castsi256_pd(
        _mm256_and_si256(_mm256_cmpgt_epi64(lane1, lm1), _mm256_cmpgt_epi64(above, lane1)));
    const __m256d w0 = _mm256_blendv_pd(whole, half, _mm256_castsi256_pd(_mm256_cmpeq_epi64(lane0, d)));
    const __m256d w1 = _mm256_blendv_pd(whole, half, _mm256_castsi256_pd(_mm256_cmpeq_epi64(lane1, d)));
    double* hr = h[r] + i0;
    const __m256d h0 = _mm256_loadu_pd(hr), h1 = _mm256_loadu_pd(hr + 4);
    _mm256_storeu_pd(hr, _mm256_blendv_pd(h0, _mm256_fmadd_pd(w0, a[2 * r], h0), m0));
    _mm256_storeu_pd(hr + 4, _mm256_blendv_pd(h1, _mm256_fmadd_pd(w1, a[2 * r + 1], h1), m1));
  }
}

__attribute__((target("avx2,fma"))) void addOuterBlockAvx2(int count, int positive, const double* const* v,
                                                            const double* const* f, ptrdiff_t o0, double weight,
                                                            int rows, const ptrdiff_t* lo, const ptrdiff_t* hi,
                                                            const ptrdiff_t* diag, double* const* h,
                                                            const double* hBegin, const double* hEnd) {
  const BlockRange b = blockRange(rows, lo, hi, diag);
  if (b.begin >= b.end) return;
  alignas(32) double t[kTileOuter * kTileRows];
  __m256d a[8];
  // Whether the whole vectors of every row at i0 .. i0 + 7 lie in [hBegin,
  // hEnd).
  const ptrdiff_t extent = hEnd - hBegin;
  const auto inColumn = [&](ptrdiff_t i0) {
    for (int r = 0; r < rows; ++r) {
      const ptrdiff_t at = (h[r] - hBegin) + i0;
      if (at < 0 || at + kTileRows > extent) return false;
    }
    return true;
  };
  const __m256i none = _mm256_setzero_si256();
  ptrdiff_t i0 = b.begin;
  for (; i0 + kTileRows <= b.end; i0 += kTileRows) {
    tileAvx2<false>(count, positive, v, f, o0, i0, weight, none, none, a);
    if (i0 >= b.fullBegin && i0 + kTileRows <= b.fullEnd) {
      for (int r = 0; r < kTileOuter; ++r) {
        double* hr = h[r] + i0;
        _mm256_storeu_pd(hr, _mm256_add_pd(_mm256_loadu_pd(hr), a[2 * r]));
        _mm256_storeu_pd(hr + 4, _mm256_add_pd(_mm256_loadu_pd(hr + 4), a[2 * r + 1]));
      }
    } else if (inColumn(i0)) {
      blendTile(a, i0, rows, lo, hi, diag, h);
    } else {
      for (int j = 0; j < 8; ++j) _mm256_store_pd(t + 4 * j, a[j]);
      addTileEntries(t, i0, rows, lo, hi, diag, h);
    }
  }
  if (i0 < b.end) {
    // Lane j of the mask is on for i0 + j < b.end.
    const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
    const __m256i left = _mm256_set1_epi64x(b.end - i0);
    const __m256i m0 = _mm256_cmpgt_epi64(left, lane);
    const __m256i m1 = _mm256_cmpgt_epi64(left, _mm256_add_epi64(lane, _mm256_set1_epi64x(4)));
    tileAvx2<true>(count, positive, v, f, o0, i0, weight, m0, m1, a);
    if (inColumn(i0)) {
      blendTile(a, i0, rows, lo, hi, diag, h);
    } else {
      for (int j = 0; j < 8; ++j) _mm256_store_pd(t + 4 * j, a[j]);
      addTileEntries(t, i0, rows, lo, hi, diag, h);
    }
  }
}

#endif

using OuterBlock = void (*)(int, int, const double* const*, const double* const*, ptrdiff_t, double, int,
                            const ptrdiff_t*, const ptrdiff_t*, const ptrdiff_t*, double* const*, const double*,
                            const double*);

OuterBlock pickOuterBlock() {
#if BARRIER_X86_SIMD
  if (cpuHasAvx2Fma()) return addOuterBlockAvx2;
#endif
  return addOuterBlockBase;
}

}  // namespace

namespace detail {

void addOuterBlock(int count, int positive, const double* const* v, const double* const* f, ptrdiff_t o0,
                   double weight, int rows, const ptrdiff_t* lo, const ptrdiff_t* hi, const ptrdiff_t* diag,
                   double* const* h, const double* hBegin, const double* hEnd) {
  static const OuterBlock chosen = pickOuterBlock();
  chosen(count, positive, v, f, o0, weight, rows, lo, hi, diag, h, hBegin, hEnd);
}

}  // namespace detail

}  // namespace barrier
