function [P, c, d] = lmi_read_sdpa (file)
% LMI_READ_SDPA  Read a semidefinite program in SDPA sparse format (.dat-s).
%
%   [P, c] = lmi_read_sdpa (file)
%   [P, c, d] = lmi_read_sdpa (file)
%
%   The file states: minimise c'*x subject to
%     x_1*F_1 + ... + x_k*F_k - F_0  positive semidefinite,
%   the F_i symmetric and block-diagonal with one block structure. P is the
%   problem compiled by lmi_build, d its description and c the cost (a
%   column of k entries): every x_i is a scalar variable, every block of
%   the file is its own LMI (M0 = -F_0's block, scalar i with coef = F_i's
%   block, kept sparse), and the diagonal blocks (negative sizes) together
%   are linear inequalities -sum_i F_i(r,r)*x_i <= -F_0(r,r), one row of
%   P.ineq per diagonal entry. The LMIs are named 'lmi 1', 'lmi 2', ... in the
%   order of the non-diagonal blocks.
%
%   The format, line by line:
%     comment lines starting with '"' or '*' (only before the first number)
%     k          the number of variables (text after the number is ignored)
%     nBlocks    the number of blocks (text after the number is ignored)
%     sizes      nBlocks block sizes; a negative size -s is a diagonal block
%                of order s (text after the sizes is ignored)
%     c          k costs (on one line, or going on over the next lines) and
%                nothing else
%     entries    one per line: matno blkno i j value, the entry (i,j) of block
%                blkno of F_matno (matno 0 is F_0)
%   The header lines may separate their numbers by blanks, tabs, commas and
%   the brackets (){}; the text of the first three starts at '=' or at the
%   first word that does not start like a number ('2 = mDIM', '2=nBLOCK',
%   '{2, -1} bLOCKsTRUCT'). Entry lines separate their numbers by blanks
%   and tabs only. Lines end in LF or CR LF; no other control character
%   (vertical tab, form feed, a CR alone, ...) may appear in the file.
%
%   Numbers are read whole, each token one number. An integer (k, nBlocks,
%   a size, matno, blkno, i, j) is an optional sign and digits: 3, +3, -3.
%   A real (a cost, an entry's value) is an optional sign, digits with an
%   optional point and fraction (or a point and digits), and an optional
%   exponent: e or E, an optional sign and at least one digit; 1, -2.5, 1.,
%   .5, 1.0e+00, 2E-3 are numbers, --1, +-1, 1e+, 1.5x, 0x1A, NaN, Inf and,
%   in an entry line, 1,5 are not. A real may be at most 1e150 in
%   magnitude, so that the product of any two stays finite (1e5000 and
%   1e308 are refused; values below the smallest double read as 0).
%
%   The sizes are checked before anything is allocated:
%   - a non-diagonal block is stored dense: a block of order m takes 8*m^2
%     bytes a matrix, and reading makes several copies (maxG60 of SDPLIB,
%     order 7000, peaks at 8). The blocks together may have at most 2^27
%     entries (1.07 GB a copy); a block of order 100000 would take 80 GB.
%   - a row that no entry touches is zero in every F_i (a diagonal row then
%     reads 0 <= 0, and M(x) of a non-diagonal block is singular): it costs
%     memory but nothing in the file. Such rows may not outnumber the
%     entries, so a ten-line file declaring a block of order 30000000 is
%     refused at once.
%   Entries name the upper triangle (i <= j); an entry with i > j is read as
%   entry (j,i): a symmetric matrix has no other reading. Two entries for
%   the same matrix entry (including (i,j) and (j,i)) are an error, as is
%   an off-diagonal entry of a diagonal block, matno, blkno, i or j out of
%   range, and a line of the wrong length. Every error names the file and
%   the line, and what was found and expected, e.g.
%     lmi_read_sdpa: truss.dat-s line 9: i = 3 is outside block 2 (order 2)
%     lmi_read_sdpa: truss.dat-s line 4: cost 2, 'oops', is not a number
%
%   The SDPLIB problems of the tests are kept in tests/data/sdplib of the
%   repository: lmi_read_sdpa ('tests/data/sdplib/theta1.dat-s').
%
%   Example: minimise x_1 + x_2 subject to [x_1 1; 1 x_2] >= 0 and x_2 <= 3
%     f = [tempname(), '.dat-s'];
%     fid = fopen (f, 'w');
%     fprintf (fid, '2 = mDIM\n2 = nBLOCK\n{2, -1}\n1 1\n');
%     fprintf (fid, '0 1 1 2 -1\n1 1 1 1 1\n2 1 2 2 1\n0 2 1 1 -3\n2 2 1 1 -1\n');
%     fclose (fid);
%     [P, c] = lmi_read_sdpa (f);
%     delete (f);
%     M = lmi_affine (P, [2; 1]);      % [2 1; 1 1]
%     [P.ineq.G, P.ineq.h]             % [0 1 3]: x_2 <= 3
%   See also lmi_write_sdpa, lmi_build.

  if (nargin ~= 1 || ~ischar (file) || ~isrow (file))
    error ('lmi_read_sdpa: expecting a file name');
  end
  [k, sizes, c, E] = readfile (file);
  d = description (k, sizes, E);
  P = lmi_build (d);
end

% The header (k, the block sizes, the costs c) and the entries E, one row
% [matno blkno i j value] each with i <= j. Octave's own opening resolves
% the name (~, the load path); the file is then read by the compiled reader
% of solver/sdpa.cpp, which checks the grammar, the sizes and every entry.
function [k, sizes, c, E] = readfile (file)
  if (isfolder (file))
    error ('lmi_read_sdpa: %s is a folder; expected an SDPA file', file);
  end
  [fid, msg] = fopen (file, 'r');
  if (fid < 0)
    error ('lmi_read_sdpa: cannot open %s: %s', file, msg);
  end
  path = fopen (fid);
  fclose (fid);
  if (exist ('lmi_sdpa_read', 'file') ~= 3)
    error ('lmi_read_sdpa: the MEX file lmi_sdpa_read is not on the path; build the project (make) and add build/octave to the path');
  end
  [k, sizes, c, E, msg] = lmi_sdpa_read (path);
  if (~isempty (msg))
    error ('lmi_read_sdpa: %s', msg);
  end
end

% The description for lmi_build: k scalars, an LMI per non-diagonal block,
% the rows of the diagonal blocks as desc.ineq (none without such rows).
function d = description (k, sizes, E)
  order = abs (sizes(:));
  diagblock = sizes(:) < 0;
  d = struct ();
  d.scalar = k;
  d.lmi = lmiblocks (k, order, diagblock, E);
  [G, h] = diagrows (k, order, diagblock, E);
  if (rows (G) > 0)
    d.ineq = struct ('G', G, 'h', h);
  end
end

% Non-diagonal blocks: one LMI each (M0 = -F_0's block, scalar i with coef =
% F_i's block), its entries grouped by (block, matno).
function lmi = lmiblocks (k, order, diagblock, E)
  nb = numel (order);
  blocks = find (~diagblock)';
  lmiof = zeros (nb, 1);
  lmiof(blocks) = 1:numel (blocks);
  lmi = cell (1, numel (blocks));
  for a = 1:numel (blocks)
    lmi{a} = struct ('M0', zeros (order(blocks(a))), 'scalar', {cell(1, k)});
  end
  sel = ~diagblock(E(:,2)) & E(:,5) ~= 0;
  L = sortrows (E(sel,:), [2 1]);
  if (isempty (L))
    return;
  end
  edges = [0; find(any (diff (L(:,1:2), 1, 1) ~= 0, 2)); rows(L)];
  for g = 1:numel (edges) - 1
    rr = edges(g) + 1 : edges(g + 1);
    blk = L(rr(1), 2);  mat = L(rr(1), 1);
    m = order(blk);
    i = L(rr,3);  j = L(rr,4);  v = L(rr,5);
    off = i ~= j;
    C = sparse ([i; j(off)], [j; i(off)], [v; v(off)], m, m);
    a = lmiof(blk);
    if (mat == 0)
      lmi{a}.M0 = -full (C);
    else
      lmi{a}.scalar{mat} = C;
    end
  end
end

% Diagonal blocks: rows of G x <= h, block after block.
function [G, h] = diagrows (k, order, diagblock, E)
  nb = numel (order);
  dblocks = find (diagblock);
  rowstart = zeros (nb, 1);
  rowstart(dblocks) = cumsum ([0; order(dblocks(1:end-1))]);
  p = sum (order(dblocks));
  D = E(diagblock(E(:,2)),:);
  rowof = rowstart(D(:,2)) + D(:,3);
  isF0 = D(:,1) == 0;
  G = sparse (rowof(~isF0), D(~isF0,1), -D(~isF0,5), p, k);
  h = full (sparse (rowof(isF0), 1, -D(isF0,5), p, 1));
end
