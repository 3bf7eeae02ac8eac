function r = logdet_doptimal (ncand, verbose, seed)
% LOGDET_DOPTIMAL  A D-optimal design, checked by the Kiefer-Wolfowitz equivalence theorem.
%
%   r = logdet_doptimal ()
%   r = logdet_doptimal (ncand, verbose, seed)
%
%   ncand candidate vectors v_i in R^4 (default 20), uniform in the cube
%   [-1, 1]^4, drawn by minstd_uniform from seed.
%     maximise log det (sum_i lambda_i v_i v_i')  over lambda >= 0, sum lambda = 1.
%   Variables: the scalars lambda_i, each with the plus factor column v_i in
%   the top-level LMI M(lambda) = sum_i lambda_i v_i v_i', on which the
%   log-det term is; lambda >= 0 is the box, sum lambda = 1 the equality.
%
%   The check is the equivalence theorem of Kiefer and Wolfowitz: lambda is
%   optimal exactly when max_i v_i' M^-1 v_i = 4, with equality on the
%   support (lambda_i > 0). Khachiyan's coordinate ascent on the same
%   weights (khachiyan_weights) gives the optimal log det independently.

  if (nargin < 1 || isempty (ncand)), ncand = 20; end
  if (nargin < 2), verbose = true; end
  if (nargin < 3), seed = 4049; end
  k = 4;
  r.name = sprintf ('log-det: D-optimal, %d vectors', ncand);
  if (verbose), fprintf ('\n== %s in R^%d: maximise log det (sum_i lambda_i v_i v_i''), sum lambda = 1\n', r.name, k); end

  v = minstd_uniform (k, ncand, seed);
  d.M0 = zeros (k);
  d.scalar = arrayfun (@(i) struct ('plus', v(:, i)), 1:ncand, 'UniformOutput', false);
  d.eq = struct ('A', ones (1, ncand), 'b', 1);
  d.box = struct ('lower', 0, 'upper', Inf);
  d.logdet = struct ('lmi', 1, 'weight', 1);
  P = lmi_build (d);

  [~, blocks, info] = lmi_solve (P, zeros (P.V, 1), [], struct ('verbose', verbose));
  lambda = blocks.scalar;
  M = v * (lambda .* v');
  g = sum (v .* (M \ v), 1)';
  support = lambda > 1e-6 * max (lambda);

  u = khachiyan_weights (v, 1e-12);
  ref = log (det (v * (u .* v')));
  if (verbose)
    fprintf ('  log det M %.12g, Khachiyan %.12g; support %s\n', log (det (M)), ref, mat2str (find (support)'));
    fprintf ('  max_i v_i''M^-1 v_i = %.12g (k = %d); on the support %s\n', max (g), k, ...
             mat2str (g(support)', 10));
    fprintf ('  steps %d, time %.3fs\n', info.iterations, info.time);
  end
  r.checks = [report_check('|max_i v_i''M^-1 v_i - k|', abs (max (g) - k), 1e-7, verbose), ...
              report_check('max over the support of |v_i''M^-1 v_i - k|', max (abs (g(support) - k)), 1e-7, verbose), ...
              report_check('error of log det M against Khachiyan', abs (log (det (M)) - ref), 1e-7, verbose), ...
              report_check('error of sum lambda', abs (sum (lambda) - 1), 1e-8, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
