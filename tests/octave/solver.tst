## The interior-point solver: answers against closed forms and the published
## SDPLIB optima, dual feasibility of what it returns, every status with the
## figures or the certificate that proves it, starts that are not feasible,
## refused data and options.

%!function opts = quiet ()
%!  opts = struct ('verbose', 0);
%!endfunction

%!function r = dual_residual (P, c, info)
%!  ## sum_k L_k'(Z_k) - G'w - A'y - c, relative to 1 + ||c||
%!  g = -c;
%!  for k = 1:numel (P.lmi)
%!    g = g + P.lmi{k}.F' * info.Z{k}(:);
%!  end
%!  g = g - P.ineq.G' * info.w - P.eq.A' * info.y;
%!  r = norm (g) / (1 + norm (c));
%!endfunction

%!function dir = sdplib_dir ()
%!  ## The SDPLIB problems kept in tests/data/sdplib, found from this package's
%!  ## functions (octave/ or build/octave) or the current folder; a missing
%!  ## folder is a failure, not a skip.
%!  here = fileparts (which ("lmi_solve"));
%!  roots = {fileparts(here), fileparts(fileparts (here)), pwd};
%!  for r = roots
%!    if (exist (fullfile (r{1}, "tests", "octave", "solver.tst"), "file"))
%!      dir = fullfile (r{1}, "tests", "data", "sdplib");
%!      assert (exist (fullfile (dir, "hinf1.dat-s"), "file") == 2, ...
%!              "the SDPLIB problems are missing: expected them in %s", dir);
%!      return;
%!    end
%!  end
%!  error ("cannot find the repository root (tried %s)", strjoin (roots, ", "));
%!endfunction

## min y subject to [1 y; y 1] >= 0: y = -1, the dual Z = [1 1; 1 1]/2.
%!test
%! d.M0 = eye (2);
%! d.scalar = {struct('coef', [0 1; 1 0])};
%! P = lmi_build (d);
%! [x, blocks, info] = lmi_solve (P, 1, [], quiet ());
%! assert (info.status, 'solved');
%! assert (x, -1, 1e-7);
%! assert (blocks.scalar, x);
%! assert (info.primal, -1, 1e-7);
%! assert (info.dual, -1, 1e-7);
%! assert (info.Z{1}, [1 1; 1 1] / 2, 1e-6);
%! assert (info.gap <= 1e-8 && info.pinf <= 1e-8 && info.dinf <= 1e-8);
%! assert (dual_residual (P, 1, info) <= 1e-7);
%! h = info.history;
%! assert (numel (h.gap), info.iterations + 1);
%! assert (all (isfield (h, {'primal', 'dual', 'gap', 'pinf', 'dinf', 'step', 'mu', 'time'})));

## Several LMIs, linear inequalities, an equality and a box, against the
## optimum worked out by hand: minimise y1 + y2 + 2 y3 subject to y1 >= 1
## (LMI), [y2 1; 1 y2] >= 0 (y2 >= 1), y3 >= -y1 (row), y1 + y3 = 0.5 and
## -2 <= y3 <= 5 (box). With y3 = 0.5 - y1 the cost is 1 - y1 + y2, so
## y1 = 2.5, y2 = 1, y3 = -2, objective -0.5.
%!test
%! d.scalar = 3;
%! d.lmi{1} = struct ('M0', -1, 'scalar', {{struct('plus', 1)}});
%! d.lmi{2} = struct ('M0', [0 1; 1 0], 'scalar', {{[], struct('coef', eye (2))}});
%! d.ineq = struct ('G', [-1 0 -1], 'h', 0);
%! d.eq = struct ('A', [1 0 1], 'b', 0.5);
%! d.box = struct ('lower', [-Inf; -Inf; -2], 'upper', [Inf; Inf; 5]);
%! P = lmi_build (d);
%! c = [1; 1; 2];
%! [x, ~, info] = lmi_solve (P, c, [], quiet ());
%! assert (info.status, 'solved');
%! assert (x, [2.5; 1; -2], 1e-6);
%! assert (info.primal, -0.5, 1e-7);
%! assert (info.dual, -0.5, 1e-7);
%! assert (numel (info.Z), 2);
%! assert (size (info.Z{2}), [2 2]);
%! assert (all (info.w >= 0));
%! assert (dual_residual (P, c, info) <= 1e-7);

