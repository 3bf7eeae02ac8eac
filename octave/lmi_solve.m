function [x, blocks, info] = lmi_solve (P, c, x0, opts)
% LMI_SOLVE  Minimise c'*x subject to matrix, linear and equality constraints.
%
%   [x, blocks, info] = lmi_solve (P, c)
%   [x, blocks, info] = lmi_solve (P, c, x0)
%   [x, blocks, info] = lmi_solve (P, c, x0, opts)
%
%   The problem (P from lmi_build or lmi_read_sdpa, c the cost, P.V entries):
%
%     minimise    c'*x
%     subject to  M_k(x) = M0_k + L_k(x) >= 0    for every LMI k of P.lmi
%                 G*x <= h                        (P.ineq, box bounds included)
%                 A*x  = b                        (P.eq)
%
%   and its dual, over symmetric Z_k >= 0, w >= 0 and y:
%
%     maximise    -sum_k <M0_k, Z_k> - h'*w - b'*y
%     subject to  sum_k L_k'(Z_k) - G'*w - A'*y = c
%
%   where L_k' is the adjoint of L_k, L_k'(Z)_i = trace (Z * dM_k/dx_i).
%   Hermitian bounds are LMIs of P.lmi (their real forms).
%
%   No starting point is needed: x0 may be omitted, empty or infeasible; a
%   given x0 only seeds the primal iterate.
%
%   The method is a primal-dual interior-point method on the homogeneous
%   self-dual embedding of the problem, with Nesterov-Todd scaling and
%   Mehrotra's predictor-corrector steps. The Newton (Schur complement)
%   matrix of each LMI is the Hessian detbarrier returns at x = 0 with the
%   scaling matrix as its constant term: H_ij = trace (W^-1 A_i W^-1 A_j).
%   Small LMIs are stacked into one block-diagonal kernel call.
%
%   opts (all optional; unknown fields are an error):
%     tol        relative gap and infeasibilities at which the problem is
%                solved, and of the infeasibility certificates (default 1e-8)
%     maxiter    iteration limit (default 100)
%     verbose    1 prints one line per iteration and a summary, 0 is silent
%                (default 1)
%     box, herm  box bounds and Hermitian bounds to add to P (as the fields
%                box and herm of lmi_build's description)
%
%   x is the solution (NaN when the problem is infeasible or unbounded), blocks
%   = lmi_split (P, x). info has the fields
%     status      'solved', 'infeasible', 'unbounded' or 'stalled'
%     message     what happened, in words (for 'stalled': the reason)
%     iterations  interior-point iterations
%     primal      c'*x                 dual   the dual objective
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
%   'stalled' returns the best point met and says why (a Newton system that
%   could not be solved accurately, no progress, the iteration limit).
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
  if (nargin < 2)
    error ('lmi_solve: expecting at least the problem and the cost vector');
  end
  if (nargin < 3)
    x0 = [];
  end
  if (nargin < 4 || isempty (opts))
    opts = struct ();
  end
  if (~isstruct (P) || ~isscalar (P) || ~isfield (P, 'V'))
    error ('lmi_solve: P must be a problem from lmi_build or lmi_read_sdpa');
  end
  opts = options (opts);
  if (~isempty (opts.box) || ~isempty (opts.herm))
    d = P.desc;
    if (~isempty (opts.box)), d.box = opts.box; end
    if (~isempty (opts.herm)), d.herm = opts.herm; end
    P = lmi_build (d);
  end
  V = P.V;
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
  % Near the optimum the scaled slacks approach singularity; the solves are
  % guarded by their own checks, so the warnings of the triangular solves
  % carry no news.
  saved = warning ();
  restore = onCleanup (@() warning (saved));
  warning ('off', 'Octave:singular-matrix');
  warning ('off', 'Octave:nearly-singular-matrix');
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
% The interior-point iteration.
%
% In the cone form used here every constraint is G x + s = h with s in a cone:
% for an LMI, G x = -L(x), h = M0 and s = M(x) >= 0; for the linear rows the
% nonnegative orthant. The embedding adds tau, kappa >= 0:
%     [0; 0; s; kappa] = [0 A' G' c; -A 0 0 b; -G 0 0 h; -c' -b' -h' 0] [x; y; z; tau].
% Each iteration computes the Nesterov-Todd scaling of every LMI, Ri with
% Ri S Ri' = Ri^-T Z Ri^-1 = Lambda (diagonal), the Newton matrix
% H = sum_g G_g' (W_g' W_g)^-1 G_g (detbarrier), and solves the linearised
% embedding for a predictor and a corrector step; each needs a solve with
% H, and so does the tau column (shared by both). LMI quantities are kept as
% vectors of their m^2 entries; "scaled" means carried through Ri . Ri'.
function [x, y, zl, S, Z, info] = ipm (K, c, x0, opts, t_start)
  V = K.V;  ng = K.ng;  p = K.p;  q = K.q;
  F = K.F;  M0v = K.M0v;  mm = K.m;  small = K.small;
  G = K.G;  h = K.h;  A = K.A;  b = K.b;
  dg = cell (1, ng);
  for g = 1:ng
    dg{g} = 1:mm(g)+1:mm(g)^2;
  end
  tol = opts.tol;
  nu = sum (K.m) + p;
  hrec = NaN (opts.maxiter + 1, 8);
  info = struct ('status', 'stalled', 'message', '', 'iterations', 0, 'primal', NaN, ...
                 'dual', NaN, 'gap', NaN, 'pinf', NaN, 'dinf', NaN, 'Z', {{}}, ...
                 'w', [], 'y', [], 'certificate', [], 'time', 0, 'history', []);

  nrm_h = norm (h)^2;
  for g = 1:ng
    nrm_h = nrm_h + sumsq (M0v{g});
  end
  resx0 = 1 + norm (c);  resy0 = 1 + norm (b);  resz0 = 1 + sqrt (nrm_h);

  % --- start: multiples of the identity scaled to the data (Z to the cost
  % against the size of each coefficient, S to the coefficients and M0),
  % x = x0 or 0, tau = 1 and kappa at the centre.
  if (isempty (x0)), x = zeros (V, 1); else, x = x0; end
  y = zeros (q, 1);
  S = cell (1, ng);  Z = cell (1, ng);
  for g = 1:ng
    m = mm(g);
    nF = sqrt (full (sum (F{g}.^2, 1)));
    xi = max ([10, sqrt(m), m * max((1 + abs (c')) ./ (1 + nF))]);
    et = max ([10, sqrt(m), max(nF), norm(M0v{g})]);
    Z{g} = xi * eye (m);  S{g} = et * eye (m);
  end
  if (p > 0)
    nG = sqrt (full (sum (G.^2, 2)));
    xi = max ([10, sqrt(p), p * max((1 + abs (c')) ./ (1 + full (sqrt (sum (G.^2, 1)))))]);
    et = max ([10, sqrt(p), max(nG), norm(h)]);
    zl = xi * ones (p, 1);  sl = et * ones (p, 1);
  else
    zl = zeros (0, 1);  sl = zeros (0, 1);
  end
  tau = 1;
  sz = sl' * zl;
  for g = 1:ng, sz = sz + S{g}(:)' * Z{g}(:); end
  kappa = sz / nu;

  Ri = cell (1, ng);  lam = cell (1, ng);  Bt = cell (1, ng);  Dg = cell (1, ng);
  hs = cell (1, ng);  rzs = cell (1, ng);  rz = cell (1, ng);
  dsu = cell (1, ng);  dss = cell (1, ng);  dzs = cell (1, ng);
  best_score = Inf;
  status = '';  message = '';  step = NaN;
  for it = 0:opts.maxiter
    % --- residuals of the embedding and the figures of the normalised point
    rx = c * tau;
    if (q > 0), rx = rx + A' * y; end
    if (p > 0)
      rx = rx + G' * zl;
      hz = h' * zl;  sz = sl' * zl;
      rzl = h * tau - G * x - sl;
      nrz = sumsq (rzl);
    else
      hz = 0;  sz = 0;  rzl = zeros (0, 1);  nrz = 0;
    end
    for g = 1:ng
      Zv = Z{g}(:);
      rx = rx - F{g}' * Zv;
      rz{g} = F{g} * x + M0v{g} * tau - S{g}(:);
      nrz = nrz + sumsq (rz{g});
      hz = hz + M0v{g}' * Zv;
      sz = sz + S{g}(:)' * Zv;
    end
    if (q > 0)
      ry = b * tau - A * x;  by = b' * y;
    else
      ry = zeros (0, 1);  by = 0;
    end
    cx = c' * x;
    rt = -cx - by - hz - kappa;
    pcost = cx / tau;
    dcost = 0 - (by + hz) / tau;   % 0 - t, unlike -t, is +0 for t = 0
    pres = max (norm (ry) / resy0, sqrt (nrz) / resz0) / tau;
    dres = norm (rx) / resx0 / tau;
    relgap = max (sz / tau^2, abs (pcost - dcost)) / (1 + abs (pcost) + abs (dcost));
    mu = (sz + tau * kappa) / (nu + 1);
    elapsed = toc (t_start);

    hrec(it+1,:) = [pcost, dcost, relgap, pres, dres, step, mu, elapsed];
    if (opts.verbose)
      if (it == 0)
        fprintf ('%4s %16s %16s %9s %9s %9s %6s %9s %8s\n', 'iter', 'primal', 'dual', ...
                 'gap', 'pinf', 'dinf', 'step', 'mu', 'time');
        fprintf ('%4d %16.8e %16.8e %9.2e %9.2e %9.2e %6s %9.2e %7.3fs\n', it, pcost, ...
                 dcost, relgap, pres, dres, '-', mu, elapsed);
      else
        fprintf ('%4d %16.8e %16.8e %9.2e %9.2e %9.2e %6.3f %9.2e %7.3fs\n', it, pcost, ...
                 dcost, relgap, pres, dres, step, mu, elapsed);
      end
    end

    score = max ([pres, dres, relgap]);
    if (score < best_score)
      best_score = score;  best_it = it;  best_x = x;  best_y = y;  best_zl = zl;
      best_S = S;  best_Z = Z;  best_tau = tau;
    end
    if (~isfinite (score) || ~isfinite (mu))
      status = 'stalled';  message = 'the iterates are no longer finite';
      break;
    end
    if (pres <= tol && dres <= tol && relgap <= tol)
      status = 'solved';
      message = sprintf ('relative gap and infeasibilities below %.1e', tol);
      break;
    end
    % Certificates: a dual ray (h'z + b'y < 0, G'z + A'y = 0) proves the
    % primal infeasible; a primal ray (c'x < 0, Gx + s = 0, Ax = 0) proves
    % the dual infeasible, i.e. the primal unbounded.
    if (by + hz < 0 && norm (rx - c * tau) / resx0 <= tol * (-(by + hz)))
      status = 'infeasible';
      message = 'a dual ray proves that no point satisfies the constraints';
      break;
    end
    if (cx < 0)
      % G x + s = h tau - rz
      hresz = sumsq (h * tau - rzl);
      for g = 1:ng
        hresz = hresz + sumsq (M0v{g} * tau - rz{g});
      end
      if (max (norm (b * tau - ry) / resy0, sqrt (hresz) / resz0) <= tol * (-cx))
        status = 'unbounded';
        message = 'a primal ray makes the objective decrease without bound';
        break;
      end
    end
    if (it == opts.maxiter)
      status = 'stalled';
      message = sprintf ('iteration limit (%d) reached', opts.maxiter);
      break;
    end

    % --- Nesterov-Todd scaling: with S = Ls Ls', Z = Lz Lz' and
    % Lz' Ls = U Lambda V', Ri = Lambda^-1/2 U' Lz'.
    ok = true;
    for g = 1:ng
      [Ls, e1] = chol (S{g}, 'lower');
      [Lz, e2] = chol (Z{g}, 'lower');
      if (e1 || e2)
        ok = false;
        break;
      end
      % The left singular vectors of Lz' Ls from the eigenvectors of
      % Lz' S Lz: its eigenvalues, the squares of Lambda, cluster near mu on
      % the central path, so the squaring costs no accuracy that matters,
      % and the symmetric eigensolver is several times cheaper than the SVD.
      X = Lz' * Ls;
      [U, Dv] = eig (X * X');
      l = sqrt (max (diag (Dv), realmin));
      lam{g} = l;
      Ri{g} = (U ./ sqrt (l'))' * Lz';
      isq = 1 ./ sqrt (l);
      Dg{g} = isq * isq';
      if (small(g))
        Bt{g} = scaled_columns (F{g}, Ri{g}, mm(g), V);
      end
    end
    if (~ok || any (sl <= 0) || any (zl <= 0))
      status = 'stalled';
      message = 'a slack or a dual matrix lost positive definiteness (rounding)';
      break;
    end
    wl = sqrt (sl ./ zl);
    laml = sqrt (sl .* zl);
    [fac, msg] = factor (K, Ri, wl);
    if (isempty (fac))
      status = 'stalled';  message = ['the Newton system cannot be solved accurately: ', msg];
      break;
    end
    for g = 1:ng
      T = Ri{g} * [reshape(M0v{g}, mm(g), mm(g)), reshape(rz{g}, mm(g), mm(g))];
      T = reshape (T, mm(g), mm(g), 2);
      hs{g} = reshape (T(:,:,1) * Ri{g}', [], 1);
      rzs{g} = reshape (T(:,:,2) * Ri{g}', [], 1);
    end
    hsl = h ./ wl;
    rzsl = rzl ./ wl;

    % --- the tau column and the predictor (sigma = 0) in one solve:
    % column 1: (-c, b, h~); column 2: (-rx, ry, rz~ + lambda).
    pz = cell (1, ng);
    for g = 1:ng
      lv = zeros (mm(g)^2, 1);  lv(dg{g}) = lam{g};
      pz{g} = [hs{g}, rzs{g} + lv];
    end
    % Far from the solution the directions need no refinement.
    if (score < 1e-3), ktol = tol; else, ktol = Inf; end
    [ux, uy, uz, uzl] = kkt (K, fac, Ri, Bt, wl, [-c, -rx], [b, ry], pz, [hsl, rzsl + laml], ktol);
    x1 = ux(:,1);  y1 = uy(:,1);  z1l = uzl(:,1);
    den = kappa / tau - c' * x1 - b' * y1 - hsl' * z1l;
    z1 = cell (1, ng);
    for g = 1:ng
      z1{g} = uz{g}(:,1);
      den = den - hs{g}' * z1{g};
    end

    for pass = 1:2
      if (pass == 1)
        eta = 1;
        x2 = ux(:,2);  y2 = uy(:,2);  z2l = uzl(:,2);
        z2 = cell (1, ng);
        for g = 1:ng, z2{g} = uz{g}(:,2); end
        ql = -laml;
        qs = cell (1, ng);
        for g = 1:ng, qs{g} = zeros (mm(g)^2, 1);  qs{g}(dg{g}) = -lam{g}; end
        rhs_t = -tau * kappa;
      else
        sigma = max (0, min (1, (1 - alpha)^3));
        eta = 1 - sigma;
        qs = cell (1, ng);  pz = cell (1, ng);
        for g = 1:ng
          % q = Lambda \ (-Lambda^2 + sigma mu I - ds~a o dz~a), o the
          % symmetrised product.
          m = mm(g);  l = lam{g};
          T = reshape (dss{g}, m, m) * reshape (dzs{g}, m, m);
          T = -(T + T') / 2;
          T(dg{g}) = T(dg{g}) + (sigma * mu - l'.^2);
          T = 2 * T ./ (l + l');
          qs{g} = T(:);
          pz{g} = eta * rzs{g} - qs{g};
        end
        ql = (-laml.^2 + sigma * mu - dsl .* dzl) ./ laml;
        rhs_t = -tau * kappa + sigma * mu - dtau * dkap;
        [x2, y2, z2, z2l] = kkt (K, fac, Ri, Bt, wl, -eta * rx, eta * ry, pz, eta * rzsl - ql, ktol);
      end
      num = -eta * rt + c' * x2 + b' * y2 + hsl' * z2l + rhs_t / tau;
      for g = 1:ng
        num = num + hs{g}' * z2{g};
      end
      dtau = num / den;
      dkap = (rhs_t - kappa * dtau) / tau;
      dx = x2 + dtau * x1;
      dy = y2 + dtau * y1;
      amax = Inf;
      for g = 1:ng
        m = mm(g);
        dzs{g} = z2{g} + dtau * z1{g};
        % ds from the linearised constraint itself, ds = L(dx) + M0 dtau +
        % eta rz, so that every step keeps S and M(x) consistent.
        if (small(g))
          dss{g} = Bt{g} * dx + hs{g} * dtau + eta * rzs{g};
          if (pass == 2)
            dsu{g} = F{g} * dx + M0v{g} * dtau + eta * rz{g};
          end
        else
          dsu{g} = F{g} * dx + M0v{g} * dtau + eta * rz{g};
          dss{g} = reshape (Ri{g} * reshape (dsu{g}, m, m) * Ri{g}', [], 1);
        end
        T1 = reshape (dss{g}, m, m);  T2 = reshape (dzs{g}, m, m);
        e = min ([eig((T1 + T1') .* Dg{g}); eig((T2 + T2') .* Dg{g})]) / 2;
        if (e < 0), amax = min (amax, -1 / e); end
      end
      dzl = z2l + dtau * z1l;
      dslu = h * dtau - G * dx + eta * rzl;
      dsl = dslu ./ wl;
      if (p > 0)
        r = [dsl; dzl] ./ [laml; laml];
        if (any (r < 0)), amax = min (amax, -1 / min (r)); end
      end
      if (dtau < 0), amax = min (amax, -tau / dtau); end
      if (dkap < 0), amax = min (amax, -kappa / dkap); end
      if (pass == 1)
        alpha = min (1, amax);
      else
        alpha = min (1, 0.99 * amax);
      end
    end
    if (~(alpha > 1e-10) || any (~isfinite ([dx; dtau; dkap])))
      status = 'stalled';  message = 'no progress: the step length fell to zero';
      break;
    end
    step = alpha;

    % --- additive updates in the original space: near the optimum Ri is far
    % from orthogonal, and recomputing S and Z from the scaled point would
    % cost them more digits than the step carries.
    x = x + alpha * dx;
    y = y + alpha * dy;
    for g = 1:ng
      m = mm(g);
      T = reshape (dsu{g}, m, m);
      S{g} = S{g} + alpha * (T + T') / 2;
      T = Ri{g}' * reshape (dzs{g}, m, m) * Ri{g};
      Z{g} = Z{g} + alpha * (T + T') / 2;
    end
    sl = sl + alpha * dslu;
    zl = zl + alpha * (dzl ./ wl);
    tau = tau + alpha * dtau;
    kappa = kappa + alpha * dkap;
  end

  info.iterations = it;
  switch (status)
    case 'solved'
      [x, y, zl, S, Z] = normalise (x, y, zl, S, Z, 1 / tau);
    case 'infeasible'
      [~, y, zl, ~, Z] = normalise (x, y, zl, S, Z, -1 / (by + hz));
      info.certificate = struct ('Z', {Z}, 'w', zl, 'y', y);
      x = NaN (V, 1);
    case 'unbounded'
      info.certificate = struct ('x', x / (-cx));
      x = NaN (V, 1);
    otherwise
      % The best point met, normalised.
      if (isfinite (best_score))
        [x, y, zl, S, Z] = normalise (best_x, best_y, best_zl, best_S, best_Z, 1 / best_tau);
        pcost = hrec(best_it+1,1);  dcost = hrec(best_it+1,2);  relgap = hrec(best_it+1,3);
        pres = hrec(best_it+1,4);  dres = hrec(best_it+1,5);
        message = sprintf ('%s; returning the point of iteration %d', message, best_it);
      end
  end
  info.status = status;
  info.message = message;
  info.primal = pcost;  info.dual = dcost;  info.gap = relgap;
  info.pinf = pres;  info.dinf = dres;
  if (any (strcmp (status, {'infeasible', 'unbounded'})))
    info.primal = NaN;  info.dual = NaN;
  end
  hrec = hrec(1:it+1,:);
  info.history = struct ('primal', hrec(:,1), 'dual', hrec(:,2), 'gap', hrec(:,3), ...
                         'pinf', hrec(:,4), 'dinf', hrec(:,5), 'step', hrec(:,6), ...
                         'mu', hrec(:,7), 'time', hrec(:,8));
end

function [x, y, zl, S, Z] = normalise (x, y, zl, S, Z, s)
  x = x * s;  y = y * s;  zl = zl * s;
  for g = 1:numel (S)
    S{g} = S{g} * s;  Z{g} = Z{g} * s;
  end
end

% The columns vec (Ri A_i Ri') of the scaled coefficients, all at once:
% [Ri A_1, ..., Ri A_V] by one product, the blocks stacked and multiplied by
% Ri' by another.
function B = scaled_columns (F, Ri, m, V)
  if (m <= 8)
    % For the smallest orders the Kronecker product is cheaper than the
    % reshapes: vec (Ri A Ri') = kron (Ri, Ri) vec (A).
    B = kron (Ri, Ri) * F;
    return;
  end
  Y = Ri * reshape (full (F), m, m * V);
  Y = reshape (permute (reshape (Y, m, m, V), [1 3 2]), m * V, m) * Ri';
  B = reshape (permute (reshape (Y, m, V, m), [1 3 2]), m * m, V);
end

% The Newton matrix H = sum_g (detbarrier Hessian) + G' diag (1/w^2) G and
% its Cholesky factor; with equalities also the factor of A H^-1 A'. When H
% is singular (variables in no cone) the equalities regularise it: H + A'A.
% A factor that needs a diagonal shift is refined against H itself.
function [fac, msg] = factor (K, Ri, wl)
  fac = [];  msg = '';
  H = [];
  for g = 1:K.ng
    % trace (W^-1 A_i W^-1 A_j) = trace (A~_i A~_j) with A~_i = Ri A_i Ri':
    % the kernel's Hessian at M = I for the coefficients carried through
    % Ri, so that no ill-conditioned W is ever inverted.
    in = K.in{g};
    T = Ri{g};
    for k = K.rowin{g}
      in{k} = in{k} * T';
    end
    for k = K.colin{g}
      in{k} = T * in{k};
    end
    if (K.scalars{g})
      % The kernel requires scalarFactors = [scalarPlus, scalarMinus] and
      % scalarFactorsT its transpose exactly, so both are rebuilt from the
      % scaled factors rather than scaled on their own.
      in{20} = [in{17}, in{18}];
      in{21} = in{20}';
    end
    [~, ~, ~, Hg] = detbarrier (in{:});
    if (isempty (H))
      H = Hg;
    else
      H += Hg;
    end
  end
  if (isempty (H))
    H = zeros (K.V);
  end
  if (K.p > 0)
    Gs = spdiags (1 ./ wl, 0, K.p, K.p) * K.G;
    H += Gs' * Gs;
  end
  fac.reg = false;
  [U, e] = chol (H);
  if (e && K.q > 0)
    H += K.A' * K.A;
    fac.reg = true;
    [U, e] = chol (H);
  end
  fac.shift = 0;
  if (e)
    d = max (abs (diag (H)));
    if (~(d > 0) || ~isfinite (d))
      fac = [];  msg = 'the Newton matrix is zero or not finite';
      return;
    end
    for sh = d * [1e-14, 1e-12, 1e-10]
      [U, e] = chol (H + sh * eye (K.V));
      if (~e)
        fac.shift = sh;
        break;
      end
    end
    if (e)
      fac = [];  msg = 'the Newton matrix is not positive definite';
      return;
    end
  end
  % Marked triangular, so that the solves skip the structure test; U' \ r
  % solves with the transpose without forming it.
  fac.U = matrix_type (U, 'upper');
  fac.H = H;
  if (K.q > 0)
    Y = fac.U' \ K.A';
    [LA, e] = chol (Y' * Y, 'lower');
    if (e)
      fac = [];  msg = 'the equality constraints are linearly dependent';
      return;
    end
    fac.Y = Y;  fac.LA = LA;
  end
end

% Solve  A' uy + G' uz = px,  A ux = py,  G ux - W'W uz = pz  for the columns
% of px, py, pz (pz given scaled: Ri pz Ri', resp. pz ./ w) and return uz
% scaled (Ri^-T uz Ri^-1, resp. w .* uz). The third equation holds by
% construction; the first is refined once when its residual is above what
% the tolerance can bear.
function [ux, uy, uz, uzl] = kkt (K, fac, Ri, Bt, wl, px, py, pz, pzl, tol)
  [ux, uy, uz, uzl] = kkt_solve (K, fac, Ri, Bt, wl, px, py, pz, pzl);
  if (isinf (tol))
    return;
  end
  scale = 1 + sqrt (sumsq (px, 1));
  prev = Inf;
  for pass = 1:3
    if (K.plain)
      r1 = px + Bt{1}' * uz{1};
    else
      r1 = px;
      if (K.q > 0), r1 = r1 - K.A' * uy; end
      if (K.p > 0), r1 = r1 - K.G' * (uzl ./ wl); end
      for g = 1:K.ng
        if (K.small(g))
          r1 = r1 + Bt{g}' * uz{g};
        else
          r1 = r1 + adjoint (K, Ri, g, uz{g});
        end
      end
    end
    res = max (sqrt (sumsq (r1, 1)) ./ scale);
    if (K.q > 0)
      r2 = py - K.A * ux;
      res = max (res, max (sqrt (sumsq (r2, 1)) ./ (1 + sqrt (sumsq (py, 1)))));
    else
      r2 = py;
    end
    if (res <= 1e-2 * tol || res >= prev / 2)
      return;
    end
    prev = res;
    z0 = cell (1, K.ng);
    for g = 1:K.ng, z0{g} = zeros (size (pz{g})); end
    [ex, ey, ez, ezl] = kkt_solve (K, fac, Ri, Bt, wl, r1, r2, z0, zeros (size (pzl)));
    ux = ux + ex;  uy = uy + ey;  uzl = uzl + ezl;
    for g = 1:K.ng
      uz{g} = uz{g} + ez{g};
    end
  end
end

% F_g' vec (Ri' U~ Ri) for the scaled columns U~ of a large group g.
function r = adjoint (K, Ri, g, u)
  m = K.m(g);
  r = zeros (K.V, columns (u));
  for j = 1:columns (u)
    T = Ri{g}' * reshape (u(:,j), m, m) * Ri{g};
    r(:,j) = K.F{g}' * T(:);
  end
end

function [ux, uy, uz, uzl] = kkt_solve (K, fac, Ri, Bt, wl, px, py, pz, pzl)
  if (K.plain && fac.shift == 0)
    % One small LMI group, nothing else: three products.
    ux = fac.U \ (fac.U' \ (px - Bt{1}' * pz{1}));
    uy = py;  uzl = pzl;
    uz = {-(Bt{1} * ux) - pz{1}};
    return;
  end
  ng = K.ng;
  rhs = px;
  for g = 1:ng
    if (K.small(g))
      rhs = rhs - Bt{g}' * pz{g};
    else
      rhs = rhs - adjoint (K, Ri, g, pz{g});
    end
  end
  if (K.p > 0)
    rhs = rhs + K.G' * (pzl ./ wl);
  end
  if (fac.reg)
    rhs = rhs + K.A' * py;
  end
  ux = solve_h (fac, rhs);
  if (K.q > 0)
    % uy = (A H^-1 A')^-1 (A H^-1 rhs - py); ux = H^-1 (rhs - A' uy)
    uy = fac.LA' \ (fac.LA \ (K.A * ux - py));
    ux = solve_h (fac, rhs - K.A' * uy);
  else
    uy = zeros (0, columns (px));
  end
  uz = cell (1, ng);
  for g = 1:ng
    m = K.m(g);
    if (K.small(g))
      uz{g} = -(Bt{g} * ux) - pz{g};
    else
      uz{g} = -pz{g};
      for j = 1:columns (ux)
        T = Ri{g} * reshape (K.F{g} * ux(:,j), m, m) * Ri{g}';
        uz{g}(:,j) = uz{g}(:,j) - T(:);
      end
    end
  end
  if (K.p > 0)
    uzl = (K.G * ux) ./ wl - pzl;
  else
    uzl = pzl;
  end
end

function u = solve_h (fac, r)
  u = fac.U \ (fac.U' \ r);
  if (fac.shift > 0)
    % Refinement against the unshifted matrix.
    for k = 1:10
      res = r - fac.H * u;
      u = u + fac.U \ (fac.U' \ res);
      if (norm (res, 1) <= 1e-13 * (norm (r, 1) + norm (fac.H, 1) * norm (u, 1)))
        return;
      end
    end
  end
end

% ---------------------------------------------------------------------------
% The cones of P: LMIs stacked into groups (consecutive LMIs whose orders add
% up to at most 24 share one kernel call: for small blocks the call's fixed
% cost outweighs the dense work on the stack), the linear rows, the equalities.
function K = cones (P)
  V = P.V;
  K.V = V;
  lmis = P.lmi;
  nl = numel (lmis);
  for k = 1:nl
    L = lmis{k};
    if (~all (isfinite (L.M0(:))))
      finite_or_error (L.M0, [lmi_name(L, k), '.M0']);
    end
    if (~all (isfinite (nonzeros (L.F))))
      finite_or_error (nonzeros (L.F), [lmi_name(L, k), '.F']);
    end
  end
  groups = {};
  k = 1;
  while (k <= nl)
    j = k;  total = lmis{k}.m;
    while (j < nl && total + lmis{j+1}.m <= 24)
      j = j + 1;  total = total + lmis{j}.m;
    end
    groups{end+1} = k:j;
    k = j + 1;
  end
  K.ng = numel (groups);
  K.m = zeros (1, K.ng);
  K.M0 = cell (1, K.ng);  K.F = cell (1, K.ng);  K.in = cell (1, K.ng);
  K.members = groups;  K.scalars = cell (1, K.ng);  K.M0v = cell (1, K.ng);  K.small = false (1, K.ng);  K.moff = cell (1, K.ng);  K.msize = cell (1, K.ng);
  zero_slots = {7, zeros(P.symLen, 1); 11, zeros(P.skewLen, 1); ...
                15, zeros(P.rectLen, 1); 19, zeros(P.nScalar, 1)};
  for g = 1:K.ng
    ks = groups{g};
    sizes = cellfun (@(L) L.m, lmis(ks));
    K.msize{g} = sizes;
    K.moff{g} = [0, cumsum(sizes(1:end-1))];
    if (numel (ks) == 1)
      L = lmis{ks};
      in = L.inputs;
      K.M0{g} = full (L.M0);
      K.F{g} = sparse (L.F);
    else
      [in, st] = lmi_stack (P, ks);
      K.M0{g} = full (st.M0);
      K.F{g} = sparse (st.F);
    end
    for r = 1:rows (zero_slots)
      in{zero_slots{r,1}} = zero_slots{r,2};
    end
    in{22} = eye (sum (sizes));
    in{23} = [0 1];
    K.in{g} = in;
    % Coefficient stacks with m columns (scaled from the right) and with m
    % rows (scaled from the left); empty ones are left alone.
    K.rowin{g} = [3 4 5 6 9 10 13 14](cellfun (@(a) ~isempty (a), in([3 4 5 6 9 10 13 14])));
    K.colin{g} = [17 18](cellfun (@(a) ~isempty (a), in([17 18])));
    K.scalars{g} = ~isempty (in{20});
    K.m(g) = sum (sizes);
    K.M0v{g} = K.M0{g}(:);
    % Small groups carry their scaled coefficients as one dense m^2 x V
    % matrix (few operations per iteration); large ones go matrix by matrix.
    K.small(g) = K.m(g)^3 * V <= 2e6;
    if (K.small(g))
      K.F{g} = full (K.F{g});
    end
  end
  if (isfield (P, 'ineq') && ~isempty (P.ineq) && isfield (P.ineq, 'G'))
    K.G = sparse (P.ineq.G);  K.h = full (double (P.ineq.h(:)));
  else
    K.G = sparse (0, V);  K.h = zeros (0, 1);
  end
  if (isfield (P, 'eq') && ~isempty (P.eq) && isfield (P.eq, 'A'))
    K.A = sparse (P.eq.A);  K.b = full (double (P.eq.b(:)));
  else
    K.A = sparse (0, V);  K.b = zeros (0, 1);
  end
  finite_or_error (nonzeros (K.G), 'P.ineq.G');
  finite_or_error (K.h, 'P.ineq.h');
  finite_or_error (nonzeros (K.A), 'P.eq.A');
  finite_or_error (K.b, 'P.eq.b');
  K.p = rows (K.G);  K.q = rows (K.A);
  K.plain = K.ng == 1 && K.small(1) && K.p == 0 && K.q == 0;
  if (K.ng == 0 && K.p == 0)
    error ('lmi_solve: the problem has no LMI and no inequality');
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
  o = struct ('tol', 1e-8, 'maxiter', 100, 'verbose', 1, 'box', [], 'herm', []);
  names = fieldnames (opts);
  valid = fieldnames (o);
  for k = 1:numel (names)
    f = names{k};
    if (~any (strcmp (f, valid)))
      error ('lmi_solve: unknown option ''%s''; valid options: %s', f, strjoin (valid', ', '));
    end
    o.(f) = opts.(f);
  end
  if (~isnumeric (o.tol) || ~isscalar (o.tol) || ~(o.tol > 0) || ~(o.tol < 1))
    error ('lmi_solve: opts.tol must be a number between 0 and 1');
  end
  if (~isnumeric (o.maxiter) || ~isscalar (o.maxiter) || o.maxiter < 0 || o.maxiter ~= fix (o.maxiter))
    error ('lmi_solve: opts.maxiter must be a non-negative integer');
  end
  if (~(isnumeric (o.verbose) || islogical (o.verbose)) || ~isscalar (o.verbose))
    error ('lmi_solve: opts.verbose must be 0 or 1');
  end
  o.verbose = double (o.verbose) ~= 0;
end
