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
%     sizes      nBlocks block sizes; a negative size -s is a diagonal block of order s
%     c          k costs (on one line, or going on over the next lines)
%     entries    one per line: matno blkno i j value, the entry (i,j) of block
%                blkno of F_matno (matno 0 is F_0)
%   The header lines may separate their numbers by blanks, commas and the
%   brackets (){}; numbers may be written as 1, 1.0 or 1.0e+00, but not NaN
%   or Inf. Entries name the upper triangle (i <= j); an entry with i > j is
%   read as entry (j,i): a symmetric matrix has no other reading. Two entries
%   for the same matrix entry (including (i,j) and (j,i)) are an error, as is
%   an off-diagonal entry of a diagonal block, matno, blkno, i or j out of
%   range, and a line of the wrong length. Every error names the file and
%   the line, e.g.
%     lmi_read_sdpa: truss.dat-s line 9: i = 3 is outside block 2 (order 2)
%
%   The SDPLIB problems of the tests are in ../shared/sdplib beside the
%   repository: lmi_read_sdpa ('../shared/sdplib/theta1.dat-s').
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

  if (nargin ~= 1 || ~ischar (file))
    error ('lmi_read_sdpa: expecting a file name');
  end
  [fid, msg] = fopen (file, 'r');
  if (fid < 0)
    error ('lmi_read_sdpa: cannot open %s: %s', file, msg);
  end
  txt = fread (fid, Inf, 'char=>char')';
  fclose (fid);
  [~, base, ext] = fileparts (file);
  name = [base, ext];

  % The header: the first four lines that are neither blank nor, before
  % the first of them, comments. Only these few lines are walked one by one.
  txt = strrep (txt, char (13), '');
  if (isempty (txt) || txt(end) ~= "\n")
    txt(end+1) = "\n";
  end
  ends = find (txt == "\n");
  begins = [1, ends(1:end-1) + 1];
  head = cell (1, 4);
  headline = zeros (1, 4);
  what = {'the number of variables', 'the number of blocks', 'the block structure', 'the costs'};
  h = 0;
  ln = 0;
  last = 0;
  while (h < 4 && ln < numel (ends))
    ln = ln + 1;
    s = strtrim (txt(begins(ln):ends(ln) - 1));
    if (isempty (s))
      continue;
    end
    last = ln;
    if (h == 0 && any (s(1) == '"*'))
      continue;
    end
    h = h + 1;
    head{h} = leading (s);
    headline(h) = ln;
  end
  if (h < 4)
    if (last == 0)
      error ('lmi_read_sdpa: %s is empty; expected %s', name, what{h + 1});
    end
    error ('lmi_read_sdpa: %s ends after line %d; expected %s', name, last, what{h + 1});
  end
  at = @(h) headline(h);
  k = head{1};
  if (isempty (k) || k(1) < 0 || k(1) ~= fix (k(1)))
    error ('lmi_read_sdpa: %s line %d: expected the number of variables, a non-negative integer', name, at (1));
  end
  k = k(1);
  nb = head{2};
  if (isempty (nb) || nb(1) < 1 || nb(1) ~= fix (nb(1)))
    error ('lmi_read_sdpa: %s line %d: expected the number of blocks, a positive integer', name, at (2));
  end
  nb = nb(1);
  sizes = head{3};
  if (numel (sizes) ~= nb)
    error ('lmi_read_sdpa: %s line %d: %d block sizes; line %d says %d blocks', ...
           name, at (3), numel (sizes), at (2), nb);
  end
  bad = find (sizes == 0 | sizes ~= fix (sizes), 1);
  if (~isempty (bad))
    error ('lmi_read_sdpa: %s line %d: block size %d is %g; it must be a nonzero integer', ...
           name, at (3), bad, sizes(bad));
  end
  % A long cost vector may go on over the next lines.
  c = head{4}(:);
  lastc = at (4);
  while (numel (c) < k && ln < numel (ends))
    ln = ln + 1;
    s = strtrim (txt(begins(ln):ends(ln) - 1));
    if (isempty (s))
      continue;
    end
    c = [c; leading(s)(:)];
    lastc = ln;
  end
  if (numel (c) ~= k)
    if (lastc == at (4))
      error ('lmi_read_sdpa: %s line %d: %d costs; line %d says %d variables', ...
             name, at (4), numel (c), at (1), k);
    end
    error ('lmi_read_sdpa: %s lines %d to %d: %d costs; line %d says %d variables', ...
           name, at (4), lastc, numel (c), at (1), k);
  end
  if (~all (isfinite (c)))
    error ('lmi_read_sdpa: %s line %d: cost %d is not a finite number', name, at (4), find (~isfinite (c), 1));
  end

  % The entries: five numbers a line, read at once; blank lines are skipped.
  E = zeros (0, 5);
  line = zeros (0, 1);
  if (ln < numel (ends))
    body = txt(begins(ln + 1):end);
    tok = ~isspace (body);
    starts = tok & ~[false, tok(1:end-1)];
    lineof = cumsum ([1, body(1:end-1) == "\n"]);
    count = accumarray (lineof(starts)', 1, [lineof(end) 1]);
    total = sum (count);
    bad = find (count ~= 0 & count ~= 5, 1);
    [vals, n, ~, next] = sscanf (body, '%f');
    if (n ~= total || next <= numel (deblank (body)))
      % Some token is not a number: find it, token by token.
      toks = regexp (body, '\S+', 'match');
      nums = str2double (toks);
      t = find (isnan (nums) & ~strcmpi (toks, 'nan'), 1);
      tl = lineof(find (starts, t)(end));
      if (isempty (bad) || tl <= bad)
        error ('lmi_read_sdpa: %s line %d: ''%s'' is not a number', name, ln + tl, toks{t});
      end
    end
    if (~isempty (bad))
      if (count(bad) < 5 && bad == find (count, 1, 'last'))
        error ('lmi_read_sdpa: %s line %d: the entry has %d of its 5 numbers (matno blkno i j value); the file is truncated', ...
               name, ln + bad, count(bad));
      end
      error ('lmi_read_sdpa: %s line %d: %d numbers; an entry has 5 (matno blkno i j value)', ...
             name, ln + bad, count(bad));
    end
    E = reshape (vals, 5, [])';
    line = ln + find (count);
  end
  fail = @(r, fmt, varargin) error (['lmi_read_sdpa: %s line %d: ', fmt], name, line(r), varargin{:});
  r = find (~all (isfinite (E), 2), 1);
  if (~isempty (r))
    fail (r, 'an entry holds NaN or Inf');
  end
  r = find (any (E(:,1:4) ~= fix (E(:,1:4)), 2), 1);
  if (~isempty (r))
    fail (r, 'matno, blkno, i and j must be integers');
  end
  r = find (E(:,1) < 0 | E(:,1) > k, 1);
  if (~isempty (r))
    fail (r, 'matno %d is out of range; the file has F_0 to F_%d', E(r,1), k);
  end
  r = find (E(:,2) < 1 | E(:,2) > nb, 1);
  if (~isempty (r))
    fail (r, 'blkno %d is out of range; the file has %d blocks', E(r,2), nb);
  end
  order = abs (sizes(:));
  bo = order(E(:,2));
  for f = 3:4
    r = find (E(:,f) < 1 | E(:,f) > bo, 1);
    if (~isempty (r))
      fail (r, '%s = %d is outside block %d (order %d)', 'ij'(f-2), E(r,f), E(r,2), bo(r));
    end
  end
  diagblock = sizes(:) < 0;
  r = find (diagblock(E(:,2)) & E(:,3) ~= E(:,4), 1);
  if (~isempty (r))
    fail (r, 'entry (%d,%d) is off the diagonal of block %d, a diagonal block', E(r,3), E(r,4), E(r,2));
  end
  E(:,3:4) = sort (E(:,3:4), 2);
  [~, ord] = sortrows (E(:,1:4));
  same = find (all (diff (E(ord,1:4), 1, 1) == 0, 2));
  if (~isempty (same))
    pair = sort (ord([same(1), same(1) + 1]));
    fail (pair(2), 'repeats the entry (%d,%d) of block %d of F_%d given on line %d', ...
          E(pair(2),3), E(pair(2),4), E(pair(2),2), E(pair(2),1), line(pair(1)));
  end

  % Non-diagonal blocks: one LMI each, grouped by (block, matno).
  d = struct ();
  d.scalar = k;
  lmiblocks = find (~diagblock)';
  lmiof = zeros (nb, 1);
  lmiof(lmiblocks) = 1:numel (lmiblocks);
  d.lmi = cell (1, numel (lmiblocks));
  for a = 1:numel (lmiblocks)
    d.lmi{a} = struct ('M0', zeros (order(lmiblocks(a))), 'scalar', {cell(1, k)});
  end
  sel = ~diagblock(E(:,2)) & E(:,5) ~= 0;
  L = sortrows (E(sel,:), [2 1]);
  if (~isempty (L))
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
        d.lmi{a}.M0 = -full (C);
      else
        d.lmi{a}.scalar{mat} = C;
      end
    end
  end

  % Diagonal blocks: rows of G x <= h, block after block.
  dblocks = find (diagblock);
  rowstart = zeros (nb, 1);
  rowstart(dblocks) = cumsum ([0; order(dblocks(1:end-1))]);
  p = sum (order(dblocks));
  sel = diagblock(E(:,2));
  D = E(sel,:);
  rowof = rowstart(D(:,2)) + D(:,3);
  isF0 = D(:,1) == 0;
  G = sparse (rowof(~isF0), D(~isF0,1), -D(~isF0,5), p, k);
  h = full (sparse (rowof(isF0), 1, -D(isF0,5), p, 1));
  if (p > 0)
    d.ineq = struct ('G', G, 'h', h);
  end
  P = lmi_build (d);
end

% The numbers at the start of a header line, up to the first character that
% cannot belong to one ("2 =mDIM" gives 2); blanks, commas and brackets
% separate them.
function v = leading (s)
  cut = find (~ismember (s, "0123456789+-.eE,(){} \t"), 1);
  if (~isempty (cut))
    s = s(1:cut - 1);
  end
  s = regexprep (s, '[,(){}]', ' ');
  tok = strsplit (strtrim (s));
  v = str2double (tok);
  last = find (isnan (v) | isinf (v), 1);
  if (~isempty (last))
    v = v(1:last - 1);
  end
end
