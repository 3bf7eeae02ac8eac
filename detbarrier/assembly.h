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

namespace barrier {

// M(i,j) += or -= (F_s' X F_s)(i,j) for i <= j, where F_s is rows
// firstRow .. firstRow+t-1 of F (1-based) and X the symmetric block of order t
// packed in symValues from entry firstEntry (1-based). sign 1 adds, any other
// value subtracts. scratch holds at least t*m doubles.
void addPackedCongruence(double* M, int32_t ldM, const double* F, int32_t ldF, int32_t m, int32_t firstRow,
                         const double* symValues, int32_t t, int32_t firstEntry, int32_t sign,
                         double* scratch);

// For every symmetric block X: sum of A'XA over plus terms, minus B'XB over
// minus terms, plus C'XD + D'XC over cross terms. scratch: maxSymOrder*m.
void assembleSym(int32_t nSym, const int32_t* symOrder, const int32_t* symPlusCount,
                 const int32_t* symMinusCount, const int32_t* symCrossCount, const double* symPlus,
                 int32_t ldPlus, const double* symMinus, int32_t ldMinus, const double* symCrossLeft,
                 int32_t ldCrossLeft, const double* symCrossRight, int32_t ldCrossRight,
                 const double* symValues, double* M, int32_t m, double* scratch);

// For every skew block S: sum over its terms of R'SL - L'SR (L from skewLeft,
// R from skewRight, same rows). scratch: maxSkewOrder*m.
void assembleSkew(int32_t nSkew, const int32_t* skewOrder, const int32_t* skewTermCount,
                  const double* skewLeft, int32_t ldLeft, const double* skewRight, int32_t ldRight,
                  const double* skewValues, double* M, int32_t m, double* scratch);

// For every rectangular block Z (rows at rectDims[b], columns at
// rectDims[nRect+b]): sum over its terms of L'ZR + R'Z'L. scratch: maxRectDim*m.
void assembleRect(int32_t nRect, const int32_t* rectDims, const int32_t* rectTermCount,
                  const double* rectLeft, int32_t ldLeft, const double* rectRight, int32_t ldRight,
                  const double* rectValues, double* M, int32_t m, double* scratch);

// For every scalar y: y * (sum of a a' over its plus columns - sum of b b'
// over its minus columns). Factor columns have length m.
void assembleScalar(int32_t nScalar, const int32_t* scalarPlusCount, const int32_t* scalarMinusCount,
                    const double* scalarPlus, int32_t ldPlus, const double* scalarMinus, int32_t ldMinus,
                    const double* scalarValues, double* M, int32_t m);

}  // namespace barrier

#endif
