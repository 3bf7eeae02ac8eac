// The working data of one detbarrier call, decoded from its inputs by the
// gateway and handed on to the derivative driver. Plain data: the tables live
// in host scratch memory, so nothing here owns heap memory.
#ifndef DETBARRIER_INPUT_DECODING_GATEWAY_H
#define DETBARRIER_INPUT_DECODING_GATEWAY_H

#include <cstdint>

#include "detbarrier/inputs.h"
#include "detbarrier/kind_tables.h"
#include "host/mex_api.h"
#include "layout/layout.h"

namespace barrier {

// Raises unless symTerms, skewTerms, rectTerms and scalarTerms hold the
// entries the layout's blocks need, and when symTerms is 3 x nSym or
// scalarTerms 2 x nScalar (the table transposed, which read column-major
// would give other counts; vectors of the right length are fine). Run before the tables are allocated, so
// that a layout claiming many blocks cannot make a large allocation.
void checkTermTables(const BlockLayout& layout, const mxArray* const in[]);

// Number of int32 entries decodeTermCounts stores for this layout.
long long termCountTableLength(const BlockLayout& layout);

// Reads symTerms (nSym x 3), skewTerms, rectTerms and scalarTerms (nScalar x 2)
// into `tables` (termCountTableLength entries), after checkTermTables. Raises
// a host error naming the entry when a count is not a number from 0 to
// INT32_MAX, or when it makes a row total overflow 32-bit arithmetic.
TermCounts decodeTermCounts(const BlockLayout& layout, const mxArray* const in[], int32_t* tables);

// Row count of a coefficient input, 0 when it has no columns: the leading
// dimension with which it is read.
inline int32_t effectiveRows(const mxArray* a) {
  return mxGetN(a) == 0 ? 0 : static_cast<int32_t>(mxGetM(a));
}

// Everything the value path decodes and the derivative driver reuses.
struct DetWork {
  BlockLayout layout;
  TermCounts counts;
  int32_t m = 0;  // order of M: the row count of constTerm
  // Each kind's coefficient inputs with their leading dimensions
  // (effectiveRows) and its block values.
  SymCoefficients sym;
  SkewCoefficients skew;
  RectCoefficients rect;
  ScalarCoefficients scalar;
  int32_t valueOnly = 0, crossTerms = 0;
};

}  // namespace barrier

#endif
