function ok = run_examples (sizes, plotfile)
% RUN_EXAMPLES  Run every worked example, print its checks, plot the convergence.
%
%   ok = run_examples ()
%   ok = run_examples (sizes, plotfile)
%
%   sizes is 'full' (default: the sizes of the demo) or 'small' (the sizes
%   of the test suite). plotfile, when given and not empty, names a PNG file
%   for the convergence plot (the solver's relative gap against the
%   iteration, 0 being the start, one curve per example), drawn without a
%   display by plot_convergence.
%   ok is true when every check of every example passed.

  if (nargin < 1 || isempty (sizes)), sizes = 'full'; end
  if (nargin < 2), plotfile = ''; end
  switch (sizes)
    case 'full'
      runs = {@() lyapunov_trace(5), @() lyapunov_trace(30), @() hinf_norm(8), ...
              @() state_feedback(6), @() hermitian_lambda_max(6), @() lyapunov_nonnormal(20), ...
              @() logdet_steiner_inellipse(), @() logdet_steiner_circumellipse(), @() logdet_mvee(30), ...
              @() logdet_doptimal(20), @() logdet_covsel(6)};
    case 'small'
      runs = {@() lyapunov_trace(3), @() hinf_norm(3), @() state_feedback(3), ...
              @() hermitian_lambda_max(2), @() lyapunov_nonnormal(4)};
    otherwise
      error ('run_examples: sizes must be ''full'' or ''small''');
  end

  results = cell (1, numel (runs));
  for k = 1:numel (runs)
    results{k} = runs{k}();
  end

  fprintf ('\n== Summary\n');
  fprintf ('  %-30s %-10s %10s %12s %9s\n', 'example', 'status', 'iterations', 'relative gap', 'time');
  ok = true;
  for k = 1:numel (results)
    r = results{k};
    if (r.pass), verdict = 'passed'; else, verdict = 'FAILED'; end
    fprintf ('  %-30s %-10s %10d %12.2e %8.3fs  %s\n', r.name, r.info.status, r.info.iterations, ...
             r.info.gap, r.info.time, verdict);
    ok = ok && r.pass;
  end

  if (~isempty (plotfile))
    curves = cell (numel (results), 3);
    for k = 1:numel (results)
      gap = results{k}.info.history.gap;
      iteration = 0:numel (gap) - 1;
      curves(k, :) = {results{k}.name, iteration, gap};
    end
    labels = struct ('xlabel', 'iteration', 'ylabel', 'relative gap', ...
                     'title', 'Interior-point method: relative gap per iteration');
    [drawn, why] = plot_convergence (curves, plotfile, labels);
    if (drawn)
      fprintf ('  convergence plot: %s\n', plotfile);
    else
      fprintf ('  convergence plot: not drawn (%s)\n', why);
    end
  end
end
