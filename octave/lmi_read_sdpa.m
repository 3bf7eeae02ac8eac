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
  if (isfolder (file))
    error ('lmi_read_sdpa: %s is a folder; expected an SDPA file', file);
  end
  [fid, msg] = fopen (file, 'r');
  if (fid < 0)
    error ('lmi_read_sdpa: cannot open %s: %s', file, msg);
  end
  txt = fread (fid, Inf, 'char=>char')';
  fclose (fid);
  [~, base, ext] = fileparts (file);
  name = [base, ext];

  % Lines end in LF or CR LF; a CR at the very end of the file ends the
  % last line. Any other CR is a control character and refused below.
  cr = find (txt == "\r");
  if (~isempty (cr))
    after = [txt(2:end), "\n"];
    txt(cr(after(cr) == "\n")) = [];
  end
  if (isempty (txt) || txt(end) ~= "\n")
    txt(end+1) = "\n";
  end
  bad = find (charclass ()(double (txt) + 1) == 6, 1);
  if (~isempty (bad))
    controlchar (name, txt, bad);
  end

  % The header: the first four lines that are neither blank nor, before
  % the first of them, comments. Only these few lines are walked one by one.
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
    head{h} = s;
    headline(h) = ln;
  end
  if (h < 4)
    if (last == 0)
      error ('lmi_read_sdpa: %s is empty; expected %s', name, what{h + 1});
    end
    error ('lmi_read_sdpa: %s ends after line %d; expected %s', name, last, what{h + 1});
  end
  at = @(h) headline(h);
  k = headcount (head{1}, name, at (1), 'the number of variables, a non-negative integer', 0);
  nb = headcount (head{2}, name, at (2), 'the number of blocks, a positive integer', 1);
  tok = headtokens (head{3}, true);
  if (numel (tok) ~= nb)
    error ('lmi_read_sdpa: %s line %d: %d block sizes; line %d says %d blocks', ...
           name, at (3), numel (tok), at (2), nb);
  end
  sizes = str2double (tok);
  bad = find (~isinteger_token (tok) | sizes == 0, 1);
  if (~isempty (bad))
    error ('lmi_read_sdpa: %s line %d: block size %d is %s; it must be a nonzero integer', ...
           name, at (3), bad, tok{bad});
  end

  % The costs: the cost line and, for a long cost vector, as many of the
  % next lines as it takes to hold k numbers.
  [c, lastc] = costs (txt, begins, ends, at (4), k, name, at (1));

  % Non-diagonal blocks are stored dense, in several copies while lmi_build
  % compiles them: the declared orders are checked before anything is
  % allocated.
  order = abs (sizes(:));
  diagblock = sizes(:) < 0;
  dense = sum (order(~diagblock) .^ 2);
  if (dense > 2^27)
    [mmax, bmax] = max (order .* ~diagblock);
    error (['lmi_read_sdpa: %s line %d: the non-diagonal blocks need %s for one dense copy ', ...
            '(8 bytes for each of the m^2 entries of a block of order m; block %d has order %d), ', ...
            'and reading takes several copies; at most 2^27 entries (%s) are read'], ...
           name, at (3), bytes (8 * dense), bmax, mmax, bytes (8 * 2^27));
  end

  % The entries: five numbers a line, read at once; blank lines are skipped.
  E = zeros (0, 5);
  line = zeros (0, 1);
  if (lastc < numel (ends))
    [E, line] = entries (txt(begins(lastc + 1):end), name, lastc);
  end
  fail = @(r, fmt, varargin) error (['lmi_read_sdpa: %s line %d: ', fmt], name, line(r), varargin{:});
  r = find (E(:,1) < 0 | E(:,1) > k, 1);
  if (~isempty (r))
    fail (r, 'matno %d is out of range; the file has F_0 to F_%d', E(r,1), k);
  end
  r = find (E(:,2) < 1 | E(:,2) > nb, 1);
  if (~isempty (r))
    fail (r, 'blkno %d is out of range; the file has %d blocks', E(r,2), nb);
  end
  bo = order(E(:,2));
  for f = 3:4
    r = find (E(:,f) < 1 | E(:,f) > bo, 1);
    if (~isempty (r))
      fail (r, '%s = %d is outside block %d (order %d)', 'ij'(f-2), E(r,f), E(r,2), bo(r));
    end
  end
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

  % A row that no entry touches is zero in every F_i: it costs memory (a
  % row of P.ineq or of a dense block) and nothing in the file. Such rows
  % may not outnumber the entries, so that a short file cannot declare a
  % huge block.
  T = sortrows ([E(:,2), E(:,3); E(:,2), E(:,4)]);
  T = T([true(min (rows (T), 1), 1); any(diff (T, 1, 1) ~= 0, 2)], 1);
  empty = order - accumarray (T, 1, [nb, 1]);
  if (sum (empty) > rows (E))
    [most, b] = max (empty);
    error (['lmi_read_sdpa: %s line %d: %d rows of the blocks hold no entry (block %d: %d of its %d), ', ...
            'more than the %d entries of the file; a row without entries is zero in every F_i, and ', ...
            'at most as many such rows as entries are read'], ...
           name, at (3), sum (empty), b, most, order(b), rows (E));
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

