/*
 * Computes the two slacks of each box-bounded scalar once and feeds every output that is not null
 * from them. Gradient and Hessian diagonal are added to, so the caller must fill them first, while
 * slack arrays are overwritten.
 */
#include "scalbox/scalbox_kernel.h"

#include <cstddef>

namespace barrier {

void scalarBoxTerms(const ScalarBoxes& boxes, const double* point, const ScalarBoxOutputs& out) {
  const int32_t nScalar = boxes.n, scalarOffset = boxes.offset;
  const double *lowerBounds = boxes.lower, *upperBounds = boxes.upper;
  double* const gradient = out.gradient;
  double* const hessian = out.hessian;
  const int32_t ldHessian = out.ldHessian;
  double* const slacks = out.slacks;
  double* const inverseSlacks = out.inverseSlacks;
  for (int32_t k = 0; k < nScalar; ++k) {
    const std::ptrdiff_t p = std::ptrdiff_t(scalarOffset) + k;
    const double y = point[p];
    const double s1 = y - lowerBounds[k];
    const double s2 = upperBounds[k] - y;
    // The minus sign is kept in a and vanishes when squared. For l = 0, u = 4, y = 1: a = -1, b =
    // 1/3, so the gradient gains -2/3.
    const double a = -1.0 / s1;
    const double b = 1.0 / s2;
    if (slacks) {
      slacks[2 * std::ptrdiff_t(k)] = s1;
      slacks[2 * std::ptrdiff_t(k) + 1] = s2;
    }
    if (inverseSlacks) {
      inverseSlacks[2 * std::ptrdiff_t(k)] = 1.0 / s1;
      inverseSlacks[2 * std::ptrdiff_t(k) + 1] = b;
    }
    if (gradient) gradient[p] = (b + a) + gradient[p];
    if (hessian) {
      double& h = hessian[p * ldHessian + p];
      h = (a * a + b * b) + h;
    }
  }
}

}  // namespace barrier