## The same answer from a start that satisfies nothing (M(x0) indefinite,
## the row and the equality violated) and from a feasible one.
%!test
%! d.M0 = eye (2);
%! d.scalar = {struct('coef', [0 1; 1 0])};
%! P = lmi_build (d);
%! for x0 = [-7, 3, 0.5]
%!   [x, ~, info] = lmi_solve (P, 1, x0, quiet ());
%!   assert (info.status, 'solved');
%!   assert (x, -1, 1e-7);
%! end

## A block variable with a Hermitian bound given as an option (rebuilt from
## P.desc): max trace(X) with X + iY <= U, so X = real (U) and the optimum is
## trace (real (U)).
%!test
%! d = struct ();
%! d.M0 = eye (2);
%! d.sym{1} = struct ('order', 2, 'minus', {{zeros(2)}});
%! d.skew{1} = struct ('order', 2);
%! P = lmi_build (d);
%! U = [3, 1 + 2i; 1 - 2i, 4];
%! c = -lmi_objective (P, struct ('sym', {{eye(2)}}));
%! [x, blocks, info] = lmi_solve (P, c, [], struct ('verbose', 0, 'herm', struct ('sym', 1, 'skew', 1, 'upper', U)));
%! assert (info.status, 'solved');
%! assert (-info.primal, 7, 1e-6);
%! assert (numel (info.Z), 2);

