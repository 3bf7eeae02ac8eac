// The embedded host's named functions, called as a gateway's mexCallMATLAB
// would call them, against hand-computed results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "mexhost/host.h"
#include "mexhost/mex_decls.h"

namespace {

using mexhost::Array;
using mexhost::ArrayClass;
using mexhost::callNamed;
using mexhost_test::mat;
using mexhost_test::nearlyEqual;

struct NamedCase {
  const char* what;
  const char* name;
  std::vector<Array> inputs;
  Array expected;
};

// S is symmetric positive definite (the Cholesky path); T is symmetric with a
// positive diagonal but indefinite (Cholesky fails, LU takes over); N needs a
// row interchange; P is symmetric with a negative diagonal entry; Q is 3 x 3
// and not symmetric.
const Array S = mat(2, 2, {4, 2, 2, 3});
const Array T = mat(2, 2, {1, 2, 2, 1});
const Array N = mat(2, 2, {0, 1, 2, 3});
const Array P = mat(2, 2, {-2, 1, 1, 3});
const Array Q = mat(3, 3, {2, 1, 0, 0, 1, 0, 1, 0, 1});

std::vector<NamedCase> valueCases() {
  return {
      {"S \\ B, Cholesky", "\\", {S, mat(2, 2, {8, 4, 8, 2})}, mat(2, 2, {1, 1, 2, 0})},
      {"T \\ B, indefinite", "\\", {T, mat(2, 2, {3, 0, 3, 3})}, mat(2, 2, {1, 2, 1, -1})},
      {"N \\ B, pivoting", "\\", {N, mat(2, 2, {1, -1, 5, 1})}, mat(2, 2, {1, 2, 1, -1})},
      {"P \\ b, negative diagonal", "\\", {P, Array::column({-1, 4})}, Array::column({1, 1})},
      {"Q \\ b", "\\", {Q, Array::column({4, 2, 4})}, Array::column({1, 2, 3})},
      {"scalar \\ B", "\\", {Array::scalar(2), Array::row({2, 4})}, Array::row({1, 2})},
      {"B / S, Cholesky", "/", {mat(2, 2, {8, 8, 10, 3}), S}, mat(2, 2, {1, 2, 3, -1})},
      {"B / T, indefinite", "/", {mat(2, 2, {3, 3, 0, 3}), T}, mat(2, 2, {1, 1, 2, -1})},
      {"B / N, pivoting", "/", {mat(2, 2, {2, 4, -2, -1}), N}, mat(2, 2, {1, 1, 2, -1})},
      {"b / Q", "/", {Array::row({5, 3, 3}), Q}, Array::row({1, 2, 3})},
      {"B / scalar", "/", {Array::row({2, 4}), Array::scalar(2)}, Array::row({1, 2})},
      {"A * b", "*", {mat(2, 2, {1, 2, 3, 4}), Array::column({5, 6})}, Array::column({17, 39})},
      {"2x3 * 3x2", "*", {mat(2, 3, {1, 2, 3, 4, 5, 6}), mat(3, 2, {1, 0, 0, 1, 1, 1})}, mat(2, 2, {4, 5, 10, 11})},
      {"row * column", "*", {Array::row({1, 2, 3}), Array::column({1, 1, 1})}, Array::scalar(6)},
      {"scalar * A", "*", {Array::scalar(2), mat(2, 2, {1, 2, 3, 4})}, mat(2, 2, {2, 4, 6, 8})},
      {"A * scalar", "*", {mat(2, 3, {1, 2, 3, 4, 5, 6}), Array::scalar(3)}, mat(2, 3, {3, 6, 9, 12, 15, 18})},
      {"2x3 transposed", "'", {mat(2, 3, {1, 2, 3, 4, 5, 6})}, mat(3, 2, {1, 4, 2, 5, 3, 6})},
      {"column transposed", "'", {Array::column({1, 2, 3})}, Array::row({1, 2, 3})},
      {"inv S", "inv", {S}, mat(2, 2, {0.375, -0.25, -0.25, 0.5})},
      {"inv N", "inv", {N}, mat(2, 2, {-1.5, 0.5, 1, 0})},
      {"inv Q", "inv", {Q}, mat(3, 3, {0.5, -0.5, 0, 0, 1, 0, -0.5, 0.5, 1})},
      {"inv scalar", "inv", {Array::scalar(4)}, Array::scalar(0.25)},
      // Empty operands, as the gateways meet them for m = 0.
      {"3x0 / 0x0", "/", {Array(3, 0), Array(0, 0)}, Array(3, 0)},
      {"0x2 / 2x2", "/", {Array(0, 2), S}, Array(0, 2)},
      {"0x0 \\ 0x4", "\\", {Array(0, 0), Array(0, 4)}, Array(0, 4)},
      {"2x2 \\ 2x0", "\\", {S, Array(2, 0)}, Array(2, 0)},
      {"3x0 * 0x2", "*", {Array(3, 0), Array(0, 2)}, Array(3, 2)},
      {"0x3 * 3x2", "*", {Array(0, 3), Array(3, 2)}, Array(0, 2)},
      {"2x3 * 3x0", "*", {Array(2, 3), Array(3, 0)}, Array(2, 0)},
      {"0x3 transposed", "'", {Array(0, 3)}, Array(3, 0)},
      {"inv 0x0", "inv", {Array(0, 0)}, Array(0, 0)},
  };
}

TEST(NamedFunctions, MatchHandComputedResults) {
  for (const NamedCase& c : valueCases()) {
    SCOPED_TRACE(c.what);
    const mexhost::CallResult r = callNamed(c.name, c.inputs);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.slots, 1);
    ASSERT_TRUE(r.filled[0]);
    EXPECT_TRUE(nearlyEqual(r.outputs[0], c.expected));
    EXPECT_EQ(r.outputs[0].cls, ArrayClass::Double);
    EXPECT_FALSE(r.outputs[0].complex);
    EXPECT_EQ(r.blocksReleasedByHost, 0u);
    EXPECT_FALSE(r.wroteBeyondSlots);
  }
}

