function ok = run_examples (sizes, plotfile)
% RUN_EXAMPLES  Run every worked example, print its checks, plot the convergence.
%
%   ok = run_examples ()
%   ok = run_examples (sizes, plotfile)
%
%   sizes is 'full' (default: the sizes of the demo) or 'small' (the sizes
%   of the test suite). plotfile, when given and not empty, names a PNG file
%   for the convergence plot (gap bound against Newton steps, one curve per
%   example); it is drawn with gnuplot when Octave can draw without a display.
%   ok is true when every check of every example passed.

  if (nargin < 1 || isempty (sizes)), sizes = 'full'; end
  if (nargin < 2), plotfile = ''; end
  switch (sizes)
    case 'full'
      runs = {@() lyapunov_trace(5), @() lyapunov_trace(30), @() hinf_norm(8), ...
              @() state_feedback(6), @() hermitian_lambda_max(6)};
    case 'small'
      runs = {@() lyapunov_trace(3), @() hinf_norm(3), @() state_feedback(3), ...
              @() hermitian_lambda_max(2)};
    otherwise
      error ('run_examples: sizes must be ''full'' or ''small''');
  end

  results = cell (1, numel (runs));
  for k = 1:numel (runs)
    results{k} = runs{k}();
  end

  fprintf ('\n== Summary\n');
  ok = true;
  for k = 1:numel (results)
    r = results{k};
    if (r.pass), verdict = 'passed'; else, verdict = 'FAILED'; end
    fprintf ('  %-26s %-48s %s\n', r.name, r.hist.message, verdict);
    ok = ok && r.pass;
  end

  if (~isempty (plotfile))
    if (plot_convergence (results, plotfile))
      fprintf ('  convergence plot: %s\n', plotfile);
    else
      fprintf ('  convergence plot: not drawn (no headless graphics toolkit)\n');
    end
  end
end

function done = plot_convergence (results, plotfile)
  done = false;
  try
    % Octave advises against gnuplot for interactive use; for a PNG file
    % without a display it is the toolkit that works.
    warning ('off', 'Octave:gnuplot-graphics');
    graphics_toolkit ('gnuplot');
    h = figure ('visible', 'off');
    for k = 1:numel (results)
      semilogy ([0, results{k}.hist.newtonTotal], [NaN, results{k}.hist.gap], '-o');
      hold on;
    end
    hold off;
    grid on;
    xlabel ('Newton steps');
    ylabel ('duality-gap bound \nu/t');
    title ('Barrier method: gap bound after each centering');
    legend (cellfun (@(r) r.name, results, 'UniformOutput', false));
    print (h, plotfile, '-dpng');
    close (h);
    done = exist (plotfile, 'file') == 2;
  catch err
    fprintf ('  (plot failed: %s)\n', err.message);
  end
end