## Infeasible: y >= 0 and y <= -1. The certificate is a dual ray.
%!test
%! d.M0 = diag ([0, -1]);
%! d.scalar = {struct('plus', [1; 0], 'minus', [0; 1])};
%! P = lmi_build (d);
%! [x, blocks, info] = lmi_solve (P, 1, [], quiet ());
%! assert (info.status, 'infeasible');
%! assert (all (isnan (x)));
%! C = info.certificate;
%! Z = C.Z{1};
%! assert (min (eig ((Z + Z') / 2)) >= -1e-9);
%! assert (P.lmi{1}.F' * Z(:), 0, 1e-8);
%! assert (P.lmi{1}.M0(:)' * Z(:), -1, 1e-8);

## Infeasible through linear rows and an LMI together: x >= 1 (row),
## [x 0; 0 -x] >= 0 forces x = 0 and no interior.
%!test
%! d = struct ();
%! d.scalar = 1;
%! d.lmi{1} = struct ('M0', zeros (2), 'scalar', {{struct('plus', [1; 0], 'minus', [0; 1])}});
%! d.ineq = struct ('G', -1, 'h', -1);
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, 0, [], quiet ());
%! assert (info.status, 'infeasible');
%! C = info.certificate;
%! assert (C.w >= 0);
%! assert (P.lmi{1}.F' * C.Z{1}(:) - P.ineq.G' * C.w, 0, 1e-7);
%! assert (P.lmi{1}.M0(:)' * C.Z{1}(:) + P.ineq.h' * C.w, -1, 1e-7);

## Unbounded: minimise -y subject to y >= 0. The certificate is a primal ray.
%!test
%! d.M0 = 0;
%! d.scalar = {struct('plus', 1)};
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, -1, [], quiet ());
%! assert (info.status, 'unbounded');
%! r = info.certificate.x;
%! assert (-r, -1, 1e-8);
%! assert (P.lmi{1}.F * r >= -1e-8);

## Unbounded with a matrix block: minimise -trace(X), X >= 0.
%!test
%! d = struct ();
%! d.M0 = zeros (3);
%! d.sym{1} = struct ('order', 3, 'plus', {{eye(3)}});
%! P = lmi_build (d);
%! c = -lmi_objective (P, struct ('sym', {{eye(3)}}));
%! [~, ~, info] = lmi_solve (P, c, [], quiet ());
%! assert (info.status, 'unbounded');
%! r = info.certificate.x;
%! assert (c' * r, -1, 1e-8);
%! assert (min (eig (reshape (P.lmi{1}.F * r, 3, 3))) >= -1e-8);

## Stalled: the iteration limit, with the best point met and the figures of
## that point.
%!test
%! d.M0 = eye (2);
%! d.scalar = {struct('coef', [0 1; 1 0])};
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, 1, [], struct ('verbose', 0, 'maxiter', 2));
%! assert (info.status, 'stalled');
%! assert (info.message, 'iteration limit (2) reached; returning the point of iteration 2');
%! assert (isfinite (x));
%! assert (info.primal, x, 1e-12);
%! assert (info.gap > 1e-8);

## Stalled, not solved: a problem whose optimum is not attained (min y
## subject to [y 1; 1 z] >= 0 and z <= 1 ... with z free the infimum 0 is
## approached as z grows); the solver must not call a point of it solved
## unless the figures are met.
%!test
%! d = struct ();
%! d.M0 = [0 1; 1 0];
%! d.scalar = {struct('plus', [1; 0]), struct('plus', [0; 1])};
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, [1; 0], [], struct ('verbose', 0, 'maxiter', 200));
%! if (strcmp (info.status, 'solved'))
%!   assert (info.gap <= 1e-8 && info.pinf <= 1e-8 && info.dinf <= 1e-8);
%!   assert (x(1) * x(2) >= 1 - 1e-6);
%! else
%!   assert (info.status, 'stalled');
%! end

## Random problems with strictly feasible primal and dual (M0 and c built
## from an interior point of each): every kind of variable, several LMIs,
## rows and equalities; each must be solved with matching objectives.
%!test
%! for trial = 1:6
%!   randn ('state', trial);
%!   m = 4 + trial;
%!   d = struct ();
%!   d.sym{1} = struct ('order', 2);  d.skew{1} = struct ('order', 3);
%!   d.rect{1} = struct ('rows', 2, 'cols', 1);  d.scalar = 2;
%!   terms = struct ('sym', {{struct('plus', {{randn(2, m)}}, 'cross', {{randn(2, m), randn(2, m)}})}}, ...
%!                   'skew', {{struct('terms', {{randn(3, m), randn(3, m)}})}}, ...
%!                   'rect', {{struct('terms', {{randn(2, m), randn(1, m)}})}}, ...
%!                   'scalar', {{struct('coef', eye (m)), struct('plus', randn (m, 2))}});
%!   d.lmi = {setfield(terms, 'M0', zeros (m)), setfield(terms, 'M0', zeros (m))};
%!   d.lmi{2}.sym{1}.plus = {randn(2, m)};
%!   P = lmi_build (d);
%!   V = P.V;  x0 = randn (V, 1);  c = zeros (V, 1);
%!   for k = 1:2
%!     F = P.lmi{k}.F;
%!     B = randn (m);  C = randn (m);
%!     d.lmi{k}.M0 = B * B' + eye (m) - reshape (F * x0, m, m);
%!     c = c + F' * reshape (C * C' + eye (m), [], 1);
%!   end
%!   G = randn (2, V);  d.ineq = struct ('G', G, 'h', G * x0 + 1);  c = c - G' * [1; 2];
%!   A = randn (1, V);  d.eq = struct ('A', A, 'b', A * x0);  c = c + A' * 3;
%!   P = lmi_build (d);
%!   [x, ~, info] = lmi_solve (P, c, [], quiet ());
%!   assert (info.status, 'solved');
%!   assert (abs (info.primal - info.dual) <= 1e-7 * (1 + abs (info.primal)));
%!   assert (c' * x, info.primal, 1e-9 * (1 + abs (info.primal)));
%!   assert (dual_residual (P, c, info) <= 1e-7);
%!   for k = 1:2
%!     assert (min (eig (lmi_affine (P, x, k))) >= -1e-7);
%!   end
%!   assert (A * x, A * x0, 1e-7);
%!   assert (all (G * x <= G * x0 + 1 + 1e-7));
%! end

## The four SDPLIB problems from their files, to their published optima, with
## dual matrices that satisfy the dual equations. hinf1's optimum is not
## attained (x grows without bound) and is published to 5 digits only;
## 2.0325998 is where nearly feasible primal and dual points meet (to about
## 5e-8). Its Newton matrix is numerically singular at the end, where a
## Cholesky-based solve leaves a dual residual of about 1e-7. It ends solved_inaccurate
## after about 40 steps, where the value it returns moves with rounding (by
## up to about 1.5e-7 between builds); the others take at most 20 steps.
%!test
%! dir = sdplib_dir ();
%! cases = {'truss1', -8.999996, 1e-6, 20; 'control1', 17.78463, 1e-6, 20; ...
%!          'theta1', 23, 1e-6, 20; 'hinf1', 2.0325998, 3e-7, 45};
%! for k = 1:rows (cases)
%!   [P, c] = lmi_read_sdpa (fullfile (dir, [cases{k,1}, '.dat-s']));
%!   [x, ~, info] = lmi_solve (P, c, [], quiet ());
%!   assert (any (strcmp (info.status, {'solved', 'solved_inaccurate'})), cases{k,1});
%!   if (! strcmp (cases{k,1}, 'hinf1'))
%!     assert (info.status, 'solved');
%!   end
%!   assert (abs (c' * x - cases{k,2}) / abs (cases{k,2}) <= cases{k,3}, cases{k,1});
%!   assert (dual_residual (P, c, info) <= 1e-8, cases{k,1});
%!   assert (info.iterations <= cases{k,4}, cases{k,1});
%! end

## min trace (X) s.t. X >= I, resp. X >= 0: the slack and the dual matrix
## have one eigenvalue of multiplicity n at every step.
%!test
%! for n = [7 30]
%!   for m0 = [-1 0]
%!     d = struct ();
%!     d.M0 = m0 * eye (n);
%!     d.sym{1} = struct ('order', n, 'plus', {{eye(n)}});
%!     P = lmi_build (d);
%!     c = lmi_objective (P, struct ('sym', {{eye(n)}}));
%!     [x, blocks, info] = lmi_solve (P, c, [], quiet ());
%!     assert (info.status, 'solved');
%!     assert (c' * x, -m0 * n, 1e-7 * n);
%!     assert (blocks.sym{1}, -m0 * eye (n), 1e-7);
%!   end
%! end

## min x s.t. x >= 1 and s (x - 3) >= 0: 3 for every scale s, as rows and as
## LMIs.
%!test
%! for s = [1e-10 1e-5 1 1e5 1e10]
%!   d = struct ('scalar', 1, 'ineq', struct ('G', [-1; -s], 'h', [-1; -3*s]));
%!   [x, ~, info] = lmi_solve (lmi_build (d), 1, [], quiet ());
%!   assert ({info.status, x}, {'solved', 3}, 1e-7);
%!   d = struct ('scalar', 1);
%!   d.lmi{1} = struct ('M0', -1, 'scalar', {{struct('coef', 1)}});
%!   d.lmi{2} = struct ('M0', -3 * s, 'scalar', {{struct('coef', s)}});
%!   [x, ~, info] = lmi_solve (lmi_build (d), 1, [], quiet ());
%!   assert ({info.status, x}, {'solved', 3}, 1e-7);
%! end

## Equalities: dependent ones dropped, inconsistent ones proved so, and a
## problem of equalities alone.
%!test
%! d = struct ('scalar', 2, 'eq', struct ('A', [1 -1; 2 -2], 'b', [0; 0]), ...
%!             'ineq', struct ('G', -eye (2), 'h', [-1; -1]));
%! [x, ~, info] = lmi_solve (lmi_build (d), [1; 1], [], quiet ());
%! assert (info.status, 'solved');
%! assert (x, [1; 1], 1e-7);
%! assert (! isempty (strfind (info.message, '1 dependent equalities dropped')));
%! d.eq.b = [0; 1];
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, [1; 1], [], quiet ());
%! assert (info.status, 'infeasible');
%! y = info.certificate.y;
%! assert (P.eq.A' * y, [0; 0], 1e-12);
%! assert (P.eq.b' * y, -1, 1e-12);
%! assert (all (isnan (x)));
%! d = struct ('scalar', 2, 'eq', struct ('A', [1 1], 'b', 1));
%! [x, ~, info] = lmi_solve (lmi_build (d), [1; 1], [], quiet ());
%! assert ({info.status, sum(x)}, {'solved', 1}, 1e-9);

## A feasibility problem: P > 0 and A'P + PA < 0 for a stable A (solved,
## with a point that is strictly feasible), for an unstable one (P >= 0
## with A'P + PA <= 0 has solutions, but none in the interior: solved, not
## strictly), and rows that no point satisfies (a certificate).
%!test
%! n = 3;
%! d = struct ();
%! d.sym{1}.order = n;
%! d.lmi{1} = struct ('M0', zeros (n), 'sym', {{struct('plus', {{eye(n)}})}});
%! d.lmi{2} = struct ('M0', zeros (n), 'sym', {{struct('cross', {{-eye(n), [-1 2 0; 0 -2 1; 0 0 -0.5]}})}});
%! [x, blocks, info] = lmi_solve (lmi_build (d));
%! assert (info.status, 'solved');
%! X = blocks.sym{1};
%! A = [-1 2 0; 0 -2 1; 0 0 -0.5];
%! assert (min (eig (X)) > 0 && max (eig (A' * X + X * A)) < 0);
%! d.lmi{2}.sym{1}.cross{2} = diag ([1 -1 -1]);
%! [x, ~, info] = lmi_solve (lmi_build (d), [], [], quiet ());
%! assert (info.status, 'solved');
%! assert (! isempty (strfind (info.message, 'not strictly')), info.message);
%! X = lmi_split (lmi_build (d), x).sym{1};
%! assert (min (eig (X)) > -1e-6 && max (eig (diag ([1 -1 -1]) * X + X * diag ([1 -1 -1]))) < 1e-6);
%! d = struct ('scalar', 1, 'ineq', struct ('G', [1; -1], 'h', [0; -1]));
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, [], [], quiet ());
%! assert (info.status, 'infeasible');
%! w = info.certificate.w;
%! assert (all (w >= 0));
%! assert (P.ineq.G' * w, 0, 1e-9);
%! assert (P.ineq.h' * w, -1, 1e-9);

## An LMI of order 0 constrains nothing; a start far out is no worse than
## none; a stalled or inaccurate point carries its own figures.
%!test
%! d = struct ('scalar', 1, 'ineq', struct ('G', -1, 'h', -1));
%! d.lmi{1} = struct ('M0', zeros (0), 'scalar', {{struct('coef', zeros (0))}});
%! P = lmi_build (d);
%! [x, ~, info] = lmi_solve (P, 1, [], quiet ());
%! assert ({info.status, x}, {'solved', 1}, 1e-8);
%! for x0 = [1e20 -1e50 1e100]
%!   [x, ~, info] = lmi_solve (P, 1, x0, quiet ());
%!   assert ({info.status, x}, {'solved', 1}, 1e-8);
%! end
%! [x, ~, info] = lmi_solve (P, 1, [], struct ('verbose', 0, 'maxiter', 2));
%! assert (info.status, 'stalled');
%! assert (info.primal, x, 1e-12 * abs (x));

## The example of the help text runs and gives what it says.
%!test
%! lines = strsplit (get_help_text ("lmi_solve"), "\n");
%! first = find (strncmp (strtrim (lines), "Example", 7), 1);
%! last = find (strncmp (strtrim (lines), "See also", 8), 1);
%! eval (strjoin (lines(first+1:last-1), "\n"));
%! assert (x, -1, 1e-7);
%! assert (info.status, "solved");

## A symmetric matrix variable with rows (max-cut's relaxation of a wheel,
## X >= 0, diag (X) = 1, written over X): its dual, with a variable per row,
## gives the same optimum, X and multipliers; the figures are the problem's.
%!test
%! n = 7;
%! W = zeros (n);  W(1:n-2, 2:n-1) = eye (n - 2);  W(1, n-1) = 1;  W(n, 1:n-1) = 1;
%! W = W + W';
%! C = -(diag (sum (W, 2)) - W) / 4;
%! d.sym{1}.order = n;  d.M0 = zeros (n);  d.sym{1}.plus = {eye(n)};
%! P0 = lmi_build (d);
%! d.eq.A = P0.lmi{1}.F((0:n-1) * n + (1:n), :);  d.eq.b = ones (n, 1);
%! P = lmi_build (d);
%! c = lmi_objective (P, struct ('sym', {{C}}));
%! [xg, bg, ig] = lmi_solve (P, c, [], struct ('verbose', 0, 'form', 'given'));
%! assert (ig.status, 'solved');
%! assert (isempty (strfind (ig.message, 'as its dual')));
%! for form = {'auto', 'dual'}
%!   [x, b, info] = lmi_solve (P, c, [], struct ('verbose', 0, 'form', form{1}));
%!   assert (info.status, 'solved');
%!   assert (! isempty (strfind (info.message, 'solved as its dual (7 variables in place of 28)')));
%!   assert (max ([info.gap, info.pinf, info.dinf]) <= 1e-8);
%!   assert (info.primal, ig.primal, 1e-7 * abs (ig.primal));
%!   assert (info.primal, c' * x, 1e-12 * abs (info.primal));
%!   assert (diag (b.sym{1}), ones (n, 1), 1e-8);
%!   assert (min (eig (b.sym{1})) >= -1e-8);
%!   assert (info.y, ig.y, 1e-5);
%!   assert (info.history.primal(end), info.primal);
%! end

## One line per iteration when verbose, nothing when not.
%!test
%! d.M0 = eye (2);
%! d.scalar = {struct('coef', [0 1; 1 0])};
%! P = lmi_build (d);
%! out = evalc ('[x, ~, info] = lmi_solve (P, 1);');
%! lines = strsplit (strtrim (out), "\n");
%! assert (numel (lines), info.iterations + 4);
%! assert (! isempty (strfind (lines{1}, 'primal')));
%! assert (! isempty (strfind (out, 'solved')));
%! out = evalc ('lmi_solve (P, 1, [], struct (''verbose'', 0));');
%! assert (out, '');

## Refused data, naming the field.
%!shared P
%! d.M0 = eye (2);
%! d.scalar = {struct('coef', [0 1; 1 0])};
%! P = lmi_build (d);
%!error <lmi_solve: c holds NaN \(entry 1\)> lmi_solve (P, NaN)
%!error <lmi_solve: x0 holds Inf> lmi_solve (P, 1, Inf)
%!error <lmi_solve: c has 2 entries; the layout needs 1> lmi_solve (P, [1 2])
%!error <lmi_solve: c has 1 complex entries> lmi_solve (P, 1i)
%!error <lmi_solve: x0 has 3 entries> lmi_solve (P, 1, [1 2 3])
%!error <lmi_solve: P.lmi\{1\} \(lmi .*\).M0 holds NaN> lmi_solve (setfield (P, 'lmi', {setfield(P.lmi{1}, 'M0', [NaN 0; 0 1])}), 1)
%!error <lmi_solve: unknown option 'tolerance'; valid options: tol, tol_inaccurate, maxiter, verbose, form, box, herm> lmi_solve (P, 1, [], struct ('tolerance', 1))
%!error <lmi_solve: opts.tol must be a real number between 0 and 1; it is 0> lmi_solve (P, 1, [], struct ('tol', 0))
%!error <lmi_solve: opts.maxiter must be an integer from 0 to 1e6; it is 1.5> lmi_solve (P, 1, [], struct ('maxiter', 1.5))
%!error <lmi_solve: opts.maxiter must be an integer from 0 to 1e6; it is Inf> lmi_solve (P, 1, [], struct ('maxiter', Inf))
%!error <lmi_solve: opts.maxiter must be an integer from 0 to 1e6; it is 2 \(int8\)> lmi_solve (P, 1, [], struct ('maxiter', int8 (2)))
%!error <lmi_solve: opts.verbose must be 0 or 1 \(or false or true\); it is NaN> lmi_solve (P, 1, [], struct ('verbose', NaN))
%!error <lmi_solve: opts.tol_inaccurate must be a real number from opts.tol \(1e-08\) to 1; it is 1e-09> lmi_solve (P, 1, [], struct ('tol_inaccurate', 1e-9))
%!error <lmi_solve: opts.form must be 'auto', 'given' or 'dual'; it is 'primal'> lmi_solve (P, 1, [], struct ('form', 'primal'))
%!error <lmi_solve: opts.form must be 'auto', 'given' or 'dual'; it is 2> lmi_solve (P, 1, [], struct ('form', 2))
%!error <lmi_solve: P must be a problem> lmi_solve (1, 1)
%!error <lmi_solve: expecting at least the problem> lmi_solve ()

## The Newton matrices of a matrix variable from the kernels' tables of its
## terms, and from the factors the solver derives from the coefficients F
## when no tables are given: the same iteration, to rounding (a Lyapunov
## problem, one symmetric block, M(x) = blkdiag (-(A'P + PA + I), P)).
%!test
%! n = 4;
%! A = [-1 2 0 0; 0 -2 1 0; 0 0 -3 1; 1 0 0 -1.5];
%! I = eye (n);  Z = zeros (n);
%! d.M0 = blkdiag (-I, Z);
%! d.sym{1}.order = n;
%! d.sym{1}.cross = {[-I, Z], [A, Z]};
%! d.sym{1}.plus = {[Z, I]};
%! P = lmi_build (d);
%! c = lmi_objective (P, struct ('sym', {{I}}));
%! L = P.lmi{1};
%! V = P.V;
%! opts = [1e-9, 100, 0, 0, 1e-7, 0, 0];
%! [x1, ~, ~, ~, ~, f1, ~, ~] = lmi_ipm ({L.M0}, {L.F}, {L.inputs}, sparse (0, V), zeros (0, 1), ...
%!                                 sparse (0, V), zeros (0, 1), c, [], opts);
%! [x2, ~, ~, ~, ~, f2, ~, ~] = lmi_ipm ({L.M0}, {L.F}, {[]}, sparse (0, V), zeros (0, 1), ...
%!                                 sparse (0, V), zeros (0, 1), c, [], opts);
%! assert (f1(1:2), f2(1:2));
%! assert (f1(1), 0);
%! assert (x1, x2, 1e-9 * norm (x1));
%! Pstar = reshape (-(kron (I, A') + kron (A', I)) \ I(:), n, n);
%! assert (c' * x1, trace (Pstar), 1e-7 * trace (Pstar));

## Log-det weights: lmi_ipm's 11th input (one weight per cone, [] for none)
## and P.logdet as lmi_solve reads it are refused when they are not finite
## weights >= 0, one per cone or LMI, before anything is solved.
%!test
%! d.M0 = eye (2);
%! d.scalar = {struct('coef', [0 1; 1 0])};
%! P = lmi_build (d);
%! L = P.lmi{1};
%! V = P.V;
%! args = {{L.M0}, {L.F}, {[]}, sparse(0, V), zeros(0, 1), sparse(0, V), zeros(0, 1), 1, [], ...
%!         [1e-8, 100, 0, 0, 1e-6, 0, 0]};
%! cases = {
%!   {[1 2]},      "lmi_ipm: logdet has 2 entries; it must have 1."
%!   {-1},         "lmi_ipm: logdet(1) is -1; a log-det weight must be finite and >= 0 (0: none)."
%!   {NaN},        "lmi_ipm: logdet(1) is nan; a log-det weight must be finite and >= 0 (0: none)."
%!   {Inf},        "lmi_ipm: logdet(1) is inf; a log-det weight must be finite and >= 0 (0: none)."
%!   {sparse(1)},  "lmi_ipm: logdet must be a real full double array."
%!   {true},       "lmi_ipm: logdet must be a real full double array."
%!   {[], 1},      "lmi_ipm: expecting 10 or 11 inputs (M0s, Fs, ins, G, h, A, b, c, x0, opts[, logdet]); this function serves lmi_solve."
%! };
%! for k = 1:rows (cases)
%!   try
%!     [x, ~, ~, ~, ~, f, ~, ~] = lmi_ipm (args{:}, cases{k,1}{:});
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (err.message, cases{k,2});
%!   end_try_catch
%! endfor
%! ## No weights, [] and zeros are the problem without log-det terms.
%! [x0, ~, ~, ~, ~, f0, ~, ~] = lmi_ipm (args{:});
%! for none = {[], 0}
%!   [x, ~, ~, ~, ~, f, ~, ~] = lmi_ipm (args{:}, none{1});
%!   assert ({x, f(1:2)}, {x0, f0(1:2)});
%! endfor
%! cases = {
%!   [1 2],  "lmi_solve: P.logdet has 2 entries; it needs one real weight per LMI of P.lmi (1)"
%!   -1,     "lmi_solve: P.logdet(1) is -1; a log-det weight must be finite and >= 0 (0: none)"
%!   NaN,    "lmi_solve: P.logdet(1) is NaN; a log-det weight must be finite and >= 0 (0: none)"
%!   "a",    "lmi_solve: P.logdet has class char; it needs one real weight per LMI of P.lmi (1)"
%! };
%! for k = 1:rows (cases)
%!   Q = P;
%!   Q.logdet = cases{k,1};
%!   try
%!     lmi_solve (Q, 1, [], quiet ());
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (err.message, cases{k,2});
%!   end_try_catch
%! endfor

## max 2 log det X subject to X >= 0 and X <= I, as two LMIs of one
## symmetric block and no cost: X = I, objective 0, Z_1 = 2 X^-1 = 2 I and
## Z_2 = Z_1 (the dual equations with c = 0), dual 2 (2 + log det Z_1 -
## 2 log 2) - trace (Z_2) = 0. Stacked with I - X, or taken for the
## feasibility problem, the answer would be X = I/2.
%!test
%! d.sym{1}.order = 2;
%! d.lmi{1} = struct ('M0', zeros (2), 'sym', {{struct('plus', {{eye(2)}})}});
%! d.lmi{2} = struct ('M0', eye (2), 'sym', {{struct('minus', {{eye(2)}})}});
%! d.logdet = {struct('lmi', 1, 'weight', 2)};
%! P = lmi_build (d);
%! for c = {[], zeros(P.V, 1)}
%!   [x, blocks, info] = lmi_solve (P, c{1}, [], quiet ());
%!   assert (info.status, 'solved');
%!   assert (blocks.sym{1}, eye (2), 1e-7);
%!   assert ([info.primal, info.dual], [0 0], 1e-7);
%!   assert (info.objective, info.primal);
%!   assert (info.Z, {2 * eye(2), 2 * eye(2)}, 1e-6);
%! endfor
