function M = lmi_affine (P, x)
% LMI_AFFINE  M(x) = M0 + L(x) formed densely from the description, in Octave.
%
%   M = lmi_affine (P, x)
%
%   An independent evaluation of detbarrier's first output: each block is
%   unpacked to a full matrix and every term is multiplied out. x is a
%   decision vector or a struct of blocks. Meant for checks and small
%   problems; detbarrier is the fast path.
%
%   See also lmi_build, detbarrier.

  if (isstruct (x))
    x = lmi_pack (P, x);
  end
  blk = lmi_split (P, x);
  d = P.desc;
  M = triu (d.M0) + triu (d.M0, 1)';
  for b = 1:P.nSym
    X = blk.sym{b};
    s = d.sym{b};
    for k = 1:numel (s.plus)
      M = M + s.plus{k}' * X * s.plus{k};
    end
    for k = 1:numel (s.minus)
      M = M - s.minus{k}' * X * s.minus{k};
    end
    for k = 1:size (s.cross, 1)
      T = s.cross{k,1}' * X * s.cross{k,2};
      M = M + T + T';
    end
  end
  for b = 1:P.nSkew
    S = blk.skew{b};
    s = d.skew{b};
    for k = 1:size (s.terms, 1)
      L = s.terms{k,1};  R = s.terms{k,2};
      M = M + R' * S * L - L' * S * R;
    end
  end
  for b = 1:P.nRect
    Z = blk.rect{b};
    s = d.rect{b};
    for k = 1:size (s.terms, 1)
      T = s.terms{k,1}' * Z * s.terms{k,2};
      M = M + T + T';
    end
  end
  for b = 1:P.nScalar
    s = d.scalar{b};
    M = M + blk.scalar(b) * (s.plus * s.plus' - s.minus * s.minus');
  end
  M = (M + M') / 2;
end