% The largest magnitude of a cost or an entry: the square of any number read
% stays finite.
function v = biggest ()
  v = 1e150;
end

% A control character other than tab and LF: an error naming its line and column.
function controlchar (name, txt, q)
  lf = find (txt(1:q-1) == "\n");
  col = q - [0, lf](end);
  code = double (txt(q));
  known = {0, 'a NUL character'; 8, 'a backspace'; 11, 'a vertical tab'; 12, 'a form feed'; ...
           13, 'a carriage return not followed by a line feed'; 127, 'a DEL character'};
  w = find ([known{:,1}] == code, 1);
  if (isempty (w))
    what = 'a control character';
  else
    what = known{w,2};
  end
  error (['lmi_read_sdpa: %s line %d: %s (character %d) in column %d; numbers are separated ', ...
          'by blanks and tabs (in the header also by commas and brackets) and lines end in LF or CR LF'], ...
         name, numel (lf) + 1, what, code, col);
end

% The number tokens of a header line: separated by blanks, tabs, commas and
% brackets. With text, the line's text starts at '=' or at the first token
% that does not start like a number ('2 = mDIM', '{2, -1} bLOCKsTRUCT').
function tok = headtokens (s, text)
  if (text)
    cut = find (s == '=', 1);
    if (~isempty (cut))
      s = s(1:cut - 1);
    end
  end
  tok = regexp (s, '[^ \t,(){}]+', 'match');
  if (text && ~isempty (tok))
    w = find (cellfun ('isempty', regexp (tok, '^[0-9+.-]', 'once')), 1);
    if (~isempty (w))
      tok = tok(1:w - 1);
    end
  end
end

% k or nBlocks: one integer, at least lo, then any text.
function v = headcount (s, name, ln, what, lo)
  tok = headtokens (s, true);
  if (numel (tok) > 1)
    error ('lmi_read_sdpa: %s line %d: %d numbers; expected one, %s', name, ln, numel (tok), what);
  end
  if (isempty (tok))
    error ('lmi_read_sdpa: %s line %d: expected %s', name, ln, what);
  end
  v = str2double (tok{1});
  if (~isinteger_token (tok) || v < lo)
    error ('lmi_read_sdpa: %s line %d: expected %s; got ''%s''', name, ln, what, tok{1});
  end
end

% Tokens that are integers: an optional sign and digits.
function t = isinteger_token (tok)
  t = ~cellfun ('isempty', regexp (tok, '^[+-]?[0-9]+$', 'once'));
end

