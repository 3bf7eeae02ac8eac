function prob = bench_lyapunov (n)
% BENCH_LYAPUNOV  The Lyapunov problem of order n used by the solver benchmark.
%
%   prob = bench_lyapunov (n)
%
%   Minimise trace(P) subject to A'P + PA + Q <= 0 and P >= 0, with Q = I
%   and A a fixed-seed stable matrix that is far from normal: its symmetric
%   part has a positive eigenvalue, so P = I (or any multiple) is not
%   feasible and the only feasible points at hand are those near the
%   solution of the Lyapunov equation. Every feasible P satisfies P >= Pstar,
%   A'Pstar + Pstar A + Q = 0, so the optimum is trace(Pstar).
%
%   prob has the fields name, n, A, Q, P (from lmi_build, one symmetric
%   block: M(x) = blkdiag (-(A'P + PA + Q), P)), c (c'x = trace(P)),
%   Pstar and optimum (trace(Pstar)), and peerDesc: the same problem as two
%   LMIs over the same block, -(A'P + PA + Q) >= 0 and P >= 0, for a builder
%   that takes several LMIs (d.lmi); written as an SDPA file it gives the
%   peers two blocks of order n, as a user would write it.

  randn ('state', 1300 + n);
  R = randn (n) / sqrt (n) + 2 * triu (randn (n), 1) / sqrt (n);
  A = R - (max (real (eig (R))) + 0.5) * eye (n);
  Q = eye (n);

  I = eye (n);  Z = zeros (n);
  d.M0 = blkdiag (-Q, Z);
  d.sym{1}.order = n;
  d.sym{1}.cross = {[-I, Z], [A, Z]};
  d.sym{1}.plus = {[Z, I]};

  e.sym{1}.order = n;
  e.lmi{1} = struct ('M0', -Q, 'sym', {{struct('cross', {{-I, A}})}});
  e.lmi{2} = struct ('M0', Z, 'sym', {{struct('plus', {{I}})}});

  prob.name = sprintf ('lyap%d', n);
  prob.n = n;
  prob.A = A;
  prob.Q = Q;
  prob.P = lmi_build (d);
  prob.peerDesc = e;
  prob.c = lmi_objective (prob.P, struct ('sym', {{I}}));
  % (I kron A' + A' kron I) vec(P) = vec(A'P + PA)
  Pstar = reshape (-(kron (I, A') + kron (A', I)) \ Q(:), n, n);
  prob.Pstar = (Pstar + Pstar') / 2;
  prob.optimum = trace (prob.Pstar);
end
