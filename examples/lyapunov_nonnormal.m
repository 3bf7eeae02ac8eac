function r = lyapunov_nonnormal (n, verbose)
% LYAPUNOV_NONNORMAL  The Lyapunov problem of a strongly non-normal A, solved from x = 0.
%
%   r = lyapunov_nonnormal (n)
%   r = lyapunov_nonnormal (n, verbose)
%
%   minimise trace(P) subject to A'P + PA + Q <= 0, P >= 0, as in
%   lyapunov_trace, but A is stable and far from normal: a random matrix
%   with a large strictly upper triangle, shifted so that its eigenvalues
%   have real parts <= -0.5. The symmetric part A + A' then has a positive
%   eigenvalue, so no P = k*I is feasible (A'P + PA = k(A + A')), and the
%   only feasible points a user could write down come from the Lyapunov
%   equation, the answer itself. The solver starts from x = 0, where
%   M(0) = blkdiag (-Q, 0) is singular and indefinite.
%   The check solves the Lyapunov equation directly, (I kron A' + A' kron I)
%   vec(P) = -vec(Q), and compares.
%
%   r has the fields name, checks (see report_check), pass (every check
%   passed and the solver reports 'solved') and info (lmi_solve's record).

  if (nargin < 1), n = 20; end
  if (nargin < 2), verbose = true; end
  r.name = sprintf ('non-normal Lyapunov, n = %d', n);
  if (verbose), fprintf ('\n== %s: minimise trace(P), A''P + PA + Q <= 0, P >= 0, from x = 0\n', r.name); end

  randn ('state', 500 + n);
  R = randn (n) / sqrt (n) + 2 * triu (randn (n), 1) / sqrt (n);
  A = R - (max (real (eig (R))) + 0.5) * eye (n);
  G = randn (n);
  Q = G * G' / n + eye (n);
  symmetric_part = max (eig (A' + A));

  I = eye (n);  Z = zeros (n);
  d.M0 = blkdiag (-Q, Z);
  d.sym{1}.order = n;
  d.sym{1}.cross = {[-I, Z], [A, Z]};
  d.sym{1}.plus = {[Z, I]};
  P = lmi_build (d);

  c = lmi_objective (P, struct ('sym', {{I}}));
  x0 = zeros (P.V, 1);
  if (verbose)
    fprintf ('  max Re eig(A) = %.3g; P = I is not feasible: max eig(A'' + A) = %.4g > 0\n', ...
             max (real (eig (A))), symmetric_part);
    fprintf ('  start x = 0: min eig M(0) = %.4g (M(0) = blkdiag (-Q, 0))\n', min (eig (lmi_affine (P, x0))));
  end
  [x, blocks, info] = lmi_solve (P, c, x0, struct ('verbose', verbose));
  Psol = blocks.sym{1};

  Pstar = reshape (-(kron (I, A') + kron (A', I)) \ Q(:), n, n);
  Pstar = (Pstar + Pstar') / 2;
  if (verbose)
    fprintf ('  trace(P) = %.12g, trace(Pstar) = %.12g (Lyapunov equation by kron solve), cond(Pstar) = %.3g\n', ...
             c' * x, trace (Pstar), cond (Pstar));
  end
  r.checks = [report_check('relative error of trace(P)', abs (c' * x - trace (Pstar)) / abs (trace (Pstar)), 1e-7, verbose), ...
              report_check('relative error of P (Frobenius)', norm (Psol - Pstar, 'fro') / norm (Pstar, 'fro'), 1e-6, verbose), ...
              report_check('-max eig(A'' + A) (P = k*I infeasible)', -symmetric_part, 0, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
