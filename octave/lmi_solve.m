function [x, blocks, hist] = lmi_solve (P, c, x0, opts)
% LMI_SOLVE  Minimise c'*x subject to M(x) > 0 by a path-following barrier method.
%
%   [x, blocks, hist] = lmi_solve (P, c, x0)
%   [x, blocks, hist] = lmi_solve (P, c, x0, opts)
%
%   P is a problem from lmi_build, c the cost (P.V entries, see
%   lmi_objective) and x0 a strictly feasible start (decision vector or a
%   struct of blocks). The constraints are
%     M(x) = M0 + L(x) positive definite               (detbarrier)
%     lower < y < upper for the scalar variables y     (scalbox, opts.box)
%     L < X + iY < U for pairs of blocks               (hermfloor / hermceil, opts.herm)
%   The method minimises t*c'*x + phi(x), phi the sum of the barriers, by
%   damped Newton steps for an increasing barrier weight t. Each Newton step
%   uses the gradient and the Hessian from the kernels; a backtracking line
%   search keeps every slack positive definite (checked with chol) and asks
%   for a sufficient decrease. After each centering nu/t bounds the
%   duality gap c'*x - min, where nu, the barrier parameter, is m for
%   -log det M(x), 2n for each Hermitian bound of order n and 1 for each
%   finite scalar bound.
%
%   opts (all optional):
%     box        struct with .lower and .upper (nScalar entries each; -Inf
%                and Inf for no bound)
%     herm       struct array or cell of structs with .sym and .skew (block
%                indexes of X and Y, same order n), and .upper and/or .lower
%                (n x n Hermitian matrices, complex or real; [] for none)
%     tol        stop when nu/t <= tol*(1 + |c'*x|) (default 1e-9)
%     t0         first barrier weight (default: the t at which x0 is most
%                nearly central)
%     mu         factor by which t grows (default 10)
%     maxOuter   outer iterations (default 60)
%     maxNewton  Newton steps per centering (default 80)
%     newtonTol  centering ends when lambda^2/2 <= newtonTol, lambda the
%                Newton decrement (default 1e-9)
%     crossTerms detbarrier's crossTerms flag (default 1, the full Hessian)
%     verbose    one progress line per outer iteration (default true)
%
%   x is the final point, blocks = lmi_split (P, x). hist is a struct with
%   one entry per outer iteration in its vector fields: t, gap (nu/t),
%   objective (c'*x), newton (Newton steps of that centering), newtonTotal
%   (steps so far) and time (seconds so far); and nu, converged and message.
%
%   An infeasible start is an error that says which slack is not positive
%   definite.
%
%   See also lmi_build, lmi_objective, detbarrier, scalbox, hermceil, hermfloor.

  if (nargin < 3)
    error ('lmi_solve: expecting the problem, the cost vector and a starting point');
  end
  if (nargin < 4 || isempty (opts))
    opts = struct ();
  end
  opts = defaults (opts, P);
  if (~isnumeric (c) || numel (c) ~= P.V)
    error ('lmi_solve: c has %d entries; the layout needs %d', numel (c), P.V);
  end
  c = double (c(:));
  if (isstruct (x0))
    x0 = lmi_pack (P, x0);
  end
  if (~isnumeric (x0) || numel (x0) ~= P.V)
    error ('lmi_solve: x0 has %d entries; the layout needs %d', numel (x0), P.V);
  end
  x = double (x0(:));

  herm = opts.herm;
  box = opts.box;
  nu = P.m + sum (2 * [herm.n] .* ([herm.hasUpper] + [herm.hasLower])) + box.count;

  [ok, why] = feasible (P, x, herm, box);
  if (~ok)
    error ('lmi_solve: the starting point is not strictly feasible: %s', why);
  end

  % Near the optimum M(x) approaches singularity, and the divisions inside
  % detbarrier warn at every step; the warnings carry no news there.
  saved = warning ();
  restore = onCleanup (@() warning (saved));
  for id = {'Octave:singular-matrix', 'Octave:nearly-singular-matrix', ...
            'MATLAB:singularMatrix', 'MATLAB:nearlySingularMatrix'}
    warning ('off', id{1});
  end

  clock0 = tic;
  [g, H] = derivatives (P, x, herm, box, opts.crossTerms);
  if (isempty (opts.t0))
    t = centralweight (c, g, H, nu, x);
  else
    t = opts.t0;
  end

  hist = struct ('t', [], 'gap', [], 'objective', [], 'newton', [], 'newtonTotal', [], ...
                 'time', [], 'nu', nu, 'converged', false, 'message', '');
  total = 0;
  phi = barrier (P, x, herm, box);
  if (opts.verbose)
    fprintf ('  %4s  %10s  %10s  %14s  %6s  %8s\n', 'iter', 't', 'gap bound', 'objective', 'newton', 'time');
  end
  for outer = 1:opts.maxOuter
    steps = 0;
    lastdec = Inf;
    for k = 1:opts.maxNewton
      if (k > 1 || outer > 1)
        [g, H] = derivatives (P, x, herm, box, opts.crossTerms);
      end
      grad = t * c + g;
      dx = newtonstep (H, grad);
      slope = grad' * dx;
      if (~(slope < 0))
        break;
      end
      if (-slope / 2 <= opts.newtonTol)
        break;
      end
      % Near the centre Newton converges quadratically; a decrement that
      % stops shrinking has reached the rounding level.
      if (-slope < 1e-4 && -slope > 0.25 * lastdec)
        break;
      end
      lastdec = -slope;
      % Backtrack until every slack is positive definite and the decrease
      % is sufficient. The change in t*c'*x is formed directly, so that its
      % size does not drown the change in phi when t is large. Close to the
      % centre (lambda^2 small) the full Newton step is taken when it is
      % feasible: there the change is below rounding and says nothing.
      near = -slope < 1e-4;
      alpha = 1;
      accepted = false;
      while (alpha >= 1e-6)
        xn = x + alpha * dx;
        if (feasible (P, xn, herm, box))
          phin = barrier (P, xn, herm, box);
          change = alpha * t * (c' * dx) + (phin - phi);
          if (near || change <= 0.1 * alpha * slope)
            accepted = true;
            break;
          end
        end
        alpha = alpha / 2;
      end
      % No acceptable step down to 1e-6 of the Newton step: the progress
      % left is below rounding, and the point is as central as it gets.
      if (~accepted || (near && alpha < 1))
        break;
      end
      x = xn;
      phi = phin;
      steps = steps + 1;
      % Close to the centre a Newton step that must be cut hard is one that
      % rounding has spoilt (the gradient cancels against t*c): stop here.
      if (alpha < 0.125 && -slope < 1e-2)
        break;
      end
    end
    total = total + steps;
    gap = nu / t;
    obj = c' * x;
    hist.t(end+1) = t;
    hist.gap(end+1) = gap;
    hist.objective(end+1) = obj;
    hist.newton(end+1) = steps;
    hist.newtonTotal(end+1) = total;
    hist.time(end+1) = toc (clock0);
    if (opts.verbose)
      fprintf ('  %4d  %10.3e  %10.3e  %14.8g  %6d  %7.2fs\n', outer, t, gap, obj, steps, hist.time(end));
    end
    if (gap <= opts.tol * (1 + abs (obj)))
      hist.converged = true;
      hist.message = sprintf ('gap bound %.3g after %d Newton steps', gap, total);
      break;
    end
    t = t * opts.mu;
  end
  if (~hist.converged)
    hist.message = sprintf ('stopped after %d outer iterations, gap bound %.3g', ...
                            numel (hist.t), hist.gap(end));
  end
  blocks = lmi_split (P, x);
end

function opts = defaults (opts, P)
  base = struct ('box', [], 'herm', [], 'tol', 1e-9, 't0', [], ...
                 'mu', 10, 'maxOuter', 60, 'maxNewton', 80, 'newtonTol', 1e-9, ...
                 'crossTerms', 1, 'verbose', true);
  names = fieldnames (opts);
  known = fieldnames (base);
  for k = 1:numel (names)
    if (~any (strcmp (names{k}, known)))
      error ('lmi_solve: unknown option "%s"', names{k});
    end
    base.(names{k}) = opts.(names{k});
  end
  opts = base;
  opts.box = boxbounds (opts.box, P);
  opts.herm = hermbounds (opts.herm, P);
end

function box = boxbounds (b, P)
  box.lower = -Inf (P.nScalar, 1);
  box.upper = Inf (P.nScalar, 1);
  box.active = false;
  if (~isempty (b))
    if (~isstruct (b))
      error ('lmi_solve: opts.box must be a struct with fields lower and upper');
    end
    for f = {'lower', 'upper'}
      if (isfield (b, f{1}) && ~isempty (b.(f{1})))
        v = b.(f{1});
        if (~isnumeric (v) || ~isreal (v) || (numel (v) ~= P.nScalar && numel (v) ~= 1))
          error ('lmi_solve: opts.box.%s has %d entries; the layout has %d scalar variables', ...
                 f{1}, numel (v), P.nScalar);
        end
        box.(f{1})(:) = double (v(:));
      end
    end
    box.active = P.nScalar > 0;
  end
  box.count = sum (isfinite (box.lower)) + sum (isfinite (box.upper));
end

function herm = hermbounds (h, P)
  herm = struct ('sym', {}, 'skew', {}, 'n', {}, 'hasUpper', {}, 'hasLower', {}, ...
                 'upper', {}, 'lower', {});
  if (isempty (h))
    return;
  end
  if (isstruct (h))
    h = num2cell (h);
  end
  for k = 1:numel (h)
    e = h{k};
    if (~isfield (e, 'sym') || ~isfield (e, 'skew'))
      error ('lmi_solve: opts.herm(%d) needs the block indexes sym and skew', k);
    end
    s = e.sym;  q = e.skew;
    if (~isscalar (s) || s < 1 || s > P.nSym || s ~= fix (s))
      error ('lmi_solve: opts.herm(%d).sym is not a symmetric block (the layout has %d)', k, P.nSym);
    end
    if (~isscalar (q) || q < 1 || q > P.nSkew || q ~= fix (q))
      error ('lmi_solve: opts.herm(%d).skew is not a skew block (the layout has %d)', k, P.nSkew);
    end
    n = P.symOrder(s);
    if (P.skewOrder(q) ~= n)
      error ('lmi_solve: opts.herm(%d): symmetric block %d has order %d, skew block %d order %d', ...
             k, s, n, q, P.skewOrder(q));
    end
    r.sym = s;  r.skew = q;  r.n = n;
    r.upper = bound (e, 'upper', n, k);
    r.lower = bound (e, 'lower', n, k);
    r.hasUpper = ~isempty (r.upper);
    r.hasLower = ~isempty (r.lower);
    herm(end+1) = orderfields (r, herm);
  end
end

function B = bound (e, name, n, k)
  B = [];
  if (isfield (e, name) && ~isempty (e.(name)))
    B = e.(name);
    if (~isnumeric (B) || ~isequal (size (B), [n n]))
      error ('lmi_solve: opts.herm(%d).%s must be %d x %d', k, name, n, n);
    end
    B = double (B);
    if (norm (B - B', 1) > 1e-12 * max (1, norm (B, 1)))
      error ('lmi_solve: opts.herm(%d).%s is not Hermitian', k, name);
    end
  end
end

% Gradient and Hessian of the sum of all barriers, chained through the kernels.
function [g, H] = derivatives (P, x, herm, box, crossTerms)
  in = lmi_inputs (P, x, [0 crossTerms]);
  [~, ~, g, H] = detbarrier (in{:});
  for k = 1:numel (herm)
    h = herm(k);
    if (h.hasUpper)
      [g, H] = hermceil (P.layout, x, h.sym, h.skew, real (h.upper), imag (h.upper), g, H);
    end
    if (h.hasLower)
      [g, H] = hermfloor (P.layout, x, h.sym, h.skew, real (h.lower), imag (h.lower), g, H);
    end
  end
  if (box.active)
    [~, g, H] = scalbox (P.layout, x, box.lower, box.upper, g, H);
  end
end

% Every slack strictly positive definite; why names the first that is not.
function [ok, why] = feasible (P, x, herm, box)
  why = '';
  in = lmi_inputs (P, x, [1 0]);
  M = detbarrier (in{:});
  [~, p] = chol (M);
  if (p ~= 0 || any (~isfinite (M(:))))
    ok = false;
    why = sprintf ('M(x) is not positive definite (smallest eigenvalue %.3g)', min (eig (M)));
    return;
  end
  if (~isempty (herm))
    blk = lmi_split (P, x);
    for k = 1:numel (herm)
      h = herm(k);
      Hx = blk.sym{h.sym} + 1i * blk.skew{h.skew};
      if (h.hasUpper)
        [~, p] = chol (h.upper - Hx);
        if (p ~= 0)
          ok = false;
          why = sprintf ('U - (X + iY) of Hermitian bound %d is not positive definite (smallest eigenvalue %.3g)', ...
                         k, min (eig (h.upper - Hx)));
          return;
        end
      end
      if (h.hasLower)
        [~, p] = chol (Hx - h.lower);
        if (p ~= 0)
          ok = false;
          why = sprintf ('(X + iY) - L of Hermitian bound %d is not positive definite (smallest eigenvalue %.3g)', ...
                         k, min (eig (Hx - h.lower)));
          return;
        end
      end
    end
  end
  if (box.active)
    y = x(P.index.scalar);
    bad = find (~(y > box.lower & y < box.upper), 1);
    if (~isempty (bad))
      ok = false;
      why = sprintf ('scalar %d is %g, not inside its bounds (%g, %g)', bad, y(bad), ...
                     box.lower(bad), box.upper(bad));
      return;
    end
  end
  ok = true;
end

% phi(x), the sum of the barriers, at a point where feasible() holds.
function phi = barrier (P, x, herm, box)
  in = lmi_inputs (P, x, [1 0]);
  M = detbarrier (in{:});
  phi = -2 * sum (log (diag (chol (M))));
  if (~isempty (herm))
    blk = lmi_split (P, x);
    for k = 1:numel (herm)
      h = herm(k);
      Hx = blk.sym{h.sym} + 1i * blk.skew{h.skew};
      % -ln det of the real 2n x 2n form is twice -ln det of the Hermitian slack.
      if (h.hasUpper)
        phi = phi - 4 * sum (log (real (diag (chol (h.upper - Hx)))));
      end
      if (h.hasLower)
        phi = phi - 4 * sum (log (real (diag (chol (Hx - h.lower)))));
      end
    end
  end
  if (box.active)
    y = x(P.index.scalar);
    lo = isfinite (box.lower);
    up = isfinite (box.upper);
    phi = phi - sum (log (y(lo) - box.lower(lo))) - sum (log (box.upper(up) - y(up)));
  end
end

% Newton direction -H\grad, with H scaled to unit diagonal first: the
% barrier's Hessian mixes entries of very different sizes near the boundary.
function dx = newtonstep (H, grad)
  d = sqrt (abs (diag (H)));
  d(d == 0) = 1;
  S = H ./ (d * d');
  S = (S + S') / 2;
  [R, p] = chol (S);
  if (p == 0)
    dx = -(R \ (R' \ (grad ./ d))) ./ d;
  else
    dx = -(pinv (S) * (grad ./ d)) ./ d;
  end
end

% The t for which x is closest to the central point: it minimises the
% Newton decrement of t*c'*x + phi at x.
function t = centralweight (c, g, H, nu, x)
  scale = nu / max (1, abs (c' * x));
  Hc = newtonstep (H, c);
  Hg = newtonstep (H, g);
  t = -(c' * Hg) / (c' * Hc);
  if (~(t > 0) || ~isfinite (t))
    t = scale;
  end
  t = min (max (t, 1e-2 * scale), 1e2 * scale);
end
