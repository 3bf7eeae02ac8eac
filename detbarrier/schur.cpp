#include "detbarrier/schur.h"

#include <cstddef>

namespace barrier {

using Index = std::ptrdiff_t;

void copyRowSection(int32_t rows, int32_t m, const double* src, int32_t ldSrc, double* dst, int32_t ldDst) {
  for (Index c = 0; c < m; ++c) {
    const double* s = src + c * Index(ldSrc);
    double* d = dst + c * Index(ldDst);
    for (Index r = 0; r < rows; ++r) d[r] = s[r];
  }
}

void gramTriangle(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB, double* G,
                  int32_t ldG) {
  const Index lda = ldA, ldb = ldB, ldg = ldG;
  for (Index i = 0; i < n; ++i) {
    const double* bi = B + i * ldb;
    for (Index j = i; j < n; ++j) {
      double s = 0.0;
      for (Index k = 0; k < m; ++k) s += A[j + k * lda] * bi[k];
      G[j + i * ldg] = s;
      G[i + j * ldg] = s;
    }
  }
}

void copyUpperTriangle(int32_t n, const double* S, int32_t ldS, double* A, int32_t ldA) {
  for (Index j = 0; j < n; ++j) {
    for (Index i = 0; i <= j; ++i) A[i + j * Index(ldA)] = S[i + j * Index(ldS)];
  }
}

void mirrorUpperTriangle(int32_t n, double* A, int32_t ldA) {
  const Index lda = ldA;
  for (Index j = 1; j < n; ++j) {
    for (Index i = 0; i < j; ++i) A[j + i * lda] = A[i + j * lda];
  }
}

}  // namespace barrier
