// The logarithmic box barrier -ln(y - l) - ln(u - y) of every scalar variable.
#ifndef SCALBOX_SCALBOX_KERNEL_H
#define SCALBOX_SCALBOX_KERNEL_H

#include <cstdint>

namespace barrier {

// The scalar variables of a layout with their bounds: n variables at the
// 0-based positions offset .. offset + n - 1 of the decision vector, the
// bounds of variable k at lower[k] and upper[k].
struct ScalarBoxes {
  int32_t n = 0;
  int32_t offset = 0;
  const double* lower = nullptr;
  const double* upper = nullptr;
};

// What scalarBoxTerms writes: any pointer may be null and is skipped.
// hessian has leading dimension ldHessian >= offset + n; slacks and
// inverseSlacks hold 2 n entries.
struct ScalarBoxOutputs {
  double* gradient = nullptr;
  double* hessian = nullptr;
  int32_t ldHessian = 0;
  double* slacks = nullptr;
  double* inverseSlacks = nullptr;
};

// For scalar k = 1..n at 1-based position p = offset + k of point, gradient
// and hessian:
//   gradient(p) += 1/(u - y) - 1/(y - l),  hessian(p, p) += 1/(y - l)^2 + 1/(u - y)^2,
// and slacks(2k-1, 2k) = y - l, u - y, with their reciprocals in inverseSlacks.
// Slacks that are zero or negative go through IEEE arithmetic unchanged.
void scalarBoxTerms(const ScalarBoxes& boxes, const double* point, const ScalarBoxOutputs& out);

}  // namespace barrier

#endif
