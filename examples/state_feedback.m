function r = state_feedback (n, verbose)
% STATE_FEEDBACK  Stabilising state feedback for an unstable A, with a rectangular variable.
%
%   r = state_feedback (n)
%   r = state_feedback (n, verbose)
%
%   Q > 0 and A*Q + Q*A' + B*Y + Y'*B' < 0 make K = Y*inv(Q) stabilising:
%   (A + B*K)*Q + Q*(A + B*K)' < 0 is a Lyapunov inequality. The LMI is
%   made a well-posed optimisation by a margin s and bounds on Q and Y:
%     maximise s subject to
%       -(A*Q + Q*A' + B*Y + Y'*B') - s*I > 0,   Q > 0,   I - Q > 0,
%       [rho*I, Y; Y', rho*I] > 0 (the norm of Y below rho),
%       and s inside a box (scalbox).
%   Variables: the symmetric block Q, the rectangular block Y (inputs x
%   states) and the scalar s. Q enters by a cross term (A*Q + Q*A'), a plus
%   term (Q > 0) and a minus term (I - Q); Y by two rectangular terms; s by
%   minus factor columns; the box is the description's field box. The
%   solver needs no start. The check computes the closed-loop eigenvalues.

  if (nargin < 1), n = 6; end
  if (nargin < 2), verbose = true; end
  ni = 2;
  rho = 20;
  r.name = sprintf ('state feedback, n = %d', n);
  if (verbose), fprintf ('\n== %s, %d inputs: maximise the margin s, Q > 0, Y rectangular\n', r.name, ni); end

  randn ('state', 300 + n);
  A = randn (n) / sqrt (n) + 0.5 * eye (n);
  while (max (real (eig (A))) <= 0.1)
    A = A + 0.5 * eye (n);
  end
  B = randn (n, ni);

  m = 3 * n + ni + n;
  E = eye (m);
  b1 = E(1:n, :);                       % the Lyapunov inequality
  b2 = E(n+1:2*n, :);                   % Q > 0
  b3 = E(2*n+1:3*n, :);                 % I - Q > 0
  b4y = E(3*n+1:3*n+ni, :);             % [rho*I Y; Y' rho*I]: the Y rows ...
  b4x = E(3*n+ni+1:end, :);             % ... and the state rows
  d.M0 = blkdiag (zeros (2 * n), eye (n), rho * eye (ni + n));
  d.sym{1}.order = n;
  d.sym{1}.cross = {-A' * b1, b1};      % -(A*Q + Q*A') in block 1
  d.sym{1}.plus = {b2};
  d.sym{1}.minus = {b3};
  d.rect{1}.rows = ni;
  d.rect{1}.cols = n;
  d.rect{1}.terms = {-B' * b1, b1;      % -(B*Y + Y'*B') in block 1
                     b4y, b4x};         % Y and Y' off the diagonal of block 4
  d.scalar{1}.minus = b1';              % -s*I in block 1
  d.box = struct ('lower', -100, 'upper', 100);
  P = lmi_build (d);

  c = -lmi_objective (P, struct ('scalar', 1));
  [x, blocks, info] = lmi_solve (P, c, [], struct ('verbose', verbose));

  Q = blocks.sym{1};
  Y = blocks.rect{1};
  s = blocks.scalar;
  K = Y / Q;
  open = max (real (eig (A)));
  closed = max (real (eig (A + B * K)));
  if (verbose)
    fprintf ('  margin s = %.6g; max Re eig(A) = %.4g, max Re eig(A + B*Y*inv(Q)) = %.4g\n', s, open, closed);
  end
  r.checks = [report_check('max Re eig(A + B*Y*inv(Q))', closed, 0, verbose), ...
              report_check('-s (the margin is positive)', -s, 0, verbose)];
  r.pass = all ([r.checks.pass]) && strcmp (info.status, 'solved');
  r.info = info;
end
