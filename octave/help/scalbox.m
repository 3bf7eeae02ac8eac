% SCALBOX  Box barrier -ln(y - l) - ln(u - y) on the scalar variables.
%
%   [status, gradient, hessian, slacks, inverseSlacks] = ...
%       scalbox (layout, point, lowerBounds, upperBounds, gradientIn, hessianIn)
%
%   Adds to gradientIn and hessianIn the gradient and the Hessian of
%   sum over the scalar variables y_k of -ln(y_k - l_k) - ln(u_k - y_k):
%   -1/(y_k - l_k) + 1/(u_k - y_k) to gradient entry p_k and
%   1/(y_k - l_k)^2 + 1/(u_k - y_k)^2 to hessian entry (p_k, p_k), where
%   p_k = scalarOffset + k is the position of scalar k in the decision
%   vector (after all symmetric, skew and rectangular blocks). The barrier
%   value is not computed; take it from slacks: -sum (log (slacks)).
%
%   Layout descriptor and decision vector: as in detbarrier,
%     layout = [nSym nSkew nRect nScalar, symOrders, skewOrders, rectRows, rectCols],
%   the blocks packed one after another, the scalars last.
%
%   Inputs
%     layout        vector            the layout descriptor
%     point         >= V entries      the decision vector
%     lowerBounds   >= nScalar        l_k (may be -Inf)
%     upperBounds   >= nScalar        u_k (may be Inf)
%     gradientIn    >= d entries      gradient accumulated so far
%     hessianIn     d x d             Hessian accumulated so far; d (normally V)
%                                     is its row count, d >= scalarOffset + nScalar
%   Outputs
%     status         1 x 1            1 when the layout has scalar variables, else 0
%     gradient       d x 1            gradientIn plus the barrier gradient
%     hessian        d x d            hessianIn (both triangles, copied as given)
%                                     plus the curvature on the diagonal
%     slacks         2*nScalar x 1    entry 2k-1: y_k - l_k, entry 2k: u_k - y_k
%     inverseSlacks  2*nScalar x 1    their reciprocals
%   Only the positions of the scalar variables change. The point is not
%   checked against the bounds: a zero slack gives infinite terms, a
%   negative slack is returned as it is, and status stays 1.
%
%   Errors
%     Fewer than 6 inputs: "Expecting 6 input arguments." An input too short
%     for the layout, or a hessianIn too small for the scalar positions,
%     raises an error naming the input, e.g.
%       scalbox: point has 3 elements; the layout needs 10.
%
%   Example: two scalar variables in [0, 1] and [1, 4]:
%     [status, g, H, s] = scalbox ([0 0 0 2], [0.25; 3], [0; 1], [1; 4], ...
%                                  zeros (2, 1), zeros (2));
%     % g = [-4 + 1/0.75; -0.5 + 1], s = [0.25; 0.75; 2; 1]
%
%   See also detbarrier, hermceil, hermfloor, lmi_solve.
