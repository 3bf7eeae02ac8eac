// detbarrier's 23 inputs: their positions in the argument list, their names,
// and how the kernels read each one, for every C++ caller that builds,
// checks or rewrites an argument list (the gateway, the solver's iteration,
// the tests, the benchmarks and the fuzzer). The Octave side keeps the same
// positions in octave/private/detslots.m; tests/octave/builder.tst holds the
// two to each other through detbarrier's messages.
#ifndef DETBARRIER_INPUTS_H
#define DETBARRIER_INPUTS_H

namespace barrier {

// Positions of the detbarrier inputs (0-based, as in the input array).
enum DetInput {
  kLayout = 0,
  kSymTerms, kSymPlus, kSymMinus, kSymCrossLeft, kSymCrossRight, kSymValues,
  kSkewTerms, kSkewLeft, kSkewRight, kSkewValues,
  kRectTerms, kRectLeft, kRectRight, kRectValues,
  kScalarTerms, kScalarPlus, kScalarMinus, kScalarValues,
  kScalarFactors, kScalarFactorsT, kConstTerm, kMode,
  kDetInputCount
};

// Names of the inputs for error messages, indexed by DetInput.
extern const char* const detInputName[kDetInputCount];

// The coefficient stacks whose terms are rows of m columns (m the order of
// constTerm): a term of a block of order t is a t x m row block, and M(x)
// takes products F' X G of them. A congruence W' M W acts on them from the
// right (F becomes F W).
constexpr DetInput kCoefficientRowInputs[] = {kSymPlus,  kSymMinus, kSymCrossLeft, kSymCrossRight,
                                              kSkewLeft, kSkewRight, kRectLeft,    kRectRight};

// The scalar factor columns, m rows each: M(x) takes y a a' of a column a.
// A congruence W' M W acts on them from the left (a becomes W' a).
// scalarFactors and scalarFactorsT are these side by side and transposed.
constexpr DetInput kFactorColumnInputs[] = {kScalarPlus, kScalarMinus};

// The segments of the decision vector x, in its order: symmetric, skew,
// rectangular, scalar.
constexpr DetInput kValueInputs[] = {kSymValues, kSkewValues, kRectValues, kScalarValues};

constexpr bool isCoefficientRows(int k) {
  for (DetInput c : kCoefficientRowInputs) {
    if (c == k) return true;
  }
  return false;
}

constexpr bool isFactorColumns(int k) {
  for (DetInput c : kFactorColumnInputs) {
    if (c == k) return true;
  }
  return false;
}

// scalarFactors and scalarFactorsT: read only when the derivatives are asked
// for, so that the value path takes them in any class and shape.
constexpr bool isDerivativeOnly(int k) { return k == kScalarFactors || k == kScalarFactorsT; }

}  // namespace barrier

#endif
