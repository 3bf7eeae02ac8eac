// The embedded host passes inputs by reference, as real hosts do, and hands
// back outputs without copying them; what a gateway sees must not change
// with that: inputs read right, an input returned as an output and an array
// stored in two slots come back as values of their own, and the call's
// memory count holds its outputs but not its inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mexhost/host.h"

namespace {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Deliverable;

const Deliverable& probe() {
  static const Deliverable d(mexhost::deliverablePath("hostpass_probe"));
  return d;
}

Array counting(std::size_t m, std::size_t n) {
  Array a(m, n);
  for (std::size_t e = 0; e < a.size(); ++e) a.re[e] = 0.5 * double(e) - 3.0;
  return a;
}

TEST(PassedInputs, AreReadInPlaceAndReadRight) {
  for (const Array& a : {Array::scalar(7.0), counting(3, 4), counting(1, 9), counting(200, 300)}) {
    SCOPED_TRACE(std::to_string(a.rows) + " x " + std::to_string(a.cols));
    const std::vector<Array> inputs = {Array::scalar(1), a};
    const CallResult r = probe().call(2, inputs);
    ASSERT_FALSE(r.failed) << r.error;
    const double address = static_cast<double>(reinterpret_cast<std::uintptr_t>(inputs[1].re.data()));
    EXPECT_EQ(r.outputs[0].re.at(0), address);
    EXPECT_EQ(r.outputs[1].rows, a.rows);
    EXPECT_EQ(r.outputs[1].cols, a.cols);
    EXPECT_EQ(r.outputs[1].re, a.re);
  }
}

TEST(PassedInputs, EmptyInputsStillGiveAValidPointer) {
  for (const Array& a : {Array(0, 0), Array(3, 0), Array(0, 5)}) {
    const CallResult r = probe().call(2, {Array::scalar(1), a});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_NE(r.outputs[0].re.at(0), 0.0);
    EXPECT_EQ(r.outputs[1].rows, a.rows);
    EXPECT_EQ(r.outputs[1].cols, a.cols);
  }
}

TEST(PassedInputs, AreNotCountedAsCallMemory) {
  const CallResult r = probe().call(1, {Array::scalar(1), counting(500, 400)});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.peakBytes, sizeof(double));  // the one 1 x 1 output
}

TEST(PassedInputs, AnInputReturnedAsAnOutputComesBackAsACopy) {
  const std::vector<Array> inputs = {Array::scalar(2), counting(4, 3)};
  const double* before = inputs[1].re.data();
  const CallResult r = probe().call(1, inputs);
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_TRUE(r.filled[0]);
  EXPECT_EQ(r.outputs[0].rows, 4u);
  EXPECT_EQ(r.outputs[0].cols, 3u);
  EXPECT_EQ(r.outputs[0].re, counting(4, 3).re);
  EXPECT_NE(r.outputs[0].re.data(), before);
  EXPECT_EQ(inputs[1].re.data(), before);
  EXPECT_EQ(inputs[1].re, counting(4, 3).re);
}

TEST(Outputs, AnArrayInTwoSlotsGivesTwoEqualValues) {
  const CallResult r = probe().call(2, {Array::scalar(3)});
  ASSERT_FALSE(r.failed) << r.error;
  const std::vector<double> want = {1, 2, 3, 4};
  ASSERT_EQ(r.filled, (std::vector<bool>{true, true}));
  EXPECT_EQ(r.outputs[0].re, want);
  EXPECT_EQ(r.outputs[1].re, want);
  EXPECT_EQ(r.outputs[1].rows, 2u);
  EXPECT_NE(r.outputs[0].re.data(), r.outputs[1].re.data());
  EXPECT_GE(r.peakBytes, 4 * sizeof(double));
  EXPECT_EQ(r.blocksReleasedByHost, 0u);
}

// Fresh arrays are zero however they are made: untouched pages for large
// ones, reused heap memory for small ones (a dirty output of the same size
// was released just before), and values grown again after shrinking.
TEST(FreshArrays, AreZero) {
  for (const std::size_t m : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(600)}) {
    for (const std::size_t n : {std::size_t(1), std::size_t(500)}) {
      SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n));
      {
        const Array dirty = counting(m, n);
        const CallResult copied = probe().call(2, {Array::scalar(1), dirty});
        ASSERT_FALSE(copied.failed) << copied.error;
      }
      const CallResult r = probe().call(1, {Array::scalar(4), Array::row({double(m), double(n)})});
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.outputs[0].rows, m);
      ASSERT_EQ(r.outputs[0].cols, n);
      EXPECT_EQ(r.outputs[0].re, std::vector<double>(m * n, 0.0));
    }
  }
  Array a = counting(40, 30);
  a.re.resize(5);
  a.re.resize(1200);
  EXPECT_EQ(std::vector<double>(a.re.begin() + 5, a.re.end()), std::vector<double>(1195, 0.0));
  EXPECT_EQ(Array(300, 200).re, std::vector<double>(60000, 0.0));
}

// The named functions compute on the caller's values in place; whatever
// LAPACK overwrites must be a copy. S is symmetric positive definite (the
// Cholesky paths), N needs the LU paths.
TEST(NamedFunctions, LeaveEveryOperandAsItWas) {
  const Array S(2, 2, {4, 2, 2, 3}), N(2, 2, {0, 2, 1, 3}), B(2, 2, {1, -1, 5, 1});
  struct Case {
    const char* name;
    std::vector<Array> inputs;
  };
  const std::vector<Case> cases = {{"/", {B, S}}, {"/", {B, N}}, {"\\", {S, B}}, {"\\", {N, B}},
                                   {"*", {N, B}}, {"'", {N}},    {"inv", {N}},     {"inv", {S}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Array> before = c.inputs;
    const CallResult r = mexhost::callNamed(c.name, c.inputs);
    ASSERT_FALSE(r.failed) << r.error;
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(c.inputs[k].re, before[k].re);
  }
}

}  // namespace
