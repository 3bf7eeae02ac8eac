% HERMCEIL  Barrier terms of the Hermitian upper bound X + iY < U.
%
%   [gradient, hessian, embedding, embeddingInverse] = hermceil (layout, ...
%       point, symBlock, skewBlock, boundRe, boundIm, gradientIn, hessianIn)
%
%   X + iY is a Hermitian variable of order n: X is symmetric block symBlock
%   and Y is skew block skewBlock of the decision vector. U = boundRe +
%   i*boundIm is a fixed Hermitian bound. hermceil forms Z, the real
%   2n x 2n form [R S; -S R] of the slack R + iS = U - (X + iY), has Octave
%   invert it, and adds the gradient and the Hessian of -ln det Z with
%   respect to the packed entries of X and Y to gradientIn and hessianIn.
%   det Z = det (U - X - iY)^2, so the barrier is twice -ln det of the
%   Hermitian slack, and its barrier parameter is 2n. Z is not checked for
%   being positive definite; the value -ln det Z is not returned (take it
%   from embedding).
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
%     boundRe     >= n x n     real part of U; only its upper triangle is read.
%                              Its row count is the leading dimension of both bounds
%     boundIm     >= n x n     imaginary part of U (skew), as many rows as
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
%   Entries outside X and Y keep the values of the inputs.
%
%   Blocks of different orders: when symmetric block symBlock and skew
%   block skewBlock differ in order, hermceil prints "Something is WRONG"
%   (no line end), computes no barrier terms, returns gradient and hessian
%   as the copies of the inputs (the upper triangle of hessianIn mirrored)
%   and embedding and embeddingInverse as 0 x 0 arrays. It raises no error.
%   hermfloor raises an error in that case.
%
%   Errors
%     Fewer than 8 inputs: "Expecting 8 input arguments." A block index out
%     of range, a point, bound or hessianIn too small for the two blocks, or
%     a boundIm whose row count differs from boundRe's raises an error
%     naming the input, e.g.
%       hermceil: symBlock is 3; the layout has 1 symmetric block.
%
%   Example: n = 2, X = I, Y = 0 and U = 3*I, so Z = 2*I (order 4):
%     layout = [1 1 0 0, 2, 2];           % X: 3 entries, Y: 1 entry
%     x = [1; 0; 1; 0];
%     [g, H, Z, W] = hermceil (layout, x, 1, 1, 3 * eye (2), zeros (2), ...
%                              zeros (4, 1), zeros (4));
%     % g = [1; 0; 1; 0], Z = 2 * eye (4)
%
%   See also hermfloor, detbarrier, scalbox, lmi_solve.
