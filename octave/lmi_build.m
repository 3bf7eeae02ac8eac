function P = lmi_build (desc)
% LMI_BUILD  Turn a readable description of M(x) = M0 + L(x) into detbarrier's inputs.
%
%   P = lmi_build (desc)
%
%   desc is a struct with the fields (all but M0 optional):
%     M0      m x m constant term; m is the order of M(x). Only its upper
%             triangle counts: detbarrier mirrors it.
%     sym     cell array, one struct per symmetric block X (order t):
%               .order  t
%               .plus   cell of t x m matrices A: adds A'*X*A each
%               .minus  cell of t x m matrices B: subtracts B'*X*B each
%               .cross  k x 2 cell {C1, D1; C2, D2; ...} of t x m matrices:
%                       adds C'*X*D + D'*X*C per row
%     skew    cell array, one struct per skew block S (order t):
%               .order  t
%               .terms  k x 2 cell {L, R; ...} of t x m matrices:
%                       adds R'*S*L - L'*S*R per row
%     rect    cell array, one struct per rectangular block Z (r x c):
%               .rows   r
%               .cols   c
%               .terms  k x 2 cell {L, R; ...}, L r x m and R c x m:
%                       adds L'*Z*R + R'*Z'*L per row
%     scalar  cell array, one struct per scalar variable y:
%               .plus   m x p factor columns a: adds y*a*a' per column
%               .minus  m x q factor columns b: subtracts y*b*b' per column
%   A single matrix may stand for a cell holding one term. Struct arrays are
%   accepted in place of the cell arrays.
%
%   P is a struct with
%     m, V                 order of M(x) and length of the decision vector
%     layout               the layout descriptor (row vector), input 1 of every kernel
%     nSym, nSkew, nRect, nScalar, symOrder, skewOrder, rectRows, rectCols
%     symLen, skewLen, rectLen
%     offset               0-based start of each kind: .sym .skew .rect .scalar
%     index                1-based positions of each block in the decision
%                          vector: .sym{b}, .skew{b}, .rect{b}, .scalar (vector)
%     inputs               1 x 23 cell, detbarrier's inputs with the value
%                          slots 7, 11, 15, 19 empty (lmi_inputs fills them)
%     desc                 the normalised description (for lmi_affine)
%
%   A term of the wrong shape raises an error that names the block and the
%   term, e.g. "lmi_build: sym block 2, plus term 1 is 3 x 6; it must be 4 x 6 (order x m)."
%
%   See also lmi_inputs, lmi_split, lmi_pack, lmi_affine, lmi_objective, lmi_solve.

  if (nargin ~= 1 || ~isstruct (desc) || ~isscalar (desc))
    error ('lmi_build: expecting one struct describing the problem');
  end
  if (~isfield (desc, 'M0'))
    error ('lmi_build: the description needs M0, the m x m constant term');
  end
  M0 = desc.M0;
  if (~isnumeric (M0) || ~isreal (M0) || ndims (M0) ~= 2 || size (M0, 1) ~= size (M0, 2))
    error ('lmi_build: M0 is %s; it must be a real square matrix', shape (M0));
  end
  m = size (M0, 1);

  sym = blocklist (desc, 'sym');
  skew = blocklist (desc, 'skew');
  rect = blocklist (desc, 'rect');
  scal = blocklist (desc, 'scalar');
  nSym = numel (sym);  nSkew = numel (skew);  nRect = numel (rect);  nScalar = numel (scal);

  % Symmetric blocks: plus, minus and cross terms stacked block after block.
  symOrder = zeros (1, nSym);
  symTerms = zeros (nSym, 3);
  symPlus = zeros (0, m);  symMinus = zeros (0, m);
  symCrossLeft = zeros (0, m);  symCrossRight = zeros (0, m);
  for b = 1:nSym
    s = sym{b};
    t = blocksize (s, 'order', sprintf ('sym block %d', b));
    symOrder(b) = t;
    s.plus = termlist (s, 'plus', 1, sprintf ('sym block %d', b));
    s.minus = termlist (s, 'minus', 1, sprintf ('sym block %d', b));
    s.cross = termlist (s, 'cross', 2, sprintf ('sym block %d', b));
    for k = 1:numel (s.plus)
      need (s.plus{k}, t, m, sprintf ('sym block %d, plus term %d', b, k), 'order x m');
    end
    for k = 1:numel (s.minus)
      need (s.minus{k}, t, m, sprintf ('sym block %d, minus term %d', b, k), 'order x m');
    end
    for k = 1:size (s.cross, 1)
      need (s.cross{k,1}, t, m, sprintf ('sym block %d, cross term %d: C', b, k), 'order x m');
      need (s.cross{k,2}, t, m, sprintf ('sym block %d, cross term %d: D', b, k), 'order x m');
    end
    symTerms(b,:) = [numel(s.plus), numel(s.minus), size(s.cross, 1)];
    symPlus = [symPlus; double(vertcat (zeros (0, m), s.plus{:}))];
    symMinus = [symMinus; double(vertcat (zeros (0, m), s.minus{:}))];
    symCrossLeft = [symCrossLeft; double(vertcat (zeros (0, m), s.cross{:,1}))];
    symCrossRight = [symCrossRight; double(vertcat (zeros (0, m), s.cross{:,2}))];
    sym{b} = s;
  end

  skewOrder = zeros (1, nSkew);
  skewTerms = zeros (nSkew, 1);
  skewLeft = zeros (0, m);  skewRight = zeros (0, m);
  for b = 1:nSkew
    s = skew{b};
    t = blocksize (s, 'order', sprintf ('skew block %d', b));
    skewOrder(b) = t;
    s.terms = termlist (s, 'terms', 2, sprintf ('skew block %d', b));
    for k = 1:size (s.terms, 1)
      need (s.terms{k,1}, t, m, sprintf ('skew block %d, term %d: L', b, k), 'order x m');
      need (s.terms{k,2}, t, m, sprintf ('skew block %d, term %d: R', b, k), 'order x m');
    end
    skewTerms(b) = size (s.terms, 1);
    skewLeft = [skewLeft; double(vertcat (zeros (0, m), s.terms{:,1}))];
    skewRight = [skewRight; double(vertcat (zeros (0, m), s.terms{:,2}))];
    skew{b} = s;
  end

  rectRows = zeros (1, nRect);  rectCols = zeros (1, nRect);
  rectTerms = zeros (nRect, 1);
  rectLeft = zeros (0, m);  rectRight = zeros (0, m);
  for b = 1:nRect
    s = rect{b};
    r = blocksize (s, 'rows', sprintf ('rect block %d', b));
    c = blocksize (s, 'cols', sprintf ('rect block %d', b));
    rectRows(b) = r;  rectCols(b) = c;
    s.terms = termlist (s, 'terms', 2, sprintf ('rect block %d', b));
    for k = 1:size (s.terms, 1)
      need (s.terms{k,1}, r, m, sprintf ('rect block %d, term %d: L', b, k), 'rows x m');
      need (s.terms{k,2}, c, m, sprintf ('rect block %d, term %d: R', b, k), 'cols x m');
    end
    rectTerms(b) = size (s.terms, 1);
    rectLeft = [rectLeft; double(vertcat (zeros (0, m), s.terms{:,1}))];
    rectRight = [rectRight; double(vertcat (zeros (0, m), s.terms{:,2}))];
    rect{b} = s;
  end

  scalarTerms = zeros (nScalar, 2);
  scalarPlus = zeros (m, 0);  scalarMinus = zeros (m, 0);
  for b = 1:nScalar
    s = scal{b};
    for f = {'plus', 'minus'}
      name = f{1};
      if (~isfield (s, name) || isempty (s.(name)))
        s.(name) = zeros (m, 0);
      end
      a = s.(name);
      if (~isnumeric (a) || ~isreal (a) || ndims (a) ~= 2 || size (a, 1) ~= m)
        error ('lmi_build: scalar %d, %s factors are %s; they must be m x count with m = %d', ...
               b, name, shape (a), m);
      end
      s.(name) = double (a);
    end
    scalarTerms(b,:) = [size(s.plus, 2), size(s.minus, 2)];
    scalarPlus = [scalarPlus, s.plus];
    scalarMinus = [scalarMinus, s.minus];
    scal{b} = s;
  end

  P.m = m;
  P.nSym = nSym;  P.nSkew = nSkew;  P.nRect = nRect;  P.nScalar = nScalar;
  P.symOrder = symOrder;  P.skewOrder = skewOrder;
  P.rectRows = rectRows;  P.rectCols = rectCols;
  P.layout = [nSym, nSkew, nRect, nScalar, symOrder, skewOrder, rectRows, rectCols];
  symLens = symOrder .* (symOrder + 1) / 2;
  skewLens = skewOrder .* (skewOrder - 1) / 2;
  rectLens = rectRows .* rectCols;
  P.symLen = sum (symLens);  P.skewLen = sum (skewLens);  P.rectLen = sum (rectLens);
  P.offset.sym = 0;
  P.offset.skew = P.symLen;
  P.offset.rect = P.symLen + P.skewLen;
  P.offset.scalar = P.symLen + P.skewLen + P.rectLen;
  P.V = P.offset.scalar + nScalar;
  P.index.sym = ranges (P.offset.sym, symLens);
  P.index.skew = ranges (P.offset.skew, skewLens);
  P.index.rect = ranges (P.offset.rect, rectLens);
  P.index.scalar = P.offset.scalar + (1:nScalar)';

  scalarFactors = [scalarPlus, scalarMinus];
  P.inputs = {P.layout, symTerms, symPlus, symMinus, symCrossLeft, symCrossRight, [], ...
              skewTerms, skewLeft, skewRight, [], ...
              rectTerms, rectLeft, rectRight, [], ...
              scalarTerms, scalarPlus, scalarMinus, [], scalarFactors, scalarFactors', ...
              double(M0), [0 1]};

  P.desc = struct ('M0', double (M0));
  P.desc.sym = sym;  P.desc.skew = skew;  P.desc.rect = rect;  P.desc.scalar = scal;
