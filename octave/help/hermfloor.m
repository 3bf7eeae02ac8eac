% HERMFLOOR  Barrier terms of the Hermitian lower bound X + iY > L.
%
%   [gradient, hessian, embedding, embeddingInverse] = hermfloor (layout, ...
%       point, symBlock, skewBlock, boundRe, boundIm, gradientIn, hessianIn)
%
%   The twin of hermceil for a lower bound L = boundRe + i*boundIm: Z is the
%   real 2n x 2n form [R S; -S R] of the slack R + iS = (X + iY) - L, and
%   the gradient and the Hessian of -ln det Z with respect to the packed
%   entries of X (symmetric block symBlock) and Y (skew block skewBlock) are
%   added to gradientIn and hessianIn. The barrier parameter is 2n. Z is not
%   checked for being positive definite; the value is not returned.
%
%   Layout descriptor and decision vector: as in detbarrier,
%     layout = [nSym nSkew nRect nScalar, symOrders, skewOrders, rectRows, rectCols];
%   X is packed as its upper triangle row by row, Y as its strict upper
%   triangle row by row.
%
%   Inputs
%     layout      vector       the layout descriptor
%     point       vector       the decision vector (at least up to both blocks)
%     symBlock    1 x 1        index among the symmetric blocks of X (order n)
%     skewBlock   1 x 1        index among the skew blocks of Y (order n)
%     boundRe     >= n x n     real part of L; only its upper triangle is read.
%                              Its row count is the leading dimension of both bounds
%     boundIm     >= n x n     imaginary part of L (skew), as many rows as
%                              boundRe; only its strict upper triangle is read
%     gradientIn  >= f entries gradient accumulated so far
%     hessianIn   f x f        Hessian accumulated so far (f is its row count,
%                              normally V); only its upper triangle is read
%   Outputs
%     gradient          f x 1    gradientIn plus the barrier gradient
%     hessian           f x f    upper triangle of hessianIn plus the barrier
%                                Hessian, mirrored: exactly symmetric
%     embedding         2n x 2n  Z
%     embeddingInverse  2n x 2n  inv (Z)
%   With the same inputs, hermceil and hermfloor return the same gradient
%   and hessian and opposite embeddings.
%
%   Errors
%     Fewer than 8 inputs: "Expecting 8 input arguments." Blocks of
%     different orders: "Dimensions are incorrect" (the message ends with a
%     line end); nothing is computed. A block index out of range, a point,
%     bound or hessianIn too small for the two blocks, or a boundIm whose row
%     count differs from boundRe's raises an error naming the input, e.g.
%       hermfloor: boundRe has 1 row; blocks of order 2 need 2.
%
%   Example: n = 2, X = 3*I, Y = 0 and L = I, so Z = 2*I (order 4):
%     layout = [1 1 0 0, 2, 2];
%     x = [3; 0; 3; 0];
%     [g, H, Z, W] = hermfloor (layout, x, 1, 1, eye (2), zeros (2), ...
%                               zeros (4, 1), zeros (4));
%     % g = [-1; 0; -1; 0], Z = 2 * eye (4)
%
%   See also hermceil, detbarrier, scalbox, lmi_solve.