TEST(NamedFunctions, ExactlySingularInverseIsInfinite) {
  const mexhost::CallResult r = callNamed("inv", {mat(2, 2, {1, 2, 2, 4})});
  ASSERT_FALSE(r.failed) << r.error;
  for (double x : r.outputs[0].re) EXPECT_TRUE(std::isinf(x));
}

TEST(NamedFunctions, InputsAreNotChanged) {
  const std::vector<Array> inputs = {mat(2, 2, {8, 8, 10, 3}), S};
  const mexhost::CallResult r = callNamed("/", inputs);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(inputs[0].re, mat(2, 2, {8, 8, 10, 3}).re);
  EXPECT_EQ(inputs[1].re, S.re);
}

struct ErrorCase {
  const char* name;
  std::vector<Array> inputs;
  std::string error;
};

Array ofClass(Array a, ArrayClass cls) {
  a.cls = cls;
  return a;
}

Array complexOf(Array a) {
  a.complex = true;
  a.im.assign(a.size(), 1.0);
  return a;
}

Array sparseOf(Array a) {
  a.sparse = true;
  return a;
}

TEST(NamedFunctions, BadOperandsFailWithHostError) {
  const std::vector<ErrorCase> cases = {
      {"/", {Array(2, 2), Array(3, 3)}, "/: B is 3 x 3; A has 2 columns and needs 3."},
      {"/", {Array(2, 3), Array(2, 3)}, "/: B is 2 x 3; right division needs a square B."},
      {"/", {Array(3, 1), Array(0, 0)}, "/: B is 0 x 0; A has 1 column and needs 0."},
      {"\\", {Array(3, 3), Array(2, 1)}, "\\: A is 3 x 3; B has 2 rows and needs 3."},
      {"\\", {Array(2, 3), Array(2, 1)}, "\\: A is 2 x 3; left division needs a square A."},
      {"\\", {Array(0, 0), Array(1, 4)}, "\\: A is 0 x 0; B has 1 row and needs 0."},
      {"*", {Array(2, 3), Array(2, 2)}, "*: A is 2 x 3; B has 2 rows and needs 3."},
      {"*", {Array(3, 0), Array(2, 2)}, "*: A is 3 x 0; B has 2 rows and needs 0."},
      {"inv", {Array(2, 3)}, "inv: A is 2 x 3; the inverse needs a square A."},
      {"/", {Array(2, 2)}, "/: needs 2 inputs; it was given 1."},
      {"*", {Array(2, 2), Array(2, 2), Array(2, 2)}, "*: needs 2 inputs; it was given 3."},
      {"'", {Array(2, 2), Array(2, 2)}, "': needs 1 input; it was given 2."},
      {"inv", {}, "inv: needs 1 input; it was given 0."},
      {"*", {S, ofClass(S, ArrayClass::Int32)},
       "*: B is of class int32; the embedded host computes on real full double arrays only."},
      {"'", {ofClass(S, ArrayClass::Char)},
       "': A is of class char; the embedded host computes on real full double arrays only."},
      {"\\", {complexOf(S), S}, "\\: A is complex; the embedded host computes on real full double arrays only."},
      {"inv", {sparseOf(S)}, "inv: A is sparse; the embedded host computes on real full double arrays only."},
      {"mrdivide", {S, S},
       "mrdivide: the embedded host has no function of this name; it provides /, \\, ', * and inv."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.error);
    const mexhost::CallResult r = callNamed(c.name, c.inputs);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.error);
    ASSERT_EQ(r.filled.size(), 1u);
    EXPECT_FALSE(r.filled[0]);
  }
}