% The k costs from line first on, each a real number of at most biggest ()
% in magnitude; last is the line the costs end on.
function [c, last] = costs (txt, begins, ends, first, k, name, kline)
  s = headblanks (txt(begins(first):ends(first) - 1));
  last = first;
  have = sum (diff ([true, s == ' ' | s == "\t"]) == -1);
  if (have < k && first < numel (ends))
    % A long cost vector goes on over the next lines: count their numbers at once.
    rest = headblanks (txt(begins(first + 1):end));
    tok = rest ~= ' ' & rest ~= "\t" & rest ~= "\n";
    nth = cumsum (tok & ~[false, tok(1:end-1)]);
    n = diff ([0, nth(rest == "\n")]);
    upto = find (have + cumsum (n) >= k, 1);
    if (isempty (upto))
      upto = find (n, 1, 'last');
    end
    if (~isempty (upto))
      last = first + upto;
      s = headblanks (txt(begins(first):ends(last) - 1));
    end
  end
  s(end+1) = "\n";
  [tok, at] = regexp (s, '[^ \t\n]+', 'match', 'start');
  c = str2double (tok(:));
  q = scan (s, charclass ()(double (s) + 1));
  bad = [];
  if (~isempty (q))
    bad = find (at <= q, 1, 'last');
  end
  over = find (isnan (c) | abs (c) > biggest (), 1);
  if (~isempty (bad) || ~isempty (over))
    if (~isempty (bad))
      ln = first + sum (s(1:q) == "\n");
      error ('lmi_read_sdpa: %s line %d: cost %d, ''%s'', is not a number', name, ln, bad, tok{bad});
    end
    ln = first + sum (s(1:at(over)) == "\n");
    error ('lmi_read_sdpa: %s line %d: cost %d, %s, is larger than %g in magnitude', ...
           name, ln, over, tok{over}, biggest ());
  end
  if (numel (c) ~= k)
    if (last == first)
      error ('lmi_read_sdpa: %s line %d: %d costs; line %d says %d variables', ...
             name, first, numel (c), kline, k);
    end
    error ('lmi_read_sdpa: %s lines %d to %d: %d costs; line %d says %d variables', ...
           name, first, last, numel (c), kline, k);
  end
end

% Header text with its separators (commas and brackets) made blanks.
function s = headblanks (s)
  s(s == ',' | s == '(' | s == ')' | s == '{' | s == '}') = ' ';
end

% The class of each character code: 0 a separator (blank, tab, LF), 1 a
% digit, 2 a sign, 3 the point, 4 the exponent (e or E), 5 anything else in
% a token, 6 a control character (refused wherever it is).
function t = charclass ()
  persistent table;
  if (isempty (table))
    table = 5 * ones (1, 256);
    table(1:32) = 6;
    table(128) = 6;
    table(double (" \t\n") + 1) = 0;
    table(double ('0123456789') + 1) = 1;
    table(double ('+-') + 1) = 2;
    table(double ('.') + 1) = 3;
    table(double ('eE') + 1) = 4;
  end
  t = table;
end

% The position of the first character of s (ending in LF, its characters of
% classes cls) in a token that is not a real number: an optional sign,
% digits with an optional point and fraction or a point and digits, an
% optional exponent e or E with an optional sign and digits. [] if every
% token is one. Signs, points and exponents are checked against their
% neighbours, and each token for one point and one exponent at most, the
% point first. Also the token index nth of each character, and where the
% points and exponents are.
function [q, nth, pe] = scan (s, cls)
  tok = cls ~= 0;
  nth = cumsum (tok & ~[false, tok(1:end-1)]);
  q = find (cls == 5, 1);
  sg = find (cls == 2);
  pt = find (cls == 3);
  ex = find (cls == 4);
  before = @(p) cls(max (p - 1, 1)) .* (p > 1);   % a token never ends s
  after = @(p) cls(p + 1);
  pc = before (sg);  nc = after (sg);
  bad = sg(~((pc == 0 & (nc == 1 | nc == 3)) | (pc == 4 & nc == 1)));
  pc = before (pt);  nc = after (pt);
  bad = [bad, pt(~((pc == 1 & (nc <= 1 | nc == 4)) | ((pc == 0 | pc == 2) & nc == 1)))];
  pc = before (ex);  nc = after (ex);
  bad = [bad, ex(~((pc == 1 | pc == 3) & (nc == 1 | nc == 2)))];
  bad = [bad, pt(find (diff (nth(pt)) == 0) + 1), ex(find (diff (nth(ex)) == 0) + 1)];
  if (~isempty (ex) && ~isempty (pt))
    x = lookup (ex, pt);                  % the last exponent before each point
    late = x > 0;
    late(late) = nth(ex(x(late))) == nth(pt(late));
    bad = [bad, pt(late)];
  end
  q = min ([q, bad]);
  pe = sort ([pt, ex]);
