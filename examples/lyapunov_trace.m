function r = lyapunov_trace (n, verbose)
% LYAPUNOV_TRACE  Minimise trace(P) subject to A'P + PA + Q <= 0, P >= 0.
%
%   r = lyapunov_trace (n)
%   r = lyapunov_trace (n, verbose)
%
%   For a stable A, every feasible P satisfies P >= Pstar, the solution of
%   the Lyapunov equation A'P + PA + Q = 0, so the minimum is trace(Pstar).
%   The LMI is M(x) = blkdiag (-(A'P + PA + Q), P) > 0 in one symmetric
%   block P: a cross term C'PD + D'PC with C = [-I 0], D = [A 0] gives the
%   -(A'P + PA) block and a plus term [0 I]'P[0 I] the P block.
%   The check solves the Lyapunov equation directly, (I kron A' + A' kron I)
%   vec(P) = -vec(Q), and compares. The solver starts from its own point.
%
%   r has the fields name, checks (see report_check), pass (every check
%   passed and the solver reports 'solved') and info (lmi_solve's record).

  if (nargin < 1), n = 5; end
  if (nargin < 2), verbose = true; end
  r.name = sprintf ('Lyapunov, n = %d', n);
  if (verbose), fprintf ('\n== %s: minimise trace(P), A''P + PA + Q <= 0, P >= 0\n', r.name); end

  randn ('state', 100 + n);
  % A with A + A' <= -2I: stable, and a user could start from P = k*I
  % (lyapunov_nonnormal drops that comfort).
  R = randn (n) / sqrt (n);
  A = R - (max (eig ((R + R') / 2)) + 1) * eye (n);
  G = randn (n);
  Q = G * G' / n + eye (n);

  I = eye (n);  Z = zeros (n);
  d.M0 = blkdiag (-Q, Z);
  d.sym{1}.order = n;
  d.sym{1}.cross = {[-I, Z], [A, Z]};
  d.sym{1}.plus = {[Z, I]};
  P = lmi_build (d);

  c = lmi_objective (P, struct ('sym', {{I}}));
  [x, blocks, info] = lmi_solve (P, c, [], struct ('verbose', verbose));
  Psol = blocks.sym{1};

  Pstar = reshape (-(kron (I, A') + kron (A', I)) \ Q(:), n, n);
  Pstar = (Pstar + Pstar') / 2;
  if (verbose)
    fprintf ('  trace(P) = %.12g, trace(Pstar) = %.12g (Lyapunov equation by kron solve)\n', ...
             c' * x, trace (Pstar));
  end
  r.checks = [report_check('relative error of trace(P)', abs (c' * x - trace (Pstar)) / abs (trace (Pstar)), 1e-7, verbose), ...
              report_check('relative error of P (Frobenius)', norm (Psol - Pstar, 'fro') / norm (Pstar, 'fro'), 1e-6, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
