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

function M = evaluate (P, d, blk)
  M = d.M0;
  for b = 1:P.nSym
    X = blk.sym{b};
    s = d.sym{b};
    for k = 1:numel (s.plus)
      M = M + s.plus{k}' * X * s.plus{k};
    end
    for k = 1:numel (s.minus)
      M = M - s.minus{k}' * X * s.minus{k};
    end
    for k = 1:rows (s.cross)
      T = s.cross{k,1}' * X * s.cross{k,2};
      M = M + T + T';
    end
  end
  for b = 1:P.nSkew
    S = blk.skew{b};
    s = d.skew{b};
    for k = 1:rows (s.terms)
      L = s.terms{k,1};  R = s.terms{k,2};
      M = M + R' * S * L - L' * S * R;
    end
  end
  for b = 1:P.nRect
    Z = blk.rect{b};
    s = d.rect{b};
    for k = 1:rows (s.terms)
      T = s.terms{k,1}' * Z * s.terms{k,2};
      M = M + T + T';
    end
  end
  for b = 1:P.nScalar
    s = d.scalar{b};
    M = M + blk.scalar(b) * (s.plus * s.plus' - s.minus * s.minus');
    if (~isempty (s.coef))
      M = M + blk.scalar(b) * full (s.coef);
    end
  end
  M = (M + M') / 2;
end
