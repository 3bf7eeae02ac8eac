function blocks = lmi_split (P, x)
% LMI_SPLIT  Split a decision vector into its blocks as matrices.
%
%   blocks = lmi_split (P, x)
%
%   P is a problem from lmi_build (or any struct with its layout fields) and
%   x a decision vector of P.V entries. blocks has the fields
%     sym     cell, full symmetric matrices (order x order)
%     skew    cell, full skew-symmetric matrices (order x order)
%     rect    cell, rows x cols matrices
%     scalar  column vector of the scalar variables
%
%   Packed storage: a symmetric block holds its upper triangle row by row,
%   (1,1), (1,2), ..., (1,t), (2,2), ...; a skew block its strict upper
%   triangle row by row, (1,2), ..., (1,t), (2,3), ...; a rectangular block
%   its entries column by column.
%
%   See also lmi_pack, lmi_build.

  if (nargin ~= 2)
    error ('lmi_split: expecting the problem from lmi_build and a decision vector');
  end
  checkproblem (P, 'lmi_split', 'layout');
  if (isnumeric (x) && ~isreal (x))
    error ('lmi_split: the point is complex; it must be real');
  end
  if (~isnumeric (x) || numel (x) ~= P.V)
    error ('lmi_split: the point has %d entries; the layout needs %d', numel (x), P.V);
  end
  x = double (x(:));
  blocks.sym = cell (1, P.nSym);
  for b = 1:P.nSym
    t = P.symOrder(b);
    T = zeros (t);
    T(tril (true (t))) = x(P.index.sym{b});
    blocks.sym{b} = T + tril (T, -1)';
  end
  blocks.skew = cell (1, P.nSkew);
  for b = 1:P.nSkew
    t = P.skewOrder(b);
    T = zeros (t);
    T(tril (true (t), -1)) = x(P.index.skew{b});
    blocks.skew{b} = T' - T;
  end
  blocks.rect = cell (1, P.nRect);
  for b = 1:P.nRect
    blocks.rect{b} = reshape (x(P.index.rect{b}), P.rectRows(b), P.rectCols(b));
  end
  blocks.scalar = x(P.index.scalar);
end
