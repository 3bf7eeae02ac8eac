function K = blockkinds ()
% BLOCKKINDS  The four kinds of variable blocks, in the order they take in x.
%
%   K = blockkinds ()
%
%   K is a 1 x 4 struct array, K(1) symmetric, K(2) skew, K(3) rectangular
%   and K(4) scalar blocks, with the fields
%     name     'sym', 'skew', 'rect', 'scalar': the field of the
%              description, of an LMI's terms and of lmi_split's blocks
%     where    how messages name the kind: 'sym block', ..., 'scalar'
%     count    P's field with the number of blocks: 'nSym', ..., 'nScalar'
%     dims     P's fields with the rows and columns of each block:
%              {'symOrder', 'symOrder'}, {'skewOrder', 'skewOrder'},
%              {'rectRows', 'rectCols'}; {} for scalars
%     sizes    the size fields of a block of the description: {'order'},
%              {'order'}, {'rows', 'cols'}; {} for scalars
%     terms    the term fields of a block: {'plus', 'minus', 'cross'},
%              {'terms'}, {'terms'}, {'plus', 'minus', 'coef'}
%     none     @(m) the terms of a block without terms in an LMI of order m
%     pack     @(X) the packed entries of the block's matrix X, a column
%     unpack   @(v, r, c) the r x c matrix of the packed entries v
%     add      @(M, X, s) M plus the block's terms s at the value X
%
%   lmi_build, lmi_pack, lmi_split and lmi_affine walk the kinds through this
%   table. Built once per session.

  persistent kinds;
  if (isempty (kinds))
    kinds = struct ( ...
      'name', {'sym', 'skew', 'rect', 'scalar'}, ...
      'where', {'sym block', 'skew block', 'rect block', 'scalar'}, ...
      'count', {'nSym', 'nSkew', 'nRect', 'nScalar'}, ...
      'dims', {{'symOrder', 'symOrder'}, {'skewOrder', 'skewOrder'}, {'rectRows', 'rectCols'}, {}}, ...
      'sizes', {{'order'}, {'order'}, {'rows', 'cols'}, {}}, ...
      'terms', {{'plus', 'minus', 'cross'}, {'terms'}, {'terms'}, {'plus', 'minus', 'coef'}}, ...
      'none', {@(m) struct ('plus', {cell(0, 1)}, 'minus', {cell(0, 1)}, 'cross', {cell(0, 2)}), ...
               @(m) struct ('terms', {cell(0, 2)}), @(m) struct ('terms', {cell(0, 2)}), ...
               @(m) struct ('plus', zeros (m, 0), 'minus', zeros (m, 0), 'coef', [])}, ...
      'pack', {@packsym, @packskew, @(X) X(:), @(y) y(:)}, ...
      'unpack', {@unpacksym, @unpackskew, @(v, r, c) reshape (v, r, c), @(v, r, c) v}, ...
      'add', {@addsym, @addskew, @addrect, @addscalar});
  end
  K = kinds;
end

% A symmetric block holds its upper triangle row by row, a skew block its
% strict upper triangle row by row: the lower triangles of the transposes,
% column by column.
function v = packsym (X)
  Xt = X.';
  v = Xt(tril (true (rows (X))));
end

function v = packskew (S)
  St = S.';
  v = St(tril (true (rows (S)), -1));
end

function X = unpacksym (v, t, ~)
  T = zeros (t);
  T(tril (true (t))) = v;
  X = T + tril (T, -1)';
end

function S = unpackskew (v, t, ~)
  T = zeros (t);
  T(tril (true (t), -1)) = v;
  S = T' - T;
end

% The terms of one block added to M, term after term.
function M = addsym (M, X, s)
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

function M = addskew (M, S, s)
  for k = 1:rows (s.terms)
    L = s.terms{k,1};  R = s.terms{k,2};
    M = M + R' * S * L - L' * S * R;
  end
end

function M = addrect (M, Z, s)
  for k = 1:rows (s.terms)
    T = s.terms{k,1}' * Z * s.terms{k,2};
    M = M + T + T';
  end
end

function M = addscalar (M, y, s)
  M = M + y * (s.plus * s.plus' - s.minus * s.minus');
  if (~isempty (s.coef))
    M = M + y * full (s.coef);
  end
end
