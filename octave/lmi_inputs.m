function in = lmi_inputs (P, x, mode, k)
% LMI_INPUTS  The 23 inputs of detbarrier for one LMI of a problem from lmi_build at a point.
%
%   in = lmi_inputs (P, x)
%   in = lmi_inputs (P, x, mode)
%   in = lmi_inputs (P, x, mode, k)
%
%   x is the decision vector (P.V entries) or a struct of blocks as
%   lmi_split returns it (packed with lmi_pack). mode is detbarrier's
%   [valueOnly, crossTerms], [0 1] (gradient and full Hessian) when omitted
%   or empty. k picks the LMI, P.lmi{k} (default 1, the first). in is a
%   1 x 23 cell: call [M, status, g, H] = detbarrier (in{:}). Inputs 7, 11,
%   15 and 19 hold x split by kind (symmetric, skew, rectangular, scalar
%   segments, each a column).
%
%   Example: the gradient of -log det M_2(x) for the second LMI
%     d.sym{1}.order = 2;
%     d.lmi{1}.M0 = eye (2);  d.lmi{1}.sym{1}.plus = {eye(2)};
%     d.lmi{2}.M0 = 3 * eye (2);  d.lmi{2}.sym{1}.minus = {eye(2)};
%     P = lmi_build (d);
%     [M, status, g] = detbarrier (lmi_inputs (P, [1; 0; 1], [], 2){:});   % M = 2*I
%
%   See also lmi_build, lmi_stack, lmi_pack, detbarrier.

  if (nargin < 2)
    error ('lmi_inputs: expecting the problem from lmi_build and a point');
  end
  checkproblem (P, 'lmi_inputs');
  if (nargin < 4 || isempty (k))
    k = 1;
  end
  if (isempty (P.lmi))
    error ('lmi_inputs: the problem has no LMI');
  end
  if (~isnumeric (k) || ~isscalar (k) || ~isreal (k) || k < 1 || k > numel (P.lmi) || k ~= fix (k))
    error ('lmi_inputs: k is %s; the problem has %d LMIs', num2str (k), numel (P.lmi));
  end
  if (isstruct (x))
    x = lmi_pack (P, x);
  end
  if (~isnumeric (x) || ~isreal (x) || (~isvector (x) && ~isempty (x)) || numel (x) ~= P.V)
    if (isnumeric (x) && ~isreal (x))
      error ('lmi_inputs: the point is complex; it must be real');
    end
    error ('lmi_inputs: the point has %d entries; the layout needs %d', numel (x), P.V);
  end
  x = double (x(:));
  in = P.lmi{k}.inputs;
  o = P.offset;
  slot = detslots ();
  in{slot.symValues} = x(o.sym + 1 : o.skew);
  in{slot.skewValues} = x(o.skew + 1 : o.rect);
  in{slot.rectValues} = x(o.rect + 1 : o.scalar);
  in{slot.scalarValues} = x(o.scalar + 1 : P.V);
  if (nargin >= 3 && ~isempty (mode))
    if (~isnumeric (mode) || ~isreal (mode) || numel (mode) ~= 2)
      error ('lmi_inputs: mode must be [valueOnly, crossTerms]');
    end
    in{slot.mode} = double (mode(:)');
  end
end
