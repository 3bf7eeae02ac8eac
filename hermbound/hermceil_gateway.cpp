// hermceil: the barrier -ln det of U - (X + iY) for an upper Hermitian bound U.
#include "hermbound/bound_gateway.h"

extern "C" __attribute__((visibility("default"))) void mexFunction(int nOut, mxArray* out[], int nIn,
                                                                   const mxArray* in[]) {
  barrier::hermBoundGateway(barrier::BoundSide::Upper, nOut, out, nIn, in);
}
