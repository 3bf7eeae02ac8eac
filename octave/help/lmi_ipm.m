% LMI_IPM  The compiled interior-point iteration of lmi_solve (not meant to
% be called directly: call lmi_solve).
%
%   [x, y, w, S, Z, figures, message, history] = lmi_ipm (M0s, Fs, ins, G, h, A, b, c, x0, opts)
%   [x, y, w, S, Z, figures, message, history] = lmi_ipm (M0s, Fs, ins, G, h, A, b, c, x0, opts, logdet)
%
%   M0s, Fs and ins hold one entry per LMI (or stack of LMIs, see lmi_stack):
%   its constant term, the m^2 x V derivative of vec M (full or sparse) and
%   the 23 detbarrier inputs of its terms (the value slots, constTerm and mode
%   are set by lmi_ipm); G, h and A, b the linear inequalities and equalities
%   (G and A sparse); c the cost, x0 the start or []; opts = [tol, maxiter,
%   verbose, seconds already spent, tol_inaccurate, threads (0: the kernels'
%   own setting), form (0 auto, 1 as given, 2 the dual: lmi_solve's opts.form)].
%   logdet (optional) holds one weight per entry of M0s, finite and >= 0:
%   the objective becomes c'*x - sum_g logdet(g) * log det M_g(x) (0: no
%   term for that entry; [] or no logdet: none).
%   figures = [status (0 solved, 1 infeasible, 2 unbounded, 3 stalled,
%   4 solved_inaccurate),
%   iterations, primal, dual, gap, pinf, dinf]; history is 8 x (iterations + 1)
%   with the rows primal, dual, gap, pinf, dinf, step, mu, time.
%
%   See also lmi_solve.
