function bench_write_sdpa (file, P, c)
% BENCH_WRITE_SDPA  Write the single-LMI problem (P, c) as an SDPA sparse file.
%
%   bench_write_sdpa (file, P, c)
%
%   Minimise c'x subject to M(x) >= 0 becomes the SDPA form: minimise c'x
%   subject to x_1 F_1 + ... + x_V F_V - F_0 >= 0, with F_i = dM/dx_i (each
%   packed entry of a matrix block is one variable) and F_0 = -M0. M(x) is
%   affine, so F_i = M(e_i) - M(0), evaluated by lmi_affine. Decoupled parts
%   of M (the connected components of the union of the sparsity patterns)
%   are written as separate blocks, as a user writing the file by hand would
%   (blkdiag (-(A'P + PA + Q), P) gives two blocks of order n).

  V = P.V;
  M0 = lmi_affine (P, zeros (V, 1));
  m = rows (M0);
  F = zeros (m * m, V);
  for i = 1:V
    e = zeros (V, 1);  e(i) = 1;
    Fi = lmi_affine (P, e) - M0;
    F(:, i) = Fi(:);
  end
  % Entries below this are rounding of the affine evaluation, not data.
  scale = max ([max(abs (F(:))), max(abs (M0(:))), 1]);
  F(abs (F) <= 1e-15 * scale) = 0;

  pattern = reshape (any (F, 2), m, m) | (M0 ~= 0) | logical (eye (m));
  comp = components (pattern);
  blocks = unique (comp, 'stable');

  fid = fopen (file, 'w');
  if (fid < 0)
    error ('bench_write_sdpa: cannot open %s for writing', file);
  end
  closer = onCleanup (@() fclose (fid));
  fprintf (fid, '"written by the solver benchmark: %d variables, %d blocks\n', V, numel (blocks));
  fprintf (fid, '%d\n%d\n', V, numel (blocks));
  sizes = arrayfun (@(b) sum (comp == b), blocks);
  fprintf (fid, '%d ', sizes);
  fprintf (fid, '\n');
  fprintf (fid, '%.17g ', c);
  fprintf (fid, '\n');
  for k = 1:numel (blocks)
    idx = find (comp == blocks(k));
    t = numel (idx);
    [I, J] = find (triu (true (t)));
    lin = sub2ind ([m m], idx(I), idx(J));
    write_entries (fid, 0, k, I, J, -M0(lin));
    [r, v, val] = find (F(lin, :));
    if (isempty (r)), continue; end
    [v, order] = sort (v);
    r = r(order);  val = val(order);
    fprintf (fid, '%d %d %d %d %.17g\n', [v(:)'; k * ones(1, numel (v)); I(r)'; J(r)'; val(:)']);
  end
end

function write_entries (fid, matno, blk, I, J, val)
  keep = val ~= 0;
  n = nnz (keep);
  fprintf (fid, '%d %d %d %d %.17g\n', [matno * ones(1, n); blk * ones(1, n); I(keep)'; J(keep)'; val(keep)']);
end

function comp = components (pattern)
  % Label each row by the smallest index reachable through the pattern.
  m = rows (pattern);
  comp = zeros (m, 1);
  next = 0;
  for s = 1:m
    if (comp(s)), continue; end
    next = next + 1;
    stack = s;
    comp(s) = next;
    while (~isempty (stack))
      v = stack(end);  stack(end) = [];
      nb = find (pattern(:, v) & comp == 0);
      comp(nb) = next;
      stack = [stack; nb];
    end
  end
end
