#include "hermbound/bound_gateway.h"

#include <cstdio>

#include "dense/dense.h"
#include "parallel/threads.h"
#include "hermbound/embedding.h"
#include "host/checks.h"
#include "host/hostcall.h"
#include "layout/layout.h"

namespace barrier {

namespace {

enum Input { kLayout, kPoint, kSymBlock, kSkewBlock, kBoundRe, kBoundIm, kGradientIn, kHessianIn, kInputs };
const char* const kInputName[kInputs] = {"layout",  "point",   "symBlock",   "skewBlock",
                                         "boundRe", "boundIm", "gradientIn", "hessianIn"};

// The symmetric block holding X and the skew block holding Y: their orders
// and 0-based starts in the decision vector.
struct HermBlocks {
  int32_t n = 0, nY = 0, oX = 0, oY = 0;
};

// Reads a 1-based block index (truncated) and checks it against the number
// of blocks of its kind.
int32_t blockIndex(const mxArray* a, const char* name, int32_t count, const char* kind) {
  requireElements(a, name, 1, "a block index needs");
  const double value = mxGetPr(a)[0];
  const int32_t b = truncInt32(value);
  if (b < 1 || b > count) {
    char text[32];
    raiseError("%s is %s; the layout has %d %s block%s.", name, formatValue(value, text), count, kind,
               count == 1 ? "" : "s");
  }
  return b;
}

// Orders and starts of symmetric block s and skew block q (both valid).
HermBlocks locateBlocks(const BlockLayout& L, int32_t s, int32_t q) {
  HermBlocks b;
  b.n = L.symOrder[s - 1];
  b.nY = L.skewOrder[q - 1];
  b.oX = blockStart(L, BlockKind::Symmetric, s);
  b.oY = blockStart(L, BlockKind::Skew, q);
  return b;
}

// The checks that depend on the order n of the two blocks. The messages are
// formatted only for a check that fails.
void checkBlockSizes(const mxArray* const in[], int32_t s, int32_t q, const HermBlocks& b) {
  const long long xEnd = static_cast<long long>(b.oX) + symPackedLength(b.n);
  const long long yEnd = static_cast<long long>(b.oY) + skewPackedLength(b.n);
  char need[96];
  const auto blocksNeed = [&]() {
    std::snprintf(need, sizeof need, "symmetric block %d and skew block %d need", s, q);
    return need;
  };
  const auto orderNeeds = [&]() {
    std::snprintf(need, sizeof need, "blocks of order %d need", b.n);
    return need;
  };
  const long long pointNeeds = xEnd > yEnd ? xEnd : yEnd;
  if (elementCount(in[kPoint]) < pointNeeds) requireElements(in[kPoint], "point", pointNeeds, blocksNeed());

  if (rowCount(in[kBoundRe]) < b.n) requireRows(in[kBoundRe], "boundRe", b.n, orderNeeds());
  if (columnCount(in[kBoundRe]) < b.n) requireColumns(in[kBoundRe], "boundRe", b.n, orderNeeds());
  if (rowCount(in[kBoundIm]) != rowCount(in[kBoundRe])) {
    const int32_t rows = rowCount(in[kBoundIm]);
    raiseError("boundIm has %d row%s; it must have as many as boundRe (%d).", rows, rows == 1 ? "" : "s",
               rowCount(in[kBoundRe]));
  }
  if (columnCount(in[kBoundIm]) < b.n) requireColumns(in[kBoundIm], "boundIm", b.n, orderNeeds());

  // The last position that receives a term, 1-based.
  long long touched = b.n > 0 ? xEnd : 0;
  if (skewPackedLength(b.n) > 0 && yEnd > touched) touched = yEnd;
  if (rowCount(in[kHessianIn]) < touched) requireRows(in[kHessianIn], "hessianIn", touched, blocksNeed());
}

mxArray* copyGradient(const mxArray* gradientIn, int32_t f) {
  mxArray* g = mxCreateDoubleMatrix(f, 1, mxREAL);
  const double* src = mxGetPr(gradientIn);
  double* dst = mxGetPr(g);
  for (int32_t i = 0; i < f; ++i) dst[i] = src[i];
  return g;
}

// The Hessian output: hessianIn's upper triangle (f rows, at least f
// columns) plus the terms of the embedding's inverse W (none when W is
// null), mirrored. Every entry is written: the host need not clear the
// array first, and its pages are first touched by the threads that fill it.
mxArray* boundHessian(const mxArray* hessianIn, int32_t f, const HermVariable& v, ConstMatrixRef W, int threads) {
  mxArray* h = mxCreateUninitNumericMatrix(f, f, mxDOUBLE_CLASS, mxREAL);
  hermBoundHessian(v, W, {mxGetPr(hessianIn), f}, {mxGetPr(h), f}, f, threads);
  return h;
}

}  // namespace

void hermBoundGateway(BoundSide side, int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  requireInputCount(nIn, kInputs, "Expecting 8 input arguments.");
  const BlockLayout L = checkLayout(in[kLayout], kInputName[kLayout]);
  for (int i = kPoint; i < kInputs; ++i) requireRealDouble(in[i], kInputName[i]);

  const int32_t s = blockIndex(in[kSymBlock], "symBlock", L.nSym, "symmetric");
  const int32_t q = blockIndex(in[kSkewBlock], "skewBlock", L.nSkew, "skew");
  const HermBlocks b = locateBlocks(L, s, q);

  const mxArray* gradientIn = in[kGradientIn];
  const mxArray* hessianIn = in[kHessianIn];
  const int32_t f = rowCount(hessianIn);
  requireElements(gradientIn, "gradientIn", f, "the row count of hessianIn needs");
  requireColumns(hessianIn, "hessianIn", f, "its row count needs");

  const int slots = outputSlots(nOut);
  if (b.n != b.nY) {
    if (side == BoundSide::Lower) raiseError("Dimensions are incorrect\n");
    // The upper bound carries on, but Z would mix blocks of two orders: the
    // inputs are returned unchanged and the empty embeddings show that no
    // barrier term was computed.
    mexPrintf("Something is WRONG");
    out[0] = copyGradient(gradientIn, f);
    const HermVariable none{0, b.oX, b.oY, 1.0};
    if (slots > 1) out[1] = boundHessian(hessianIn, f, none, {nullptr, 0}, configuredThreads());
    if (slots > 2) out[2] = mxCreateDoubleMatrix(0, 0, mxREAL);
    if (slots > 3) out[3] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return;
  }
  checkBlockSizes(in, s, q, b);

  const HermVariable v{b.n, b.oX, b.oY, side == BoundSide::Upper ? 1.0 : -1.0};
  const int32_t n = b.n, order = 2 * b.n;
  const int threads = configuredThreads();
  // A Hessian filled on several threads: the pool's workers are woken now,
  // while the embedding is inverted on this thread, and let sleep once the
  // fill has returned.
  const bool threaded = slots > 1 && hermBoundHessianThreads(f, n, threads) > 1;
  if (threaded) wakeWorkers();
  mxArray* gradient = copyGradient(gradientIn, f);

  mxArray* embedding = mxCreateDoubleMatrix(order, order, mxREAL);
  const HermBound bound{mxGetPr(in[kBoundRe]), mxGetPr(in[kBoundIm]), rowCount(in[kBoundRe])};
  hermEmbedding(v, mxGetPr(in[kPoint]), bound, {mxGetPr(embedding), order});
  mxArray* inverse = callHost("inv", embedding, order, order);
  const ConstMatrixRef W{mxGetPr(inverse), order};
  hermDerivatives(v, W, mxGetPr(gradient), {nullptr, f});

  out[0] = gradient;
  if (slots > 1) out[1] = boundHessian(hessianIn, f, v, W, threads);
  if (threaded) restWorkers();
  if (slots > 2) {
    out[2] = embedding;
  } else {
    mxDestroyArray(embedding);
  }
  if (slots > 3) {
    out[3] = inverse;
  } else {
    mxDestroyArray(inverse);
  }
}

}  // namespace barrier
