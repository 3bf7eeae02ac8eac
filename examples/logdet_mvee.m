function r = logdet_mvee (npoints, verbose, seed)
% LOGDET_MVEE  Minimum-volume ellipsoid covering points in R^3, against Khachiyan's algorithm.
%
%   r = logdet_mvee ()
%   r = logdet_mvee (npoints, verbose, seed)
%
%   npoints points (default 30) uniform in the cube [-1, 1]^3, drawn by
%   minstd_uniform from seed. The ellipsoid {z : ||A z + e|| <= 1} (A
%   symmetric positive definite) holds the point p exactly when
%     [I, A p + e; (A p + e)', 1] >= 0,
%   an LMI of order 4 per point. Its volume is (4 pi / 3) / det A, so the
%   smallest one maximises log det A: the log-det term is on the LMI A >= 0.
%   Variables: the symmetric block A (order 3) and the scalars e. A enters a
%   point's LMI by a cross term with C = [I 0] and D = [0 0 0 p], e_k by
%   the coefficient with ones at (k, 4) and (4, k).
%
%   The independent answer is Khachiyan's barycentric coordinate ascent on
%   the weights u of the points (khachiyan_weights, with away steps, run to
%   1e-12 on its optimality measure): the ellipsoid is centred at c = p u
%   with shape matrix (p diag(u) p' - c c')^-1 / 3, i.e. A = its square root.

  if (nargin < 1 || isempty (npoints)), npoints = 30; end
  if (nargin < 2), verbose = true; end
  if (nargin < 3), seed = 2027; end
  k = 3;
  r.name = sprintf ('log-det: MVEE, %d points', npoints);
  if (verbose), fprintf ('\n== %s in R^%d: maximise log det A, the points in {z : ||A z + e|| <= 1}\n', r.name, k); end

  p = minstd_uniform (k, npoints, seed);
  C = [eye(k), zeros(k, 1)];
  for i = 1:npoints
    point = struct ('M0', eye (k + 1));
    point.sym = {struct('cross', {{C, [zeros(k), p(:, i)]}})};
    point.scalar = arrayfun (@(j) sparse ([j, k + 1], [k + 1, j], 1, k + 1, k + 1), 1:k, 'UniformOutput', false);
    d.lmi{i} = point;
  end
  d.sym{1}.order = k;
  d.scalar = k;
  d.lmi{npoints + 1} = struct ('M0', zeros (k), 'sym', {{struct('plus', {{eye(k)}})}});
  d.logdet = struct ('lmi', npoints + 1, 'weight', 1);
  P = lmi_build (d);

  % The volume is flat to second order in the centre at its minimum, so the
  % centre is fixed only to about the square root of the relative gap: the
  % solve runs to 1e-14 to pin it to 1e-7.
  [~, blocks, info] = lmi_solve (P, zeros (P.V, 1), [], struct ('verbose', verbose, 'tol', 1e-14));
  A = blocks.sym{1};
  centre = -A \ blocks.scalar;

  t0 = tic ();
  [u, steps, measure] = khachiyan_weights ([p; ones(1, npoints)], 1e-12);
  tk = toc (t0);
  cref = p * u;
  Aref = sqrtm (inv (p * (u .* p') - cref * cref') / k);
  if (verbose)
    fprintf ('  det A %.12g, Khachiyan %.12g (%d steps to %.1e, %.3fs, %d support points)\n', ...
             det (A), det (Aref), steps, measure, tk, nnz (u));
    fprintf ('  steps %d, time %.3fs\n', info.iterations, info.time);
  end
  r.checks = [report_check('relative error of det A (the volume)', abs (det (A) - det (Aref)) / det (Aref), 1e-7, verbose), ...
              report_check('error of the centre', norm (centre - cref), 1e-7, verbose), ...
              report_check('relative error of A (Frobenius)', norm (A - Aref, 'fro') / norm (Aref, 'fro'), 1e-7, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
