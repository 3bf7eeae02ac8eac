function in = lmi_inputs (P, x, mode)
% LMI_INPUTS  The 23 inputs of detbarrier for a problem from lmi_build at a point.
%
%   in = lmi_inputs (P, x)
%   in = lmi_inputs (P, x, mode)
%
%   x is the decision vector (P.V entries) or a struct of blocks as
%   lmi_split returns it (packed with lmi_pack). mode is detbarrier's
%   [valueOnly, crossTerms], [0 1] (gradient and full Hessian) when omitted.
%   in is a 1 x 23 cell: call [M, status, g, H] = detbarrier (in{:}).
%   Inputs 7, 11, 15 and 19 hold x split by kind (symmetric, skew,
%   rectangular, scalar segments, each a column).
%
%   See also lmi_build, lmi_pack, detbarrier.

  if (nargin < 2)
    error ('lmi_inputs: expecting the problem from lmi_build and a point');
  end
  if (isstruct (x))
    x = lmi_pack (P, x);
  end
  x = checkpoint (P, x, 'lmi_inputs');
  in = P.inputs;
  o = P.offset;
  in{7} = x(o.sym + 1 : o.skew);
  in{11} = x(o.skew + 1 : o.rect);
  in{15} = x(o.rect + 1 : o.scalar);
  in{19} = x(o.scalar + 1 : P.V);
  if (nargin >= 3)
    if (~isnumeric (mode) || numel (mode) ~= 2)
      error ('lmi_inputs: mode must be [valueOnly, crossTerms]');
    end
    in{23} = double (mode(:)');
  end
end

function x = checkpoint (P, x, who)
  if (~isnumeric (x) || ~isreal (x) || ~isvector (x) && ~isempty (x) || numel (x) ~= P.V)
    error ('%s: the point has %d entries; the layout needs %d', who, numel (x), P.V);
  end
  x = double (x(:));
end
