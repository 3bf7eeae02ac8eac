// Gradient and Hessian of -log det M(x) for the variables of one kind, in
// closed form from that kind's Gram matrix G = J M^-1 J' (J the kind's stacked
// coefficient rows). No loop over m, no allocation, no host call.
//
// Each kernel finds the Gram rows of every term from the block sizes and term
// counts alone, adds into gradient and into the upper triangle (row <= column)
// of hessian (V x V, leading dimension ldHessian), at the kind's positions
// offset + 1 .. offset + length (1-based). scalarDerivatives assigns its
// Hessian entries instead of adding.
//
// Only the Hessian columns at 0-based positions columnBegin .. columnEnd - 1
// are written, each exactly as in a call that writes all columns, so that
// threads can share one Hessian by columns. A null gradient or hessian skips
// that output (the gradient alone is cheap; the Hessian is not).
#ifndef DETBARRIER_DERIVATIVES_H
#define DETBARRIER_DERIVATIVES_H

#include <climits>
#include <cstdint>

namespace barrier {

void symDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, double* gradient,
                    int32_t nSym, const int32_t* symOrder, const int32_t* symPlusCount,
                    const int32_t* symMinusCount, const int32_t* symCrossCount, int32_t offset,
                    int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void skewDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, double* gradient,
                     int32_t nSkew, const int32_t* skewOrder, const int32_t* skewTermCount, int32_t offset,
                     int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void rectDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian, double* gradient,
                     int32_t nRect, const int32_t* rectDims, const int32_t* rectTermCount, int32_t offset,
                     int32_t columnBegin = 0, int32_t columnEnd = INT32_MAX);

void scalarDerivatives(const double* gram, int32_t ldGram, double* hessian, int32_t ldHessian,
                       double* gradient, int32_t nScalar, const int32_t* scalarPlusCount,
                       const int32_t* scalarMinusCount, int32_t offset, int32_t columnBegin = 0,
                       int32_t columnEnd = INT32_MAX);

}  // namespace barrier

#endif
