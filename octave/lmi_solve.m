function [x, blocks, info] = lmi_solve (P, c, x0, opts)
% LMI_SOLVE  Minimise c'*x, less weighted log dets, subject to matrix, linear and equality constraints.
%
%   [x, blocks, info] = lmi_solve (P, c)
%   [x, blocks, info] = lmi_solve (P, c, x0)
%   [x, blocks, info] = lmi_solve (P, c, x0, opts)
%   [x, blocks, info] = lmi_solve (P)          % a strictly feasible point
%
%   The problem (P from lmi_build or lmi_read_sdpa, c the cost, P.V entries):
%
%     minimise    c'*x - sum_j w_j log det M_{lmi_j}(x)
%     subject to  M_k(x) = M0_k + L_k(x) >= 0    for every LMI k of P.lmi
%                 G*x <= h                        (P.ineq, box bounds included)
%                 A*x  = b                        (P.eq)
%
%   and its dual, over symmetric Z_k >= 0, w >= 0 and y:
%
%     maximise    -sum_k <M0_k, Z_k> - h'*w - b'*y
%                 + sum_j w_j (m_j + log det Z_{lmi_j} - m_j log w_j)
%     subject to  sum_k L_k'(Z_k) - G'*w - A'*y = c
%
%   where L_k' is the adjoint of L_k, L_k'(Z)_i = trace (Z * dM_k/dx_i).
%   Hermitian bounds are LMIs of P.lmi (their real forms). The log-det
%   terms are those of P.logdet (lmi_build's desc.logdet): LMI lmi_j of
%   order m_j with the weight w_j = P.logdet(lmi_j) > 0 (the w_j are these
%   weights, not the multipliers w); that LMI must then stay positive
%   definite, and its dual matrix is positive definite too. Without them
%   (P.logdet all zero, as from lmi_read_sdpa) the sums are
%   empty and the problem is an SDP.
%
%   No starting point is needed: x0 may be omitted, empty or infeasible; a
%   given x0 only seeds the primal iterate, and where the solve from it ends
%   stalled or solved_inaccurate the solve from x = 0 is returned instead (the
%   message says so), so that no x0 gives a worse answer than none.
%
%   With log-det terms c may be omitted, [] or zero: the objective is then
%   -sum_j w_j log det M_{lmi_j}(x) alone, minimised as any other (this is
%   not the feasibility problem below).
%
%   Feasibility: with c omitted, [] or all zeros and no log-det terms,
%   lmi_solve looks for a strictly feasible point (every LMI positive
%   definite, every inequality strict, the equalities held) by maximising
%   a margin t subject to
%   M_k(x) >= t*I, G*x + t <= h, A*x = b and t <= 1. It returns 'solved'
%   with such an x (and the dual point Z = 0, w = 0, y = 0, optimal for
%   c = 0) when the margin of x is positive; 'infeasible' with a certificate
%   when the largest margin is negative; 'solved_inaccurate' when it is zero
%   to within opts.tol_inaccurate, i.e. the feasible set has no interior
%   (x >= 0 and x <= 0, or P >= 0 with A'*P + P*A <= 0 for an A that is not
%   stable, where P = 0 is feasible but no P > 0 is): x then meets the
%   constraints to within that margin. The history is that of the margin problem (its
%   primal objective is -t).
%
%   Before the iteration, equalities that depend on others are dropped (and
%   inconsistent ones reported 'infeasible' with the certificate y: A'*y = 0,
%   b'*y = -1), variables whose coefficients in every constraint are
%   combinations of the others' are fixed at 0 (or, when the cost does not
%   vanish along such a direction, that direction is returned as the ray of
%   'unbounded'), and the rows, LMIs, variables and cost are equilibrated
%   (scaled by powers of two until their largest coefficients are near 1):
%   every figure is reported for the problem as given.
%
%   The method is a primal-dual interior-point method on the homogeneous
%   self-dual embedding of the problem, with Nesterov-Todd scaling and
%   Mehrotra's predictor-corrector steps. The Newton (Schur complement)
%   matrix of each LMI is the Hessian detbarrier returns at x = 0 with the
%   scaling matrix as its constant term: H_ij = trace (W^-1 A_i W^-1 A_j).
%   Small LMIs are stacked into one block-diagonal kernel call; when all
%   are small and H is ill-conditioned, H = B'B is factored as B = QR from
%   the scaled coefficients B, which keeps the dual equations accurate. The
%   iteration itself runs compiled, in lmi_ipm (built with the kernels).
%
%   opts (all optional; unknown fields are an error):
%     tol        relative gap and infeasibilities at which the problem is
%                solved, and of the infeasibility certificates (default 1e-8)
%     tol_inaccurate  the looser tolerance of 'solved_inaccurate' (default
%                100*tol, at most 1e-2; at least tol)
%     maxiter    iteration limit (default 100)
%     verbose    1 prints one line per iteration and a summary, 0 is silent
%                (default 1)
%     form       which problem the iteration runs on (default 'auto'). When
%                the one LMI is a symmetric matrix variable X (every variable
%                one entry of X, as in X >= 0 with diag (X) = 1 written over
%                a sym block with plus = {eye(n)}), the problem is a standard-
%                form SDP in X whose dual has one variable per row of P.ineq
%                and P.eq instead of one per entry of X; the dual is then
%                solved, its answer mapped back, and every figure of info
%                computed on the problem as given. 'auto' does so when the
%                dual has at most half the variables (and c is not zero and
%                no x0 is given), 'dual' whenever the structure allows it
%                (x0 is then not used), 'given' never. info.message says
%                when the dual was solved; its history then holds the dual's
%                figures in the problem's terms (objectives exchanged and
%                negated, pinf and dinf exchanged).
%     box, herm  box bounds and Hermitian bounds to add to P (as the fields
%                box and herm of lmi_build's description)
%
%   x is the solution (NaN when the problem is infeasible or unbounded), blocks
%   = lmi_split (P, x). info has the fields
%     status      'solved' (opts.tol met), 'solved_inaccurate' (the returned
%                 point meets opts.tol_inaccurate but not opts.tol),
%                 'infeasible', 'unbounded' or 'stalled'
%     message     what happened, in words (for 'stalled' and
%                 'solved_inaccurate': why the iteration stopped)
%     iterations  interior-point iterations
%     primal      the objective at x   dual   the dual objective
%     objective   the objective at x, as primal (c'*x, less the log-det
%                 terms when there are any); NaN without a point
%     gap         relative gap         pinf, dinf  relative primal and dual
%                                                  infeasibilities
%                 (all of the returned point; see below)
%     Z           cell, the dual matrix Z_k of every LMI (full matrices, in the
%                 order of P.lmi)
%     w, y        the multipliers of P.ineq and P.eq
%     certificate for 'infeasible': a dual ray, struct with Z, w, y such that
%                 Z_k >= 0, w >= 0, sum_k L_k'(Z_k) - G'*w - A'*y = 0 and
%                 sum_k <M0_k, Z_k> + h'*w + b'*y = -1 (no x can then satisfy
%                 the constraints); for 'unbounded': a primal ray, struct with
%                 x such that L_k(x) >= 0, G*x <= 0, A*x = 0 and c'*x = -1
%     time        seconds
%     history     struct of per-iteration vectors: primal, dual, gap, pinf,
%                 dinf, step, mu, time
%   The relative gap is max (<S,Z>, |primal - dual|) / (1 + |primal| + |dual|);
%   pinf = max (||A*x - b|| / (1 + ||b||), ||G*x + s - h|| / (1 + ||h||)) with s
%   the slacks of all constraints, dinf = ||dual residual|| / (1 + ||c||).
%   'stalled' and 'solved_inaccurate' return the best point met and say why
%   the iteration stopped (a Newton system that could not be solved
%   accurately, no progress, the iteration limit); every figure of info is
%   that of the point returned (info.primal = c'*x, less the log-det terms
%   sum_j w_j log det M_{lmi_j}(x) when there are any: the whole objective).
%   NaN or Inf data is refused at the start, naming the field.
%
%   Example:
%     d.M0 = eye (2);  d.scalar = {struct('plus', [1; 0], 'minus', [0; 1])};
%     P = lmi_build (d);                     % [1+y 0; 0 1-y] >= 0
%     [x, ~, info] = lmi_solve (P, 1, [], struct ('verbose', 0));
%     % x = -1, info.status = 'solved'
%
%   See also lmi_build, lmi_read_sdpa, lmi_objective, lmi_split, detbarrier.

  t_start = tic ();
  if (nargin < 1)
    error ('lmi_solve: expecting at least the problem');
  end
  if (nargin < 2)
    c = [];
  end
  if (nargin < 3)
    x0 = [];
  end
  if (nargin < 4 || isempty (opts))
    opts = struct ();
  end
  checkproblem (P, 'lmi_solve', 'solver', 'P must be a problem from lmi_build or lmi_read_sdpa');
  opts = options (opts);
  if (~isempty (opts.box) || ~isempty (opts.herm))
    d = P.desc;
    if (~isempty (opts.box)), d.box = opts.box; end
    if (~isempty (opts.herm)), d.herm = opts.herm; end
    P = lmi_build (d);
  end
  V = P.V;
  if (isempty (c) && (isnumeric (c) || islogical (c)))
    % a feasibility problem, or with log-det terms the minimisation of
    % -sum_j w_j log det M_{lmi_j}(x): the iteration tells them apart
    c = zeros (V, 1);
  end
  if (~isnumeric (c) || ~isreal (c) || numel (c) ~= V)
    error ('lmi_solve: c has %s; the layout needs %d real entries', describe (c), V);
  end
  c = full (double (c(:)));
  finite_or_error (c, 'c');
  if (isstruct (x0))
    x0 = lmi_pack (P, x0);
  end
  if (~isempty (x0))
    if (~isnumeric (x0) || ~isreal (x0) || numel (x0) ~= V)
      error ('lmi_solve: x0 has %s; the layout needs %d real entries (or [])', describe (x0), V);
    end
    x0 = full (double (x0(:)));
    finite_or_error (x0, 'x0');
  end

  K = cones (P);
  [x, y, zl, S, Z, info] = ipm (K, c, x0, opts, t_start);

  blocks = [];
  if (all (isfinite (x)))
    blocks = lmi_split (P, x);
  end
  % Dual matrices of the LMIs, cut out of the stacked groups.
  info.Z = per_lmi (K, Z, numel (P.lmi));
  if (isstruct (info.certificate) && isfield (info.certificate, 'Z'))
    info.certificate.Z = per_lmi (K, info.certificate.Z, numel (P.lmi));
  end
  info.w = zl;
  info.y = y;
  info.time = toc (t_start);
  if (opts.verbose)
    fprintf ('%s: %s\n', info.status, info.message);
    fprintf ('primal %.10g  dual %.10g  gap %.2e  pinf %.2e  dinf %.2e  iterations %d  time %.3fs\n', ...
             info.primal, info.dual, info.gap, info.pinf, info.dinf, info.iterations, info.time);
  end
end

function Zk = per_lmi (K, Z, n)
  Zk = cell (1, n);
  for g = 1:K.ng
    for j = 1:numel (K.members{g})
      r = K.moff{g}(j) + (1:K.msize{g}(j));
      Zk{K.members{g}(j)} = full (Z{g}(r, r));
    end
  end
end

% ---------------------------------------------------------------------------
% The interior-point iteration runs compiled (lmi_ipm, built with the
% kernels): the homogeneous self-dual embedding of the problem in cone form
% (every constraint G x + s = h with s in a cone: for an LMI G x = -L(x),
% h = M0, s = M(x)), Nesterov-Todd scaling of every LMI, the Newton matrix of
% every LMI from detbarrier's Hessian at x = 0 for the coefficients carried
% through the scaling, Mehrotra's predictor and corrector. Here the
% problem's groups are handed over and the outcome is put into info.
function [x, y, zl, S, Z, info] = ipm (K, c, x0, opts, t_start)
  [x, y, zl, S, Z, fig, message, hist] = lmi_ipm (K.M0, K.F, K.in, K.G, K.h, K.A, K.b, c, x0, ...
                                                  [opts.tol, opts.maxiter, opts.verbose, toc(t_start), ...
                                                   opts.tol_inaccurate, 0, opts.form], K.logdet);
  statuses = {'solved', 'infeasible', 'unbounded', 'stalled', 'solved_inaccurate'};
  status = statuses{fig(1) + 1};
  info = struct ('status', status, 'message', message, 'iterations', fig(2), 'primal', fig(3), ...
                 'dual', fig(4), 'gap', fig(5), 'pinf', fig(6), 'dinf', fig(7), 'Z', {{}}, ...
                 'w', [], 'y', [], 'certificate', [], 'time', 0, 'history', []);
  switch (status)
    case 'infeasible'
      info.certificate = struct ('Z', {Z}, 'w', zl, 'y', y);
      x = NaN (K.V, 1);
    case 'unbounded'
      info.certificate = struct ('x', x);
      x = NaN (K.V, 1);
  end
  if (any (strcmp (status, {'infeasible', 'unbounded'})))
    info.primal = NaN;  info.dual = NaN;
  end
  info.objective = info.primal;
  hist = hist';
  info.history = struct ('primal', hist(:,1), 'dual', hist(:,2), 'gap', hist(:,3), ...
                         'pinf', hist(:,4), 'dinf', hist(:,5), 'step', hist(:,6), ...
                         'mu', hist(:,7), 'time', hist(:,8));
end

% ---------------------------------------------------------------------------
% The cones of P: LMIs stacked into groups (consecutive LMIs whose orders add
% up to at most 24 share one kernel call: for small blocks the call's fixed
% cost outweighs the dense work on the stack), the linear rows, the equalities.
% An LMI with a log-det term is a group of its own: its term is the log det
% of that LMI alone, not of a stack. K.logdet holds the weight of each group.
% A problem of scalar variables only hands every LMI over by its M0 and F
% alone: the solver factors the coefficients and stacks the small LMIs
% itself, as it does for the command line and Python.
function K = cones (P)
  V = P.V;
  K.V = V;
  lmis = P.lmi;
  nl = numel (lmis);
  ms = zeros (1, nl);
  for k = 1:nl
    L = lmis{k};
    ms(k) = L.m;
    if (~all (isfinite (L.M0(:))) || ~all (isfinite (nonzeros (L.F))))
      finite_or_error (L.M0, [lmi_name(L, k), '.M0']);
      finite_or_error (nonzeros (L.F), [lmi_name(L, k), '.F']);
    end
  end
  scalarsOnly = P.symLen + P.skewLen + P.rectLen == 0;
  weights = logdet_weights (P, nl);
  % Groups: runs of consecutive LMIs whose orders add up to at most 24,
  % none of them with a log-det term unless alone.
  groups = {};
  k = 1;
  while (k <= nl)
    j = k;  total = ms(k);
    while (~scalarsOnly && weights(k) == 0 && j < nl && weights(j+1) == 0 && total + ms(j+1) <= 24)
      j = j + 1;  total = total + ms(j);
    end
    groups{end+1} = k:j;
    k = j + 1;
  end
  K.ng = numel (groups);
  K.logdet = cellfun (@(ks) weights(ks(1)), groups);
  K.M0 = cell (1, K.ng);  K.F = cell (1, K.ng);  K.in = cell (1, K.ng);
  K.members = groups;  K.moff = cell (1, K.ng);  K.msize = cell (1, K.ng);
  for g = 1:K.ng
    ks = groups{g};
    if (numel (ks) == 1)
      L = lmis{ks};
      if (scalarsOnly)
        K.in{g} = [];
      else
        K.in{g} = L.inputs;
      end
      K.M0{g} = L.M0;
      K.F{g} = L.F;
    else
      [K.in{g}, st] = lmi_stack (P, ks);
      K.M0{g} = st.M0;
      K.F{g} = st.F;
    end
    K.msize{g} = ms(ks);
    K.moff{g} = [0, cumsum(ms(ks(1:end-1)))];
  end
  K.G = sparse (P.ineq.G);  K.h = full (double (P.ineq.h(:)));
  K.A = sparse (P.eq.A);  K.b = full (double (P.eq.b(:)));
  finite_or_error (nonzeros (K.G), 'P.ineq.G');
  finite_or_error (K.h, 'P.ineq.h');
  finite_or_error (nonzeros (K.A), 'P.eq.A');
  finite_or_error (K.b, 'P.eq.b');
  K.p = rows (K.G);  K.q = rows (K.A);
end

% P.logdet, one weight per LMI (zeros when it is empty).
function w = logdet_weights (P, nl)
  if (isempty (P.logdet))
    w = zeros (1, nl);
    return;
  end
  w = P.logdet;
  if (~isnumeric (w) || ~isreal (w) || issparse (w) || numel (w) ~= nl)
    error ('lmi_solve: P.logdet has %s; it needs one real weight per LMI of P.lmi (%d)', describe (w), nl);
  end
  w = double (w(:)');
  bad = find (~isfinite (w) | w < 0, 1);
  if (~isempty (bad))
    error ('lmi_solve: P.logdet(%d) is %s; a log-det weight must be finite and >= 0 (0: none)', ...
           bad, num2str (w(bad)));
  end
end

function name = lmi_name (L, k)
  if (isfield (L, 'name') && ischar (L.name))
    name = ['P.lmi{', num2str(k), '} (', L.name, ')'];
  else
    name = ['P.lmi{', num2str(k), '}'];
  end
end

function finite_or_error (v, name)
  bad = find (~isfinite (v), 1);
  if (~isempty (bad))
    v = full (v);
    error ('lmi_solve: %s holds %s (entry %d); the data must be finite', name, ...
           num2str (v(bad)), bad);
  end
end

% A real, finite-or-not, non-sparse double or single scalar (integer
% classes are refused: their arithmetic saturates).
function ok = realscalar (v)
  ok = isfloat (v) && isreal (v) && isscalar (v) && ~issparse (v);
end

function txt = valuetext (v)
  if (isnumeric (v) || islogical (v))
    if (isscalar (v) && isreal (v))
      txt = num2str (double (v));
      if (~isa (v, 'double'))
        txt = sprintf ('%s (%s)', txt, class (v));
      end
    elseif (isscalar (v))
      txt = sprintf ('the complex %s', num2str (v));
    else
      txt = sprintf ('a %s array of %d entries', class (v), numel (v));
    end
  else
    txt = sprintf ('of class %s', class (v));
  end
end

function txt = describe (a)
  if (isnumeric (a) && ~isreal (a))
    txt = sprintf ('%d complex entries', numel (a));
  elseif (isnumeric (a) || islogical (a))
    txt = sprintf ('%d entries', numel (a));
  else
    txt = sprintf ('class %s', class (a));
  end
end

function o = options (opts)
  if (~isstruct (opts) || ~isscalar (opts))
    error ('lmi_solve: opts must be a struct');
  end
  o = struct ('tol', 1e-8, 'tol_inaccurate', [], 'maxiter', 100, 'verbose', 1, 'form', 'auto', 'box', [], 'herm', []);
  names = fieldnames (opts);
  valid = fieldnames (o);
  for k = 1:numel (names)
    f = names{k};
    if (~any (strcmp (f, valid)))
      error ('lmi_solve: unknown option ''%s''; valid options: %s', f, strjoin (valid', ', '));
    end
    o.(f) = opts.(f);
  end
  if (~realscalar (o.tol) || ~(o.tol > 0) || ~(o.tol < 1))
    error ('lmi_solve: opts.tol must be a real number between 0 and 1; it is %s', valuetext (o.tol));
  end
  o.tol = double (o.tol);
  if (isempty (o.tol_inaccurate))
    % two orders of magnitude looser than tol, at most 1e-2
    o.tol_inaccurate = min (1e-2, max (o.tol, 100 * o.tol));
  elseif (~realscalar (o.tol_inaccurate) || ~(o.tol_inaccurate >= o.tol) || ~(o.tol_inaccurate < 1))
    error ('lmi_solve: opts.tol_inaccurate must be a real number from opts.tol (%g) to 1; it is %s', ...
           o.tol, valuetext (o.tol_inaccurate));
  end
  o.tol_inaccurate = double (o.tol_inaccurate);
  if (~realscalar (o.maxiter) || ~(o.maxiter >= 0) || o.maxiter ~= fix (o.maxiter) || o.maxiter > 1e6)
    error ('lmi_solve: opts.maxiter must be an integer from 0 to 1e6; it is %s', valuetext (o.maxiter));
  end
  o.maxiter = double (o.maxiter);
  if (~(realscalar (o.verbose) || (islogical (o.verbose) && isscalar (o.verbose))) || ~any (double (o.verbose) == [0 1]))
    error ('lmi_solve: opts.verbose must be 0 or 1 (or false or true); it is %s', valuetext (o.verbose));
  end
  o.verbose = double (o.verbose) ~= 0;
  forms = {'auto', 'given', 'dual'};
  if (~ischar (o.form) || ~any (strcmp (o.form, forms)))
    given = valuetext (o.form);
    if (ischar (o.form) && rows (o.form) <= 1)
      given = ['''' o.form ''''];
    end
    error ('lmi_solve: opts.form must be ''auto'', ''given'' or ''dual''; it is %s', given);
  end
  o.form = find (strcmp (o.form, forms)) - 1;
end
