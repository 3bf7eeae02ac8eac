// The terms of one LMI, given as detbarrier's inputs, checked and decoded
// once into the kernels' tables, for callers that form Newton matrices from
// them (the solver's iteration) instead of calling detbarrier.
#ifndef DETBARRIER_KERNEL_CONE_GATEWAY_H
#define DETBARRIER_KERNEL_CONE_GATEWAY_H

#include <cstdint>

#include "detbarrier/newton_matrix.h"
#include "host/mex_api.h"

namespace barrier {

// Reads the layout, the term tables and the coefficient inputs of `in` (the
// 23 inputs in detbarrier's order; the value slots, scalarFactors,
// scalarFactorsT, constTerm and mode are not read) for an LMI of order m,
// with detbarrier's checks and messages, each prefixed by `where`. The
// tables are host scratch; the coefficients point into the inputs. Raises a
// host error on the first fault.
KernelCone decodeKernelCone(const mxArray* const in[], int32_t m, const char* where);

}  // namespace barrier

#endif
