// The gateway shared by hermceil (upper bound) and hermfloor (lower bound).
//
// Inputs: layout, point, symBlock, skewBlock, boundRe, boundIm, gradientIn,
// hessianIn. Outputs: gradient, hessian, embedding, embeddingInverse.
#ifndef HERMBOUND_BOUND_GATEWAY_H
#define HERMBOUND_BOUND_GATEWAY_H

#include "host/mex_api.h"

namespace barrier {

enum class BoundSide { Upper, Lower };

void hermBoundGateway(BoundSide side, int nOut, mxArray* out[], int nIn, const mxArray* in[]);

}  // namespace barrier

#endif