end

% The blocks of one kind as a cell row of structs.
function list = blocklist (desc, kind)
  if (~isfield (desc, kind) || isempty (desc.(kind)))
    list = {};
    return;
  end
  list = desc.(kind);
  if (isstruct (list))
    list = num2cell (list);
  end
  if (~iscell (list))
    error ('lmi_build: %s must be a cell array of structs, one per block', kind);
  end
  list = list(:)';
  for b = 1:numel (list)
    if (isempty (list{b}))
      list{b} = struct ();
    elseif (~isstruct (list{b}) || ~isscalar (list{b}))
      error ('lmi_build: %s block %d must be a struct', kind, b);
    end
  end
end

% A block size: a non-negative integer field of the block's struct.
function v = blocksize (s, field, where)
  if (~isfield (s, field) || isempty (s.(field)))
    error ('lmi_build: %s has no %s', where, field);
  end
  v = s.(field);
  if (~isnumeric (v) || ~isscalar (v) || v < 0 || v ~= fix (v))
    error ('lmi_build: %s: %s must be a non-negative integer', where, field);
  end
  v = double (v);
end

% The terms of one field: a cell column of matrices (width 1) or a k x 2 cell
% of pairs (width 2). A bare matrix, or a bare pair, is one term.
function terms = termlist (s, field, width, where)
  if (~isfield (s, field) || isempty (s.(field)))
    terms = cell (0, width);
    return;
  end
  terms = s.(field);
  if (width == 1)
    if (isnumeric (terms))
      terms = {terms};
    end
    if (~iscell (terms))
      error ('lmi_build: %s: %s must be a cell array of matrices', where, field);
    end
    terms = terms(:);
  else
    if (~iscell (terms) || size (terms, 2) ~= 2 || ndims (terms) ~= 2)
      error ('lmi_build: %s: %s must be a k x 2 cell array of pairs {L, R; ...}', where, field);
    end
  end
end

function need (a, rows, m, where, what)
  if (~isnumeric (a) || ~isreal (a) || ndims (a) ~= 2 || size (a, 1) ~= rows || size (a, 2) ~= m)
    error ('lmi_build: %s is %s; it must be %d x %d (%s)', where, shape (a), rows, m, what);
  end
end

function txt = shape (a)
  if (isnumeric (a) && ~isreal (a))
    txt = sprintf ('a complex %s array', strjoin (arrayfun (@num2str, size (a), 'UniformOutput', false), ' x '));
  elseif (isnumeric (a) || islogical (a))
    txt = strjoin (arrayfun (@num2str, size (a), 'UniformOutput', false), ' x ');
  else
    txt = sprintf ('a %s', class (a));
  end
end

function r = ranges (offset, lens)
  r = cell (1, numel (lens));
  start = offset;
  for b = 1:numel (lens)
    r{b} = start + (1:lens(b))';
    start = start + lens(b);
  end
end
