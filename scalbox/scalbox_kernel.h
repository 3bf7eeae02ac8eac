// The logarithmic box barrier -ln(y - l) - ln(u - y) of every scalar variable.
#ifndef SCALBOX_SCALBOX_KERNEL_H
#define SCALBOX_SCALBOX_KERNEL_H

#include <cstdint>

namespace barrier {

// For scalar k = 1..nScalar at 1-based position p = scalarOffset + k of point,
// gradient and hessian (leading dimension ldHessian >= scalarOffset + nScalar):
//   gradient(p) += 1/(u - y) - 1/(y - l),  hessian(p, p) += 1/(y - l)^2 + 1/(u - y)^2,
// and slacks(2k-1, 2k) = y - l, u - y, with their reciprocals in inverseSlacks.
// Slacks that are zero or negative go through IEEE arithmetic unchanged.
// Any of gradient, hessian, slacks, inverseSlacks may be null and is skipped.
void scalarBoxTerms(int32_t nScalar, int32_t scalarOffset, const double* point, const double* lowerBounds,
                    const double* upperBounds, double* gradient, double* hessian, int32_t ldHessian,
                    double* slacks, double* inverseSlacks);

}  // namespace barrier

#endif
