// Gradient and Hessian of -log det M(x) for the variables of one kind, in
// closed form from that kind's Gram matrix G = J M^-1 J' (J the kind's stacked
// coefficient rows). No loop over m, no allocation, no host call.
//
// Each kernel finds the Gram rows of every term from the kind's block sizes
// (layout) and term counts with their row totals (counts) alone, adds into
// gradient and into the upper triangle (row <= column) of hessian (V x V,
// leading dimension ldHessian), at the kind's positions offset + 1 .. offset +
// length (1-based, offset the kind's offset in layout).
//
// Only the Hessian columns at 0-based positions columnBegin .. columnEnd - 1
// are written, each exactly as in a call that writes all columns, so that
// threads can share one Hessian by columns. A null gradient or hessian skips
// that output (the gradient alone is cheap; the Hessian is not).
#ifndef DETBARRIER_DERIVATIVES_H
#define DETBARRIER_DERIVATIVES_H

#include <climits>
#include <cstdint>

#include "detbarrier/kind_tables.h"

namespace barrier {

void symDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                    double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin = 0,
                    int32_t columnEnd = INT32_MAX);

void skewDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin = 0,
                     int32_t columnEnd = INT32_MAX);

void rectDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                     double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin = 0,
                     int32_t columnEnd = INT32_MAX);

void scalarDerivatives(const BlockLayout& layout, const TermCounts& counts, const double* gram, int32_t ldGram,
                       double* hessian, int32_t ldHessian, double* gradient, int32_t columnBegin = 0,
                       int32_t columnEnd = INT32_MAX);

}  // namespace barrier

#endif
