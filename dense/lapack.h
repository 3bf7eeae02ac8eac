// The BLAS and LAPACK routines the solver and its Newton matrices call,
// with the Fortran calling convention: every argument by reference, the
// lengths of the character arguments passed last. MATLAB's libraries take
// 64-bit integers.
#ifndef DENSE_LAPACK_H
#define DENSE_LAPACK_H

#include <cstddef>
#include <cstdint>

#if defined(BARRIER_HOST_MATLAB)
using blas_int = std::ptrdiff_t;
#else
using blas_int = int;
#endif

extern "C" {
void dgemm_(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
            const double* alpha, const double* a, const blas_int* lda, const double* b, const blas_int* ldb,
            const double* beta, double* c, const blas_int* ldc, std::size_t, std::size_t);
void dgemv_(const char* t, const blas_int* m, const blas_int* n, const double* alpha, const double* a,
            const blas_int* lda, const double* x, const blas_int* incx, const double* beta, double* y,
            const blas_int* incy, std::size_t);
void dsyrk_(const char* uplo, const char* t, const blas_int* n, const blas_int* k, const double* alpha,
            const double* a, const blas_int* lda, const double* beta, double* c, const blas_int* ldc,
            std::size_t, std::size_t);
void dsymv_(const char* uplo, const blas_int* n, const double* alpha, const double* a, const blas_int* lda,
            const double* x, const blas_int* incx, const double* beta, double* y, const blas_int* incy, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* ta, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, std::size_t, std::size_t, std::size_t, std::size_t);
void dtrmm_(const char* side, const char* uplo, const char* ta, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, std::size_t, std::size_t, std::size_t, std::size_t);
void dgeqrf_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, double* tau, double* work,
             const blas_int* lwork, blas_int* info);
void dgeqp3_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, blas_int* jpvt, double* tau,
             double* work, const blas_int* lwork, blas_int* info);
void dgeqrt_(const blas_int* m, const blas_int* n, const blas_int* nb, double* a, const blas_int* lda, double* t,
             const blas_int* ldt, double* work, blas_int* info);
void dgemqrt_(const char* side, const char* trans, const blas_int* m, const blas_int* n, const blas_int* k,
              const blas_int* nb, const double* v, const blas_int* ldv, const double* t, const blas_int* ldt, double* c,
              const blas_int* ldc, double* work, blas_int* info, std::size_t, std::size_t);
void dorgqr_(const blas_int* m, const blas_int* n, const blas_int* k, double* a, const blas_int* lda,
             const double* tau, double* work, const blas_int* lwork, blas_int* info);
void dpotrf_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* info, std::size_t);
void dpstrf_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* piv, blas_int* rank,
             const double* tol, double* work, blas_int* info, std::size_t);
void dpotrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const double* a, const blas_int* lda,
             double* b, const blas_int* ldb, blas_int* info, std::size_t);
void dsyev_(const char* jobz, const char* uplo, const blas_int* n, double* a, const blas_int* lda, double* w,
            double* work, const blas_int* lwork, blas_int* info, std::size_t, std::size_t);
void dsyevd_(const char* jobz, const char* uplo, const blas_int* n, double* a, const blas_int* lda, double* w,
             double* work, const blas_int* lwork, blas_int* iwork, const blas_int* liwork, blas_int* info, std::size_t,
             std::size_t);
void dstev_(const char* jobz, const blas_int* n, double* d, double* e, double* z, const blas_int* ldz, double* work,
            blas_int* info, std::size_t);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const blas_int* n, double* a, const blas_int* lda,
             const double* vl, const double* vu, const blas_int* il, const blas_int* iu, const double* abstol,
             blas_int* m, double* w, double* z, const blas_int* ldz, blas_int* isuppz, double* work,
             const blas_int* lwork, blas_int* iwork, const blas_int* liwork, blas_int* info, std::size_t, std::size_t,
             std::size_t);
}

#endif
