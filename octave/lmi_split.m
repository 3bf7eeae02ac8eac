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
  kinds = blockkinds ();
  for K = kinds(1:3)
    n = P.(K.count);
    list = cell (1, n);
    for b = 1:n
      list{b} = K.unpack (x(P.index.(K.name){b}), P.(K.dims{1})(b), P.(K.dims{2})(b));
    end
    blocks.(K.name) = list;
  end
  blocks.scalar = x(P.index.scalar);
end
