function r = logdet_steiner_circumellipse (V, verbose)
% LOGDET_STEINER_CIRCUMELLIPSE  Smallest ellipse through a triangle's vertices, against the Steiner circumellipse.
%
%   r = logdet_steiner_circumellipse ()
%   r = logdet_steiner_circumellipse (V, verbose)
%
%   V is 2 x 3, the triangle's vertices (default a scalene triangle). The
%   ellipse {z : ||A z + e|| <= 1} (A symmetric positive definite) holds
%   the vertex v exactly when
%     [I, A v + e; (A v + e)', 1] >= 0,
%   an LMI of order 3 per vertex. Its area is pi / det A, so the smallest
%   one maximises log det A: the log-det term is on a fourth LMI, A >= 0.
%   Variables: the symmetric block A (order 2) and the scalars e. A enters
%   a vertex's LMI by a cross term with C = [I 0] and D = [0 0 v], e_k by
%   the coefficient with ones at (k, 3) and (3, k).
%
%   The independent answer is the Steiner circumellipse: the image of the
%   circumcircle of an equilateral triangle under the affine map onto V,
%   centred at the centroid, with area 4 pi / (3 sqrt 3) times the
%   triangle's.

  if (nargin < 1 || isempty (V)), V = [0 4 1; 0 0 3]; end
  if (nargin < 2), verbose = true; end
  r.name = 'log-det: Steiner circumellipse';
  if (verbose), fprintf ('\n== %s: maximise log det A, the vertices in {z : ||A z + e|| <= 1}\n', r.name); end

  for i = 1:3
    vertex = struct ('M0', eye (3));
    vertex.sym = {struct('cross', {{[eye(2), zeros(2, 1)], [zeros(2), V(:, i)]}})};
    vertex.scalar = {sparse([1 3], [3 1], 1, 3, 3), sparse([2 3], [3 2], 1, 3, 3)};
    d.lmi{i} = vertex;
  end
  d.sym{1}.order = 2;
  d.scalar = 2;
  d.lmi{4} = struct ('M0', zeros (2), 'sym', {{struct('plus', {{eye(2)}})}});
  d.logdet = struct ('lmi', 4, 'weight', 1);
  P = lmi_build (d);

  % The area is flat to second order in the centre at its minimum, so the
  % centre is fixed only to about the square root of the relative gap: the
  % solve runs to 1e-14 to pin it to 1e-7.
  [~, blocks, info] = lmi_solve (P, zeros (P.V, 1), [], struct ('verbose', verbose, 'tol', 1e-14));
  A = blocks.sym{1};
  centre = -A \ blocks.scalar;

  % The affine map z = L w + g takes the equilateral triangle with vertices
  % on the unit circle onto V, and that circle onto the circumellipse
  % {z : ||(L L')^(-1/2) (z - g)|| <= 1}.
  g = mean (V, 2);
  E = [1, -1/2; 0, sqrt(3)/2];
  L = (V(:, 1:2) - g) / E;
  Aref = inv (sqrtm (L * L'));
  triangle = abs (det ([V(:, 2) - V(:, 1), V(:, 3) - V(:, 1)])) / 2;
  area = pi / det (A);
  aref = 4 * pi / (3 * sqrt (3)) * triangle;
  if (verbose)
    fprintf ('  area %.12g, Steiner circumellipse %.12g; centre (%.10g, %.10g), centroid (%.10g, %.10g)\n', ...
             area, aref, centre, g);
    fprintf ('  steps %d, time %.3fs\n', info.iterations, info.time);
  end
  r.checks = [report_check('relative error of the area', abs (area - aref) / aref, 1e-7, verbose), ...
              report_check('error of the centre', norm (centre - g), 1e-7, verbose), ...
              report_check('relative error of A (Frobenius)', norm (A - Aref, 'fro') / norm (Aref, 'fro'), 1e-7, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
