// [M, status, gradient, hessian] = detbarrier(layout, symTerms, symPlus,
//   symMinus, symCrossLeft, symCrossRight, symValues, skewTerms, skewLeft,
//   skewRight, skewValues, rectTerms, rectLeft, rectRight, rectValues,
//   scalarTerms, scalarPlus, scalarMinus, scalarValues, scalarFactors,
//   scalarFactorsT, constTerm, mode)
// Evaluates M(x) = M0 + L(x) and, unless mode(1) is non-zero, the gradient and
// the Hessian of -log det M(x) with respect to the decision vector.
#include "detbarrier/assembly.h"
#include "detbarrier/derivative_driver_gateway.h"
#include "detbarrier/detbarrier_gateway.h"
#include "dense/dense.h"
#include "detbarrier/inputs.h"
#include "detbarrier/input_decoding_gateway.h"
#include "host/checks.h"
#include "host/mex_api.h"
#include "layout/layout.h"

using namespace barrier;

namespace {

// A coefficient input whose terms read `rowsNeeded` rows of m columns. With
// m = 0 or no rows to read nothing of it is touched, whatever its shape.
void requireCoefficientRows(const mxArray* const in[], DetInput k, long long rowsNeeded, int32_t m,
                            const char* need) {
  if (m == 0 || rowsNeeded == 0) return;
  requireColumns(in[k], detInputName[k], m, "the order of constTerm needs");
  requireRows(in[k], detInputName[k], rowsNeeded, need);
}

// A factor-column input whose variables read `columnsNeeded` columns of m rows.
void requireFactorColumns(const mxArray* const in[], DetInput k, long long columnsNeeded, int32_t m) {
  if (m == 0 || columnsNeeded == 0) return;
  requireRows(in[k], detInputName[k], m, "the order of constTerm needs");
  requireColumns(in[k], detInputName[k], columnsNeeded, "scalarTerms needs");
}

// Scratch of rows * m doubles for one kind's assembly, or none when the kind
// has no blocks.
double* assemblyScratch(int32_t blocks, int32_t rows, int32_t m, const char* what) {
  if (blocks == 0) return nullptr;
  const long long n = static_cast<long long>(rows) * m;
  requireFitsInt32(n, what);
  return hostScratchOf<double>(n);
}

void release(double* p) {
  if (p != nullptr) mxFree(p);
}

}  // namespace

