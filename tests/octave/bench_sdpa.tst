## The SDPA files the solver benchmark gives the peers: written from a
## problem, read back here by an independent dense reader, they must hold
## the same M(x) and the same cost; the header reader the bench scores the
## peers with.

%!shared here
%! here = fileparts (file_in_loadpath ('bench_sdpa.tst'));
%! addpath (fullfile (here, '..', '..', 'bench', 'solvers'));

%!function [c, blocks, F0, F] = read_dense (file)
%!  ## Header and entries of an SDPA sparse file without comments: F0 and
%!  ## F{i} as cells of full symmetric blocks.
%!  ## A header line's numbers end where anything else starts ("10 = mDIM").
%!  lines = strsplit (fileread (file), "\n");
%!  lines = lines(cellfun (@(l) isempty (l) || ~any (l(1) == '"*'), lines));
%!  h = [];  k = 0;
%!  while (numel (h) < 2 || numel (h) < 2 + h(2) + h(1))
%!    k++;
%!    h = [h; sscanf(regexprep (lines{k}, '[,(){}]', ' '), '%f')];
%!  end
%!  m = h(1);  nb = h(2);  blocks = h(3:2 + nb)';
%!  c = h(3 + nb:2 + nb + m);
%!  e = reshape (sscanf (strjoin (lines(k + 1:end), ' '), '%f'), 5, []);
%!  F0 = arrayfun (@(t) zeros (t), blocks, 'UniformOutput', false);
%!  F = repmat ({F0}, m, 1);
%!  for k = 1:columns (e)
%!    [i, b, r, s, val] = deal (e(1, k), e(2, k), e(3, k), e(4, k), e(5, k));
%!    assert (r <= s);
%!    if (i == 0)
%!      F0{b}(r, s) = val;  F0{b}(s, r) = val;
%!    else
%!      F{i}{b}(r, s) = val;  F{i}{b}(s, r) = val;
%!    end
%!  end
%!endfunction

%!function check_written (P, c, blocks_expected, write)
%!  ## write (file) writes the file that must hold the problem (P, c).
%!  file = [tempname() '.dat-s'];
%!  unwind_protect
%!    if (nargin < 4)
%!      bench_write_sdpa (file, P, c);
%!    else
%!      write (file);
%!    end
%!    [cf, blocks, F0, F] = read_dense (file);
%!    assert (blocks, blocks_expected);
%!    assert (cf, c(:), 0);
%!    randn ('state', 3);
%!    x = randn (P.V, 1);
%!    S = blkdiag (F0{:}) * -1;
%!    for i = 1:P.V
%!      S = S + x(i) * blkdiag (F{i}{:});
%!    end
%!    ## The blocks are M's decoupled parts in some order: M(x) and the
%!    ## file's sum x_i F_i - F_0 are similar by a permutation.
%!    M = lmi_affine (P, x);
%!    assert (sort (eig (S)), sort (eig (M)), 1e-12 * norm (M, 'fro'));
%!    assert (norm (S, 'fro'), norm (M, 'fro'), 1e-12 * norm (M, 'fro'));
%!  unwind_protect_cleanup
%!    delete (file);
%!  end_unwind_protect
%!endfunction

%!test
%! ## The Lyapunov problem: two blocks of order n, -(A'P + PA + I) and P;
%! ## where the builder takes several LMIs, lmi_write_sdpa on the two-LMI
%! ## form (what the bench then gives the peers) writes the same problem.
%! for n = [1 3]
%!   prob = bench_lyapunov (n);
%!   check_written (prob.P, prob.c, [n n]);
%!   if (exist ('lmi_write_sdpa', 'file'))
%!     P2 = lmi_build (prob.peerDesc);
%!     check_written (prob.P, prob.c, [n n], @(f) lmi_write_sdpa (f, P2, prob.c));
%!   end
%! end

%!test
%! ## Every kind of block and term, coupled into one block of order 4 but
%! ## with a fifth row that only the constant touches.
%! randn ('state', 5);
%! d.M0 = blkdiag (2 * eye (4), 3);
%! d.sym{1}.order = 2;
%! d.sym{1}.plus = {[randn(2, 4), zeros(2, 1)]};
%! d.sym{1}.cross = {[randn(2, 4), zeros(2, 1)], [randn(2, 4), zeros(2, 1)]};
%! d.skew{1}.order = 2;
%! d.skew{1}.terms = {[randn(2, 4), zeros(2, 1)], [randn(2, 4), zeros(2, 1)]};
%! d.rect{1}.rows = 1;
%! d.rect{1}.cols = 2;
%! d.rect{1}.terms = {[randn(1, 4), 0], [randn(2, 4), zeros(2, 1)]};
%! d.scalar{1}.plus = [randn(4, 1); 0];
%! d.scalar{1}.minus = [randn(4, 1); 0];
%! P = lmi_build (d);
%! check_written (P, randn (P.V, 1), [4 1]);

%!test
%! ## The Lyapunov problem the bench uses: stable, far from normal (P = I is
%! ## not feasible), and its optimum from the Lyapunov equation.
%! for n = [10 20]
%!   prob = bench_lyapunov (n);
%!   A = prob.A;
%!   assert (max (real (eig (A))), -0.5, 1e-9);
%!   assert (max (eig (A + A')) > 0);
%!   R = A' * prob.Pstar + prob.Pstar * A + prob.Q;
%!   assert (norm (R, 'fro') <= 1e-12 * norm (prob.Pstar, 'fro') * norm (A, 'fro'));
%!   assert (prob.optimum, trace (prob.Pstar), 0);
%!   assert (prob.c' * lmi_pack (prob.P, struct ('sym', {{prob.Pstar}})), prob.optimum, 1e-12 * prob.optimum);
%! end

%!test
%! ## The cost line after comments, with the separators the format allows,
%! ## spread over two lines.
%! file = tempname ();
%! unwind_protect
%!   fid = fopen (file, 'w');
%!   fprintf (fid, '"a comment\n* another\n3 = m\n2\n{2, -3}\n(1.5, -2e-1,\n 4)\n0 1 1 1 1\n');
%!   fclose (fid);
%!   assert (bench_sdpa_cost (file), [1.5; -0.2; 4]);
%! unwind_protect_cleanup
%!   delete (file);
%! end_unwind_protect

%!test
%! file = tempname ();
%! unwind_protect
%!   fid = fopen (file, 'w');
%!   fprintf (fid, '3\n1\n2\n1 2\n');
%!   fclose (fid);
%!   fail ('bench_sdpa_cost (file)', 'ends at line 5 inside the header');
%! unwind_protect_cleanup
%!   delete (file);
%! end_unwind_protect
