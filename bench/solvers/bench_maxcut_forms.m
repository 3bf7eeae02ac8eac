function results = bench_maxcut_forms (out, varargin)
% BENCH_MAXCUT_FORMS  Max-cut's SDP relaxation written two ways, solved by lmi_solve and by CSDP.
%
%   results = bench_maxcut_forms (out, 'name', value, ...)
%
%   For each order n, a fixed-seed random graph (every pair of vertices an
%   edge with probability 0.2, L its Laplacian) and its max-cut relaxation
%   written the two ways a user writes it:
%     natural form  X a symmetric matrix variable of order n (one variable
%                   per entry, V = n(n+1)/2), X >= 0, diag (X) = 1 as
%                   equalities, minimise <-L/4, X>;
%     scalar form   n scalars y, minimise sum (y) subject to
%                   Diag (y) - L/4 >= 0; its optimum is minus the natural
%                   form's.
%   The natural form is solved with opts.form 'auto' (which solves its dual,
%   one variable per row of diag (X) = 1) and, for the smallest orders,
%   'given' (the V variables as written); the scalar form is solved by
%   lmi_solve and, from the SDPA file lmi_write_sdpa writes of it, by CSDP.
%   Each solver: one untimed warm-up run, then R rounds of all of them in
%   turn; medians. Ours is timed around the lmi_solve call alone (tic/toc,
%   verbose 0), CSDP around its whole process (timed_run.sh).
%
%   Options:
%     repeats    timed runs per solver and order, R (default 3)
%     sizes      orders n (default [60 120 250])
%     given_max  largest n at which the natural form is also solved with
%                opts.form 'given' (default 60)
%     timeout    seconds allowed to one CSDP run (default 1800)
%     command    how the run was started, for the caption
%     pinning    how the run was pinned to cores, for the caption
%
%   Writes maxcut_forms.md (the table) and maxcut_forms.csv in out; results
%   is a struct array, one entry per order and solver, with the CSV's fields.

  if (nargin < 1 || ~ischar (out))
    error ('bench_maxcut_forms: the first argument is the output folder');
  end
  cfg = options (varargin{:});
  if (~exist (out, 'dir'))
    mkdir (out);
  end
  work = fullfile (out, 'solver-files');
  if (~exist (work, 'dir'))
    mkdir (work);
  end
  csdpInstalled = system ('command -v csdp >/dev/null 2>&1') == 0;

  results = [];
  for n = cfg.sizes
    mc = maxcut_problem (n);
    name = sprintf ('maxcut%d', n);
    file = [name '.dat-s'];
    lmi_write_sdpa (fullfile (work, file), mc.Q, mc.d);
    fprintf ('== %s (V natural = %d, scalar = %d)\n', name, mc.P.V, mc.Q.V);

    rows = [blank_row(n, mc, 'natural_auto'), blank_row(n, mc, 'natural_given'), ...
            blank_row(n, mc, 'scalar'), blank_row(n, mc, 'csdp')];
    run = true (1, numel (rows));
    if (n > cfg.given_max)
      rows(2).status = 'not run';
      run(2) = false;
    end
    if (~csdpInstalled)
      rows(4).status = 'not installed';
      run(4) = false;
    end
    % Round 0 is the warm-up (not recorded); a solver that errs or times
    % out is not run again.
    for r = 0:cfg.repeats
      for k = find (run)
        switch (rows(k).solver)
          case 'natural_auto'
            rows(k) = run_ours (rows(k), mc.P, mc.c, 'auto', r > 0);
          case 'natural_given'
            rows(k) = run_ours (rows(k), mc.P, mc.c, 'given', r > 0);
          case 'scalar'
            rows(k) = run_ours (rows(k), mc.Q, mc.d, 'auto', r > 0);
          case 'csdp'
            rows(k) = run_csdp (rows(k), work, file, name, numel (mc.d), cfg.timeout, r > 0);
        end
        run(k) = ~strncmp (rows(k).status, 'error', 5) && ~strncmp (rows(k).status, 'timed out', 9);
      end
    end
    for k = 1:numel (rows)
      if (~isempty (rows(k).times))
        rows(k).time = median (rows(k).times);
      end
      fprintf ('   %-14s %-18s it %-4s time %-9s obj %s\n', rows(k).solver, rows(k).status, ...
               num2str (rows(k).iterations), num2str (rows(k).time, 4), num2str (rows(k).objective, 12));
    end
    results = [results, rows];
  end

  write_csv (fullfile (out, 'maxcut_forms.csv'), results);
  write_table (fullfile (out, 'maxcut_forms.md'), results, cfg, csdpInstalled);
  fprintf ('wrote %s and %s\n', fullfile (out, 'maxcut_forms.csv'), fullfile (out, 'maxcut_forms.md'));
