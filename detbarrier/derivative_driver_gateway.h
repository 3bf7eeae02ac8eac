// The derivative half of a detbarrier call: from the assembled, symmetric M
// it forms the Gram products J M^-1 J' of every kind (and across kinds when
// crossTerms is 1), runs the gradient and Hessian kernels and returns the
// gradient and the Hessian of -log det M(x).
#ifndef DETBARRIER_DERIVATIVE_DRIVER_GATEWAY_H
#define DETBARRIER_DERIVATIVE_DRIVER_GATEWAY_H

#include "detbarrier/input_decoding_gateway.h"
#include "host/mex_api.h"

namespace barrier {

// Checks what only the derivatives read: scalarFactors (m x nJscalar) and
// scalarFactorsT (nJscalar x m), equal entry for entry to [scalarPlus,
// scalarMinus] and its transpose, and the sizes of the Gram matrices and,
// withHessian (four outputs), of the Hessian. The coefficient rows were
// checked by the gateway (at least the rows the terms read; the stacks take
// those and leave the rest). Raises a host error naming the input. Call
// before any output is created.
void checkDerivativeInputs(const DetWork& w, const mxArray* const in[], bool withHessian);

// Creates output 3 (gradient, V x 1) and, when slots > 3, output 4 (Hessian,
// V x V, exactly symmetric). With three slots no Hessian and no product across
// kinds is formed. The Gram triangles, the Hessian fill and its mirror run on
// up to configuredThreads() threads (one below a work threshold), with the
// same result for every count; every host call stays on the calling thread.
// M is output 1 after its symmetrisation; slots is at least 3.
void runDerivatives(const DetWork& w, const mxArray* const in[], mxArray* M, int slots, mxArray* out[]);

}  // namespace barrier

#endif
