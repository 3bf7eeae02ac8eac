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

// Sets every entry of Z (2n x 2n, ldZ >= 2n) to the embedding of the slack
// sign * (B - (X + iY)), X and Y read from `point` at oX and oY. Reads
// boundRe(k,l) for k <= l and boundIm(k,l) for k < l only, both addressed with
// leading dimension ldBound >= n.
void hermEmbedding(int32_t n, double sign, const double* point, int32_t oX, int32_t oY,
                   const double* boundRe, const double* boundIm, int32_t ldBound, double* Z,
                   int32_t ldZ);

// Adds the gradient and Hessian of -ln det Z with respect to the entries of X
// and Y, given W = inverse of Z (2n x 2n, ldW >= 2n; only rows 1..n are read).
// `gradient` is indexed by decision-vector position; `hessian` (ldH >= the
// largest position touched + 1) receives terms in its upper triangle only.
// sign is that of the embedding. A null `hessian` adds the gradient terms
// alone.
void hermDerivatives(int32_t n, double sign, int32_t oX, int32_t oY, const double* W, int32_t ldW,
                     double* gradient, double* hessian, int32_t ldH);

// The Hessian terms of hermDerivatives alone, for the columns q = qBegin ..
// qEnd - 1 in walk order (the hermHessianColumnCount(n) columns of X, then
// those of Y). Each column gets the same operations whatever range it is in.
int32_t hermHessianColumnCount(int32_t n);
void hermHessianColumns(int32_t n, int32_t oX, int32_t oY, const double* W, int32_t ldW, double* hessian,
                        int32_t ldH, int32_t qBegin, int32_t qEnd);

// The Hessian of a call: H (f x f, leading dimension ldH) = the upper
// triangle of S (leading dimension ldS) plus the terms of hermHessianColumns
// (none when W is null), its lower triangle the mirror image of its upper
// one. Every entry of H is written, and S's lower triangle is not read.
// Split over at most `threads` threads (fewer when the work is small);
// bitwise the same for every count.
// The threads hermBoundHessian runs on for an f x f Hessian with the terms of
// blocks of order n (0: none), given at most `threads`; the caller that wakes
// the workers for it asks the same.
int hermBoundHessianThreads(int32_t f, int32_t n, int threads);

void hermBoundHessian(int32_t n, int32_t oX, int32_t oY, const double* W, int32_t ldW, const double* S,
                      int32_t ldS, double* H, int32_t ldH, int32_t f, int threads);

// Hessian entries per thread below which another thread does not pay for
// itself (each entry costs a few products of W; about 0.05 ms of work).
constexpr double kHermEntriesPerThread = 5000.0;

}  // namespace barrier

#endif