end

% ---------------------------------------------------------------- setup

function cfg = options (varargin)
  cfg.repeats = 3;
  cfg.sizes = [60 120 250];
  cfg.given_max = 60;
  cfg.timeout = 1800;
  cfg.command = 'bench_maxcut_forms';
  cfg.pinning = 'none';
  if (mod (numel (varargin), 2))
    error ('bench_maxcut_forms: options come in name, value pairs');
  end
  for k = 1:2:numel (varargin)
    name = varargin{k};
    if (~ischar (name) || ~isfield (cfg, name))
      error ('bench_maxcut_forms: unknown option; valid options: %s', strjoin (fieldnames (cfg)', ', '));
    end
    cfg.(name) = varargin{k + 1};
  end
  if (~isnumeric (cfg.repeats) || ~isscalar (cfg.repeats) || cfg.repeats < 1 || cfg.repeats ~= fix (cfg.repeats))
    error ('bench_maxcut_forms: repeats must be a positive integer');
  end
end

function mc = maxcut_problem (n)
  % The graph: each pair of vertices an edge with probability 0.2, drawn
  % from Octave's uniform generator seeded with n, so every run and every
  % machine solves the same graphs.
  rand ('state', n);
  U = triu (rand (n) < 0.2, 1);
  W = double (U + U');
  L = diag (sum (W, 2)) - W;
  mc.n = n;
  mc.edges = nnz (U);

  % Natural form: X of order n, one variable per entry; diag (X) = 1 are
  % the rows of X's matrix F at the diagonal entries.
  d = struct ();
  d.sym{1}.order = n;
  d.M0 = zeros (n);
  d.sym{1}.plus = {eye(n)};
  P0 = lmi_build (d);
  d.eq.A = P0.lmi{1}.F((0:n-1) * n + (1:n), :);
  d.eq.b = ones (n, 1);
  mc.P = lmi_build (d);
  mc.c = lmi_objective (mc.P, struct ('sym', {{-L / 4}}));

  % Scalar form: Diag (y) - L/4 >= 0, minimise sum (y).
  e = struct ();
  e.M0 = -L / 4;
  for i = 1:n
    e.scalar{i} = struct ('coef', sparse (i, i, 1, n, n));
  end
  mc.Q = lmi_build (e);
  mc.d = ones (n, 1);
end

% ---------------------------------------------------------------- runs

function row = blank_row (n, mc, solver)
  row = struct ('n', n, 'edges', mc.edges, 'V_natural', mc.P.V, 'V_scalar', mc.Q.V, 'solver', solver, ...
                'status', '', 'iterations', NaN, 'objective', NaN, 'time', NaN, 'times', [], ...
                'message', '');
end

function row = run_ours (row, P, c, form, timed)
  opts.verbose = 0;
  opts.form = form;
  try
    t0 = tic;
    [x, ~, info] = lmi_solve (P, c, [], opts);
    t = toc (t0);
  catch err
    row.status = ['error: ' err.message];
    return;
  end
  if (timed)
    row.times(end + 1) = t;
  end
  row.status = info.status;
  row.iterations = info.iterations;
  row.message = info.message;
  if (isnumeric (x) && numel (x) == numel (c) && all (isfinite (x(:))))
    row.objective = c(:)' * double (x(:));
  end
end

function row = run_csdp (row, work, file, name, V, timeout, timed)
  % CSDP's whole process, in the work folder with short relative names.
  files = strcat (name, {'.csdp.log', '.csdp.sol', '.csdp.time'});
  for f = files
    if (exist (fullfile (work, f{1}), 'file'))
      delete (fullfile (work, f{1}));
    end
  end
  script = fullfile (fileparts (mfilename ('fullpath')), 'timed_run.sh');
  code = system (sprintf ('cd %s && timeout %d bash %s %s %s csdp %s %s', shell_quote (work), timeout, ...
                          shell_quote (script), files{3}, files{1}, file, files{2}));
  t = timed_run_seconds (fullfile (work, files{3}));
  if (timed)
    row.times(end + 1) = t;
  end
  if (code == 124)
    row.status = sprintf ('timed out (%d s)', timeout);
    return;
  end
  txt = '';
  if (exist (fullfile (work, files{1}), 'file'))
    txt = fileread (fullfile (work, files{1}));
  end
  tok = regexp (txt, 'Iter:\s*(\d+)', 'tokens');
  if (~isempty (tok))
    row.iterations = str2double (tok{end}{1});
  end
  msg = regexp (txt, '(?m)^((?:Success|Partial|Failure|Stuck|Lack)[^\n]*)', 'tokens', 'once');
  if (code == 0 && ~isempty (msg) && strncmp (msg{1}, 'Success: SDP solved', 19))
    row.status = 'solved';
  elseif (~isempty (msg))
    row.status = strtrim (msg{1});
  else
    row.status = sprintf ('exit %d, no result', code);
  end
  % The first line of CSDP's solution file is its y, the file's x: with
  % the cost all ones, the objective is its sum.
  solf = fullfile (work, files{2});
  if (exist (solf, 'file'))
    fid = fopen (solf, 'r');
    line = fgetl (fid);
    fclose (fid);
    y = [];
    if (ischar (line))
      y = sscanf (line, '%f');
    end
    if (numel (y) == V && all (isfinite (y)))
      row.objective = sum (y);
    end
  end
end



% ---------------------------------------------------------------- output

function write_csv (file, rows)
  fid = fopen (file, 'w');
  closer = onCleanup (@() fclose (fid));
  fprintf (fid, 'n,edges,V_natural,V_scalar,solver,status,iterations,objective,time_median_s,times_s,message\n');
  for r = rows
    fprintf (fid, '%d,%d,%d,%d,%s,"%s",%g,%.17g,%.6g,"%s","%s"\n', r.n, r.edges, r.V_natural, r.V_scalar, ...
             r.solver, strrep (r.status, '"', ''''), r.iterations, r.objective, r.time, ...
             strtrim (sprintf ('%.6g ', r.times)), strrep (r.message, '"', ''''));
  end
end

function write_table (file, rows, cfg, csdpInstalled)
  [~, cpu] = system ('sed -n ''s/^model name[[:space:]]*:[[:space:]]*//p'' /proc/cpuinfo | head -n 1');
  cpu = strtrim (cpu);
  if (isempty (cpu)), cpu = 'an unknown CPU'; end
  [st, v] = system ('dpkg-query -W -f=''${Version}'' coinor-csdp 2>/dev/null');
  if (~csdpInstalled)
    csdp = 'CSDP not installed';
  elseif (st == 0)
    csdp = ['CSDP ' strtrim(v)];
  else
    csdp = 'CSDP';
  end
  L = {};
  L{end + 1} = sprintf (['Measured %s on %s, one thread (OPENBLAS_NUM_THREADS=%s, OMP_NUM_THREADS=%s), ' ...
                         'pinning: %s; Octave %s, %s. Reproduce with `%s`; raw results in ' ...
                         '`build/bench-results/maxcut_forms.csv`.'], ...
                        datestr (now (), 'yyyy-mm-dd HH:MM'), cpu, env_or ('OPENBLAS_NUM_THREADS'), ...
                        env_or ('OMP_NUM_THREADS'), cfg.pinning, OCTAVE_VERSION, csdp, cfg.command);
  L{end + 1} = '';
  L{end + 1} = sprintf (['Each order: one untimed warm-up run of every solver, then %d rounds of all of them ' ...
                         'in turn; medians. *Ours*: the `lmi_solve` call alone (tic/toc, verbose 0), the problem ' ...
                         'built beforehand; *natural auto* and *natural given*: the natural form with ' ...
                         '`opts.form` ''auto'' and ''given''; *scalar*: the scalar form. *CSDP*: the wall time ' ...
                         'of its whole process on the SDPA file `lmi_write_sdpa` writes of the scalar form ' ...
                         '(`bench/solvers/timed_run.sh`). The last column: the largest relative difference ' ...
                         'between the max-cut bounds of the runs (the natural forms'' optima negated), and ' ...
                         'whether it is below 1e-7.'], cfg.repeats);
  L{end + 1} = '';
  L{end + 1} = ['| n | V natural | ours natural auto (s) | steps | ours natural given (s) | ours scalar (s) | ' ...
                'steps | CSDP (s) | steps | natural / scalar | natural / CSDP | objectives agree (rel. diff.) |'];
  L{end + 1} = ['|' repmat('---|', 1, 12)];
  notRun = false;
  for n = unique ([rows.n])
    pr = rows([rows.n] == n);
    a = pick (pr, 'natural_auto');
    g = pick (pr, 'natural_given');
    s = pick (pr, 'scalar');
    c = pick (pr, 'csdp');
    notRun = notRun || strcmp (g.status, 'not run');
    % Max-cut bounds: the natural form minimises <-L/4, X>, the scalar
    % form and CSDP the bound itself.
    bounds = [-a.objective, s.objective, c.objective];
    if (strcmp (g.status, 'solved'))
      bounds(end + 1) = -g.objective;
    end
    ok = isfinite (bounds) & [strcmp(a.status, 'solved'), strcmp(s.status, 'solved'), ...
                              strcmp(c.status, 'solved'), true(1, numel (bounds) - 3)];
    if (all (ok))
      diff = (max (bounds) - min (bounds)) / abs (s.objective);
      agree = sprintf ('%s (%.1e)', yes_no (diff <= 1e-7), diff);
    else
      agree = 'not all solved';
    end
    cells = {sprintf('%d', n), sprintf('%d', a.V_natural), time_cell(a), cell_text(a.iterations, '%d'), ...
             given_cell(g), time_cell(s), cell_text(s.iterations, '%d'), time_cell(c), ...
             cell_text(c.iterations, '%d'), ratio_cell(a, s), ratio_cell(a, c), agree};
    L{end + 1} = ['| ' strjoin(cells, ' | ') ' |'];
  end
  L{end + 1} = '';
  L{end + 1} = ['| n | edges | max-cut bound | natural auto status | natural auto: problem solved | ' ...
                'natural given status (steps) | scalar status | CSDP status |'];
  L{end + 1} = ['|' repmat('---|', 1, 8)];
  for n = unique ([rows.n])
    pr = rows([rows.n] == n);
    a = pick (pr, 'natural_auto');
    g = pick (pr, 'natural_given');
    s = pick (pr, 'scalar');
    c = pick (pr, 'csdp');
    which = 'as given';
    tok = regexp (a.message, 'solved as its dual \(([^)]*)\)', 'tokens', 'once');
    if (~isempty (tok))
      which = ['its dual (' tok{1} ')'];
    end
    gs = clean (g.status);
    if (isfinite (g.iterations))
      gs = sprintf ('%s (%d)', gs, g.iterations);
    end
    cells = {sprintf('%d', n), sprintf('%d', a.edges), cell_text(-a.objective, '%.10g'), clean(a.status), ...
             which, gs, clean(s.status), clean(c.status)};
    L{end + 1} = ['| ' strjoin(cells, ' | ') ' |'];
  end
  if (notRun)
    big = rows(strcmp ({rows.solver}, 'natural_given') & strcmp ({rows.status}, 'not run'));
    notes = arrayfun (@(r) strtrim (sprintf ('n = %d, V = %d (%.2g GB of doubles%s)', r.n, r.V_natural, ...
                                             8 * r.V_natural^2 / 1e9, given_reason (r.n))), ...
                      big, 'UniformOutput', false);
    L{end + 1} = '';
    L{end + 1} = ['*not run*: the natural form as given has V = n(n+1)/2 variables and a Newton matrix ' ...
                  'of order V; ' strjoin(notes, '; ') '.'];
  end
  fid = fopen (file, 'w');
  closer = onCleanup (@() fclose (fid));
  fprintf (fid, '%s\n', L{:});
end

function s = given_reason (n)
  % Why the natural form as given is left out at the orders of the table.
  switch (n)
    case 120
      s = ': takes over a minute';
    case 250
      s = ': does not fit in memory';
    otherwise
      s = '';
  end
end

function r = pick (rows, solver)
  r = rows(strcmp ({rows.solver}, solver));
end

function s = given_cell (r)
  if (strcmp (r.status, 'not run'))
    s = 'not run';
  else
    s = time_cell (r);
  end
end

function s = ratio_cell (a, b)
  if (strcmp (a.status, 'solved') && strcmp (b.status, 'solved'))
    s = cell_text (a.time / b.time, '%.2f');
  else
    s = '-';
  end
end

function s = yes_no (b)
  if (b), s = 'yes'; else, s = 'no'; end
end

function s = env_or (name)
  s = getenv (name);
  if (isempty (s)), s = 'unset'; end
end

function s = time_cell (r)
  if (~isfinite (r.time))
    s = clean (r.status);
  elseif (~strcmp (r.status, 'solved'))
    s = sprintf ('%.3g (%s)', r.time, clean (r.status));
  else
    s = sprintf ('%.3g', r.time);
  end
end

function s = cell_text (x, fmt)
  if (~isfinite (x))
    s = '-';
  else
    s = sprintf (fmt, x);
  end
end

function s = clean (s)
  s = strtrim (regexprep (s, '[\n\r|]+', ' '));
  if (numel (s) > 60)
    s = [s(1:57) '...'];
  end
end
