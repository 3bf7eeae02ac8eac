// The gradient and the whole Hessian of -log det M(x) from a call's Gram
// matrices: every kind's derivative kernels and the kernels across kinds,
// the Hessian filled and mirrored tile by tile of columns on the threads its
// work is worth.
#ifndef DETBARRIER_HESSIAN_FILL_H
#define DETBARRIER_HESSIAN_FILL_H

#include <cstdint>

#include "detbarrier/kind_tables.h"
#include "layout/layout.h"

namespace barrier {

// Adds the gradient of -log det M(x) of every kind into `gradient` (V).
void addGradient(const BlockLayout& layout, const TermCounts& counts, const GramSet& gram, double* gradient);

// Adds the Hessian upper triangle of every kind and, where G has the cross
// products, across kinds, into the columns columnBegin .. columnEnd - 1 of
// `hessian` (V x V, leading dimension ldHessian). Each column gets the same operations whatever range
// it is in. No entry below a column's diagonal is read or written.
void addHessianColumns(const BlockLayout& layout, const TermCounts& counts, const GramSet& gram, double* hessian,
                       int32_t ldHessian, int32_t columnBegin, int32_t columnEnd);

// The whole Hessian: addHessianColumns and the mirror of the upper triangle
// into the lower one, tile by tile of columns, split by columns over at most
// `threads` threads (fewer when the work is small). The upper part of each
// column is set to zero before the kernels add into it and the mirror writes
// the lower triangle, so whatever `hessian` held is overwritten. The result
// is bitwise the same for every thread count.
void fillHessian(const BlockLayout& layout, const TermCounts& counts, const GramSet& gram, double* hessian,
                 int32_t ldHessian, int threads);

// The threads fillHessian runs on, given at most `threads`, for a GramSet
// with products across kinds (acrossKinds: any of its cross pointers set)
// or without: the caller that wakes the workers for the fill asks the same.
int hessianFillThreads(const BlockLayout& layout, bool acrossKinds, int threads);

// Hessian entries per thread below which another thread does not pay for
// itself (about 0.05 ms of work).
constexpr double kHessianEntriesPerThread = 25000.0;

}  // namespace barrier

#endif
