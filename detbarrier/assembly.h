// Kernels that add the linear part L(x) of M(x) = M0 + L(x) into M, one per
// kind of variable. Only the upper triangle of M (row <= column) carries the
// result; the caller mirrors it afterwards.
//
// Coefficient inputs are column-major with the given leading dimension (their
// row count) and m columns; each term takes the next rows of its input(s) by
// running counters that are never reset between blocks. Indices in comments
// are 1-based. No kernel allocates, validates or calls the host.
#ifndef DETBARRIER_ASSEMBLY_H
#define DETBARRIER_ASSEMBLY_H

#include <cstdint>

#include "detbarrier/kind_tables.h"

namespace barrier {

// One plus or minus term F_s' X F_s of a symmetric block: F_s is rows
// firstRow .. firstRow + order - 1 (1-based) of the coefficient input `rows`
// (m columns, leading dimension ld), X the block of that order packed in
// `values` from entry firstEntry (1-based). sign 1 adds the term, any other
// value subtracts it.
struct PackedTerm {
  const double* rows = nullptr;
  int32_t ld = 0;
  int32_t firstRow = 1;
  const double* values = nullptr;
  int32_t order = 0;
  int32_t firstEntry = 1;
  int32_t sign = 1;
};

// M(i,j) += or -= (F_s' X F_s)(i,j) for i <= j, M m x m with leading
// dimension ldM. scratch holds at least term.order * m doubles.
void addPackedCongruence(const PackedTerm& term, double* M, int32_t ldM, int32_t m, double* scratch);

// Each kernel reads the kind's block sizes from `layout`, its per-block term
// counts from `counts` and its inputs from `coefficients`; M is m x m with
// leading dimension m.

// For every symmetric block X: sum of A'XA over plus terms, minus B'XB over
// minus terms, plus C'XD + D'XC over cross terms (A, B, C, D from symPlus,
// symMinus, symCrossLeft, symCrossRight). scratch: symLargestWithTerms * m.
void assembleSym(const BlockLayout& layout, const TermCounts& counts, const SymCoefficients& coefficients,
                 double* M, int32_t m, double* scratch);

// For every skew block S: sum over its terms of R'SL - L'SR (L from skewLeft,
// R from skewRight, same rows). scratch: skewLargestWithTerms * m.
void assembleSkew(const BlockLayout& layout, const TermCounts& counts, const SkewCoefficients& coefficients,
                  double* M, int32_t m, double* scratch);

// For every rectangular block Z: sum over its terms of L'ZR + R'Z'L.
// scratch: rectLargestWithTerms * m.
void assembleRect(const BlockLayout& layout, const TermCounts& counts, const RectCoefficients& coefficients,
                  double* M, int32_t m, double* scratch);

// For every scalar y: y * (sum of a a' over its plus columns - sum of b b'
// over its minus columns).
void assembleScalar(const BlockLayout& layout, const TermCounts& counts, const ScalarCoefficients& coefficients,
                    double* M, int32_t m);

}  // namespace barrier

#endif
