// hermfloor: the barrier -ln det of (X + iY) - L for a lower Hermitian bound L.
#include "hermbound/bound_gateway.h"

extern "C" __attribute__((visibility("default"))) void mexFunction(int nOut, mxArray* out[], int nIn,
                                                                   const mxArray* in[]) {
  barrier::hermBoundGateway(barrier::BoundSide::Lower, nOut, out, nIn, in);
}
