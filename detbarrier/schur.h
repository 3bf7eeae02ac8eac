// Dense helpers of detbarrier that never call the host: filling the stacked
// coefficient rows, the symmetric Gram product J M^-1 J' from a quotient and a
// transpose, and the upper-triangle copies that make M and the Hessian
// exactly symmetric. Column-major arrays with explicit leading dimensions.
#ifndef DETBARRIER_SCHUR_H
#define DETBARRIER_SCHUR_H

#include <cstdint>

namespace barrier {

// Copies rows 1..rows, columns 1..m of src (leading dimension ldSrc >= rows)
// into dst (leading dimension ldDst >= rows), starting at dst's first row.
void copyRowSection(int32_t rows, int32_t m, const double* src, int32_t ldSrc, double* dst, int32_t ldDst);

// G = A B for an n x m matrix A (leading dimension ldA >= n) and an m x n
// matrix B (leading dimension ldB >= m), when the product is known to be
// symmetric: each entry of the lower triangle with the diagonal is one dot
// product over k = 1..m in increasing order, stored at (j, i) and (i, j) of G
// (n x n, leading dimension ldG >= n).
void gramTriangle(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB, double* G,
                  int32_t ldG);

// A(i, j) = S(i, j) for i <= j (the upper triangle with the diagonal of the
// n x n matrix S, leading dimension ldS); A (leading dimension ldA) keeps its
// lower triangle.
void copyUpperTriangle(int32_t n, const double* S, int32_t ldS, double* A, int32_t ldA);

// A(j, i) = A(i, j) for i < j: the upper triangle of the n x n matrix A
// (leading dimension ldA) overwrites its lower triangle.
void mirrorUpperTriangle(int32_t n, double* A, int32_t ldA);

}  // namespace barrier

#endif
