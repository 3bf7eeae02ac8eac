function r = logdet_steiner_inellipse (V, verbose)
% LOGDET_STEINER_INELLIPSE  Largest ellipse inside a triangle, against the Steiner inellipse.
%
%   r = logdet_steiner_inellipse ()
%   r = logdet_steiner_inellipse (V, verbose)
%
%   V is 2 x 3, the triangle's vertices (default a scalene triangle). The
%   ellipse {B u + d : ||u|| <= 1} (B symmetric positive definite) lies in
%   the half-plane a'z <= b exactly when ||B a|| <= b - a'd, the LMI of
%   order 3
%     [(b - a'd) I, B a; (B a)', b - a'd] >= 0,
%   one per side. Its area is pi det B, so the largest one maximises
%   log det B: the log-det term is on a fourth LMI, B >= 0.
%   Variables: the symmetric block B (order 2) and the scalars d. B enters a
%   side's LMI by a cross term with C = [I 0] and D = [0 0 a], d by the
%   coefficients -a_k I.
%
%   The independent answer is the Steiner inellipse: the image of the
%   incircle of an equilateral triangle under the affine map onto V,
%   centred at the centroid, with area pi / (3 sqrt 3) times the
%   triangle's.

  if (nargin < 1 || isempty (V)), V = [0 4 1; 0 0 3]; end
  if (nargin < 2), verbose = true; end
  r.name = 'log-det: Steiner inellipse';
  if (verbose), fprintf ('\n== %s: maximise log det B, {B u + d} inside a triangle\n', r.name); end

  % The sides as a'z <= b, each a the outward normal.
  if (det ([V(:, 2) - V(:, 1), V(:, 3) - V(:, 1)]) < 0), V = V(:, [1 3 2]); end
  for i = 1:3
    p = V(:, i);  q = V(:, mod (i, 3) + 1);
    a = [q(2) - p(2); p(1) - q(1)];
    side = struct ('M0', (a' * p) * eye (3));
    side.sym = {struct('cross', {{[eye(2), zeros(2, 1)], [zeros(2), a]}})};
    side.scalar = {-a(1)*eye(3), -a(2)*eye(3)};
    d.lmi{i} = side;
  end
  d.sym{1}.order = 2;
  d.scalar = 2;
  d.lmi{4} = struct ('M0', zeros (2), 'sym', {{struct('plus', {{eye(2)}})}});
  d.logdet = struct ('lmi', 4, 'weight', 1);
  P = lmi_build (d);

  % The area is flat to second order in the centre at its maximum, so the
  % centre is fixed only to about the square root of the relative gap: the
  % solve runs to 1e-14 to pin it to 1e-7.
  [~, blocks, info] = lmi_solve (P, zeros (P.V, 1), [], struct ('verbose', verbose, 'tol', 1e-14));
  B = blocks.sym{1};
  centre = blocks.scalar;

  % The affine map z = L w + g takes the equilateral triangle with vertices
  % on the unit circle onto V; its incircle has radius 1/2.
  g = mean (V, 2);
  E = [1, -1/2; 0, sqrt(3)/2];
  L = (V(:, 1:2) - g) / E;
  Bref = sqrtm (L * L') / 2;
  triangle = abs (det ([V(:, 2) - V(:, 1), V(:, 3) - V(:, 1)])) / 2;
  area = pi * det (B);
  aref = pi / (3 * sqrt (3)) * triangle;
  if (verbose)
    fprintf ('  area %.12g, Steiner inellipse %.12g; centre (%.10g, %.10g), centroid (%.10g, %.10g)\n', ...
             area, aref, centre, g);
    fprintf ('  steps %d, time %.3fs\n', info.iterations, info.time);
  end
  r.checks = [report_check('relative error of the area', abs (area - aref) / aref, 1e-7, verbose), ...
              report_check('error of the centre', norm (centre - g), 1e-7, verbose), ...
              report_check('relative error of B (Frobenius)', norm (B - Bref, 'fro') / norm (Bref, 'fro'), 1e-7, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