void barrier::detbarrierGateway(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  static_assert(kDetInputCount == 23, "the message below counts the inputs");
  requireInputCount(nIn, kDetInputCount, "Expecting 23 input arguments.");
  const BlockLayout layout = checkLayout(in[kLayout], detInputName[kLayout]);
  for (int k = kLayout + 1; k < kDetInputCount; ++k) {
    if (!isDerivativeOnly(k)) requireRealDouble(in[k], detInputName[k]);
  }
  requireElements(in[kMode], detInputName[kMode], 2, "valueOnly and crossTerms need");

  DetWork w;
  w.layout = layout;
  const BlockLayout& L = w.layout;
  checkTermTables(L, in);
  w.counts = decodeTermCounts(L, in, hostScratchOf<int32_t>(termCountTableLength(L)));
  const TermCounts& c = w.counts;

  const mxArray* constTerm = in[kConstTerm];
  w.m = rowCount(constTerm);
  const int32_t m = w.m;
  requireColumns(constTerm, detInputName[kConstTerm], m, "its row count needs");

  requireCoefficientRows(in, kSymPlus, c.symPlusRows, m, "the layout and symTerms need");
  requireCoefficientRows(in, kSymMinus, c.symMinusRows, m, "the layout and symTerms need");
  requireCoefficientRows(in, kSymCrossLeft, c.symCrossRows, m, "the layout and symTerms need");
  requireCoefficientRows(in, kSymCrossRight, c.symCrossRows, m, "the layout and symTerms need");
  requireCoefficientRows(in, kSkewLeft, c.skewRows, m, "the layout and skewTerms need");
  requireCoefficientRows(in, kSkewRight, c.skewRows, m, "the layout and skewTerms need");
  requireCoefficientRows(in, kRectLeft, c.rectLeftRows, m, "the layout and rectTerms need");
  requireCoefficientRows(in, kRectRight, c.rectRightRows, m, "the layout and rectTerms need");
  requireFactorColumns(in, kScalarPlus, c.nScalarPlus, m);
  requireFactorColumns(in, kScalarMinus, c.nScalarMinus, m);
  requireElements(in[kSymValues], detInputName[kSymValues], L.symLen, "the layout's symmetric blocks need");
  requireElements(in[kSkewValues], detInputName[kSkewValues], L.skewLen, "the layout's skew blocks need");
  requireElements(in[kRectValues], detInputName[kRectValues], L.rectLen, "the layout's rectangular blocks need");
  requireElements(in[kScalarValues], detInputName[kScalarValues], L.nScalar, "the layout's scalar variables need");

  const auto data = [in](DetInput k) -> const double* { return mxGetPr(in[k]); };
  const auto ld = [in](DetInput k) { return effectiveRows(in[k]); };
  w.sym.plus = data(kSymPlus);
  w.sym.minus = data(kSymMinus);
  w.sym.crossLeft = data(kSymCrossLeft);
  w.sym.crossRight = data(kSymCrossRight);
  w.sym.ldPlus = ld(kSymPlus);
  w.sym.ldMinus = ld(kSymMinus);
  w.sym.ldCrossLeft = ld(kSymCrossLeft);
  w.sym.ldCrossRight = ld(kSymCrossRight);
  w.sym.values = data(kSymValues);
  w.skew.left = data(kSkewLeft);
  w.skew.right = data(kSkewRight);
  w.skew.ldLeft = ld(kSkewLeft);
  w.skew.ldRight = ld(kSkewRight);
  w.skew.values = data(kSkewValues);
  w.rect.left = data(kRectLeft);
  w.rect.right = data(kRectRight);
  w.rect.ldLeft = ld(kRectLeft);
  w.rect.ldRight = ld(kRectRight);
  w.rect.values = data(kRectValues);
  w.scalar.plus = data(kScalarPlus);
  w.scalar.minus = data(kScalarMinus);
  w.scalar.ldPlus = ld(kScalarPlus);
  w.scalar.ldMinus = ld(kScalarMinus);
  w.scalar.values = data(kScalarValues);

  const double* mode = mxGetPr(in[kMode]);
  // Truncation gives every number a meaning but NaN.
  if (mode[0] != mode[0]) raiseError("mode(1) (valueOnly) is NaN; it must be a number (0 asks for the derivatives).");
  if (mode[1] != mode[1]) raiseError("mode(2) (crossTerms) is NaN; it must be a number (1 adds the blocks across kinds).");
  w.valueOnly = truncInt32(mode[0]);
  w.crossTerms = truncInt32(mode[1]);
  if (w.valueOnly != 0 && nOut > 2) {
    char number[32];
    // The same message for any number of outputs past two, so that surplus
    // output slots do not change the outcome.
    raiseError("value-only mode (mode(1) = %s) returns two outputs, M and status; more were asked.",
               formatValue(mode[0], number));
  }
  const int slots = outputSlots(nOut);
  const bool derivatives = w.valueOnly == 0 && slots > 2;
  if (derivatives) checkDerivativeInputs(w, in, slots > 3);

  double* symScratch = assemblyScratch(L.nSym, c.symLargestWithTerms, m, "the symmetric assembly work area");
  double* skewScratch = assemblyScratch(L.nSkew, c.skewLargestWithTerms, m, "the skew assembly work area");
  double* rectScratch = assemblyScratch(L.nRect, c.rectLargestWithTerms, m, "the rectangular assembly work area");

  out[0] = mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(m), mxREAL);
  double* M = mxGetPr(out[0]);
  copyUpperTriangle(m, mxGetPr(constTerm), m, M, m);

  if (L.nSym > 0) {
    assembleSym(L, c, w.sym, M, m, symScratch);
    release(symScratch);
  }
  if (L.nSkew > 0) {
    assembleSkew(L, c, w.skew, M, m, skewScratch);
    release(skewScratch);
  }
  if (L.nRect > 0) {
    assembleRect(L, c, w.rect, M, m, rectScratch);
    release(rectScratch);
  }
  if (L.nScalar > 0) assembleScalar(L, c, w.scalar, M, m);
  mirrorUpperTriangle(m, M, m);

  if (slots > 1) {
    out[1] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(out[1])[0] = 1.0;
  }
  if (!derivatives) return;
  runDerivatives(w, in, out[0], slots, out);
}
