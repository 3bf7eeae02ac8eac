/*
 * Turns the four count tables of a detbarrier call into int32 tables and the row totals that the
 * coefficient stacks must supply. checkTermTables tests lengths and orientation first, the caller
 * then provides termCountTableLength entries, and decodeTermCounts fills them and returns pointers
 * into them along with the totals. Totals are summed in 64 bits and tested after each block, so an
 * error can name the count that crossed the limit and the narrowing at the end loses nothing.
 */
#include "detbarrier/input_decoding_gateway.h"

#include <cstdio>

#include "host/checks.h"

namespace barrier {

// Must equal the space decodeTermCounts carves up. With 2 symmetric, 1 skew, 0 rectangular blocks
// and 3 scalars it is 6 + 1 + 0 + 6 = 13. The LL factors keep the products out of 32-bit
// arithmetic.
long long termCountTableLength(const BlockLayout& L) {
  return 3LL * L.nSym + L.nSkew + L.nRect + 2LL * L.nScalar;
}

namespace {

// Entry `index` of a count table, truncated; an error names it table(row,
// column), or table(row) when column < 0.
inline int32_t readCount(const double* data, long long index, const char* table, long long row, int column) {
  // Row and column are 0-based here and printed 1-based, so row 0, column 2 of symTerms is
  // reported as symTerms(1, 3).
  const double value = data[index];
  if (!isCount(value)) {
    if (column < 0) raiseNotACount(value, "%s(%lld)", table, row + 1);
    raiseNotACount(value, "%s(%lld, %d)", table, row + 1, column + 1);
  }
  return truncInt32(value);
}

// A row total that no longer fits int32 after the count at table(row,
// column) was added: the message names that count, the block size that
// multiplies it ("symmetric block 2 has order 3") and the inputs whose rows
// it would make the terms read.
[[noreturn]] void raiseRowTotal(const char* table, long long row, int column, int32_t count, const char* sizeFormat,
                                long long sizeValue, const char* inputs, long long total) {
  char entry[48], size[96];
  if (column < 0) {
    std::snprintf(entry, sizeof entry, "%s(%lld)", table, row + 1);
  } else {
    std::snprintf(entry, sizeof entry, "%s(%lld, %d)", table, row + 1, column + 1);
  }
  // sizeFormat must take exactly two long long arguments, the 1-based block number and then the
  // size. snprintf cuts text that is too long instead of overrunning the buffer.
  std::snprintf(size, sizeof size, sizeFormat, row + 1, sizeValue);
  raiseError("%s = %d (%s) brings the rows of %s that the terms read to %lld; at most 2147483647 are supported.",
             entry, count, size, inputs, total);
}

// A per-block table of `columns` columns given as columns x blocks: read
// column-major it would pair the counts with other blocks.
void refuseTransposed(const mxArray* a, const char* name, long long blocks, int columns, const char* what) {
  // With one block both orientations have the same memory order, and with as many blocks as
  // columns the shape cannot tell them apart. For 2 blocks and 3 columns a 3 x 2 table is refused,
  // while a vector of 6 passes.
  if (blocks <= 1 || blocks == columns) return;
  if (rowCount(a) == columns && columnCount(a) == blocks) {
    raiseError("%s is %d x %lld; it must be %lld x %d (one row per %s).", name, columns, blocks, blocks, columns,
               what);
  }
}

}  // namespace

void checkTermTables(const BlockLayout& L, const mxArray* const in[]) {
  const char* const* name = detInputName;
  requireElements(in[kSymTerms], name[kSymTerms], 3LL * L.nSym, "3 per symmetric block of the layout need");
  refuseTransposed(in[kSymTerms], name[kSymTerms], L.nSym, 3, "symmetric block: plus, minus and cross terms");
  // Skew and rectangular tables hold one count per block, so their orientation cannot change what
  // is read.
  requireElements(in[kSkewTerms], name[kSkewTerms], L.nSkew, "the layout's skew blocks need");
  requireElements(in[kRectTerms], name[kRectTerms], L.nRect, "the layout's rectangular blocks need");
  requireElements(in[kScalarTerms], name[kScalarTerms], 2LL * L.nScalar, "2 per scalar variable of the layout need");
  refuseTransposed(in[kScalarTerms], name[kScalarTerms], L.nScalar, 2,
                   "scalar variable: plus and minus factor columns");
}

TermCounts decodeTermCounts(const BlockLayout& L, const mxArray* const in[], int32_t* tables) {
  const mxArray* symTerms = in[kSymTerms];
  const mxArray* skewTerms = in[kSkewTerms];
  const mxArray* rectTerms = in[kRectTerms];
  const mxArray* scalarTerms = in[kScalarTerms];

  // The largest-order fields of c are compared below before anything here assigns them, so their
  // defaults in TermCounts matter.
  TermCounts c;
  // The sections lie end to end in this order. For 2 symmetric, 1 skew, 0 rectangular blocks and 3
  // scalars they start at 0, 2, 4, 6, 7, 7 and 10 and end at 13. A new section needs
  // termCountTableLength to grow with it.
  int32_t* symPlus = tables;
  int32_t* symMinus = symPlus + L.nSym;
  int32_t* symCross = symMinus + L.nSym;
  int32_t* skew = symCross + L.nSym;
  int32_t* rect = skew + L.nSkew;
  int32_t* scalarPlus = rect + L.nRect;
  int32_t* scalarMinus = scalarPlus + L.nScalar;

  // Each total is at most INT32_MAX before a block is added and a product of two int32 values
  // stays below 2^62, so these sums cannot overflow before the test sees them.
  long long np = 0, nm = 0, nc = 0;
  const double* s = mxGetPr(symTerms);
  static const char* const kSymRows[3] = {"symPlus", "symMinus", "symCrossLeft and symCrossRight"};
  for (int32_t b = 0; b < L.nSym; ++b) {
    const long long t = L.symOrder[b];
    symPlus[b] = readCount(s, b, "symTerms", b, 0);
    symMinus[b] = readCount(s, L.nSym + b, "symTerms", b, 1);
    symCross[b] = readCount(s, 2LL * L.nSym + b, "symTerms", b, 2);
    np += t * symPlus[b];
    nm += t * symMinus[b];
    nc += t * symCross[b];
    // Blocks without terms do not count here, however large their order.
    if ((symPlus[b] > 0 || symMinus[b] > 0 || symCross[b] > 0) && t > c.symLargestWithTerms) {
      c.symLargestWithTerms = static_cast<int32_t>(t);
    }
    const long long totals[3] = {np, nm, nc};
    const int32_t counts[3] = {symPlus[b], symMinus[b], symCross[b]};
    for (int k = 0; k < 3; ++k) {
      // A block of order 50000 with 50000 plus terms needs 2500000000 rows and is refused here. If
      // several totals overflow at the same block, plus is reported before minus and minus before
      // cross.
      if (totals[k] > INT32_MAX) {
        raiseRowTotal("symTerms", b, k, counts[k], "symmetric block %lld has order %lld", t, kSymRows[k], totals[k]);
      }
    }
  }

  // One total serves both skewLeft and skewRight, since a term takes as many rows from each.
  long long k = 0;
  const double* sk = mxGetPr(skewTerms);
  for (int32_t b = 0; b < L.nSkew; ++b) {
    skew[b] = readCount(sk, b, "skewTerms", b, -1);
    k += static_cast<long long>(L.skewOrder[b]) * skew[b];
    if (skew[b] > 0 && L.skewOrder[b] > c.skewLargestWithTerms) c.skewLargestWithTerms = L.skewOrder[b];
    if (k > INT32_MAX) {
      raiseRowTotal("skewTerms", b, -1, skew[b], "skew block %lld has order %lld", L.skewOrder[b],
                    "skewLeft and skewRight", k);
    }
  }

  // rectDims holds the row counts of all blocks, then their column counts. A 2 x 5 block with 3
  // terms adds 6 rows to e and 15 to f, so either total can overflow alone.
  long long e = 0, f = 0;
  const double* r = mxGetPr(rectTerms);
  for (int32_t b = 0; b < L.nRect; ++b) {
    rect[b] = readCount(r, b, "rectTerms", b, -1);
    e += static_cast<long long>(L.rectDims[b]) * rect[b];
    f += static_cast<long long>(L.rectDims[L.nRect + b]) * rect[b];
    if (rect[b] > 0 && L.rectDims[b] > c.rectLargestWithTerms) c.rectLargestWithTerms = L.rectDims[b];
    if (e > INT32_MAX) {
      raiseRowTotal("rectTerms", b, -1, rect[b], "rectangular block %lld has %lld rows", L.rectDims[b], "rectLeft", e);
    }
    if (f > INT32_MAX) {
      raiseRowTotal("rectTerms", b, -1, rect[b], "rectangular block %lld has %lld columns",
                    L.rectDims[L.nRect + b],
                    "rectRight", f);
    }
  }

  // Plus and minus columns share one limit because their sum is also stored, as nJscalar; two
  // sides of 1500000000 would each fit but not together.
  long long plus = 0, minus = 0;
  const double* sc = mxGetPr(scalarTerms);
  for (int32_t v = 0; v < L.nScalar; ++v) {
    scalarPlus[v] = readCount(sc, v, "scalarTerms", v, 0);
    scalarMinus[v] = readCount(sc, L.nScalar + v, "scalarTerms", v, 1);
    plus += scalarPlus[v];
    minus += scalarMinus[v];
    if (plus + minus > INT32_MAX) {
      const bool plusSide = scalarPlus[v] >= scalarMinus[v];  // the larger of the two counts added
      raiseError("scalarTerms(%d, %d) = %d brings the number of scalar factor columns to %lld; at most 2147483647 "
                 "are supported.",
                 v + 1, plusSide ? 1 : 2, plusSide ? scalarPlus[v] : scalarMinus[v], plus + minus);
    }
  }

  // These point into the caller's tables, which must outlive the returned counts.
  c.symPlusCount = symPlus;
  c.symMinusCount = symMinus;
  c.symCrossCount = symCross;
  c.skewTermCount = skew;
  c.rectTermCount = rect;
  c.scalarPlusCount = scalarPlus;
  c.scalarMinusCount = scalarMinus;
  c.nScalarPlus = static_cast<int32_t>(plus);
  c.nScalarMinus = static_cast<int32_t>(minus);
  c.nJscalar = static_cast<int32_t>(plus + minus);
  c.symPlusRows = static_cast<int32_t>(np);
  c.symMinusRows = static_cast<int32_t>(nm);
  c.symCrossRows = static_cast<int32_t>(nc);
  c.skewRows = static_cast<int32_t>(k);
  c.rectLeftRows = static_cast<int32_t>(e);
  c.rectRightRows = static_cast<int32_t>(f);
  return c;
}

}  // namespace barrier
