function P = lmi_build (desc)
% LMI_BUILD  Compile a readable problem description: matrix inequalities, linear constraints, bounds.
%
%   P = lmi_build (desc)
%
%   The decision vector x stacks the variable blocks: symmetric blocks X,
%   skew blocks S, rectangular blocks Z and scalars y, in that order. The
%   constraints on x are any number of linear matrix inequalities
%   M_k(x) = M0_k + L_k(x) > 0 over the same blocks, linear inequalities
%   G*x <= h, equalities A*x = b, box bounds on the scalars and Hermitian
%   bounds L < X + iY < U. Every field of desc is optional:
%
%   Variables (and the terms of the top-level LMI, see M0)
%     sym     cell (or struct array), one struct per symmetric block X:
%               .order  t (required)
%               .plus   cell of t x m matrices A: adds A'*X*A each
%               .minus  cell of t x m matrices B: subtracts B'*X*B each
%               .cross  k x 2 cell {C1, D1; C2, D2; ...} of t x m matrices:
%                       adds C'*X*D + D'*X*C per row
%     skew    cell, one struct per skew block S:
%               .order  t (required)
%               .terms  k x 2 cell {L, R; ...} of t x m matrices:
%                       adds R'*S*L - L'*S*R per row
%     rect    cell, one struct per rectangular block Z (r x c):
%               .rows, .cols  r and c (required)
%               .terms  k x 2 cell {L, R; ...}, L r x m and R c x m:
%                       adds L'*Z*R + R'*Z'*L per row
%     scalar  cell, one struct per scalar variable y, or a non-negative
%             integer: that many scalars without top-level terms:
%               .plus   m x p factor columns a: adds y*a*a' per column
%               .minus  m x q factor columns b: subtracts y*b*b' per column
%               .coef   m x m symmetric coefficient C: adds y*C. The kernel
%                       takes factor columns: they come from an eigen-
%                       decomposition of C restricted to its nonzero rows
%                       and columns, eigenvalues below 1e-14 of the largest
%                       magnitude dropped. C must be symmetric to 1e-12
%                       relative (its symmetric part is used).
%             plus, minus and coef add up.
%   A single matrix may stand for a cell holding one term.
%
%   Constraints
%     M0      m x m: the top-level LMI M0 + (the terms written in sym, skew,
%             rect, scalar) > 0; only the upper triangle of M0 is read.
%             Without M0 the top-level blocks must carry no terms.
%     lmi     cell (or struct array) of further LMIs, each a struct with
%               .M0     m_k x m_k constant term (upper triangle read)
%               .sym    cell aligned with the symmetric blocks: entry b is
%                       [] or a struct with .plus, .minus, .cross (t x m_k)
%               .skew   entry b: [] or a struct with .terms, or the k x 2
%                       cell of terms itself
%               .rect   entry b: [] or a struct with .terms, or the cell itself
%               .scalar entry j: [] or a struct with .plus, .minus, .coef,
%                       or the m_k x m_k coefficient matrix itself
%             A cell shorter than the number of blocks means no terms for
%             the blocks after its end.
%     ineq    struct with .G (p x V) and .h (p values): G*x <= h
%     eq      struct with .A (q x V) and .b (q values): A*x = b
%     box     struct with .lower and .upper (nScalar values each, or one
%             value for all; -Inf and Inf for none): lower < y < upper
%     herm    cell (or struct array) of Hermitian bounds, each with .sym and
%             .skew (indexes of blocks X and Y of the same order n) and
%             .upper and/or .lower (n x n Hermitian, complex or real, []
%             for none): L < X + iY < U
%
%   Objective terms (lmi_solve minimises c'*x plus these terms)
%     logdet  cell (or struct array) of terms -weight * log det M_k(x), each
%             a struct with
%               .lmi     k, the index of the LMI in P.lmi: 1 for the top-level
%                        LMI when M0 is given, then lmi{1}, lmi{2}, ... (lmi{j}
%                        is P.lmi{j+1} with M0, P.lmi{j} without); the LMIs of
%                        Hermitian bounds take none
%               .weight  positive and finite (default 1)
%             An LMI takes at most one such term, and must then stay
%             positive definite.
%
%   Any matrix may be sparse; logical and integer data are taken as double.
%   Complex data where a real matrix is needed, NaN or Inf entries (except
%   infinite box bounds), wrong shapes and unknown fields are errors naming
%   the field, the block and what was given, e.g.
%     lmi_build: lmi 2, sym block 1, plus term 3 is 3 x 5; it must be 4 x 6 (order x m)
%     lmi_build: sym block 1 has an unknown field 'pluss'; valid fields: order, plus, minus, cross
%     lmi_build: logdet 2: lmi is 5; P has 3 LMIs (1: the top-level LMI, 2 to 3: lmi 1 to 2)
%   Sizes (order, rows, cols, a count in scalar) must be non-negative
%   integers. A block or a description with more variables than 2^53, or
%   than the memory of the machine holds at 8 bytes per variable for the
%   index, 16 for the column starts of G and A and 8 per LMI for those of
%   F, is refused with the bytes it would need, e.g.
%     lmi_build: sym block 1: order is 100000: its 5000050000 variables would need at least 1.2e+11 bytes ...
%   An LMI of order 0 (M0 = [] or zeros (0); its terms then have 0 columns)
%   is vacuous: it compiles with m = 0, M0 = zeros (0), F sparse 0 x V and
%   inputs whose matrices have 0 columns (rows for the scalar factors).
%
%   P is a struct of four parts. lmi_build and lmi_read_sdpa create every
%   field; the functions that take a P (lmi_inputs, lmi_stack, lmi_split,
%   lmi_pack, lmi_affine, lmi_objective, lmi_solve, lmi_write_sdpa) refuse
%   a struct that lacks one they read, and read them without testing again.
%
%   The layout of x (input 1 of every kernel)
%     V                    length of x
%     layout               the layout descriptor
%     nSym, nSkew, nRect, nScalar   number of blocks of each kind
%     symOrder, skewOrder, rectRows, rectCols   their sizes (row vectors)
%     symLen, skewLen, rectLen      entries of x of each matrix kind
%     offset               0-based start of each kind: .sym .skew .rect .scalar
%     index                1-based positions of each block in x:
%                          .sym{b}, .skew{b}, .rect{b}, .scalar (vector)
%
%   The LMIs
%     lmi                  1 x K cell, one struct per LMI: the top-level one
%                          (if desc.M0), then desc.lmi in order, then per
%                          Hermitian bound its upper, then its lower LMI:
%                            .name    'lmi (top level)', 'lmi 2' (desc.lmi{2}),
%                                     'herm 1 upper', 'herm 1 lower'
%                            .m       order of M_k
%                          each in three forms of the same M_k(x):
%                            .terms   the user's form: M0 and the normalised
%                                     terms of every block (.sym, .skew, .rect,
%                                     .scalar; for lmi_affine); a scalar's
%                                     coef as given (its symmetric part)
%                            .inputs  the kernel form: detbarrier's 23 inputs,
%                                     value slots 7, 11, 15, 19 empty
%                                     (lmi_inputs fills them); a scalar's coef
%                                     as its factor columns, eigenvalues below
%                                     1e-14 of the largest dropped
%                            .M0, .F  the affine form (for lmi_solve and
%                                     lmi_write_sdpa): M0_k full and symmetric,
%                                     F sparse m^2 x V, column i = vec (dM_k/dx_i),
%                                     so M_k(x) = M0_k + reshape (F*x, m, m); a
%                                     scalar's coef exactly
%                          A bound U - (X + iY) > 0 is the real LMI of order
%                          2n [Ur Ui; -Ui Ur] - [X Y; -Y X] > 0, and
%                          (X + iY) - L > 0 likewise.
%     m, inputs            P.lmi{1}.m and P.lmi{1}.inputs, for a problem of one
%                          LMI ([] and {} without LMIs)
%
%   The constraints and objective terms
%     ineq                 .G (sparse p x V), .h (p x 1), .name (p x 1 cellstr):
%                          the rows of desc.ineq ('ineq 3'), then one row per
%                          finite box bound ('box lower 2': -y_2 <= -l_2,
%                          'box upper 2': y_2 <= u_2)
%     eq                   .A (sparse q x V), .b (q x 1); 0 x V and 0 x 1 when absent
%     logdet               1 x K: the weight of each LMI's log-det term (desc.logdet),
%                          0 for none
%     box                  .lower, .upper (nScalar x 1, -Inf and Inf for none):
%                          the box bounds, also rows of ineq
%     herm                 struct array, one per Hermitian bound, whose LMIs
%                          are in lmi: .sym .skew (block indexes) .n (order)
%                          .upper .lower (n x n, [] for none) .hasUpper .hasLower
%
%   The description
%     desc                 the normalised description, the fields of desc
%                          above: lmi_build (P.desc) gives P, and lmi_solve
%                          rebuilds from it when its options add bounds
%
%   Example: P > 0 and A'P + PA < 0 as two LMIs over one symmetric block
%     n = 2;  A = [-1 2; 0 -3];
%     d.sym{1}.order = n;
%     d.lmi{1}.M0 = zeros (n);  d.lmi{1}.sym{1}.plus = {eye(n)};
%     d.lmi{2}.M0 = zeros (n);  d.lmi{2}.sym{1}.cross = {-eye(n), A};
%     d.eq.A = [1 0 1];  d.eq.b = 2;                  % trace (P) = 2
%     P = lmi_build (d);
%     x = lmi_pack (P, struct ('sym', {{eye(n)}}));
%     M = lmi_affine (P, x);                          % {P, -(A'P + PA)}
%     [M2, status, g2, H2] = detbarrier (lmi_inputs (P, x, [0 1], 2){:});
%
%   See also lmi_inputs, lmi_stack, lmi_split, lmi_pack, lmi_affine,
%   lmi_objective, lmi_read_sdpa, lmi_write_sdpa, lmi_solve.

  if (nargin ~= 1 || ~isstruct (desc) || ~isscalar (desc))
    error ('lmi_build: expecting one struct describing the problem');
  end
  knownfields (desc, {'M0', 'sym', 'skew', 'rect', 'scalar', 'lmi', 'ineq', 'eq', 'box', 'herm', 'logdet'}, ...
               'the description');
  % The number of LMIs before the Hermitian bounds: each holds a derivative
  % matrix with a column per variable, which the size checks count.
  nLmi = isfield (desc, 'M0');
  if (isfield (desc, 'lmi') && (iscell (desc.lmi) || isstruct (desc.lmi)))
    nLmi = nLmi + numel (desc.lmi);
  end

  % Parse: the variables and the layout of x.
  [P, blocks] = variables (desc, nLmi);

  % Normalise: every LMI as M0 and one entry of terms per block, with the
  % blocks whose entries may hold terms (given); the others share one empty
  % entry. The top-level LMI, those of desc.lmi, those of the Hermitian bounds.
  [lmis, names, givens, top] = toplmi (desc, P, blocks);
  [further, fnames, fgivens] = furtherlmis (desc, P);
  [herm, hermdesc, hlmis, hnames, hgivens] = hermlmis (desc, P);
  lmis = [lmis, further, hlmis];
  names = [names, fnames, hnames];
  givens = [givens, fgivens, hgivens];
  [weights, logdesc] = logdetterms (desc, numel (lmis), isfield (desc, 'M0'), numel (further), names);

  % Compile: each LMI's kernel inputs and affine form.
  P.lmi = compileall (P, lmis, names, givens);
  P.logdet = weights;
  [P.ineq, P.eq, P.box, lindesc] = linearconstraints (desc, P);
  P.herm = herm;
  if (isempty (P.lmi))
    P.m = [];
    P.inputs = {};
  else
    P.m = P.lmi{1}.m;
    P.inputs = P.lmi{1}.inputs;
  end

  % The normalised description, from which lmi_build gives P again.
  D = struct ();
  if (isfield (desc, 'M0'))
    D.M0 = lmis{1}.M0;
  end
  D.sym = top.sym;  D.skew = top.skew;  D.rect = top.rect;  D.scalar = top.scalar;
  D.lmi = further;
  D.ineq = lindesc.ineq;  D.eq = lindesc.eq;  D.box = lindesc.box;  D.herm = hermdesc;
  D.logdet = logdesc;
  P.desc = D;
end

% ---------------------------------------------------------------------------
% The phases of lmi_build.

% The variable blocks of desc and the layout fields of P. blocks.list holds
% each kind's blocks (a cell row of structs, in the order of blockkinds),
% blocks.fields their fields' values (read by fieldcells); the top-level
% terms are left unchecked until m is known. Blocks of a kind that share
% their field names are read field by field over all blocks; the sizes of a
% block that is not a plain double are read (or refused) block by block.
function [P, blocks] = variables (desc, nLmi)
  kinds = blockkinds ();
  list = {entrylist(desc, 'sym'), entrylist(desc, 'skew'), entrylist(desc, 'rect'), {}};
  [list{4}, nScalar] = scalarlist (desc, nLmi);
  fields = cell (1, numel (kinds));
  for k = 1:numel (kinds)
    fields{k} = fieldcells (list{k}, [kinds(k).sizes, kinds(k).terms], [kinds(k).where, ' %d']);
  end
  dims = cell (1, 3);               % per matrix kind, a row of values per size field
  for k = 1:3
    K = kinds(k);
    dims{k} = cell (1, numel (K.sizes));
    ok = true (1, numel (list{k}));
    for f = 1:numel (K.sizes)
      [dims{k}{f}, okf] = sizes (fields{k}.(K.sizes{f}));
      ok = ok & okf;
    end
    for b = find (~ok)
      for f = 1:numel (K.sizes)
        dims{k}{f}(b) = blocksize (list{k}{b}, K.sizes{f}, sprintf ('%s %d', K.where, b));
      end
    end
  end
  symOrder = dims{1}{1};  skewOrder = dims{2}{1};  rectRows = dims{3}{1};  rectCols = dims{3}{2};
  nSym = numel (symOrder);  nSkew = numel (skewOrder);  nRect = numel (rectRows);

  symLens = symOrder .* (symOrder + 1) / 2;
  skewLens = skewOrder .* (skewOrder - 1) / 2;
  rectLens = rectRows .* rectCols;
  blockroom (symLens, skewLens, rectLens, nScalar, nLmi, symOrder, skewOrder, rectRows, rectCols);

  P.nSym = nSym;  P.nSkew = nSkew;  P.nRect = nRect;  P.nScalar = nScalar;
  P.symOrder = symOrder;  P.skewOrder = skewOrder;
  P.rectRows = rectRows;  P.rectCols = rectCols;
  P.layout = [nSym, nSkew, nRect, nScalar, symOrder, skewOrder, rectRows, rectCols];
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
  blocks = struct ('list', {list}, 'fields', {fields});
end

% The top-level LMI (none without desc.M0: its blocks must then carry no
% terms), as a cell of 0 or 1 normalised LMIs with their names and given
% blocks, and top, the blocks' entries as P.desc keeps them.
function [lmis, names, givens, top] = toplmi (desc, P, blocks)
  kinds = blockkinds ();
  [sym, skew, rect, scal] = blocks.list{:};
  nSym = P.nSym;  nSkew = P.nSkew;  nRect = P.nRect;  nScalar = P.nScalar;
  lmis = {};  names = {};  givens = {};
  top = struct ('sym', {cell(1, nSym)}, 'skew', {cell(1, nSkew)}, 'rect', {cell(1, nRect)}, ...
                'scalar', {cell(1, nScalar)});
  if (isfield (desc, 'M0'))
    M0 = constterm (desc.M0, 'M0');
    m = size (M0, 1);
    T.M0 = M0;
    T.sym = cell (1, nSym);  T.skew = cell (1, nSkew);
    T.rect = cell (1, nRect);
    for b = 1:nSym
      T.sym{b} = symterms (sym{b}, P.symOrder(b), m, sprintf ('sym block %d', b));
      top.sym{b} = struct ('order', P.symOrder(b), 'plus', {T.sym{b}.plus}, ...
                           'minus', {T.sym{b}.minus}, 'cross', {T.sym{b}.cross});
    end
    for b = 1:nSkew
      T.skew{b} = pairterms (skew{b}, P.skewOrder(b), P.skewOrder(b), m, sprintf ('skew block %d', b), 'order');
      top.skew{b} = struct ('order', P.skewOrder(b), 'terms', {T.skew{b}.terms});
    end
    for b = 1:nRect
      T.rect{b} = pairterms (rect{b}, P.rectRows(b), P.rectCols(b), m, sprintf ('rect block %d', b), 'rect');
      top.rect{b} = struct ('rows', P.rectRows(b), 'cols', P.rectCols(b), 'terms', {T.rect{b}.terms});
    end
    [T.scalar, used] = scalarentries (scal, blocks.fields{4}, m, 'scalar %d', false);
    top.scalar = T.scalar;
    lmis = {T};
    names = {'lmi (top level)'};
    givens = {struct('sym', 1:nSym, 'skew', 1:nSkew, 'rect', 1:nRect, 'scalar', used)};
    return;
  end
  for k = 1:numel (kinds)
    fs = kinds(k).terms;
    first = zeros (1, numel (fs));
    for f = 1:numel (fs)
      b = find (~cellfun ('isempty', blocks.fields{k}.(fs{f})), 1);
      if (isempty (b)), b = Inf; end
      first(f) = b;
    end
    [b, f] = min (first);      % the first block with terms, its first such field
    if (isfinite (b))
      error (['lmi_build: %s %d has %s terms but the description has no M0; ', ...
              'give M0 for the top-level LMI or put the terms in lmi{k}'], ...
             kinds(k).where, b, fs{f});
    end
  end
  top.sym = bare (kinds(1), nSym, {P.symOrder});
  top.skew = bare (kinds(2), nSkew, {P.skewOrder});
  top.rect = bare (kinds(3), nRect, {P.rectRows, P.rectCols});
  top.scalar = bare (kinds(4), nScalar, {});
end

% The LMIs of desc.lmi, normalised, with their names ('lmi 2') and given blocks.
function [lmis, names, givens] = furtherlmis (desc, P)
  lmis = entrylist (desc, 'lmi');
  n = numel (lmis);
  names = cell (1, n);  givens = cell (1, n);
  for k = 1:n
    names{k} = sprintf ('lmi %d', k);
    [lmis{k}, givens{k}] = furtherlmi (lmis{k}, P, names{k});
  end
end

% One LMI of desc.lmi: its M0 and its entries, aligned with the blocks.
function [T, given] = furtherlmi (e, P, where)
  knownfields (e, {'M0', 'sym', 'skew', 'rect', 'scalar'}, where);
  if (~isfield (e, 'M0'))
    error ('lmi_build: %s has no M0; each LMI needs its m x m constant term', where);
  end
  M0 = constterm (e.M0, [where, ': M0']);
  m = size (M0, 1);
  T = struct ('M0', M0);
  T.sym = aligned (e, 'sym', P.nSym, where);
  T.skew = aligned (e, 'skew', P.nSkew, where);
  T.rect = aligned (e, 'rect', P.nRect, where);
  T.scalar = aligned (e, 'scalar', P.nScalar, where);
  % Most entries of a large problem are empty: they share one struct.
  E = emptyterms (P, m);
  given = struct ();
  has = ~cellfun ('isempty', T.sym);
  T.sym(~has) = E.sym(~has);
  given.sym = find (has);
  for b = given.sym
    s = T.sym{b};
    bw = sprintf ('%s, sym block %d', where, b);
    if (~isstruct (s) || ~isscalar (s))
      error ('lmi_build: %s is %s; it must be [] or a struct with plus, minus, cross', bw, shape (s));
    end
    knownfields (s, {'plus', 'minus', 'cross'}, bw);
    T.sym{b} = symterms (s, P.symOrder(b), m, bw);
  end
  has = ~cellfun ('isempty', T.skew);
  T.skew(~has) = E.skew(~has);
  given.skew = find (has);
  for b = given.skew
    bw = sprintf ('%s, skew block %d', where, b);
    T.skew{b} = pairterms (pairentry (T.skew{b}, bw), P.skewOrder(b), P.skewOrder(b), m, bw, 'order');
  end
  has = ~cellfun ('isempty', T.rect);
  T.rect(~has) = E.rect(~has);
  given.rect = find (has);
  for b = given.rect
    bw = sprintf ('%s, rect block %d', where, b);
    T.rect{b} = pairterms (pairentry (T.rect{b}, bw), P.rectRows(b), P.rectCols(b), m, bw, 'rect');
  end
  [T.scalar, given.scalar] = scalarentries (T.scalar, [], m, [where, ', scalar %d'], true);
end

% The Hermitian bounds (P.herm, and as P.desc keeps them), each bound a
% real LMI of order 2n over X and Y, with their names and given blocks.
function [herm, hermdesc, lmis, names, givens] = hermlmis (desc, P)
  [herm, hermdesc] = hermlist (desc, P);
  lmis = cell (1, 2 * numel (herm));
  names = lmis;  givens = lmis;
  K = 0;
  for k = 1:numel (herm)
    h = herm(k);
    n = h.n;
    E1 = [eye(n), zeros(n)];  E2 = [zeros(n), eye(n)];
    sides = {'upper', 'lower'};
    for s = 1:2
      B = h.(sides{s});
      if (isempty (B)), continue; end
      T = emptyterms (P, 2 * n);
      Br = real (B);  Bi = imag (B);
      if (s == 1)
        % U - (X + iY): [Ur Ui; -Ui Ur] - [X Y; -Y X]
        T.M0 = [Br, Bi; -Bi, Br];
        T.sym{h.sym}.minus = {E1; E2};
        T.skew{h.skew}.terms = {E1, E2};
      else
        % (X + iY) - L: [X Y; -Y X] - [Lr Li; -Li Lr]
        T.M0 = -[Br, Bi; -Bi, Br];
        T.sym{h.sym}.plus = {E1; E2};
        T.skew{h.skew}.terms = {E2, E1};
      end
      K = K + 1;
      lmis{K} = T;
      names{K} = sprintf ('herm %d %s', k, sides{s});
      givens{K} = struct ('sym', h.sym, 'skew', h.skew, 'rect', [], 'scalar', []);
    end
  end
  lmis = lmis(1:K);  names = names(1:K);  givens = givens(1:K);
end

% P.lmi: each normalised LMI compiled, with its name, order and terms.
function L = compileall (P, lmis, names, givens)
  K = numel (lmis);
  L = cell (1, K);
  [~, ~, packOf] = unique (P.symOrder);
  packs = cell (1, max ([0; packOf(:)]));      % packsym of each distinct order, once built
  for k = 1:K
    try
      [in, F, packs] = compile (lmis{k}, P, givens{k}, packs, packOf);
    catch err
      if (~strcmp (err.identifier, 'Octave:bad-alloc'))
        rethrow (err);
      end
      error ('lmi_build: %s (order %d over V = %d variables) does not fit in memory: %s', ...
             names{k}, size (lmis{k}.M0, 1), P.V, err.message);
    end
    L{k} = struct ('name', names{k}, 'm', size (lmis{k}.M0, 1), 'M0', lmis{k}.M0, ...
                   'inputs', {in}, 'F', F, 'terms', lmis{k});
  end
end

% P.ineq (desc.ineq, then the finite box bounds as rows), P.eq and P.box;
% lindesc holds ineq, eq and box as P.desc keeps them.
function [ineq, eq, box, lindesc] = linearconstraints (desc, P)
  [box, lindesc.box] = boxbounds (desc, P.nScalar);
  [G, h, lindesc.ineq] = linear (desc, 'ineq', 'G', 'h', P.V);
  [A, b, lindesc.eq] = linear (desc, 'eq', 'A', 'b', P.V);
  lo = find (isfinite (box.lower));
  up = find (isfinite (box.upper));
  names = [numbered('ineq %d', 1:rows (G)); numbered('box lower %d', lo); numbered('box upper %d', up)];
  Vs = P.offset.scalar;
  G = [G; sparse(1:numel (lo), Vs + lo, -1, numel (lo), P.V); sparse(1:numel (up), Vs + up, 1, numel (up), P.V)];
  h = [h; -box.lower(lo); box.upper(up)];
  ineq = struct ('G', G, 'h', h, 'name', {names});
  eq = struct ('A', A, 'b', b);
end

% ---------------------------------------------------------------------------
% Compilation of one LMI: detbarrier's inputs and the derivative matrix F.
% Only the blocks listed in given can hold terms; F is gathered from the
% nonzeros of each block's columns, so that its cost grows with the blocks
% that have terms, not with all blocks. packs keeps the packing matrix of
% each symmetric order met so far (packs{packOf(b)} for block b).

function [in, F, packs] = compile (T, P, given, packs, packOf)
  m = size (T.M0, 1);
  [sym, Fsym, packs] = symcolumns (T.sym, given.sym, P, m, packs, packOf);
  [skew, Fskew] = skewcolumns (T.skew, given.skew, P, m);
  [rect, Frect] = rectcolumns (T.rect, given.rect, P, m);
  % Scalars: the kernel gets the user's factor columns and those of each
  % coefficient; F takes the coefficient itself, so that it stays sparse.
  [scal.terms, scal.plus, scal.minus, Fs] = scalarcolumns (T.scalar, given.scalar, P.nScalar, m);
  [r, c, v] = columns_of (Fs, P.index.scalar);
  F = sparse ([Fsym{1}; Fskew{1}; Frect{1}; r], [Fsym{2}; Fskew{2}; Frect{2}; c], ...
              [Fsym{3}; Fskew{3}; Frect{3}; v], m * m, P.V);
  in = kernelinputs (P, T.M0, sym, skew, rect, scal);
end

% The symmetric blocks' part of one LMI: per block its counts of plus, minus
% and cross terms and the stacked term rows for the kernel, and Fb, the
% rows, columns and values of F in x's columns.
function [k, Fb, packs] = symcolumns (terms, given, P, m, packs, packOf)
  mm = m * m;
  k.terms = zeros (P.nSym, 3);
  plus = cell (P.nSym, 1);  minus = plus;  cl = plus;  cr = plus;
  Fr = cell (numel (given), 1);  Fc = Fr;  Fv = Fr;
  for q = 1:numel (given)
    b = given(q);
    s = terms{b};
    k.terms(b,:) = [numel(s.plus), numel(s.minus), rows(s.cross)];
    if (~any (k.terms(b,:))), continue; end
    t = P.symOrder(b);
    plus{b} = vertcat (zeros (0, m), s.plus{:});
    minus{b} = vertcat (zeros (0, m), s.minus{:});
    cl{b} = vertcat (zeros (0, m), s.cross{:,1});
    cr{b} = vertcat (zeros (0, m), s.cross{:,2});
    K = sparse (mm, t * t);
    for j = 1:numel (s.plus)
      A = sparse (s.plus{j});
      K = K + kron (A', A');
    end
    for j = 1:numel (s.minus)
      B = sparse (s.minus{j});
      K = K - kron (B', B');
    end
    for j = 1:rows (s.cross)
      C = sparse (s.cross{j,1});  D = sparse (s.cross{j,2});
      K = K + kron (D', C') + kron (C', D');
    end
    if (isempty (packs{packOf(b)}))
      packs{packOf(b)} = packsym (t);
    end
    [Fr{q}, Fc{q}, Fv{q}] = columns_of (K * packs{packOf(b)}, P.index.sym{b});
  end
  k.plus = vertcat (zeros (0, m), plus{:});
  k.minus = vertcat (zeros (0, m), minus{:});
  k.crossLeft = vertcat (zeros (0, m), cl{:});
  k.crossRight = vertcat (zeros (0, m), cr{:});
  Fb = triplets (Fr, Fc, Fv);
end

% The skew blocks' part of one LMI, as symcolumns.
function [k, Fb] = skewcolumns (terms, given, P, m)
  mm = m * m;
  k.terms = zeros (P.nSkew, 1);
  sl = cell (P.nSkew, 1);  sr = sl;
  Fr = cell (numel (given), 1);  Fc = Fr;  Fv = Fr;
  for q = 1:numel (given)
    b = given(q);
    s = terms{b};
    k.terms(b) = rows (s.terms);
    if (k.terms(b) == 0), continue; end
    t = P.skewOrder(b);
    sl{b} = vertcat (zeros (0, m), s.terms{:,1});
    sr{b} = vertcat (zeros (0, m), s.terms{:,2});
    K = sparse (mm, t * t);
    for j = 1:rows (s.terms)
      L = sparse (s.terms{j,1});  R = sparse (s.terms{j,2});
      K = K + kron (L', R') - kron (R', L');
    end
    [Fr{q}, Fc{q}, Fv{q}] = columns_of (K * packskew (t), P.index.skew{b});
  end
  k.left = vertcat (zeros (0, m), sl{:});
  k.right = vertcat (zeros (0, m), sr{:});
  Fb = triplets (Fr, Fc, Fv);
end

% The rectangular blocks' part of one LMI, as symcolumns.
function [k, Fb] = rectcolumns (terms, given, P, m)
  mm = m * m;
  k.terms = zeros (P.nRect, 1);
  rl = cell (P.nRect, 1);  rr = rl;
  Fr = cell (numel (given), 1);  Fc = Fr;  Fv = Fr;
  swap = reshape (reshape (1:mm, m, m)', [], 1);   % vec (M') = vec (M)(swap)
  for q = 1:numel (given)
    b = given(q);
    s = terms{b};
    k.terms(b) = rows (s.terms);
    if (k.terms(b) == 0), continue; end
    rl{b} = vertcat (zeros (0, m), s.terms{:,1});
    rr{b} = vertcat (zeros (0, m), s.terms{:,2});
    K = sparse (mm, P.rectRows(b) * P.rectCols(b));
    for j = 1:rows (s.terms)
      K = K + kron (sparse (s.terms{j,2})', sparse (s.terms{j,1})');
    end
    [Fr{q}, Fc{q}, Fv{q}] = columns_of (K + K(swap,:), P.index.rect{b});
  end
  k.left = vertcat (zeros (0, m), rl{:});
  k.right = vertcat (zeros (0, m), rr{:});
  Fb = triplets (Fr, Fc, Fv);
end

% Pieces of rows, columns and values of F, each stacked into one column.
function Fb = triplets (Fr, Fc, Fv)
  Fb = {vertcat(zeros (0, 1), Fr{:}), vertcat(zeros (0, 1), Fc{:}), vertcat(zeros (0, 1), Fv{:})};
end

% detbarrier's inputs; the value slots stay [] (lmi_inputs fills them).
function in = kernelinputs (P, M0, sym, skew, rect, scal)
  slot = detslots ();
  in = cell (1, slot.count);
  in{slot.layout} = P.layout;
  in{slot.symTerms} = sym.terms;
  in{slot.symPlus} = sym.plus;
  in{slot.symMinus} = sym.minus;
  in{slot.symCrossLeft} = sym.crossLeft;
  in{slot.symCrossRight} = sym.crossRight;
  in{slot.skewTerms} = skew.terms;
  in{slot.skewLeft} = skew.left;
  in{slot.skewRight} = skew.right;
  in{slot.rectTerms} = rect.terms;
  in{slot.rectLeft} = rect.left;
  in{slot.rectRight} = rect.right;
  in{slot.scalarTerms} = scal.terms;
  in{slot.scalarPlus} = scal.plus;
  in{slot.scalarMinus} = scal.minus;
  in{slot.scalarFactors} = [scal.plus, scal.minus];
  in{slot.scalarFactorsT} = in{slot.scalarFactors}';
  in{slot.constTerm} = M0;
  in{slot.mode} = [0 1];
end

% The nonzeros of a block's columns of F, placed at the block's positions in x.
function [r, c, v] = columns_of (Fb, index)
  [r, c, v] = find (Fb);
  r = r(:);  v = v(:);
  c = index(c(:));
  c = c(:);
end

% The scalars' part of one LMI: counts of factor columns, the factor columns
% (the user's, then those of the coefficient, scalar after scalar) and the
% mm x nS derivative columns. used lists the scalars with terms.
function [counts, Fp, Fn, Fs] = scalarcolumns (list, used, nS, m)
  mm = m * m;
  counts = zeros (nS, 2);
  if (isempty (used))
    Fp = zeros (m, 0);  Fn = zeros (m, 0);  Fs = sparse (mm, nS);
    return;
  end
  used = used(:)';
  if (numel (used) <= 16)
    [counts, Fp, Fn, Fs] = fewscalars (list, used, nS, m);
    return;
  end
  S = [list{used}];
  up = {S.plus};  un = {S.minus};  coefs = {S.coef};
  np = zeros (1, nS);  nn = np;
  np(used) = cellfun ('size', up, 2);
  nn(used) = cellfun ('size', un, 2);

  % The coefficients' nonzeros, column by column within each coefficient.
  withc = find (~cellfun ('isempty', coefs));
  [ci, cc, cv, own] = nonzeros_of (coefs(withc), m);
  owner = used(withc(own));
  Fs = sparse (ci + (cc - 1) * m, owner, cv, mm, nS);

  % Factor columns of the coefficients: a diagonal one directly, the others
  % from the eigenvalues on their nonzero rows and columns.
  nc = numel (withc);
  offdiag = accumarray (own, double (ci ~= cc), [nc 1]);
  hasnz = accumarray (own, 1, [nc 1]) > 0;
  isdiag = hasnz & offdiag == 0;
  d = isdiag(own);
  di = ci(d);  dv = cv(d);  down = own(d);
  big = accumarray (down, abs (dv), [nc 1], @max);
  keep = abs (dv) > 1e-14 * big(down);
  pos = find (keep & dv > 0);
  neg = find (keep & dv < 0);
  Dp = zeros (m, numel (pos));
  Dn = zeros (m, numel (neg));
  Dp(di(pos) + (0:numel (pos) - 1)' * m) = sqrt (dv(pos));
  Dn(di(neg) + (0:numel (neg) - 1)' * m) = sqrt (-dv(neg));
  fpOwner = used(withc(down(pos)));
  fnOwner = used(withc(down(neg)));
  % A symmetric pair v (E_ab + E_ba) (the edges of theta and truss
  % problems) has the eigenvalues +-|v| with the vectors (e_a +- e_b) / sqrt 2:
  % its factors directly, for all such coefficients at once.
  count = accumarray (own, 1, [nc 1]);
  first = cumsum ([1; count(1:end-1)]);
  ispair = false (nc, 1);
  two = find (count == 2 & ~isdiag);
  if (! isempty (two))
    k1 = first(two);  k2 = k1 + 1;
    ispair(two) = ci(k1) == cc(k2) & cc(k1) == ci(k2) & cv(k1) == cv(k2) & ci(k1) ~= cc(k1);
  end
  pairs = find (ispair);
  kp = first(pairs);
  pa = ci(kp);  pb = cc(kp);  pv = cv(kp);
  np2 = numel (pairs);
  at = (0:np2 - 1)' * m;
  Pp = zeros (m, np2);  Pn = zeros (m, np2);
  w = sqrt (abs (pv) / 2);
  Pp(pa + at) = w;  Pp(pb + at) = sign (pv) .* w;
  Pn(pa + at) = w;  Pn(pb + at) = -sign (pv) .* w;
  ppOwner = used(withc(pairs));
  general = find (hasnz & ~isdiag & ~ispair)';
  gp = cell (1, numel (general));  gn = gp;  gpo = gp;  gno = gp;
  for q = 1:numel (general)
    a = general(q);
    C = coefs{withc(a)};
    [r, c, v] = find (C);
    [gp{q}, gn{q}] = coeffactors (C, r, c, v, m);
    gpo{q} = repmat (used(withc(a)), 1, columns (gp{q}));
    gno{q} = repmat (used(withc(a)), 1, columns (gn{q}));
  end
  cp = [Dp, Pp, horzcat(zeros (m, 0), gp{:})];
  cn = [Dn, Pn, horzcat(zeros (m, 0), gn{:})];
  cpOwner = [fpOwner(:)', ppOwner(:)', horzcat(zeros (1, 0), gpo{:})];
  cnOwner = [fnOwner(:)', ppOwner(:)', horzcat(zeros (1, 0), gno{:})];

  % Per scalar, its own columns first, then its coefficient's.
  userp = horzcat (zeros (m, 0), up{:});
  usern = horzcat (zeros (m, 0), un{:});
  upOwner = repelem (1:nS, np);
  unOwner = repelem (1:nS, nn);
  [~, order] = sort ([2 * upOwner, 2 * cpOwner + 1]);
  Fp = [userp, cp](:, order);
  [~, order] = sort ([2 * unOwner, 2 * cnOwner + 1]);
  Fn = [usern, cn](:, order);
  counts(:,1) = np' + accumarray (cpOwner(:), 1, [nS 1]);
  counts(:,2) = nn' + accumarray (cnOwner(:), 1, [nS 1]);

  fac = [userp, usern];
  if (columns (fac) > 0)
    owners = [upOwner, unOwner];
    sgn = [ones(1, columns (userp)), -ones(1, columns (usern))];
    Fs = Fs + khatrirao (sparse (fac)) * sparse (1:numel (owners), owners, sgn, numel (owners), nS);
  end
end

% scalarcolumns for a few scalars, one by one.
function [counts, Fp, Fn, Fs] = fewscalars (list, used, nS, m)
  mm = m * m;
  counts = zeros (nS, 2);
  sp = cell (1, nS);  sn = sp;
  up = cell (1, nS);  un = up;
  ci = cell (nS, 1);  cj = ci;  cv = ci;
  for j = used
    s = list{j};
    up{j} = s.plus;  un{j} = s.minus;
    if (isempty (s.coef))
      sp{j} = s.plus;
      sn{j} = s.minus;
    else
      [r, c, v] = find (s.coef);
      [fp, fn] = coeffactors (s.coef, r, c, v, m);
      sp{j} = [s.plus, fp];
      sn{j} = [s.minus, fn];
      ci{j} = r + (c - 1) * m;
      cj{j} = j + zeros (numel (r), 1);
      cv{j} = v;
    end
    counts(j,:) = [columns(sp{j}), columns(sn{j})];
  end
  Fs = sparse (vertcat (zeros (0, 1), ci{:}), vertcat (zeros (0, 1), cj{:}), ...
               vertcat (zeros (0, 1), cv{:}), mm, nS);
  fac = [horzcat(zeros (m, 0), up{:}), horzcat(zeros (m, 0), un{:})];
  if (columns (fac) > 0)
    np = cellfun ('size', up, 2);  nn = cellfun ('size', un, 2);
    owner = [repelem(1:nS, np), repelem(1:nS, nn)];
    sgn = [ones(1, sum (np)), -ones(1, sum (nn))];
    Fs = Fs + khatrirao (sparse (fac)) * sparse (1:numel (owner), owner, sgn, numel (owner), nS);
  end
  Fp = horzcat (zeros (m, 0), sp{:});
  Fn = horzcat (zeros (m, 0), sn{:});
end

% The nonzeros of a list of m x m matrices, each column by column: rows i,
% columns j, values v and the matrix each belongs to. The matrices are
% stacked a chunk at a time, which keeps a stack of full matrices small.
function [i, j, v, own] = nonzeros_of (list, m)
  n = numel (list);
  per = max (1, floor (2^22 / max (1, m * m)));
  parts = ceil (n / per);
  I = cell (parts, 1);  J = I;  W = I;  O = I;
  for q = 1:parts
    sel = (q - 1) * per + 1 : min (n, q * per);
    [r, c, w] = find (vertcat (zeros (0, m), list{sel}));
    r = r(:);  c = c(:);  w = w(:);
    o = floor ((r - 1) / m);
    I{q} = r - o * m;
    J{q} = c;
    W{q} = w;
    O{q} = o + sel(1);
  end
  i = vertcat (zeros (0, 1), I{:});  j = vertcat (zeros (0, 1), J{:});
  v = vertcat (zeros (0, 1), W{:});  own = vertcat (zeros (0, 1), O{:});
  [own, order] = sort (own);        % stable: within a matrix, column-major
  i = i(order);  j = j(order);  v = v(order);
end

% Factor columns of a symmetric coefficient C (its nonzeros at rows i,
% columns j, values v): C = Fp*Fp' - Fn*Fn' to rounding, from the eigenvalues
% of C restricted to its nonzero rows and columns.
function [Fp, Fn] = coeffactors (C, i, j, v, m)
  if (isempty (v))
    Fp = zeros (m, 0);  Fn = zeros (m, 0);
    return;
  end
  if (all (i == j))
    % A diagonal coefficient is its own eigen-decomposition.
    keep = abs (v) > 1e-14 * max (abs (v));
    pos = find (keep & v > 0);
    neg = find (keep & v < 0);
    Fp = zeros (m, numel (pos));
    Fn = zeros (m, numel (neg));
    Fp(i(pos)(:) + (0:numel (pos) - 1)' * m) = sqrt (v(pos));
    Fn(i(neg)(:) + (0:numel (neg) - 1)' * m) = sqrt (-v(neg));
    return;
  end
  used = false (m, 1);
  used(i) = true;
  used(j) = true;
  nz = find (used);
  S = full (C(nz, nz));
  [Q, D] = eig ((S + S') / 2);
  lam = diag (D);
  keep = abs (lam) > 1e-14 * max (abs (lam));
  pos = keep & lam > 0;
  neg = keep & lam < 0;
  Fp = zeros (m, nnz (pos));
  Fn = zeros (m, nnz (neg));
  Fp(nz,:) = Q(:,pos) .* sqrt (lam(pos))';
  Fn(nz,:) = Q(:,neg) .* sqrt (-lam(neg))';
end

% Column k of K is kron (A(:,k), A(:,k)) = vec (A(:,k)*A(:,k)'), A sparse.
function K = khatrirao (A)
  [m, n] = size (A);
  if (nnz (A) == 0)
    K = sparse (m * m, n);
    return;
  end
  [i, k, v] = find (A);
  i = i(:);  k = k(:);  v = v(:);
  cnt = accumarray (k, 1, [n 1]);
  first = cumsum ([0; cnt(1:end-1)]);          % nonzeros before column k
  rep = cnt(k);
  p = repelem ((1:numel (i))', rep);
  q = first(k(p)) + (1:sum (rep))' - repelem (cumsum ([0; rep(1:end-1)]), rep);
  K = sparse (i(p) + (i(q) - 1) * m, k(p), v(p) .* v(q), m * m, n);
end

% vec (X) = packsym (t) * x for a symmetric X packed as its upper triangle
% row by row; an off-diagonal packed entry stands for both mirrored entries.
function S = packsym (t)
  [r, c] = find (tril (true (t)));
  p = (1:numel (r))';
  off = r ~= c;
  S = sparse ([c + (r - 1) * t; r(off) + (c(off) - 1) * t], [p; p(off)], 1, t * t, numel (p));
end

% vec (S) = packskew (t) * x for a skew S packed as its strict upper triangle
% row by row: S(i,j) = x_p and S(j,i) = -x_p.
function S = packskew (t)
  [r, c] = find (tril (true (t), -1));
  p = (1:numel (r))';
  S = sparse ([c + (r - 1) * t; r + (c - 1) * t], [p; p], [ones(size (p)); -ones(size (p))], ...
              t * t, numel (p));
end

% An LMI of order m without terms: M0 = 0 and, per block, no terms.
function T = emptyterms (P, m)
  T.M0 = zeros (m);
  for K = blockkinds ()
    T.(K.name) = filled (K.none (m), P.(K.count));
  end
end

% The top-level entries of one kind when the description has no M0: each
% block's sizes (sizes holds a row of values per size field), then no terms.
function list = bare (K, n, sizes)
  E = K.none (0);
  if (isempty (K.sizes))
    list = filled (E, n);
    return;
  end
  names = [K.sizes, fieldnames(E)'];
  values = [cellfun(@num2cell, sizes, 'UniformOutput', false), ...
            cellfun(@(v) {v}, struct2cell (E)', 'UniformOutput', false)];
  args = [names; values];
  list = num2cell (struct (args{:}));
end

% A 1 x n cell whose entries all share the value x.
function c = filled (x, n)
  c = cell (1, n);
  c(:) = {x};
end

% ---------------------------------------------------------------------------
% Reading and checking the description.

function knownfields (s, valid, where)
  names = fieldnames (s);
  for k = 1:numel (names)
    if (~any (strcmp (names{k}, valid)))
      error ('lmi_build: %s has an unknown field ''%s''; valid fields: %s', ...
             where, names{k}, strjoin (valid, ', '));
    end
  end
end

% The values of the valid fields over a cell row of structs: a struct with
% one cell row per field, [] where a struct lacks the field. Structs that
% share their field names are read in one pass; an unknown field is an
% error naming the first struct that has it.
function F = fieldcells (list, valid, fmt)
  n = numel (list);
  F = cell2struct (filled (cell (1, n), numel (valid))', valid, 1);
  if (n == 0)
    return;
  end
  try
    S = [list{:}];                 % fails unless all have the same fields
  catch
    S = [];
  end
  if (isstruct (S))
    knownfields (list{1}, valid, sprintf (fmt, 1));
    names = fieldnames (S);
    for f = 1:numel (names)
      F.(names{f}) = {S.(names{f})};
    end
  else
    for b = 1:n
      knownfields (list{b}, valid, sprintf (fmt, b));
      names = fieldnames (list{b});
      for f = 1:numel (names)
        F.(names{f}){b} = list{b}.(names{f});
      end
    end
  end
end

% A cell or struct array field as a cell row; empty entries become struct ().
function list = entrylist (desc, name)
  if (~isfield (desc, name) || isempty (desc.(name)))
    list = {};
    return;
  end
  list = desc.(name);
  if (isstruct (list))
    list = num2cell (list);
  end
  if (~iscell (list))
    error ('lmi_build: %s is %s; it must be a cell array of structs', name, shape (list));
  end
  list = list(:)';
  empty = cellfun ('isempty', list);
  list(empty) = {struct()};
  b = find (~empty & ~(cellfun ('isclass', list, 'struct') & cellfun ('prodofsize', list) == 1), 1);
  if (~isempty (b))
    error ('lmi_build: %s %d is %s; it must be a struct', name, b, shape (list{b}));
  end
end

% The scalar variables: a count, or a cell of structs (one per scalar).
function [list, n] = scalarlist (desc, nLmi)
  if (isfield (desc, 'scalar') && isnumeric (desc.scalar) && isscalar (desc.scalar))
    n = desc.scalar;
    if (~isreal (n) || ~isfinite (n) || n < 0 || n ~= fix (n))
      error ('lmi_build: scalar is %s; a count of scalar variables must be a non-negative integer', ...
             valuetext (n));
    end
    n = double (n);
    if (n > flintmax || needbytes (n, n, nLmi) > memorylimit (needbytes (n, n, nLmi)))
      room (n, n, nLmi, sprintf ('scalar is %s', valuetext (n)), 'that many scalar variables');
    end
    list = filled (struct (), n);
    return;
  end
  if (isfield (desc, 'scalar') && ~isempty (desc.scalar) && ~iscell (desc.scalar) && ~isstruct (desc.scalar))
    error ('lmi_build: scalar is %s; it must be a count of scalar variables or a cell array of structs', ...
           valuetext (desc.scalar));
  end
  list = entrylist (desc, 'scalar');
  n = numel (list);
end

% The entries of one kind in lmi k, one per block (missing ones empty).
function list = aligned (e, kind, count, where)
  list = cell (1, count);
  if (~isfield (e, kind) || isempty (e.(kind)))
    return;
  end
  v = e.(kind);
  if (isstruct (v))
    v = num2cell (v);
  elseif (~iscell (v))
    if (strcmp (kind, 'scalar') && count == 1 && (isnumeric (v) || islogical (v)))
      v = {v};
    else
      error ('lmi_build: %s: %s is %s; it must be a cell with one entry per %s block', ...
             where, kind, shape (v), kind);
    end
  end
  v = v(:)';
  last = find (~cellfun ('isempty', v), 1, 'last');
  if (~isempty (last) && last > count)
    error ('lmi_build: %s: %s block %d is out of range; the description has %d %s blocks', ...
           where, kind, last, count, kind);
  end
  list(1:min (count, numel (v))) = v(1:min (count, numel (v)));
end

% A skew or rectangular entry of lmi k: [], a struct with terms, or the terms.
function s = pairentry (s, where)
  if (isempty (s))
    s = struct ();
  elseif (iscell (s))
    s = struct ('terms', {s});
  elseif (isstruct (s) && isscalar (s))
    knownfields (s, {'terms'}, where);
  else
    error ('lmi_build: %s is %s; it must be [], a k x 2 cell of terms or a struct with terms', ...
           where, shape (s));
  end
end

% Block sizes given as plain doubles, read over all blocks at once: the
% values and which of them are non-negative integers (the others are read,
% or refused, by blocksize).
function [v, ok] = sizes (vals)
  n = numel (vals);
  v = zeros (1, n);
  ok = cellfun ('isclass', vals, 'double') & cellfun ('isreal', vals) & cellfun ('prodofsize', vals) == 1;
  if (any (ok))
    v(ok) = full ([vals{ok}]);
    ok(ok) = isfinite (v(ok)) & v(ok) >= 0 & v(ok) == fix (v(ok));
  end
  v(~ok) = 0;
end

% A block size: a non-negative integer field of the block's struct.
function v = blocksize (s, field, where)
  if (~isfield (s, field) || isempty (s.(field)))
    error ('lmi_build: %s has no %s', where, field);
  end
  v = s.(field);
  if (~isnumeric (v) || ~isreal (v) || ~isscalar (v) || ~isfinite (v) || v < 0 || v ~= fix (v))
    error ('lmi_build: %s: %s must be a non-negative integer; it is %s', where, field, valuetext (v));
  end
  v = double (v);
end

% Refuses blocks, or a whole description, with more variables than the
% builder can hold: above 2^53 a double no longer counts them, and the
% problem keeps 8 bytes per variable for its index, 16 for the column starts
% of G and A and 8 per LMI for those of its F (more per scalar, see room).
function blockroom (symLens, skewLens, rectLens, nScalar, nLmi, symOrder, skewOrder, rectRows, rectCols)
  lens = [symLens, skewLens, rectLens];
  if (isempty (lens) && nScalar == 0)
    return;
  end
  limit = memorylimit (needbytes (max ([lens, 0]), 0, nLmi));
  bad = find (lens > flintmax | needbytes (lens, 0, nLmi) > limit, 1);
  if (~isempty (bad))
    nsym = numel (symLens);  nskew = numel (skewLens);
    if (bad <= nsym)
      what = sprintf ('sym block %d: order is %s', bad, valuetext (symOrder(bad)));
    elseif (bad <= nsym + nskew)
      b = bad - nsym;
      what = sprintf ('skew block %d: order is %s', b, valuetext (skewOrder(b)));
    else
      b = bad - nsym - nskew;
      what = sprintf ('rect block %d: rows x cols is %s x %s', b, valuetext (rectRows(b)), valuetext (rectCols(b)));
    end
    room (lens(bad), 0, nLmi, what, sprintf ('its %s variables', valuetext (lens(bad))));
  end
  V = sum (lens) + nScalar;
  if (V > flintmax || needbytes (V, nScalar, nLmi) > memorylimit (needbytes (V, nScalar, nLmi)))
    room (V, nScalar, nLmi, sprintf (['the description has V = %s variables (%s in sym blocks, ', ...
                                      '%s in skew blocks, %s in rect blocks, %s scalars)'], ...
          valuetext (V), valuetext (sum (symLens)), valuetext (sum (skewLens)), ...
          valuetext (sum (rectLens)), valuetext (nScalar)), 'they');
  end
end

% The error for n variables (nScalar of them scalars) that the builder
% cannot hold; what says where they come from, who names them.
function room (n, nScalar, nLmi, what, who)
  if (n > flintmax)
    count = sprintf ('%.4g', n);
    if (isinf (n))
      count = 'more than 1e308';
    end
    error ('lmi_build: %s: that is %s variables, more than 2^53 (%.4g), the most a double counts exactly', ...
           what, count, flintmax);
  end
  need = needbytes (n, nScalar, nLmi);
  limit = memorylimit (need);
  if (need > limit)
    error (['lmi_build: %s: %s would need at least %.3g bytes in the problem (its index and ', ...
            'the column starts of its constraint matrices), more than this machine''s %.3g bytes ', ...
            'of memory; a solver''s V x V Newton matrix over them would need %.3g bytes'], ...
           what, who, need, limit, 8 * n^2);
  end
end

% Bytes the problem keeps for n variables, nScalar of them scalars, over
% nLmi LMIs: the index and the column starts of G, A and each F; per scalar
% also its box bounds, its entry in the description and per LMI its entry
% of terms and its row of counts for the kernel.
function b = needbytes (n, nScalar, nLmi)
  b = n * (24 + 8 * nLmi) + nScalar * (24 + 24 * nLmi);
end

% This machine's memory in bytes when need is large enough to matter, else Inf.
function limit = memorylimit (need)
  persistent total;
  limit = Inf;
  if (all (need(:) < 2^30))
    return;
  end
  if (isempty (total))
    total = Inf;
    try
      [~, sys] = memory ();
      total = sys.PhysicalMemory.Total;
    catch
    end
  end
  limit = total;
end

function M0 = constterm (M0, where)
  if ((~isnumeric (M0) && ~islogical (M0)) || ndims (M0) ~= 2 || size (M0, 1) ~= size (M0, 2))
    error ('lmi_build: %s is %s; it must be a real square matrix', where, shape (M0));
  end
  M0 = realmatrix (M0, where, size (M0, 1), size (M0, 2), '');
  M0 = triu (M0) + triu (M0, 1)';
end

function s = symterms (s, t, m, where)
  plus = termlist (s, 'plus', 1, where);
  minus = termlist (s, 'minus', 1, where);
  cross = termlist (s, 'cross', 2, where);
  for k = 1:numel (plus)
    plus{k} = realmatrix (plus{k}, sprintf ('%s, plus term %d', where, k), t, m, 'order x m');
  end
  for k = 1:numel (minus)
    minus{k} = realmatrix (minus{k}, sprintf ('%s, minus term %d', where, k), t, m, 'order x m');
  end
  for k = 1:rows (cross)
    cross{k,1} = realmatrix (cross{k,1}, sprintf ('%s, cross term %d: C', where, k), t, m, 'order x m');
    cross{k,2} = realmatrix (cross{k,2}, sprintf ('%s, cross term %d: D', where, k), t, m, 'order x m');
  end
  s = struct ('plus', {plus}, 'minus', {minus}, 'cross', {cross});
end

% Skew (L and R both order x m) or rectangular (L rows x m, R cols x m) terms.
function s = pairterms (s, r, c, m, where, kind)
  terms = termlist (s, 'terms', 2, where);
  if (strcmp (kind, 'rect'))
    wl = 'rows x m';  wr = 'cols x m';
  else
    wl = 'order x m';  wr = wl;
  end
  for k = 1:rows (terms)
    terms{k,1} = realmatrix (terms{k,1}, sprintf ('%s, term %d: L', where, k), r, m, wl);
    terms{k,2} = realmatrix (terms{k,2}, sprintf ('%s, term %d: R', where, k), c, m, wr);
  end
  s = struct ('terms', {terms});
end

% The scalars' entries of one LMI of order m in normalised form (plus and
% minus full m x count, coef [] or sparse m x m symmetric) and the scalars
% with terms. list holds the entries: structs with plus, minus, coef and, in
% a further LMI (matrices true), a coefficient matrix itself; fields, when
% given, holds the values of the structs' fields (read by fieldcells).
% Entries that are plain doubles of the right shapes, finite and with an
% exactly symmetric coefficient are checked and normalised over all scalars
% at once; every other entry, by scalarterms, which normalises it or names
% its fault (fmt makes its name from its index).
function [out, used] = scalarentries (list, fields, m, fmt, matrices)
  n = numel (list);
  E = struct ('plus', zeros (m, 0), 'minus', zeros (m, 0), 'coef', []);
  out = filled (E, n);
  used = zeros (1, 0);
  given = ~cellfun ('isempty', list);
  if (~any (given))
    return;
  end
  if (nnz (given) <= 16)
    slow = given;                  % few: one by one is quicker
  else
    [out, slow] = plainscalars (list, fields, given, out, m, matrices);
  end
  for j = find (slow)
    s = list{j};
    where = sprintf (fmt, j);
    if (matrices)
      if (isnumeric (s) || islogical (s))
        s = struct ('coef', s);
      elseif (~isstruct (s) || ~isscalar (s))
        error ('lmi_build: %s is %s; it must be [], a coefficient matrix or a struct with plus, minus, coef', ...
               where, shape (s));
      else
        knownfields (s, {'plus', 'minus', 'coef'}, where);
      end
    end
    out{j} = scalarterms (s, m, where);
  end
  S = [out{:}];
  used = find (~(cellfun ('isempty', {S.plus}) & cellfun ('isempty', {S.minus}) ...
                 & cellfun ('isempty', {S.coef})));
end

% The entries of scalarentries that are plain doubles of the right shapes,
% finite and with an exactly symmetric coefficient, checked and normalised
% over all of them at once; slow marks the others.
function [out, slow] = plainscalars (list, fields, given, out, m, matrices)
  n = numel (list);
  slow = false (1, n);
  if (isempty (fields))
    fields = struct ('plus', {cell(1, n)}, 'minus', {cell(1, n)}, 'coef', {cell(1, n)});
    isst = given & cellfun ('isclass', list, 'struct') & cellfun ('prodofsize', list) == 1;
    if (matrices)
      ismat = given & (cellfun ('isnumeric', list) | cellfun ('islogical', list));
      fields.coef(ismat) = list(ismat);
      slow = given & ~isst & ~ismat;
    else
      slow = given & ~isst;
    end
    st = find (isst);
    if (~isempty (st))
      try
        S = [list{st}];            % fails unless all have the same fields
        names = fieldnames (S);
      catch
        names = {''};
      end
      if (all (ismember (names, {'plus', 'minus', 'coef'})))
        for f = 1:numel (names)
          fields.(names{f})(st) = {S.(names{f})};
        end
      else
        slow(st) = true;
      end
    end
  end

  % Factor columns: full or sparse doubles with m rows, finite.
  for f = {'plus', 'minus'}
    vals = fields.(f{1});
    has = find (given & ~slow & ~cellfun ('isempty', vals));
    ok = cellfun ('isclass', vals(has), 'double') & cellfun ('isreal', vals(has)) ...
         & cellfun ('ndims', vals(has)) == 2 & cellfun ('size', vals(has), 1) == m;
    slow(has(~ok)) = true;
    has = has(ok);
    sp = has(cellfun (@issparse, vals(has)));
    vals(sp) = cellfun (@full, vals(sp), 'UniformOutput', false);
    cols = cellfun ('size', vals(has), 2);
    bad = ~all (isfinite (horzcat (zeros (m, 0), vals{has})), 1);
    if (any (bad))
      slow(unique (repelem (has, cols)(bad))) = true;
    end
    fields.(f{1}) = vals;
  end

  % Coefficients: full or sparse doubles, m x m, finite, exactly symmetric.
  vals = fields.coef;
  has = find (given & ~slow & ~cellfun ('isempty', vals));
  ok = cellfun ('isclass', vals(has), 'double') & cellfun ('isreal', vals(has)) ...
       & cellfun ('ndims', vals(has)) == 2 & cellfun ('size', vals(has), 1) == m ...
       & cellfun ('size', vals(has), 2) == m;
  slow(has(~ok)) = true;
  has = has(ok);
  if (~isempty (has))
    [i, j, v, own] = nonzeros_of (vals(has), m);
    nh = numel (has);
    Q = sparse (i + (own - 1) * m, j, v, m * nh, m);
    Qt = sparse (j + (own - 1) * m, i, v, m * nh, m);
    [r, ~] = find (Q - Qt);
    bad = [own(~isfinite (v)); floor((r(:) - 1) / m) + 1];
    slow(has(bad)) = true;
    has = has(~slow(has));
    vals(has) = cellfun (@sparse, vals(has), 'UniformOutput', false);
  end

  fast = find (given & ~slow);
  if (~isempty (fast))
    pv = fields.plus(fast);  mv = fields.minus(fast);  cv = vals(fast);
    pv(cellfun ('isempty', pv)) = {zeros(m, 0)};
    mv(cellfun ('isempty', mv)) = {zeros(m, 0)};
    cv(cellfun ('isempty', cv)) = {[]};
    out(fast) = num2cell (struct ('plus', pv, 'minus', mv, 'coef', cv));
  end
end

function s = scalarterms (s, m, where)
  out = struct ('plus', zeros (m, 0), 'minus', zeros (m, 0), 'coef', []);
  for f = {'plus', 'minus'}
    name = f{1};
    if (isfield (s, name) && ~isempty (s.(name)))
      a = s.(name);
      if ((~isnumeric (a) && ~islogical (a)) || ndims (a) ~= 2 || size (a, 1) ~= m)
        error ('lmi_build: %s, %s factors are %s; they must be m x count with m = %d', ...
               where, name, shape (a), m);
      end
      if (~isreal (a))
        error ('lmi_build: %s, %s factors are complex; they must be real', where, name);
      end
      out.(name) = realmatrix (a, sprintf ('%s, %s factors', where, name), m, columns (a), '');
    end
  end
  if (isfield (s, 'coef') && ~isempty (s.coef))
    C = s.coef;
    w = sprintf ('%s, coef', where);
    if ((~isnumeric (C) && ~islogical (C)) || ndims (C) ~= 2 || any (size (C) ~= m))
      error ('lmi_build: %s is %s; it must be %d x %d (m x m)', w, shape (C), m, m);
    end
    if (~isreal (C))
      error ('lmi_build: %s is complex; it must be real', w);
    end
    if (~issparse (C) || ~isa (C, 'double'))
      C = sparse (double (C));
    end
    [~, ~, v] = find (C);
    if (~all (isfinite (v)))
      error ('lmi_build: %s has NaN or Inf entries; it must be finite', w);
    end
    asym = C - C';
    if (nnz (asym))
      [i, j, a] = find (triu (asym));
      [big, at] = max (abs (a));
      if (big > 1e-12 * max (abs (v)))
        error ('lmi_build: %s is not symmetric: entry (%d,%d) is %g, entry (%d,%d) is %g', ...
               w, i(at), j(at), full (C(i(at),j(at))), j(at), i(at), full (C(j(at),i(at))));
      end
      out.coef = (C + C') / 2;
    else
      out.coef = C;
    end
  end
  s = out;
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
    if (isnumeric (terms) || islogical (terms))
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

% A real, finite matrix of the given size as a full double; rows or cols
% NaN for any. what, when not empty, names the required shape.
function a = realmatrix (a, where, r, c, what)
  if ((~isnumeric (a) && ~islogical (a)) || ndims (a) ~= 2)
    error ('lmi_build: %s is %s; it must be a real matrix', where, shape (a));
  end
  if (~isreal (a))
    error ('lmi_build: %s is complex; it must be real', where);
  end
  if ((~isnan (r) && size (a, 1) ~= r) || (~isnan (c) && size (a, 2) ~= c))
    if (isempty (what))
      error ('lmi_build: %s is %s; it must be %d x %d', where, shape (a), r, c);
    end
    error ('lmi_build: %s is %s; it must be %d x %d (%s)', where, shape (a), r, c, what);
  end
  if (issparse (a))
    need = 8 * numel (a);
    limit = memorylimit (need);
    if (need > limit)
      error ('lmi_build: %s is %s (sparse); held full, as the kernel needs it, it would take %.3g bytes, more than the %.3g bytes of this machine', ...
             where, shape (a), need, limit);
    end
  end
  a = full (double (a));
  if (~all (isfinite (a(:))))
    error ('lmi_build: %s has NaN or Inf entries; it must be finite', where);
  end
end

% G x <= h or A x = b: the matrix sparse, the right-hand side a column.
function [G, h, out] = linear (desc, name, mname, vname, V)
  G = sparse (0, V);
  h = zeros (0, 1);
  out = struct (mname, G, vname, h);
  if (~isfield (desc, name) || isempty (desc.(name)))
    return;
  end
  s = desc.(name);
  if (~isstruct (s) || ~isscalar (s))
    error ('lmi_build: %s is %s; it must be a struct with fields %s and %s', name, shape (s), mname, vname);
  end
  knownfields (s, {mname, vname}, name);
  if (~isfield (s, mname) || ~isfield (s, vname))
    error ('lmi_build: %s needs both %s and %s', name, mname, vname);
  end
  a = s.(mname);
  w = sprintf ('%s.%s', name, mname);
  if ((~isnumeric (a) && ~islogical (a)) || ndims (a) ~= 2)
    error ('lmi_build: %s is %s; it must be a real matrix', w, shape (a));
  end
  if (~isreal (a))
    error ('lmi_build: %s is complex; it must be real', w);
  end
  if (size (a, 2) ~= V && rows (a) > 0)
    error ('lmi_build: %s is %s; it must have V = %d columns', w, shape (a), V);
  end
  G = sparse (double (a));
  if (rows (G) == 0)
    G = sparse (0, V);       % no rows: the width does not matter
  end
  if (~all (isfinite (nonzeros (G))))
    error ('lmi_build: %s has NaN or Inf entries; it must be finite', w);
  end
  v = s.(vname);
  w = sprintf ('%s.%s', name, vname);
  if ((~isnumeric (v) && ~islogical (v)) || (~isvector (v) && ~isempty (v)) || numel (v) ~= rows (G))
    error ('lmi_build: %s is %s; it must be a vector of %d entries (the rows of %s.%s)', ...
           w, shape (v), rows (G), name, mname);
  end
  if (~isreal (v))
    error ('lmi_build: %s is complex; it must be real', w);
  end
  h = full (double (v(:)));
  if (~all (isfinite (h)))
    error ('lmi_build: %s has NaN or Inf entries; it must be finite', w);
  end
  out = struct (mname, G, vname, h);
end

function [box, out] = boxbounds (desc, n)
  box.lower = -Inf (n, 1);
  box.upper = Inf (n, 1);
  if (isfield (desc, 'box') && ~isempty (desc.box))
    b = desc.box;
    if (~isstruct (b) || ~isscalar (b))
      error ('lmi_build: box is %s; it must be a struct with fields lower and upper', shape (b));
    end
    knownfields (b, {'lower', 'upper'}, 'box');
    for f = {'lower', 'upper'}
      if (isfield (b, f{1}) && ~isempty (b.(f{1})))
        v = b.(f{1});
        w = ['box.', f{1}];
        if ((~isnumeric (v) && ~islogical (v)) || (numel (v) ~= n && numel (v) ~= 1))
          error ('lmi_build: box.%s is %s; it must have %d entries (one per scalar variable) or one', ...
                 f{1}, shape (v), n);
        end
        if (~isreal (v))
          error ('lmi_build: %s is complex; it must be real', w);
        end
        v = full (double (v(:)));
        bad = find (isnan (v), 1);
        if (~isempty (bad))
          error ('lmi_build: %s entry %d is NaN', w, bad);
        end
        box.(f{1})(:) = v;
      end
    end
    bad = find (box.lower == Inf, 1);
    if (~isempty (bad))
      error ('lmi_build: box.lower entry %d is Inf; no scalar lies above it', bad);
    end
    bad = find (box.upper == -Inf, 1);
    if (~isempty (bad))
      error ('lmi_build: box.upper entry %d is -Inf; no scalar lies below it', bad);
    end
    bad = find (~(box.lower < box.upper), 1);
    if (~isempty (bad))
      error ('lmi_build: box bounds of scalar %d leave no room: lower %g, upper %g', ...
             bad, box.lower(bad), box.upper(bad));
    end
  end
  out = box;
  if (~any (isfinite ([box.lower; box.upper])))
    out = struct ('lower', [], 'upper', []);   % none: valid for any number of scalars
  end
end

function [herm, out] = hermlist (desc, P)
  herm = struct ('sym', {}, 'skew', {}, 'n', {}, 'upper', {}, 'lower', {}, ...
                 'hasUpper', {}, 'hasLower', {});
  out = {};
  list = entrylist (desc, 'herm');
  for k = 1:numel (list)
    e = list{k};
    where = sprintf ('herm %d', k);
    knownfields (e, {'sym', 'skew', 'upper', 'lower'}, where);
    if (~isfield (e, 'sym') || ~isfield (e, 'skew'))
      error ('lmi_build: %s needs the block indexes sym and skew', where);
    end
    s = e.sym;  q = e.skew;
    if (~isnumeric (s) || ~isscalar (s) || ~isreal (s) || s < 1 || s > P.nSym || s ~= fix (s))
      error ('lmi_build: %s.sym is %s; it must be a symmetric block index (the description has %d)', ...
             where, valuetext (s), P.nSym);
    end
    if (~isnumeric (q) || ~isscalar (q) || ~isreal (q) || q < 1 || q > P.nSkew || q ~= fix (q))
      error ('lmi_build: %s.skew is %s; it must be a skew block index (the description has %d)', ...
             where, valuetext (q), P.nSkew);
    end
    s = double (s);  q = double (q);
    n = P.symOrder(s);
    if (P.skewOrder(q) ~= n)
      error ('lmi_build: %s: sym block %d has order %d but skew block %d has order %d', ...
             where, s, n, q, P.skewOrder(q));
    end
    r.sym = s;  r.skew = q;  r.n = n;
    r.upper = hermbound (e, 'upper', n, where);
    r.lower = hermbound (e, 'lower', n, where);
    r.hasUpper = ~isempty (r.upper);
    r.hasLower = ~isempty (r.lower);
    herm(k) = r;
    out{k} = struct ('sym', s, 'skew', q, 'upper', r.upper, 'lower', r.lower);
  end
end

% The log-det terms of desc.logdet: w holds the weight of each of the K LMIs
% of P.lmi (0: none), out the terms as P.desc keeps them. Only the top-level
% LMI (nTop, 0 or 1) and the nFurther LMIs of desc.lmi, the first nTop +
% nFurther of P.lmi, take one; names are those of P.lmi.
function [w, out] = logdetterms (desc, K, nTop, nFurther, names)
  w = zeros (1, K);
  out = {};
  list = entrylist (desc, 'logdet');
  nOwn = nTop + nFurther;
  owner = zeros (1, K);               % the term on each LMI so far
  for k = 1:numel (list)
    e = list{k};
    where = sprintf ('logdet %d', k);
    knownfields (e, {'lmi', 'weight'}, where);
    if (~isfield (e, 'lmi') || isempty (e.lmi))
      error ('lmi_build: %s has no lmi; it needs the index of its LMI in P.lmi (%s)', where, ...
             ownlmis (nTop, nFurther));
    end
    j = e.lmi;
    if (~isnumeric (j) || ~isscalar (j) || ~isreal (j) || ~(j >= 1 && j <= K) || j ~= fix (j))
      if (K == nOwn)
        error ('lmi_build: %s: lmi is %s; P has %d LMIs (%s)', where, valuetext (j), K, ...
               ownlmis (nTop, nFurther));
      end
      error ('lmi_build: %s: lmi is %s; P has %d LMIs, of which 1 to %d can take a log-det term (%s)', ...
             where, valuetext (j), K, nOwn, ownlmis (nTop, nFurther));
    end
    j = double (j);
    if (j > nOwn)
      error ('lmi_build: %s: lmi is %d (%s); only the top-level LMI and those of lmi take a log-det term (%s)', ...
             where, j, names{j}, ownlmis (nTop, nFurther));
    end
    if (owner(j) > 0)
      error ('lmi_build: %s: lmi is %d, as in logdet %d; an LMI takes at most one log-det term', ...
             where, j, owner(j));
    end
    weight = 1;
    if (isfield (e, 'weight') && ~isempty (e.weight))
      weight = e.weight;
      if (~isnumeric (weight) || ~isscalar (weight) || ~isreal (weight) || ~(weight > 0 && weight < Inf))
        error ('lmi_build: %s: weight is %s; it must be positive and finite', where, valuetext (weight));
      end
      weight = double (weight);
    end
    owner(j) = k;
    w(j) = weight;
    out{k} = struct ('lmi', j, 'weight', weight);
  end
end

% The LMIs of P.lmi that can take a log-det term, in words.
function txt = ownlmis (nTop, nFurther)
  parts = {};
  if (nTop)
    parts{end+1} = '1: the top-level LMI';
  end
  if (nFurther == 1)
    parts{end+1} = sprintf ('%d: lmi 1', nTop + 1);
  elseif (nFurther > 1)
    parts{end+1} = sprintf ('%d to %d: lmi 1 to %d', nTop + 1, nTop + nFurther, nFurther);
  end
  if (isempty (parts))
    txt = 'the description has no M0 and no lmi';
  else
    txt = strjoin (parts, ', ');
  end
end

function B = hermbound (e, name, n, where)
  B = [];
  if (~isfield (e, name) || isempty (e.(name)))
    return;
  end
  B = e.(name);
  w = sprintf ('%s.%s', where, name);
  if ((~isnumeric (B) && ~islogical (B)) || ~isequal (size (B), [n n]))
    error ('lmi_build: %s is %s; it must be %d x %d (the order of the blocks)', w, shape (B), n, n);
  end
  B = full (double (B));
  if (~all (isfinite (B(:))))
    error ('lmi_build: %s has NaN or Inf entries; it must be finite', w);
  end
  if (norm (B - B', 1) > 1e-12 * max (1, norm (B, 1)))
    error ('lmi_build: %s is not Hermitian', w);
  end
  B = (B + B') / 2;
end

% A value for a message: a number as Octave prints it, anything else by its shape.
function txt = valuetext (v)
  if (isnumeric (v) && isscalar (v))
    txt = num2str (v);
  elseif (islogical (v) && isscalar (v))
    txt = sprintf ('a logical (%s)', mat2str (v));
  else
    txt = shape (v);
  end
end

function txt = shape (a)
  dims = strjoin (arrayfun (@num2str, size (a), 'UniformOutput', false), ' x ');
  if (isnumeric (a) && ~isreal (a))
    txt = sprintf ('a complex %s array', dims);
  elseif (isnumeric (a) || islogical (a))
    txt = dims;
  else
    txt = sprintf ('a %s (%s)', class (a), dims);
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

% Names of numbered rows, one per entry of k (positive integers), as a
% column: fmt holds one %d. One sprintf, cut at the known lengths.
function c = numbered (fmt, k)
  k = k(:);
  if (isempty (k))
    c = cell (0, 1);
    return;
  end
  digits = sum (k >= 10 .^ (0:15), 2);
  c = mat2cell (sprintf (fmt, k), 1, numel (fmt) - 2 + digits)';
end
