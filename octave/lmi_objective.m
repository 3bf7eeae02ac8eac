function c = lmi_objective (P, weights)
% LMI_OBJECTIVE  Cost vector c with c'*x = sum of <W, block> over the blocks.
%
%   c = lmi_objective (P, weights)
%
%   weights has the fields of lmi_split's result: .sym, .skew, .rect (cells,
%   one weight matrix per block, empty for none) and .scalar (vector). For
%   every block B with weight W, c'*x gains trace (W' * B) = sum (W(:) .* B(:))
%   over the full matrix B, so an off-diagonal packed entry of a symmetric
%   block gets W(i,j) + W(j,i) and a skew entry W(i,j) - W(j,i). With
%   weights.sym{1} = eye (t), c'*x is trace of symmetric block 1. Weights
%   must be real and finite; a field other than sym, skew, rect and scalar
%   is an error.
%
%   See also lmi_split, lmi_pack, lmi_solve.

  if (nargin ~= 2)
    error ('lmi_objective: expecting the problem from lmi_build and a struct of weights');
  end
  checkproblem (P, 'lmi_objective', 'layout');
  if (~isstruct (weights) || ~isscalar (weights))
    error ('lmi_objective: weights is a %s (%s); it must be a struct with fields sym, skew, rect, scalar', ...
           class (weights), strjoin (arrayfun (@num2str, size (weights), 'UniformOutput', false), ' x '));
  end
  valid = {'sym', 'skew', 'rect', 'scalar'};
  names = fieldnames (weights);
  bad = find (~ismember (names, valid), 1);
  if (~isempty (bad))
    error ('lmi_objective: weights has an unknown field ''%s''; valid fields: %s', ...
           names{bad}, strjoin (valid, ', '));
  end
  c = zeros (P.V, 1);
  if (isfield (weights, 'sym'))
    w = cellify (weights.sym, P.nSym, 'sym');
    for b = 1:P.nSym
      if (isempty (w{b})), continue; end
      t = P.symOrder(b);
      shapecheck (w{b}, t, t, sprintf ('sym weight %d', b));
      W = w{b} + w{b}.' - diag (diag (w{b}));
      c(P.index.sym{b}) = W(tril (true (t)));
    end
  end
  if (isfield (weights, 'skew'))
    w = cellify (weights.skew, P.nSkew, 'skew');
    for b = 1:P.nSkew
      if (isempty (w{b})), continue; end
      t = P.skewOrder(b);
      shapecheck (w{b}, t, t, sprintf ('skew weight %d', b));
      W = w{b}.' - w{b};
      c(P.index.skew{b}) = W(tril (true (t), -1));
    end
  end
  if (isfield (weights, 'rect'))
    w = cellify (weights.rect, P.nRect, 'rect');
    for b = 1:P.nRect
      if (isempty (w{b})), continue; end
      shapecheck (w{b}, P.rectRows(b), P.rectCols(b), sprintf ('rect weight %d', b));
      c(P.index.rect{b}) = w{b}(:);
    end
  end
  if (isfield (weights, 'scalar') && ~isempty (weights.scalar))
    y = weights.scalar;
    if (~isnumeric (y) && ~islogical (y))
      error ('lmi_objective: scalar is %s; it must be a real vector of weights', shape (y));
    end
    if (numel (y) ~= P.nScalar)
      error ('lmi_objective: scalar has %d weights; the layout has %d scalar variables', ...
             numel (y), P.nScalar);
    end
    values (y, 'scalar');
    c(P.index.scalar) = y(:);
  end
end

function list = cellify (list, count, name)
  if (~iscell (list))
    list = {list};
  end
  if (numel (list) > count)
    error ('lmi_objective: %s has %d weights; the layout has %d blocks', name, numel (list), count);
  end
  list(end+1:count) = {[]};
end

function shapecheck (W, r, c, where)
  if ((~isnumeric (W) && ~islogical (W)) || ndims (W) ~= 2 || size (W, 1) ~= r || size (W, 2) ~= c)
    error ('lmi_objective: %s is %s; the layout needs %d x %d', where, shape (W), r, c);
  end
  values (W, where);
end

% Weights must be real and finite: a complex or NaN cost has no minimum.
function values (W, where)
  if (~isreal (W))
    error ('lmi_objective: %s is complex; it must be real', where);
  end
  if (~all (isfinite (W(:))))
    error ('lmi_objective: %s has NaN or Inf entries; it must be finite', where);
  end
end

function txt = shape (a)
  txt = strjoin (arrayfun (@num2str, size (a), 'UniformOutput', false), ' x ');
  if (~isnumeric (a) && ~islogical (a))
    txt = sprintf ('a %s (%s)', class (a), txt);
  end
end