// The array operations outside any call: nothing is recorded and the caller
// releases what it creates.
TEST(ArrayOperations, CreatedArraysAreZeroFilledDoubles) {
  mxArray* a = mxCreateDoubleMatrix(3, 2, mxREAL);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mxGetM(a), 3u);
  EXPECT_EQ(mxGetN(a), 2u);
  EXPECT_TRUE(mxIsDouble(a));
  EXPECT_FALSE(mxIsComplex(a));
  EXPECT_FALSE(mxIsSparse(a));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(mxGetPr(a)[k], 0.0);
  mxDestroyArray(a);

  mxArray* empty = mxCreateDoubleMatrix(0, 5, mxREAL);
  EXPECT_NE(mxGetPr(empty), nullptr);
  EXPECT_EQ(mxGetM(empty), 0u);
  EXPECT_EQ(mxGetN(empty), 5u);
  mxDestroyArray(empty);

  mxArray* c = mxCreateDoubleMatrix(2, 2, mxCOMPLEX);
  EXPECT_TRUE(mxIsComplex(c));
  mxDestroyArray(c);
  mxDestroyArray(nullptr);
}

TEST(ArrayOperations, HostBlocksAreZeroFilled) {
  auto* p = static_cast<unsigned char*>(mxCalloc(10, 8));
  ASSERT_NE(p, nullptr);
  for (int k = 0; k < 80; ++k) EXPECT_EQ(p[k], 0);
  mxFree(p);
  void* none = mxCalloc(0, 8);
  EXPECT_NE(none, nullptr);
  mxFree(none);
  mxFree(nullptr);
}

TEST(HostArray, ValueCountMustMatchShape) {
  EXPECT_THROW(Array(2, 2, {1, 2, 3}), std::invalid_argument);
  EXPECT_EQ(Array::column({1, 2, 3}).rows, 3u);
  EXPECT_EQ(Array::row({1, 2, 3}).cols, 3u);
  Array broken(2, 2);
  broken.re.pop_back();
  EXPECT_THROW(callNamed("'", {broken}), std::invalid_argument);
}

// Shapes whose element count does not fit size_t: 65536 x 65536 in a 32-bit
// process (half is 2^16 there, 2^32 in a 64-bit one). Left to wrap, such an
// array would hold a handful of values and pass every count check, and a
// named function would read far past them.
TEST(HostArray, ShapesWhoseElementCountWrapsAreRefused) {
  const std::size_t half = std::size_t(1) << (std::numeric_limits<std::size_t>::digits / 2);
  const std::size_t most = SIZE_MAX;
  struct Shape {
    std::size_t m, n;
  };
  const Shape wrapping[] = {{half, half}, {half, half + 1}, {half + 1, half}, {most, 2}, {2, most / 2 + 1}};
  for (const Shape& s : wrapping) {
    SCOPED_TRACE(std::to_string(s.m) + " x " + std::to_string(s.n));
    EXPECT_THROW(mexhost::elementCount(s.m, s.n), std::invalid_argument);
    EXPECT_THROW(Array(s.m, s.n), std::invalid_argument);
    EXPECT_THROW(Array(s.m, s.n, {}), std::invalid_argument);
    Array forged;
    forged.rows = s.m;
    forged.cols = s.n;
    EXPECT_THROW(forged.size(), std::invalid_argument);
    try {
      callNamed("*", {forged, forged});
      ADD_FAILURE() << "the host accepted the array";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "mexhost: an input of " + std::to_string(s.m) + " x " + std::to_string(s.n) +
                                           " has more elements than the address space holds");
    }
  }
  EXPECT_EQ(mexhost::elementCount(half, half - 1), half * (half - 1));
  EXPECT_EQ(mexhost::elementCount(most, 1), most);
  EXPECT_EQ(mexhost::elementCount(0, most), 0u);
  EXPECT_EQ(mexhost::elementCount(most, 0), 0u);
}

}  // namespace
