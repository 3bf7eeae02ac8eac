function M = lmi_affine (P, x, k)
% LMI_AFFINE  M_k(x) = M0_k + L_k(x) formed densely from the description, in Octave.
%
%   M = lmi_affine (P, x)      M_1(x) when P has one LMI, else a 1 x K cell of all M_k(x)
%   M = lmi_affine (P, x, k)   M_k(x), the LMI P.lmi{k}
%
%   An independent evaluation of detbarrier's first output: each block is
%   unpacked to a full matrix and every term is multiplied out, and a
%   scalar's coefficient is used as given (not its factors). x is a
%   decision vector or a struct of blocks. Meant for checks and small
%   problems; detbarrier is the fast path.
%
%   Example:
%     d.M0 = eye (2);  d.scalar{1}.coef = [0 1; 1 0];
%     M = lmi_affine (lmi_build (d), 0.5)     % [1 0.5; 0.5 1]
%
%   See also lmi_build, lmi_inputs, detbarrier.

  if (nargin < 2)
    error ('lmi_affine: expecting the problem from lmi_build and a point');
  end
  checkproblem (P, 'lmi_affine');
  K = numel (P.lmi);
  if (nargin >= 3 && (~isnumeric (k) || ~isscalar (k) || ~isreal (k) || k < 1 || k > K || k ~= fix (k)))
    error ('lmi_affine: k is %s; the problem has %d LMIs', num2str (k), K);
  end
  if (isstruct (x))
    x = lmi_pack (P, x);
  end
  if (isnumeric (x) && ~isreal (x))
    error ('lmi_affine: the point is complex; it must be real');
  end
  if (~isnumeric (x) || numel (x) ~= P.V)
    error ('lmi_affine: the point has %d entries; the layout needs %d', numel (x), P.V);
  end
  blk = lmi_split (P, x);
  if (nargin >= 3)
    M = evaluate (P, P.lmi{k}.terms, blk);
  elseif (K == 1)
    M = evaluate (P, P.lmi{1}.terms, blk);
  else
    M = cellfun (@(L) evaluate (P, L.terms, blk), P.lmi, 'UniformOutput', false);
  end
end

% M0 plus every block's terms at its value, kind after kind (blockkinds).
function M = evaluate (P, d, blk)
  M = d.M0;
  values = {blk.sym, blk.skew, blk.rect, num2cell(blk.scalar)};
  kinds = blockkinds ();
  for k = 1:numel (kinds)
    K = kinds(k);
    terms = d.(K.name);
    for b = 1:P.(K.count)
      M = K.add (M, values{k}{b}, terms{b});
    end
  end
  M = (M + M') / 2;
end
