function [u, iterations, measure] = khachiyan_weights (Q, tol)
% KHACHIYAN_WEIGHTS  Weights u on the simplex that maximise log det (Q diag(u) Q').
%
%   [u, iterations, measure] = khachiyan_weights (Q, tol)
%
%   Q is k x n with rank k. The maximiser is characterised by
%   g_i = q_i' X^-1 q_i <= k for every i, with equality where u_i > 0
%   (X = Q diag(u) Q'). Khachiyan's barycentric coordinate ascent moves u
%   towards the vertex e_j of the largest g_j, u <- (1 - t) u + t e_j with
%   the exact line search t = (g_j - k) / (k (g_j - 1)); the away step of
%   Todd and Yildirim moves away from the supported vertex of the least g_l
%   in the same way (t < 0, clipped where u_l reaches 0; when g_l <= 1
%   log det grows all the way to that point). Both together
%   converge linearly. The iteration stops when
%     measure = max (max_i g_i / k - 1, 1 - min_{u_i > 0} g_i / k) <= tol.
%   For MVEE of points p_i, Q = [p_1 ... p_n; 1 ... 1]; for a D-optimal
%   design on vectors v_i, Q = [v_1 ... v_n].

  [k, n] = size (Q);
  u = ones (n, 1) / n;
  maxit = 1e6;
  for iterations = 0:maxit
    X = Q * (u .* Q');
    g = sum (Q .* (X \ Q), 1)';
    [gmax, j] = max (g);
    support = find (u > 0);
    [gmin, l] = min (g(support));
    l = support(l);
    up = gmax / k - 1;
    down = 1 - gmin / k;
    measure = max (up, down);
    if (measure <= tol || iterations == maxit)
      break;
    end
    if (up >= down)
      t = (gmax - k) / (k * (gmax - 1));
      u = (1 - t) * u;
      u(j) = u(j) + t;
    else
      cap = -u(l) / (1 - u(l));          % the step at which u_l reaches 0
      if (gmin > 1)
        t = (gmin - k) / (k * (gmin - 1));
      else
        t = -Inf;                        % log det grows all the way to the cap
      end
      drop = t <= cap;
      t = max (t, cap);
      u = (1 - t) * u;
      u(l) = u(l) + t;
      if (drop)
        u(l) = 0;
      end
    end
  end
end
