// Dense helpers of the kernels, shared by detbarrier and hermbound; they never
// call the host: copies of row sections, the symmetric Gram product
// J M^-1 J' from a quotient and a transpose, and the upper-triangle copies
// that make M and the Hessians exactly symmetric. Column-major arrays with
// explicit leading dimensions.
#ifndef DENSE_DENSE_H
#define DENSE_DENSE_H

#include <cstdint>

namespace barrier {

// Copies rows 1..rows, columns 1..m of src (leading dimension ldSrc >= rows)
// into dst (leading dimension ldDst >= rows), starting at dst's first row.
void copyRowSection(int32_t rows, int32_t m, const double* src, int32_t ldSrc, double* dst, int32_t ldDst);

// G = A B for an n x m matrix A (leading dimension ldA >= n) and an m x n
// matrix B (leading dimension ldB >= m), when the product is known to be
// symmetric: each entry of the lower triangle with the diagonal is one dot
// product over k = 1..m in increasing order, stored at (j, i) and (i, j) of G
// (n x n, leading dimension ldG >= n). Split over at most `threads` threads
// by columns i when the work is large enough.
void gramTriangle(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB, double* G,
                  int32_t ldG, int threads = 1);

// The part of gramTriangle for columns i = iBegin .. iEnd - 1 (entries (j, i)
// with j >= i and their mirror images). iBegin is a multiple of
// kGramColumnAlign; iEnd too, or n. Every entry comes out as in the whole
// product.
void gramTriangleColumns(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB,
                         double* G, int32_t ldG, int32_t iBegin, int32_t iEnd);
constexpr int32_t kGramColumnAlign = 4;

// Multiply-adds per thread below which another thread does not pay for
// itself (about 0.05 ms of work: a polling worker takes a share within
// microseconds), and copies per thread for the mirror.
constexpr double kGramWorkPerThread = 2.5e5;
constexpr double kMirrorWorkPerThread = 6e4;

// The threads gramTriangle runs on for an n x n product of length m, and
// copyUpperTriangle and mirrorUpperTriangle for an n x n matrix, given at
// most `threads`.
int gramTriangleThreads(int32_t n, int32_t m, int threads);
int triangleCopyThreads(int32_t n, int threads);

// A(i, j) = S(i, j) for i <= j (the upper triangle with the diagonal of the
// n x n matrix S, leading dimension ldS); A (leading dimension ldA) keeps its
// lower triangle. Split over at most `threads` threads by columns when the
// matrix is large enough.
void copyUpperTriangle(int32_t n, const double* S, int32_t ldS, double* A, int32_t ldA, int threads = 1);

// The part of copyUpperTriangle for columns j = jBegin .. jEnd - 1.
void copyUpperTriangleColumns(int32_t n, const double* S, int32_t ldS, double* A, int32_t ldA, int32_t jBegin,
                              int32_t jEnd);

// A(j, i) = A(i, j) for i < j: the upper triangle of the n x n matrix A
// (leading dimension ldA) overwrites its lower triangle. Split over at most
// `threads` threads by source columns when the matrix is large enough.
void mirrorUpperTriangle(int32_t n, double* A, int32_t ldA, int threads = 1);

// The part of the mirror that reads source columns j = jBegin .. jEnd - 1
// (and writes rows j of the lower triangle). jBegin is a multiple of
// kMirrorColumnAlign; jEnd too, or n.
void mirrorUpperTriangleColumns(int32_t n, double* A, int32_t ldA, int32_t jBegin, int32_t jEnd);
constexpr int32_t kMirrorColumnAlign = 64;

}  // namespace barrier

#endif
