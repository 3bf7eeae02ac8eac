// Kernels of the Hermitian bound barriers.
//
// A Hermitian variable X + iY of order n lives in the decision vector as one
// symmetric block X (packed upper triangle, starting at oX) and one skew
// block Y (packed strict upper triangle, starting at oY). Its slack against
// a bound B = Bre + i Bim is sign * (B - (X + iY)): sign = +1 for an upper
// bound, -1 for a lower bound. The barrier is -ln det Z, where Z is the real
// 2n x 2n embedding of the slack R + iS, with block rows (R, S) and (-S, R).
//
// Positions oX and oY are 0-based. Matrices are column-major.
#ifndef HERMBOUND_EMBEDDING_H
#define HERMBOUND_EMBEDDING_H

#include <cstdint>

namespace barrier {

// One Hermitian variable: the order n of its blocks, the 0-based starts oX
// and oY of X and Y in the decision vector, and the sign of the slack.
struct HermVariable {
  int32_t n = 0;
  int32_t oX = 0, oY = 0;
  double sign = 1.0;
};

// The bound B = re + i im, both n x n or larger, addressed with leading
// dimension ld >= n.
struct HermBound {
  const double* re = nullptr;
  const double* im = nullptr;
  int32_t ld = 0;
};

// A column-major matrix and its leading dimension.
struct ConstMatrixRef {
  const double* data = nullptr;
  int32_t ld = 0;
};
struct MatrixRef {
  double* data = nullptr;
  int32_t ld = 0;
};

// Sets every entry of Z (2n x 2n, Z.ld >= 2n) to the embedding of the slack
// sign * (B - (X + iY)), X and Y read from `point` at oX and oY. Reads
// bound.re(k,l) for k <= l and bound.im(k,l) for k < l only.
void hermEmbedding(const HermVariable& v, const double* point, const HermBound& bound, MatrixRef Z);

// Adds the gradient and Hessian of -ln det Z with respect to the entries of X
// and Y, given W = inverse of Z (2n x 2n, W.ld >= 2n; only rows 1..n are
// read). `gradient` is indexed by decision-vector position; `hessian`
// (hessian.ld >= the largest position touched + 1) receives terms in its
// upper triangle only. A null hessian.data adds the gradient terms alone.
void hermDerivatives(const HermVariable& v, ConstMatrixRef W, double* gradient, MatrixRef hessian);

// The Hessian terms of hermDerivatives alone, for the columns q = qBegin ..
// qEnd - 1 in walk order (the hermHessianColumnCount(n) columns of X, then
// those of Y). Each column gets the same operations whatever range it is in.
// v.sign is not read.
int32_t hermHessianColumnCount(int32_t n);
void hermHessianColumns(const HermVariable& v, ConstMatrixRef W, MatrixRef hessian, int32_t qBegin, int32_t qEnd);

// The threads hermBoundHessian runs on for an f x f Hessian with the terms of
// blocks of order n (0: none), given at most `threads`; the caller that wakes
// the workers for it asks the same.
int hermBoundHessianThreads(int32_t f, int32_t n, int threads);

// The Hessian of a call: H (f x f) = the upper triangle of S plus the terms
// of hermHessianColumns (none when W.data is null), its lower triangle the
// mirror image of its upper one. Every entry of H is written, and S's lower
// triangle is not read. Split over at most `threads` threads (fewer when the
// work is small); bitwise the same for every count. v.sign is not read.
void hermBoundHessian(const HermVariable& v, ConstMatrixRef W, ConstMatrixRef S, MatrixRef H, int32_t f,
                      int threads);

// Hessian entries per thread below which another thread does not pay for
// itself (each entry costs a few products of W; about 0.05 ms of work).
constexpr double kHermEntriesPerThread = 5000.0;

}  // namespace barrier

#endif
