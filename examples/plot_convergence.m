function [drawn, why] = plot_convergence (curves, plotfile, labels)
% PLOT_CONVERGENCE  Draw curves on a logarithmic y axis into a PNG file, without a display.
%
%   [drawn, why] = plot_convergence (curves, plotfile)
%   [drawn, why] = plot_convergence (curves, plotfile, labels)
%
%   curves is a cell array with one row {name, xdata, ydata} per curve:
%   ydata (positive; NaN leaves a gap) is drawn against xdata on a
%   logarithmic y axis, with markers, and the names make the legend.
%   labels is an optional struct with any of the fields xlabel, ylabel and
%   title (strings, TeX markup allowed).
%
%   The figure is drawn invisibly with the gnuplot toolkit and printed with
%   Ghostscript, 800 x 500 pixels, so no display is needed. An existing
%   plotfile is deleted first. drawn is true when plotfile was written;
%   otherwise why names what is missing (gnuplot, Ghostscript, the font
%   Octave measures text with), nothing is printed and no file is left.

  if (nargin < 2 || nargin > 3)
    print_usage ();
  end
  if (nargin < 3)
    labels = struct ();
  end
  check_curves (curves);
  if (! ischar (plotfile) || isempty (plotfile))
    error ('plot_convergence: plotfile must be a file name');
  end
  if (! isstruct (labels) || ! isscalar (labels))
    error ('plot_convergence: labels must be a scalar struct');
  end
  unknown = setdiff (fieldnames (labels), {'xlabel', 'ylabel', 'title'});
  if (! isempty (unknown))
    error ('plot_convergence: labels has the unknown field ''%s''; it takes xlabel, ylabel and title', ...
           unknown{1});
  end

  if (exist (plotfile, 'file'))
    delete (plotfile);
  end
  drawn = false;
  why = missing_prerequisite ();
  if (! isempty (why))
    return;
  end

  % Octave discourages gnuplot for interactive plots; for a file drawn
  % without a display it is the toolkit that works.
  state = warning ('query', 'Octave:gnuplot-graphics');
  warning ('off', 'Octave:gnuplot-graphics');
  h = [];
  try
    h = figure ('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 8 5]);
    graphics_toolkit (h, 'gnuplot');
    for k = 1:rows (curves)
      % a gap of exactly 0 (a problem solved in closed form at its last
      % step) has no place on a log axis: the curve ends before it
      y = curves{k, 3};
      y(! (y > 0)) = NaN;
      semilogy (curves{k, 2}, y, '-o', 'markersize', 4);
      hold on;
    end
    hold off;
    grid on;
    % One tick per power of ten, written as such (gnuplot's own labels pad
    % the exponent: 10^{03}).
    y = cellfun (@(v) v(:)', curves(:, 3)', 'UniformOutput', false);
    y = [y{:}];
    y = y(isfinite (y) & y > 0);
    if (! isempty (y))
      lo = floor (log10 (min (y)));
      hi = ceil (log10 (max (y)));
      e = lo:max (1, ceil ((hi - lo) / 14)):hi;
      set (gca, 'ytick', 10 .^ e, 'yticklabel', arrayfun (@(k) sprintf ('10^{%d}', k), e, 'UniformOutput', false));
    end
    set (gca, 'gridcolor', [0.8 0.8 0.8], 'gridalpha', 1);
    for f = fieldnames (labels)'
      feval (f{1}, labels.(f{1}));
    end
    % Falling curves leave the top right corner empty.
    legend (curves(:, 1), 'location', 'northeast');
    print (h, plotfile, '-dpng', '-r100');
    drawn = exist (plotfile, 'file') == 2;
    if (! drawn)
      why = sprintf ('printing produced no file %s', plotfile);
    end
  catch err
    why = err.message;
  end
  if (! isempty (h) && ishghandle (h))
    close (h);
  end
  warning (state.state, 'Octave:gnuplot-graphics');
  if (! drawn && exist (plotfile, 'file'))
    delete (plotfile);
  end
end

function check_curves (curves)
  if (! iscell (curves) || columns (curves) != 3 || rows (curves) < 1)
    error ('plot_convergence: curves must be a cell array with rows {name, xdata, ydata}; it is %s %s', ...
           size_text (curves), class (curves));
  end
  for k = 1:rows (curves)
    if (! ischar (curves{k, 1}))
      error ('plot_convergence: curves{%d,1} (the name) must be a string; it is a %s', k, class (curves{k, 1}));
    end
    for j = 2:3
      v = curves{k, j};
      if (! isnumeric (v) || ! isreal (v) || ! isvector (v))
        error ('plot_convergence: curves{%d,%d} must be a real vector; it is %s %s', ...
               k, j, size_text (v), class (v));
      end
    end
    if (numel (curves{k, 2}) != numel (curves{k, 3}))
      error ('plot_convergence: curves{%d,2} (xdata) has %d elements and curves{%d,3} (ydata) %d; they must match', ...
             k, numel (curves{k, 2}), k, numel (curves{k, 3}));
    end
  end
end

function s = size_text (v)
  s = regexprep (mat2str (size (v)), '[\[\]]', '');
  s = strrep (s, ' ', ' x ');
end

% What a headless PNG needs beyond Octave, by the package that provides it.
function why = missing_prerequisite ()
  why = '';
  if (isempty (file_in_path (getenv ('PATH'), gnuplot_binary ())))
    why = sprintf ('%s is not installed; make deps installs gnuplot-nox', gnuplot_binary ());
  elseif (isempty (file_in_path (getenv ('PATH'), 'gs')))
    why = 'Ghostscript (gs) is not installed; make deps installs ghostscript';
  elseif (! text_renders ())
    why = 'Octave cannot load a font to measure text; make deps installs fonts-freefont-otf';
  end
end

% Octave measures every label with FreeType whatever the toolkit; without
% its font, creating axes fails after a stream of warnings. Probe once with
% warnings off so that a missing font gives one clear reason instead.
function ok = text_renders ()
  state = warning ();
  warning ('off', 'all');
  h = [];
  try
    h = figure ('visible', 'off');
    graphics_toolkit (h, 'gnuplot');
    axes ('parent', h);
    ok = true;
  catch
    ok = false;
  end
  if (! isempty (h) && ishghandle (h))
    close (h);
  end
  warning (state);
end
