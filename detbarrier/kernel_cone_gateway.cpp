/*
 * Builds a KernelCone from a detbarrier argument list. The layout is decoded first because it
 * fixes the table lengths, the counts next because they fix how many coefficient rows are needed,
 * and only then are the coefficient shapes and the derived sizes tested. The coefficient pointers
 * are stored last, after every check has passed.
 */
#include "detbarrier/kernel_cone_gateway.h"

#include <cstdio>

#include "detbarrier/inputs.h"
#include "detbarrier/input_decoding_gateway.h"
#include "host/checks.h"

namespace barrier {

KernelCone decodeKernelCone(const mxArray* const in[], int32_t m, const char* where) {
  char name[kDetInputCount][96];
  for (int k = 0; k < kDetInputCount; ++k) std::snprintf(name[k], sizeof name[k], "%s%s", where, detInputName[k]);
  KernelCone c;
  c.m = m;
  c.layout = checkLayout(in[kLayout], name[kLayout]);
  const BlockLayout& L = c.layout;
  for (int k = kSymTerms; k < kDetInputCount; ++k) {
    // Value slots, derivative-only inputs, constTerm and mode are passed over, so nothing is
    // demanded of their class.
    bool value = false;
    for (DetInput v : kValueInputs) value = value || v == k;
    if (!value && !isDerivativeOnly(k) && k != kConstTerm && k != kMode) requireRealDouble(in[k], name[k]);
  }
  // Has to come before the decoding, which indexes the tables without looking at their lengths.
  checkTermTables(L, in);
  c.counts = decodeTermCounts(L, in, hostScratchOf<int32_t>(termCountTableLength(L)));
  const TermCounts& t = c.counts;

  // Every coefficient input: at least the rows its terms read, of m
  // columns; the factor columns: m rows, at least the columns the scalars read.
  const long long rows[kDetInputCount] = {
      0, 0, t.symPlusRows, t.symMinusRows, t.symCrossRows, t.symCrossRows, 0, 0, t.skewRows, t.skewRows, 0,
      0, t.rectLeftRows, t.rectRightRows, 0, 0, t.nScalarPlus, t.nScalarMinus};
  // rows is indexed by DetInput, so its entries must follow the enum; positions past kScalarMinus
  // are zero.
  for (DetInput k : kCoefficientRowInputs) {
    // An input from which nothing is read may have any shape.
    if (m == 0 || rows[k] == 0) continue;
    requireColumns(in[k], name[k], m, "the order of the LMI needs");
    requireRows(in[k], name[k], rows[k], "the layout and the term tables need");
  }
  for (DetInput k : kFactorColumnInputs) {
    if (m == 0 || rows[k] == 0) continue;
    requireRows(in[k], name[k], m, "the order of the LMI needs");
    requireColumns(in[k], name[k], rows[k], "scalarTerms needs");
  }
  // The stacks, their Gram matrices and the products across kinds are
  // formed in 32-bit sizes.
  const long long heights[4] = {static_cast<long long>(t.symPlusRows) + t.symMinusRows + 2LL * t.symCrossRows,
                                2LL * t.skewRows, static_cast<long long>(t.rectLeftRows) + t.rectRightRows,
                                t.nJscalar};
  // The height is tested first, which keeps h * h within 64 bits. The square is the tightest limit
  // for small m: 46340 passes, 46341 gives 2147488281 and is refused.
  for (long long h : heights) {
    requireFitsInt32(h, "the height of the stacked coefficient rows");
    requireFitsInt32(h * (m > 0 ? m : 1), "the number of stacked coefficient entries");
    requireFitsInt32(h * h, "the number of entries of a Gram matrix");
  }

  const auto data = [in](DetInput k) -> const double* { return mxGetPr(in[k]); };
  // An input without columns gets leading dimension 0, whatever row count it states.
  const auto ld = [in](DetInput k) { return effectiveRows(in[k]); };
  c.sym.plus = data(kSymPlus);
  c.sym.minus = data(kSymMinus);
  c.sym.crossLeft = data(kSymCrossLeft);
  c.sym.crossRight = data(kSymCrossRight);
  c.sym.ldPlus = ld(kSymPlus);
  c.sym.ldMinus = ld(kSymMinus);
  c.sym.ldCrossLeft = ld(kSymCrossLeft);
  c.sym.ldCrossRight = ld(kSymCrossRight);
  c.skew.left = data(kSkewLeft);
  c.skew.right = data(kSkewRight);
  c.skew.ldLeft = ld(kSkewLeft);
  c.skew.ldRight = ld(kSkewRight);
  c.rect.left = data(kRectLeft);
  c.rect.right = data(kRectRight);
  c.rect.ldLeft = ld(kRectLeft);
  c.rect.ldRight = ld(kRectRight);
  c.scalar.plus = data(kScalarPlus);
  c.scalar.minus = data(kScalarMinus);
  c.scalar.ldPlus = ld(kScalarPlus);
  c.scalar.ldMinus = ld(kScalarMinus);
  return c;
}

}  // namespace barrier
