function r = hinf_norm (n, verbose, seed)
% HINF_NORM  H-infinity norm by the bounded real lemma, against a Hamiltonian test.
%
%   r = hinf_norm (n)
%   r = hinf_norm (n, verbose)
%   r = hinf_norm (n, verbose, seed)
%
%   For a stable system G(s) = C (sI - A)^-1 B + D, the norm is the least
%   gamma for which some P > 0 gives
%     [A'P + PA, PB, C'; B'P, -gamma I, D'; C, D, -gamma I] < 0.
%   Variables: the symmetric block P and the scalar gamma. M(x) is
%   blkdiag (-(that matrix), P): the P terms are a cross term with C = [-I 0]
%   and D = [A B 0] and a plus term for the P block; gamma has one plus
%   factor column e_i for each row of the two gamma*I blocks. The solver
%   starts from its own point: no P > 0 and gamma have to be guessed.
%
%   The independent answer bisects on gamma: gamma exceeds the norm exactly
%   when the Hamiltonian matrix of the system has no eigenvalue on the
%   imaginary axis. A frequency sweep is printed as a lower bound.

  if (nargin < 1), n = 8; end
  if (nargin < 2), verbose = true; end
  if (nargin < 3), seed = 200 + n; end
  % Few inputs and outputs against many states leave weakly controllable
  % directions in which P costs almost nothing in gamma, and the optimal P is
  % then badly conditioned; three of each keep the example well conditioned.
  nu = 3;  ny = 3;
  r.name = sprintf ('H-infinity norm, n = %d', n);
  if (verbose), fprintf ('\n== %s, %d inputs, %d outputs: minimise gamma (bounded real lemma)\n', r.name, nu, ny); end

  randn ('state', seed);
  R = randn (n) / sqrt (n);
  A = R - (max (eig ((R + R') / 2)) + 0.5) * eye (n);
  B = randn (n, nu);
  C = randn (ny, n);
  D = 0.1 * randn (ny, nu);

  k = n + nu + ny;               % order of the bounded-real block
  m = k + n;
  E = eye (m);
  top = E(1:n, :);               % rows of the A'P + PA block
  gam = E(:, n+1:k);             % rows of the two gamma*I blocks
  pblk = E(k+1:end, :);          % rows of the P > 0 block
  F0 = [zeros(n), zeros(n, nu), C'; zeros(nu, n), zeros(nu), D'; C, D, zeros(ny)];
  d.M0 = blkdiag (-F0, zeros (n));
  d.sym{1}.order = n;
  d.sym{1}.cross = {-top, [A, B, zeros(n, ny + n)]};
  d.sym{1}.plus = {pblk};
  d.scalar{1}.plus = gam;
  P = lmi_build (d);

  c = lmi_objective (P, struct ('scalar', 1));
  [x, blocks, info] = lmi_solve (P, c, [], struct ('verbose', verbose));
  gamma = blocks.scalar;

  ref = hamiltonian_norm (A, B, C, D);
  w = logspace (-3, 3, 4000);
  sweep = 0;
  for j = 1:numel (w)
    sweep = max (sweep, norm (C * ((1i * w(j) * eye (n) - A) \ B) + D));
  end
  if (verbose)
    fprintf ('  gamma = %.12g, Hamiltonian bisection %.12g, frequency sweep (lower bound) %.12g\n', ...
             gamma, ref, sweep);
  end
  r.checks = [report_check('relative error of gamma', abs (gamma - ref) / ref, 1e-7, verbose), ...
              report_check('sweep above the bisection (relative)', (sweep - ref) / ref, 1e-9, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end

% Bisection on gamma > sigma_max(D): gamma is above the norm exactly when the
% Hamiltonian of the system has no purely imaginary eigenvalue.
function g = hamiltonian_norm (A, B, C, D)
  n = size (A, 1);
  lo = max (norm (D), norm (C * (-A \ B) + D));
  hi = 2 * lo + 1;
  while (on_axis (A, B, C, D, hi))
    lo = hi;
    hi = 2 * hi;
  end
  while (hi - lo > 1e-13 * hi)
    mid = (lo + hi) / 2;
    if (on_axis (A, B, C, D, mid))
      lo = mid;
    else
      hi = mid;
    end
  end
  g = (lo + hi) / 2;
end

function yes = on_axis (A, B, C, D, g)
  Ri = inv (g^2 * eye (size (D, 2)) - D' * D);
  Ah = A + B * Ri * D' * C;
  H = [Ah, B * Ri * B'; -C' * (eye (size (D, 1)) + D * Ri * D') * C, -Ah'];
  ev = eig (H);
  yes = any (abs (real (ev)) < 1e-9 * norm (H, 1));
end
