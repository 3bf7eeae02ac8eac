// Hessian entries of -log det M(x) between a variable of one kind and a
// variable of a later kind, from the cross Gram matrix G = J_A M^-1 J_B'
// (leading dimension: the height of the first kind's stack). Each kernel adds
// into the rows of its first kind and the columns of its second kind of
// hessian (leading dimension ldHessian), which lie above the diagonal; only
// into the columns at 0-based positions columnBegin .. columnEnd - 1, each
// exactly as in a call that writes them all.
#ifndef DETBARRIER_CROSS_HESSIAN_H
#define DETBARRIER_CROSS_HESSIAN_H

#include <climits>
#include <cstdint>

namespace barrier {

void symSkewHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSym,
                    const int32_t* symOrder, const int32_t* symPlusCount, const int32_t* symMinusCount,
                    const int32_t* symCrossCount, int32_t nSkew, const int32_t* skewOrder,
                    const int32_t* skewTermCount, int32_t symOffset, int32_t skewOffset,
                    int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void symRectHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSym,
                    const int32_t* symOrder, const int32_t* symPlusCount, const int32_t* symMinusCount,
                    const int32_t* symCrossCount, int32_t nRect, const int32_t* rectDims,
                    const int32_t* rectTermCount, int32_t symOffset, int32_t rectOffset,
                    int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void symScalarHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSym,
                      const int32_t* symOrder, const int32_t* symPlusCount, const int32_t* symMinusCount,
                      const int32_t* symCrossCount, int32_t nScalar, const int32_t* scalarPlusCount,
                      const int32_t* scalarMinusCount, int32_t symOffset, int32_t scalarOffset,
                    int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void skewRectHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSkew,
                     const int32_t* skewOrder, const int32_t* skewTermCount, int32_t nRect,
                     const int32_t* rectDims, const int32_t* rectTermCount, int32_t skewOffset,
                     int32_t rectOffset,
                     int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void skewScalarHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nSkew,
                       const int32_t* skewOrder, const int32_t* skewTermCount, int32_t nScalar,
                       const int32_t* scalarPlusCount, const int32_t* scalarMinusCount, int32_t skewOffset,
                       int32_t scalarOffset,
                     int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void rectScalarHessian(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, int32_t nRect,
                       const int32_t* rectDims, const int32_t* rectTermCount, int32_t nScalar,
                       const int32_t* scalarPlusCount, const int32_t* scalarMinusCount, int32_t rectOffset,
                       int32_t scalarOffset,
                     int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

}  // namespace barrier

#endif
