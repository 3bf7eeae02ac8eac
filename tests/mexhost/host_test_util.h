// Comparison helpers shared by the embedded host's tests.
#ifndef TESTS_MEXHOST_HOST_TEST_UTIL_H
#define TESTS_MEXHOST_HOST_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "mexhost/host.h"

namespace mexhost_test {

// An m x n array written row by row, as matrices are read.
inline mexhost::Array mat(std::size_t m, std::size_t n, std::initializer_list<double> byRows) {
  mexhost::Array a(m, n);
  auto it = byRows.begin();
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j) a(i, j) = *it++;
  return a;
}

// Same shape, and every element within a few ulps of the data's scale: the
// operands are tiny and well conditioned.
inline ::testing::AssertionResult nearlyEqual(const mexhost::Array& got, const mexhost::Array& want) {
  if (got.rows != want.rows || got.cols != want.cols) {
    return ::testing::AssertionFailure() << "shape " << got.rows << " x " << got.cols << ", expected "
                                         << want.rows << " x " << want.cols;
  }
  if (got.re.size() != got.size()) {
    return ::testing::AssertionFailure() << got.re.size() << " values for " << got.size() << " elements";
  }
  double scale = 1.0;
  for (double x : want.re) scale = std::max(scale, std::fabs(x));
  const double tol = 64 * std::numeric_limits<double>::epsilon() * scale;
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (!(std::fabs(got.re[k] - want.re[k]) <= tol)) {
      return ::testing::AssertionFailure() << "element " << k << " is " << got.re[k] << ", expected "
                                           << want.re[k] << " (tolerance " << tol << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mexhost_test

#endif
