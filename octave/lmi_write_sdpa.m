function lmi_write_sdpa (file, P, c)
% LMI_WRITE_SDPA  Write a problem from lmi_build and a cost as an SDPA sparse file (.dat-s).
%
%   lmi_write_sdpa (file, P, c)
%
%   Writes: minimise c'*x subject to x_1*F_1 + ... + x_V*F_V - F_0 positive
%   semidefinite, in the format lmi_read_sdpa reads. Every packed entry of
%   the decision vector (symmetric, skew and rectangular block entries and
%   scalars alike) becomes one SDPA variable, in the order of x, so the
%   file's x is P's decision vector. Each LMI of P (P.lmi, including the
%   Hermitian bounds) becomes one block with F_i = reshape (P.lmi{k}.F(:,i),
%   m, m) and F_0 = -M0; the rows of P.ineq (including the box bounds)
%   become one diagonal block, row r being h(r) - G(r,:)*x >= 0. Numbers are
%   written with 17 significant digits, so reading the file back gives the
%   same matrices. Reading it gives scalar variables only: the LMIs have the
%   same M(x), the inequalities the same G and h (box bounds among them).
%
%   Equalities (P.eq) are refused: the format holds only inequalities, and
%   writing A*x = b as A*x <= b and A*x >= b would leave the problem without
%   strictly feasible points, so an interior-point method could not start.
%   The format needs at least one block: a problem with neither LMIs nor
%   inequality rows is refused too.
%
%   Example: write a small problem and read it back
%     d.M0 = eye (2);  d.scalar{1}.coef = [0 1; 1 0];  d.box.upper = 3;
%     P = lmi_build (d);
%     f = [tempname(), '.dat-s'];
%     lmi_write_sdpa (f, P, 1);
%     [Q, c] = lmi_read_sdpa (f);     % Q.lmi{1}.M0 = eye (2), Q.ineq.h = 3
%     delete (f);
%
%   See also lmi_read_sdpa, lmi_build.

  if (nargin ~= 3 || ~ischar (file))
    error ('lmi_write_sdpa: expecting a file name, the problem from lmi_build and the cost vector');
  end
  checkproblem (P, 'lmi_write_sdpa', 'solver', 'P must be a problem from lmi_build');
  if (~isnumeric (c) || ~isreal (c) || numel (c) ~= P.V || ~all (isfinite (c(:))))
    error ('lmi_write_sdpa: c must be a real finite vector of %d entries (the length of x); it has %d', ...
           P.V, numel (c));
  end
  if (rows (P.eq.A) > 0)
    error (['lmi_write_sdpa: the problem has %d equalities; the SDPA format holds only ', ...
            'inequalities, and an equality written as two opposite inequalities leaves no ', ...
            'strictly feasible point for an interior-point method. Eliminate the equalities first'], ...
           rows (P.eq.A));
  end
  if (any (P.logdet(:) > 0))
    error (['lmi_write_sdpa: the problem has log-det terms (P.logdet); the SDPA format ', ...
            'holds a linear objective only']);
  end
  K = numel (P.lmi);
  p = rows (P.ineq.G);
  nb = K + (p > 0);
  if (nb == 0)
    error ('lmi_write_sdpa: the problem has neither LMIs nor inequalities; the SDPA format needs one block');
  end
  sizes = cellfun (@(L) L.m, P.lmi);
  if (p > 0)
    sizes(end+1) = -p;
  end

  % All entries as rows [matno blkno i j value], upper triangles only.
  parts = cell (2 * K + 1, 1);
  for k = 1:K
    m = P.lmi{k}.m;
    [i, j, v] = find (triu (-P.lmi{k}.M0));
    parts{2*k-1} = [zeros(numel (i), 1), repmat(k, numel (i), 1), i(:), j(:), v(:)];
    [r, col, v] = find (P.lmi{k}.F);
    r = r(:);  col = col(:);  v = v(:);      % F of an LMI of order 1 is a row
    i = mod (r - 1, m) + 1;
    j = (r - i) / m + 1;
    up = i <= j;
    parts{2*k} = [col(up), repmat(k, nnz (up), 1), i(up), j(up), v(up)];
  end
  if (p > 0)
    [r, col, v] = find (-P.ineq.G);
    [r0, ~, v0] = find (-P.ineq.h);
    r = r(:);  r0 = r0(:);
    parts{end} = [zeros(numel (r0), 1), repmat(nb, numel (r0), 1), r0, r0, v0(:); ...
                  col(:), repmat(nb, numel (r), 1), r, r, v(:)];
  end
  E = vertcat (zeros (0, 5), parts{:});

  [fid, msg] = fopen (file, 'w');
  if (fid < 0)
    error ('lmi_write_sdpa: cannot open %s for writing: %s', file, msg);
  end
  closer = onCleanup (@() fclose (fid));
  fprintf (fid, '"written by lmi_write_sdpa: %d variables, %d LMIs, %d inequalities\n', P.V, K, p);
  fprintf (fid, '%d = mDIM\n%d = nBLOCK\n', P.V, nb);
  fprintf (fid, '%s\n', strjoin (arrayfun (@(s) sprintf ('%d', s), sizes, 'UniformOutput', false), ' '));
  fprintf (fid, '%s\n', strjoin (arrayfun (@(s) sprintf ('%.17g', s), c(:)', 'UniformOutput', false), ' '));
  fprintf (fid, '%d %d %d %d %.17g\n', E');
end
