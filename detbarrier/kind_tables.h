// The decoded tables of one detbarrier call as the kernels read them: the
// layout, the per-block term counts with their row totals, each kind's
// coefficient inputs with their leading dimensions, and the Gram matrices of
// every kind and across kinds. Plain data, no host types: the gateway fills
// them once, the kernels take them as they are.
#ifndef DETBARRIER_KIND_TABLES_H
#define DETBARRIER_KIND_TABLES_H

#include <cstdint>

#include "layout/layout.h"

namespace barrier {

// Per-block term counts (one entry per block or scalar variable), truncated
// toward zero, and the row and column totals the terms consume.
struct TermCounts {
  const int32_t* symPlusCount = nullptr;
  const int32_t* symMinusCount = nullptr;
  const int32_t* symCrossCount = nullptr;
  const int32_t* skewTermCount = nullptr;
  const int32_t* rectTermCount = nullptr;
  const int32_t* scalarPlusCount = nullptr;
  const int32_t* scalarMinusCount = nullptr;
  int32_t nScalarPlus = 0, nScalarMinus = 0, nJscalar = 0;

  // Sums over the blocks of order (or rows, columns) times term count: the
  // rows of symPlus, symMinus, each cross input, each skew input, rectLeft and
  // rectRight that the terms read.
  int32_t symPlusRows = 0, symMinusRows = 0, symCrossRows = 0;
  int32_t skewRows = 0, rectLeftRows = 0, rectRightRows = 0;

  // The largest order (row count for the rectangular kind) of a block that
  // has terms: a term forms a product of that many rows of m columns in the
  // assembly's work area; a block without terms forms none.
  int32_t symLargestWithTerms = 0, skewLargestWithTerms = 0, rectLargestWithTerms = 0;
};

// The coefficient inputs and block values of each kind as the assembly
// reads them: column-major arrays of m columns, each read with its leading
// dimension (its row count); the terms take their rows from the top.
struct SymCoefficients {
  const double* plus = nullptr;
  const double* minus = nullptr;
  const double* crossLeft = nullptr;
  const double* crossRight = nullptr;
  int32_t ldPlus = 0, ldMinus = 0, ldCrossLeft = 0, ldCrossRight = 0;
  const double* values = nullptr;  // the blocks' packed upper triangles
};

struct SkewCoefficients {
  const double* left = nullptr;
  const double* right = nullptr;
  int32_t ldLeft = 0, ldRight = 0;
  const double* values = nullptr;  // the blocks' packed strict upper triangles
};

struct RectCoefficients {
  const double* left = nullptr;
  const double* right = nullptr;
  int32_t ldLeft = 0, ldRight = 0;
  const double* values = nullptr;  // the blocks, column-major
};

// Factor columns of length m (leading dimension: the rows of the input).
struct ScalarCoefficients {
  const double* plus = nullptr;
  const double* minus = nullptr;
  int32_t ldPlus = 0, ldMinus = 0;
  const double* values = nullptr;  // one value per scalar variable
};

// The Gram matrices of one call: each kind's
// G = J M^-1 J' of order n (its stack height, also its leading dimension)
// and, for crossTerms, G_AB = J_A M^-1 J_B' (leading dimension: the height
// of A's stack). A null pointer stands for a product that was not formed: a
// kind without blocks, or a pair without crossTerms.
struct GramSet {
  const double* sym = nullptr;
  const double* skew = nullptr;
  const double* rect = nullptr;
  const double* scalar = nullptr;
  int32_t nSym = 0, nSkew = 0, nRect = 0, nScalar = 0;
  const double *symSkew = nullptr, *symRect = nullptr, *symScalar = nullptr;
  const double *skewRect = nullptr, *skewScalar = nullptr, *rectScalar = nullptr;
};

}  // namespace barrier

#endif
