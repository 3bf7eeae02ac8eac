function r = logdet_covsel (n, verbose, seed)
% LOGDET_COVSEL  Covariance selection on a sparsity pattern, checked by its optimality conditions.
%
%   r = logdet_covsel ()
%   r = logdet_covsel (n, verbose, seed)
%
%   S is the sample covariance of 3n samples uniform in [-1, 1]^n (default
%   n = 6), drawn by minstd_uniform from seed; the pattern is the chain
%   1 - 2 - ... - n with the edges (1, 4) and (2, n).
%     maximise log det X - trace (S X)  over X > 0, X_ij = 0 off the pattern.
%   Variables: the symmetric block X (order n), in the top-level LMI X >= 0
%   (a plus term with the identity), on which the log-det term is; the cost
%   is trace (S X) and each entry off the pattern is an equality X_ij = 0.
%
%   The check is the optimality condition: the problem is strictly concave
%   and its maximiser is the X with X^-1 = S on the pattern (the diagonal
%   and the edges) and X = 0 off it, so the largest mismatch of the two is
%   the error.

  if (nargin < 1 || isempty (n)), n = 6; end
  if (nargin < 2), verbose = true; end
  if (nargin < 3), seed = 6151; end
  r.name = sprintf ('log-det: covariance, n = %d', n);
  if (verbose), fprintf ('\n== %s: covariance selection, maximise log det X - trace(S X), X = 0 off a pattern\n', r.name); end

  Y = minstd_uniform (n, 3 * n, seed);
  Y = Y - mean (Y, 2);
  S = Y * Y' / (3 * n - 1);
  pattern = eye (n) + diag (ones (n - 1, 1), 1) + diag (ones (n - 1, 1), -1);
  pattern([1 4], [4 1]) = 1;
  pattern([2 n], [n 2]) = 1;
  pattern = pattern > 0;

  d.M0 = zeros (n);
  d.sym{1} = struct ('order', n, 'plus', {{eye(n)}});
  d.logdet = struct ('lmi', 1, 'weight', 1);
  P0 = lmi_build (d);
  [i, j] = find (tril (~pattern));
  d.eq.A = zeros (numel (i), P0.V);
  for e = 1:numel (i)
    d.eq.A(e, :) = lmi_objective (P0, struct ('sym', {{sparse(i(e), j(e), 1, n, n)}}))';
  end
  d.eq.b = zeros (numel (i), 1);
  P = lmi_build (d);

  c = lmi_objective (P, struct ('sym', {{S}}));
  % The objective is flat to second order at its maximiser (an interior
  % point), so X is fixed only to about the square root of the relative
  % gap: the solve runs to 1e-14 to pin it to 1e-7.
  [~, blocks, info] = lmi_solve (P, c, [], struct ('verbose', verbose, 'tol', 1e-14));
  X = blocks.sym{1};
  Sigma = inv (X);
  onpattern = max (abs (Sigma(pattern) - S(pattern)));
  offpattern = max ([0; abs(X(~pattern))]);
  if (verbose)
    fprintf ('  %d free entries, %d zeros; max |inv(X) - S| on the pattern %.3g, max |X| off it %.3g\n', ...
             (nnz (pattern) + n) / 2, numel (i), onpattern, offpattern);
    fprintf ('  steps %d, time %.3fs\n', info.iterations, info.time);
  end
  r.checks = report_check('largest mismatch (inv(X) - S on the pattern, X off it)', ...
                          max (onpattern, offpattern), 1e-7, verbose);
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
