% DETBARRIER  M(x) = M0 + L(x) and the gradient and Hessian of -log det M(x).
%
%   [M, status] = detbarrier (layout, symTerms, symPlus, symMinus, ...
%       symCrossLeft, symCrossRight, symValues, skewTerms, skewLeft, ...
%       skewRight, skewValues, rectTerms, rectLeft, rectRight, rectValues, ...
%       scalarTerms, scalarPlus, scalarMinus, scalarValues, ...
%       scalarFactors, scalarFactorsT, constTerm, [1 0])
%   [M, status, gradient, hessian] = detbarrier (..., constTerm, [0 crossTerms])
%
%   Evaluates the symmetric m x m matrix M(x) = M0 + L(x), where L is linear
%   in the decision vector x, and, unless asked for the value only, the
%   gradient and the Hessian of the barrier -log det M(x) with respect to the
%   packed entries of x. The barrier value itself is not returned (take it
%   from M, e.g. -2*sum(log(diag(chol(M))))). lmi_build and lmi_inputs
%   assemble all 23 inputs from a readable description.
%
%   Decision vector and layout descriptor
%     The variables are blocks of four kinds, stored one after another in x:
%     all symmetric blocks, then all skew-symmetric blocks, then all
%     rectangular blocks, then the scalar variables. layout describes them:
%       layout = [nSym nSkew nRect nScalar, symOrders (nSym), ...
%                 skewOrders (nSkew), rectRows (nRect), rectCols (nRect)]
%     Packed storage of one block (V = length of x is the sum over blocks):
%       symmetric, order t   upper triangle row by row, (1,1),(1,2),...,(1,t),
%                            (2,2),...,(t,t): t(t+1)/2 entries
%       skew, order t        strict upper triangle row by row, (1,2),...,(1,t),
%                            (2,3),...: t(t-1)/2 entries; S(j,i) = -S(i,j)
%       rectangular r x c    column by column: r*c entries
%       scalar               one entry
%     Sizes and counts given as doubles are truncated toward zero.
%
%   Inputs (m is the row count of constTerm; t a block's order; "per term"
%   row blocks are stacked block after block, term after term)
%      1 layout         vector      the layout descriptor above
%      2 symTerms       nSym x 3    per symmetric block: # plus, minus, cross terms
%      3 symPlus        (sum t*plus) x m     one t x m block A per plus term
%      4 symMinus       (sum t*minus) x m    one t x m block B per minus term
%      5 symCrossLeft   (sum t*cross) x m    C of each cross term
%      6 symCrossRight  (sum t*cross) x m    D of each cross term
%      7 symValues      symLen values        symmetric segment of x
%      8 skewTerms      nSkew values         # terms per skew block
%      9 skewLeft       (sum t*terms) x m    L of each skew term
%     10 skewRight      (sum t*terms) x m    R of each skew term
%     11 skewValues     skewLen values       skew segment of x
%     12 rectTerms      nRect values         # terms per rectangular block
%     13 rectLeft       (sum rows*terms) x m L of each term (rows x m)
%     14 rectRight      (sum cols*terms) x m R of each term (cols x m)
%     15 rectValues     rectLen values       rectangular segment of x
%     16 scalarTerms    nScalar x 2          per scalar: # plus, # minus columns
%     17 scalarPlus     m x nPlus            plus factor columns, variable by variable
%     18 scalarMinus    m x nMinus           minus factor columns
%     19 scalarValues   nScalar values       scalar segment of x
%     20 scalarFactors  m x (nPlus+nMinus)   [scalarPlus, scalarMinus]
%     21 scalarFactorsT (nPlus+nMinus) x m   scalarFactors'
%     22 constTerm      m x m                M0; only its upper triangle is read
%     23 mode           2 values             [valueOnly, crossTerms]
%   Inputs 7, 11, 15 and 19 together are x split by kind.
%
%   How the terms enter M(x): for every symmetric block X, the sum of A'*X*A
%   over its plus terms, minus the sum of B'*X*B over its minus terms, plus
%   C'*X*D + D'*X*C per cross term; for every skew block S, R'*S*L - L'*S*R
%   per term; for every rectangular block Z, L'*Z*R + R'*Z'*L per term; for
%   every scalar y, y*(sum of a*a' over its plus columns a minus the sum of
%   b*b' over its minus columns b).
%
%   Mode flags (each truncated toward zero: 0.9 counts as 0)
%     valueOnly   non-zero: return M and status only; 0: also the derivatives
%     crossTerms  1: the Hessian includes the blocks between variables of
%                 different kinds; any other value: the Hessian is
%                 block-diagonal by kind (the blocks between kinds are 0)
%
%   Outputs
%     M         m x m   M(x), exactly symmetric
%     status    1 x 1   always 1
%     gradient  V x 1   gradient of -log det M(x) over the packed entries
%     hessian   V x V   its Hessian, exactly symmetric
%   An off-diagonal entry of a symmetric block stands for both mirrored
%   entries and a skew entry for both of its entries, so the derivatives are
%   those with respect to the packed entries. M(x) is not checked for being
%   positive definite: at an infeasible point the derivatives are whatever
%   the formulas give.
%
%   Errors
%     Fewer than 23 inputs: "Expecting 23 input arguments." An input that
%     would make detbarrier read outside an array (too few rows or columns
%     for what the layout and the term counts need, a value segment shorter
%     than the layout's blocks, a mode with fewer than 2 elements, negative
%     counts, sizes beyond 32-bit arithmetic, a class other than real full
%     double) raises an error naming the input, e.g.
%       detbarrier: symPlus has 4 rows; the layout and symTerms need 6.
%     Larger arrays than needed are accepted; surplus inputs are ignored.
%
%   Example: M(x) = I + blkdiag (X, y), X a 2 x 2 symmetric block, y a scalar
%     layout = [1 0 0 1, 2];
%     A = [1 0 0; 0 1 0];  a = [0; 0; 1];  e = zeros (0, 3);
%     [M, status, g, H] = detbarrier (layout, [1 0 0], A, e, e, e, ...
%         [2; 1; 3], [], e, e, [], [], e, e, [], [1 0], a, zeros (3, 0), ...
%         4, a, a', eye (3), [0 1]);
%     % M = [3 1 0; 1 4 0; 0 0 5]; g(4) = -1/5; g(2) = -2*inv(M)(1,2)
%
%   See also hermceil, hermfloor, scalbox, lmi_build, lmi_inputs, lmi_solve.
