/*
 * Turns the four term-count tables of a call into int32 arrays and derives from them the row and
 * column totals the kernels work with. checkTermTables has to run before decodeTermCounts, which
 * indexes the tables by the layout's block counts without looking at their lengths. The caller
 * supplies a buffer of termCountTableLength entries; the returned TermCounts points into it, so
 * the buffer must outlive the struct.
 */
#include "detbarrier/termcounts.h"

#include <cstdio>

#include "host/checks.h"

namespace barrier {

const char* const detInputName[kDetInputCount] = {
    "layout",        "symTerms",     "symPlus",       "symMinus",       "symCrossLeft", "symCrossRight",
    "symValues",     "skewTerms",    "skewLeft",      "skewRight",      "skewValues",   "rectTerms",
    "rectLeft",      "rectRight",    "rectValues",    "scalarTerms",    "scalarPlus",   "scalarMinus",
    "scalarValues",  "scalarFactors", "scalarFactorsT", "constTerm",     "mode"};

// Three counts per symmetric block, one per skew and rectangular block, two per scalar: 2, 1, 1
// and 3 of them give 6 + 1 + 1 + 6 = 14. The sum has to agree with the partition in
// decodeTermCounts, and the LL factors keep it in 64 bits.
long long termCountTableLength(const BlockLayout& L) {
  return 3LL * L.nSym + L.nSkew + L.nRect + 2LL * L.nScalar;
}

namespace {

// Entry `index` of a count table, truncated; an error names it table(row,
// column), or table(row) when column < 0.
int32_t readCount(const double* data, long long index, const char* table, long long row, int column) {
  char what[64];
  if (column < 0) {
    // Positions are reported from 1, so row 0 and column 2 of symTerms read "symTerms(1, 3)".
    std::snprintf(what, sizeof what, "%s(%lld)", table, row + 1);
  } else {
    std::snprintf(what, sizeof what, "%s(%lld, %d)", table, row + 1, column + 1);
  }
  return countEntry(data, index, what);
}

}  // namespace

void checkTermTables(const BlockLayout& L, const mxArray* const in[]) {
  requireElements(in[kSymTerms], "symTerms", 3LL * L.nSym, "3 per symmetric block of the layout need");
  requireElements(in[kSkewTerms], "skewTerms", L.nSkew, "the layout's skew blocks need");
  requireElements(in[kRectTerms], "rectTerms", L.nRect, "the layout's rectangular blocks need");
  requireElements(in[kScalarTerms], "scalarTerms", 2LL * L.nScalar, "2 per scalar variable of the layout need");
}

TermCounts decodeTermCounts(const BlockLayout& L, const mxArray* const in[], int32_t* tables) {
  const mxArray* symTerms = in[kSymTerms];
  const mxArray* skewTerms = in[kSkewTerms];
  const mxArray* rectTerms = in[kRectTerms];
  const mxArray* scalarTerms = in[kScalarTerms];

  TermCounts c;
  // The seven arrays lie end to end in the buffer, each starting where the previous one stops.
  int32_t* symPlus = tables;
  int32_t* symMinus = symPlus + L.nSym;
  int32_t* symCross = symMinus + L.nSym;
  int32_t* skew = symCross + L.nSym;
  int32_t* rect = skew + L.nSkew;
  int32_t* scalarPlus = rect + L.nRect;
  int32_t* scalarMinus = scalarPlus + L.nScalar;

  // Totals run in 64 bits and are checked after each block, before they are narrowed to int32 at
  // the end.
  long long np = 0, nm = 0, nc = 0;
  const double* s = mxGetPr(symTerms);
  for (int32_t b = 0; b < L.nSym; ++b) {
    const long long t = L.symOrder[b];
    symPlus[b] = readCount(s, b, "symTerms", b, 0);
    // The table is column-major, nSym x 3: with nSym = 2, block b = 1 reads entries 1, 3 and 5.
    symMinus[b] = readCount(s, L.nSym + b, "symTerms", b, 1);
    symCross[b] = readCount(s, 2LL * L.nSym + b, "symTerms", b, 2);
    np += t * symPlus[b];
    nm += t * symMinus[b];
    nc += t * symCross[b];
    requireFitsInt32(np, "the number of symPlus rows the terms read");
    requireFitsInt32(nm, "the number of symMinus rows the terms read");
    requireFitsInt32(nc, "the number of symCrossLeft rows the terms read");
  }

  long long k = 0;
  const double* sk = mxGetPr(skewTerms);
  for (int32_t b = 0; b < L.nSkew; ++b) {
    skew[b] = readCount(sk, b, "skewTerms", b, -1);
    k += static_cast<long long>(L.skewOrder[b]) * skew[b];
    requireFitsInt32(k, "the number of skewLeft rows the terms read");
  }

  long long e = 0, f = 0;
  const double* r = mxGetPr(rectTerms);
  for (int32_t b = 0; b < L.nRect; ++b) {
    rect[b] = readCount(r, b, "rectTerms", b, -1);
    // rectDims holds all row sizes first, then all column sizes. A 2 x 3 block with 2 terms adds 4
    // left rows and 6 right rows.
    e += static_cast<long long>(L.rectDims[b]) * rect[b];
    f += static_cast<long long>(L.rectDims[L.nRect + b]) * rect[b];
    requireFitsInt32(e, "the number of rectLeft rows the terms read");
    requireFitsInt32(f, "the number of rectRight rows the terms read");
  }

  long long plus = 0, minus = 0;
  const double* sc = mxGetPr(scalarTerms);
  for (int32_t v = 0; v < L.nScalar; ++v) {
    scalarPlus[v] = readCount(sc, v, "scalarTerms", v, 0);
    scalarMinus[v] = readCount(sc, L.nScalar + v, "scalarTerms", v, 1);
    plus += scalarPlus[v];
    minus += scalarMinus[v];
    // The sum is checked because nJscalar counts the plus and minus columns together.
    requireFitsInt32(plus + minus, "the number of scalar factor columns");
  }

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