end

% The entry lines (body, the text after line before): E holds one entry a
% row, line its line in the file.
function [E, line] = entries (body, name, before)
  cls = charclass ()(double (body) + 1);
  [q, nth, pe] = scan (body, cls);
  lf = find (body == "\n");
  count = diff ([0, nth(lf)])';
  bad = find (count ~= 0 & count ~= 5, 1);
  if (~isempty (q))
    ql = lookup (lf, q) + 1;
    if (isempty (bad) || ql <= bad)
      error ('lmi_read_sdpa: %s line %d: ''%s'' is not a number', name, before + ql, ...
             tokenat (body, cls ~= 0, q));
    end
  end
  if (~isempty (bad))
    if (count(bad) < 5 && bad == find (count, 1, 'last'))
      error ('lmi_read_sdpa: %s line %d: the entry has %d of its 5 numbers (matno blkno i j value); the file is truncated', ...
             name, before + bad, count(bad));
    end
    error ('lmi_read_sdpa: %s line %d: %d numbers; an entry has 5 (matno blkno i j value)', ...
           name, before + bad, count(bad));
  end
  vals = sscanf (body, '%f');
  if (numel (vals) ~= nth(end))
    error ('lmi_read_sdpa: %s: %d of the %d numbers of the entries were read', name, numel (vals), nth(end));
  end
  E = reshape (vals, 5, [])';
  line = before + find (count);
  % matno, blkno, i and j are integers: no point, no exponent.
  fields = {'matno', 'blkno', 'i', 'j'};
  r = find (mod (nth(pe) - 1, 5) < 4, 1);
  if (~isempty (r))
    t = nth(pe(r));
    error ('lmi_read_sdpa: %s line %d: matno, blkno, i and j must be integers; %s is ''%s''', ...
           name, line(ceil (t / 5)), fields{mod(t - 1, 5) + 1}, tokenat (body, cls ~= 0, pe(r)));
  end
  % Values at most biggest () in magnitude (1e5000 reads as Inf); an
  % overflowing integer is out of range, and is reported so by the caller.
  r = find (~(abs (E(:,5)) <= biggest ()), 1);
  if (~isempty (r))
    st = find (nth == 5 * r, 1);
    error ('lmi_read_sdpa: %s line %d: the value %s is larger than %g in magnitude', ...
           name, line(r), tokenat (body, cls ~= 0, st), biggest ());
  end
end

% The token of body holding position q.
function s = tokenat (body, tok, q)
  a = find (~tok(1:q), 1, 'last');
  if (isempty (a))
    a = 0;
  end
  b = find (~tok(q:end), 1) + q - 1;
  if (isempty (b))
    b = numel (body) + 1;
  end
  s = body(a + 1:b - 1);
end

% A count of bytes for a message: 80 GB, 1.07 GB, 8e+18 GB.
function s = bytes (n)
  if (n < 1e9)
    s = sprintf ('%.3g MB', n / 1e6);
  elseif (isfinite (n))
    s = sprintf ('%.3g GB', n / 1e9);
  else
    s = 'more than 1e+299 GB';
  end
end
