function r = hermitian_lambda_max (n, verbose)
% HERMITIAN_LAMBDA_MAX  Largest eigenvalue of a Hermitian G between two Hermitian bounds.
%
%   r = hermitian_lambda_max (n)
%   r = hermitian_lambda_max (n, verbose)
%
%   minimise s subject to  G < X + iY < G + beta*I   (hermfloor, hermceil)
%                          X + iY < s*I               (detbarrier)
%   Every feasible s exceeds lambda_max(X + iY) >= lambda_max(G), and
%   X + iY -> G shows that the infimum is lambda_max(G). G is built as
%   U*diag(lambda)*U' with a unitary U, so the answer max(lambda) is known
%   in closed form.
%   Variables: the symmetric block X, the skew block Y (both of order n) and
%   the scalar s. M(x) is the real 2n x 2n form of s*I - (X + iY),
%     [s*I - X, -Y; Y, s*I - X]:
%   X enters by two minus terms, Y by one skew term (R'*Y*L - L'*Y*R with
%   L = [I 0], R = [0 I]) and s by 2n plus factor columns. The two bounds
%   are the description's field herm; the solver needs no start.

  if (nargin < 1), n = 4; end
  if (nargin < 2), verbose = true; end
  beta = 2;
  r.name = sprintf ('Hermitian bounds, n = %d', n);
  if (verbose), fprintf ('\n== %s: minimise s, G < X + iY < G + %g*I, X + iY < s*I\n', r.name, beta); end

  randn ('state', 400 + n);
  [U, ~] = qr (randn (n) + 1i * randn (n));
  lambda = sort (randn (n, 1));
  G = U * diag (lambda) * U';
  G = (G + G') / 2;

  I = eye (n);  Z = zeros (n);
  top = [I, Z];  bot = [Z, I];
  d.M0 = zeros (2 * n);
  d.sym{1}.order = n;
  d.sym{1}.minus = {top, bot};
  d.skew{1}.order = n;
  d.skew{1}.terms = {top, bot};
  d.scalar{1}.plus = eye (2 * n);
  d.herm = struct ('sym', 1, 'skew', 1, 'lower', G, 'upper', G + beta * I);
  P = lmi_build (d);

  c = lmi_objective (P, struct ('scalar', 1));
  [x, blocks, info] = lmi_solve (P, c, [], struct ('verbose', verbose));

  s = blocks.scalar;
  H = blocks.sym{1} + 1i * blocks.skew{1};
  exact = max (lambda);
  if (verbose)
    fprintf ('  s = %.12g, lambda_max(G) = %.12g (by construction)\n', s, exact);
  end
  % The solver's point meets the constraints to its tolerance (relative
  % infeasibility 1e-8), not exactly: the bounds are checked to that level.
  r.checks = [report_check('relative error of s', abs (s - exact) / max (1, abs (exact)), 1e-7, verbose), ...
              report_check('violation of X + iY > G, -lambda_min(X + iY - G)', -min (eig (H - G)), 1e-8, verbose), ...
              report_check('violation of X + iY < G + beta*I', -min (eig (G + beta * I - H)), 1e-8, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
