function results = solver_bench (varargin)
% SOLVER_BENCH  lmi_solve beside CSDP, SDPA and DSDP on the same problems, interleaved.
%
%   results = solver_bench ('name', value, ...)
%
%   For each problem, after one untimed warm-up run of every solver, the
%   solvers run in turn (ours, CSDP, SDPA, DSDP), R times over; the median
%   time of each is reported. Ours is timed around the lmi_solve call alone,
%   inside this Octave session, with the problem built or read beforehand;
%   a peer is timed around its whole process (start, read the file, solve,
%   write the solution) by bash (timed_run.sh), started with system(). A
%   solver that fails, errs or returns a wrong answer gives a row that says
%   so, and the run goes on.
%
%   Options:
%     out       folder for the problem files, logs, solver_bench.csv and
%               solver_bench.md (default 'bench-results')
%     repeats   timed runs per solver and problem, R (default 3)
%     sizes     orders n of the Lyapunov problems (default [10 20 30 40 60])
%     sdplib    folder of the SDPLIB files (default: ../shared/sdplib beside
%               the repository)
%     problems  SDPLIB problems (default {'control1', 'hinf1', 'truss1', 'theta1'})
%     timeout   seconds allowed to one peer run (default 1800)
%     command   how the run was started, for the caption
%     pinning   how the run was pinned to cores, for the caption
%
%   results is a struct array, one entry per problem and solver, with the
%   fields of the CSV file (see write_csv below).

  cfg = options (varargin{:});
  if (~exist (cfg.out, 'dir'))
    mkdir (cfg.out);
  end
  work = fullfile (cfg.out, 'solver-files');
  if (~exist (work, 'dir'))
    mkdir (work);
  end

  peers = peer_table ();
  for k = 1:numel (peers)
    peers(k).installed = system (sprintf ('command -v %s >/dev/null 2>&1', peers(k).exe)) == 0;
  end
  overhead = start_overhead (work);

  names = [arrayfun(@(n) sprintf('lyap%d', n), cfg.sizes, 'UniformOutput', false), cfg.problems(:)'];
  results = [];
  for p = 1:numel (names)
    prob = prepare (names{p}, cfg, work);
    fprintf ('== %s (V = %s)\n', prob.name, num2str (prob.V));
    rows = solve_all (prob, peers, cfg, work);
    rows = score (rows, prob);
    for k = 1:numel (rows)
      fprintf ('   %-5s %-28s it %-4s time %-9s obj %-22s err %s\n', rows(k).solver, ...
               rows(k).status, num2str (rows(k).iterations), num2str (rows(k).time, 4), ...
               num2str (rows(k).objective, 12), num2str (rows(k).rel_error, 3));
    end
    results = [results, rows];
  end

  write_csv (fullfile (cfg.out, 'solver_bench.csv'), results);
  write_table (fullfile (cfg.out, 'solver_bench.md'), results, peers, cfg, overhead, names);
  fprintf ('wrote %s and %s\n', fullfile (cfg.out, 'solver_bench.csv'), fullfile (cfg.out, 'solver_bench.md'));
end

% ---------------------------------------------------------------- setup

function cfg = options (varargin)
  here = fileparts (mfilename ('fullpath'));
  cfg.out = 'bench-results';
  cfg.repeats = 3;
  cfg.sizes = [10 20 30 40 60];
  cfg.sdplib = fullfile (here, '..', '..', '..', 'shared', 'sdplib');
  cfg.problems = {'control1', 'hinf1', 'truss1', 'theta1'};
  cfg.timeout = 1800;
  cfg.command = 'solver_bench';
  cfg.pinning = 'none';
  if (mod (numel (varargin), 2))
    error ('solver_bench: options come in name, value pairs');
  end
  for k = 1:2:numel (varargin)
    name = varargin{k};
    if (~ischar (name) || ~isfield (cfg, name))
      error ('solver_bench: unknown option %s; valid options: %s', disp_name (name), ...
             strjoin (fieldnames (cfg)', ', '));
    end
    cfg.(name) = varargin{k + 1};
  end
  if (ischar (cfg.problems))
    cfg.problems = strsplit (strtrim (cfg.problems));
  end
  cfg.problems = cfg.problems(~cellfun (@isempty, cfg.problems));
  if (~isnumeric (cfg.repeats) || ~isscalar (cfg.repeats) || cfg.repeats < 1 || cfg.repeats ~= fix (cfg.repeats))
    error ('solver_bench: repeats must be a positive integer; it is %s', disp_name (cfg.repeats));
  end
end

function s = disp_name (v)
  if (ischar (v))
    s = ['''' v ''''];
  else
    s = mat2str (v);
  end
end

function peers = peer_table ()
  % Each peer at its default settings, as a user would run it on an SDPA
  % file; FILE is the problem file, SOL the solution or result file.
  peers = struct ('name', {'csdp', 'sdpa', 'dsdp'}, ...
                  'label', {'CSDP', 'SDPA', 'DSDP'}, ...
                  'exe', {'csdp', 'sdpa', 'dsdp5'}, ...
                  'args', {'FILE SOL', 'FILE SOL -numThreads 1', 'FILE -print 1 -save SOL'}, ...
                  'package', {'coinor-csdp', 'sdpa', 'dsdp'});
end

function t = start_overhead (work)
  % A trivial process timed the way the peers are: t(1) is what the timed
  % part of a peer's run costs without any work, t(2) what Octave's
  % system() adds around it (not counted).
  script = fullfile (fileparts (mfilename ('fullpath')), 'timed_run.sh');
  timef = fullfile (work, 'true.time');
  ts = zeros (2, 5);
  for k = 1:columns (ts)
    t0 = tic;
    system (sprintf ('timeout 60 bash %s %s /dev/null /bin/true', shell_quote (script), shell_quote (timef)));
    ts(2, k) = toc (t0);
    ts(1, k) = timed_run_seconds (timef);
  end
  ts(2, :) = ts(2, :) - ts(1, :);
  t = median (ts, 2);
end

% ---------------------------------------------------------------- problems

function prob = prepare (name, cfg, work)
  % Builds or reads the problem for us and gives the peers its SDPA file;
  % the reference optimum and where it comes from.
  prob = struct ('name', name, 'V', NaN, 'P', [], 'c', [], 'file', '', 'blocks', '', ...
                 'error', '', 'reference', NaN, 'refSource', '', 'published', NaN, 'peerCost', [], ...
                 'writer', '');
  tok = regexp (name, '^lyap(\d+)$', 'tokens', 'once');
  if (~isempty (tok))
    try
      lp = bench_lyapunov (str2double (tok{1}));
      prob.P = lp.P;
      prob.c = lp.c;
      prob.V = lp.P.V;
      prob.reference = lp.optimum;
      prob.refSource = 'exact';
      prob.file = fullfile (work, [name '.dat-s']);
      prob.writer = write_peer_file (prob.file, lp);
    catch err
      prob.error = err.message;
    end
  else
    prob.file = fullfile (cfg.sdplib, [name '.dat-s']);
    [prob.published, resolution] = published_optimum (name);
    prob.reference = prob.published;
    prob.refSource = 'published';
    if (resolution > 1e-7)
      % Rounded more coarsely than the 1e-7 it is meant to judge: the
      % best peer's value stands in (set in score).
      prob.refSource = 'peers';
    end
    if (~exist (prob.file, 'file'))
      prob.error = sprintf ('%s not found', prob.file);
      return;
    end
    % The peers read a copy beside the Lyapunov files (see run_peer).
    copyfile (prob.file, fullfile (work, [name '.dat-s']));
    try
      [prob.P, prob.c] = lmi_read_sdpa (prob.file);
      prob.V = numel (prob.c);
    catch err
      prob.error = ['lmi_read_sdpa: ' err.message];
    end
  end
  if (~isempty (prob.file) && exist (prob.file, 'file'))
    try
      if (isempty (prob.c))
        prob.c = bench_sdpa_cost (prob.file);
        prob.V = numel (prob.c);
      end
      prob.peerCost = bench_sdpa_cost (prob.file);
      prob.blocks = block_line (prob.file);
    catch err
      prob.error = strtrim ([prob.error ' ' err.message]);
    end
  end
end

function writer = write_peer_file (file, lp)
  % The peers' SDPA file: by lmi_write_sdpa where the builder has it, from
  % the two-LMI form of the problem; otherwise by the bench's own writer,
  % which splits M into its decoupled blocks. Either way two blocks of
  % order n: SDPA takes 10 to 50 times longer on one block of order 2n.
  if (exist ('lmi_write_sdpa', 'file'))
    writer = 'lmi_write_sdpa';
    P2 = lmi_build (lp.peerDesc);
    c2 = lmi_objective (P2, struct ('sym', {{eye(lp.n)}}));
    if (~isequal (c2, lp.c))
      error ('the two-LMI form packs P differently from the one-block form');
    end
    lmi_write_sdpa (file, P2, c2);
  else
    writer = 'bench_write_sdpa';
    bench_write_sdpa (file, lp.P, lp.c);
  end
end

function [value, resolution] = published_optimum (name)
  % The optima of ../shared/sdplib/README.md and the relative rounding of
  % each (half a unit of its last digit); theta1's 23 is exact.
  table = {'control1', 17.78463, 1e-5; 'hinf1', 2.0326, 1e-4; 'truss1', -8.999996, 1e-6; 'theta1', 23, 0};
  k = find (strcmp (table(:, 1), name));
  if (isempty (k))
    value = NaN;  resolution = Inf;
  else
    value = table{k, 2};
    resolution = table{k, 3} / 2 / abs (value);
  end
end

function s = block_line (file)
  % The block sizes of an SDPA file, as its header gives them.
  fid = fopen (file, 'r');
  closer = onCleanup (@() fclose (fid));
  nums = [];
  while (numel (nums) < 2 || numel (nums) < 2 + nums(2))
    line = fgetl (fid);
    if (~ischar (line)), break; end
    if (isempty (nums) && ~isempty (line) && any (line(1) == '"*')), continue; end
    nums = [nums; sscanf(regexprep (line, '[,(){}]', ' '), '%f')];
  end
  s = strtrim (sprintf ('%d ', nums(3:min (end, 2 + nums(2)))));
end

% ---------------------------------------------------------------- runs

function rows = solve_all (prob, peers, cfg, work)
  ours = blank_row (prob, 'ours');
  if (~isempty (prob.error))
    ours.status = ['error: ' prob.error];
  end
  prow = arrayfun (@(pe) blank_row (prob, pe.name), peers);
  for k = 1:numel (peers)
    if (~peers(k).installed)
      prow(k).status = 'not installed';
    elseif (isempty (prob.file) || ~exist (prob.file, 'file'))
      prow(k).status = 'no problem file';
    end
  end
  runOurs = isempty (ours.status);
  runPeer = arrayfun (@(r) isempty (r.status), prow);

  % Warm-up, untimed: Octave's function cache and the first solve for us,
  % the page cache and the binary for the peers.
  if (runOurs)
    ours = run_ours (prob, ours);
    runOurs = ~strncmp (ours.status, 'error', 5);
  end
  for k = find (runPeer)
    prow(k) = run_peer (peers(k), prob, work, cfg.timeout, prow(k));
  end

  % A solver that errs or times out is not run again.
  for r = 1:cfg.repeats
    runPeer = runPeer & ~strncmp ({prow.status}, 'timed out', 9);
    if (runOurs)
      ours = run_ours (prob, ours);
      runOurs = ~strncmp (ours.status, 'error', 5);
    end
    for k = find (runPeer)
      prow(k) = run_peer (peers(k), prob, work, cfg.timeout, prow(k));
    end
  end
  rows = [ours, prow];
  for k = 1:numel (rows)
    if (~isempty (rows(k).times))
      rows(k).time = median (rows(k).times);
    end
  end
end

function row = blank_row (prob, solver)
  row = struct ('problem', prob.name, 'V', prob.V, 'solver', solver, 'status', '', ...
                'iterations', NaN, 'objective', NaN, 'reference', prob.reference, ...
                'ref_source', prob.refSource, 'rel_error', NaN, 'time', NaN, 'times', [], ...
                'gap', NaN, 'pinf', NaN, 'dinf', NaN, 'blocks', prob.blocks, 'runs', 0, 'outer', [], ...
                'writer', prob.writer, 'primal', NaN, 'dual', NaN);
end

function row = run_ours (prob, row)
  % Times the lmi_solve call alone. The first call of a row is the warm-up
  % and is not recorded among the times.
  opts.verbose = 0;
  warm = row.runs == 0;
  try
    t0 = tic;
    [x, ~, info] = lmi_solve (prob.P, prob.c, [], opts);
    t = toc (t0);
  catch err
    row.status = ['error: ' err.message];
    row.runs = row.runs + 1;
    return;
  end
  row.runs = row.runs + 1;
  if (~warm)
    row.times(end + 1) = t;
  end
  row.status = text_field (info, 'status');
  row.iterations = num_field (info, 'iterations');
  row.primal = num_field (info, 'primal');
  row.dual = num_field (info, 'dual');
  row.gap = num_field (info, 'gap');
  row.pinf = num_field (info, 'pinf');
  row.dinf = num_field (info, 'dinf');
  if (isnumeric (x) && numel (x) == numel (prob.c) && all (isfinite (x(:))))
    row.objective = prob.c(:)' * double (x(:));
  else
    row.status = sprintf ('%s, x is not a finite vector of %d entries', row.status, numel (prob.c));
  end
end

function s = text_field (info, name)
  s = 'no status';
  if (isstruct (info) && isfield (info, name) && ischar (info.(name)))
    s = info.(name);
  end
end

function v = num_field (info, name)
  v = NaN;
  if (isstruct (info) && isfield (info, name) && isnumeric (info.(name)) && isscalar (info.(name)))
    v = double (info.(name));
  end
end

function row = run_peer (peer, prob, work, timeout, row)
  % Times the peer's whole process (timed_run.sh, in the work folder with
  % short relative names: dsdp5 does not save its solution under a long
  % path); its figures come from its own output and its solution file,
  % scored with the file's cost vector.
  base = [prob.name '.' peer.name];
  files = strcat (base, {'.log', '.sol', '.time'});
  for f = files
    delete_if (fullfile (work, f{1}));
  end
  args = strrep (strrep (peer.args, 'FILE', [prob.name '.dat-s']), 'SOL', files{2});
  script = fullfile (fileparts (mfilename ('fullpath')), 'timed_run.sh');
  cmd = sprintf ('cd %s && timeout %d bash %s %s %s %s %s', shell_quote (work), timeout, shell_quote (script), ...
                 files{3}, files{1}, peer.exe, args);
  warm = row.runs == 0;
  t0 = tic;
  code = system (cmd);
  outer = toc (t0);
  row.runs = row.runs + 1;
  t = timed_run_seconds (fullfile (work, files{3}));
  if (~warm)
    row.times(end + 1) = t;
    row.outer(end + 1) = outer;
  end
  if (code == 124)
    row.status = sprintf ('timed out (%d s)', timeout);
    return;
  end
  txt = '';
  if (exist (fullfile (work, files{1}), 'file'))
    txt = fileread (fullfile (work, files{1}));
  end
  solf = fullfile (work, files{2});
  switch (peer.name)
    case 'csdp'
      row = parse_csdp (row, txt, code, solf, prob.peerCost);
    case 'sdpa'
      row = parse_sdpa (row, txt, code);
    case 'dsdp'
      row = parse_dsdp (row, txt, code, solf, prob.peerCost);
  end
end


function delete_if (f)
  if (exist (f, 'file'))
    delete (f);
  end
end


% ---------------------------------------------------------------- peers' output

function v = last_number (txt, pattern)
  % The number captured by pattern at its last match in txt, or NaN.
  tok = regexp (txt, pattern, 'tokens');
  v = NaN;
  if (~isempty (tok))
    v = str2double (tok{end}{1});
  end
end

function y = solution_vector (file, V)
  % The first line of a CSDP or DSDP solution file: x (their y), V numbers.
  y = [];
  if (~exist (file, 'file')), return; end
  fid = fopen (file, 'r');
  line = fgetl (fid);
  fclose (fid);
  if (ischar (line))
    y = sscanf (line, '%f');
  end
  if (numel (y) ~= V || any (~isfinite (y)))
    y = [];
  end
end

function row = parse_csdp (row, txt, code, solf, c)
  row.iterations = last_number (txt, 'Iter:\s*(\d+)');
  msg = regexp (txt, '(?m)^((?:Success|Partial|Failure|Stuck|Lack)[^\n]*)', 'tokens', 'once');
  if (code == 0 && ~isempty (msg) && strncmp (msg{1}, 'Success: SDP solved', 19))
    row.status = 'solved';
  elseif (~isempty (msg))
    row.status = strtrim (msg{1});
  else
    row.status = sprintf ('exit %d, no result', code);
  end
  % CSDP's primal is the SDPA dual: its "dual objective" is c'x.
  row.primal = last_number (txt, 'Dual objective value:\s*(\S+)');
  row.dual = last_number (txt, 'Primal objective value:\s*(\S+)');
  row.gap = abs (last_number (txt, 'Real Relative Gap:\s*(\S+)'));
  row.pinf = last_number (txt, 'Relative primal infeasibility:\s*(\S+)');
  row.dinf = last_number (txt, 'Relative dual infeasibility:\s*(\S+)');
  % CSDP's y is x of the SDPA form: c'y is the objective in full precision.
  y = solution_vector (solf, numel (c));
  if (~isempty (y))
    row.objective = c(:)' * y;
  else
    row.objective = row.primal;
  end
end

function row = parse_sdpa (row, txt, code)
  row.iterations = last_number (txt, 'Iteration\s*=\s*(\d+)');
  phase = regexp (txt, 'phase\.value\s*=\s*(\S+)', 'tokens', 'once');
  if (isempty (phase))
    row.status = sprintf ('exit %d, no result', code);
  elseif (strcmp (phase{1}, 'pdOPT'))
    row.status = 'solved';
  else
    row.status = phase{1};
  end
  row.objective = last_number (txt, 'objValPrimal\s*=\s*(\S+)');
  row.primal = row.objective;
  row.dual = last_number (txt, 'objValDual\s*=\s*(\S+)');
  row.gap = last_number (txt, 'relative gap\s*=\s*(\S+)');
  row.pinf = last_number (txt, 'p\.feas\.error\s*=\s*(\S+)');
  row.dinf = last_number (txt, 'd\.feas\.error\s*=\s*(\S+)');
end

function row = parse_dsdp (row, txt, code, solf, c)
  % Iteration lines start with the iteration number and the two objectives.
  row.iterations = last_number (txt, '(?m)^\s*(\d+)\s+[-+]?\d\.\d+e[-+]\d+\s+[-+]?\d');
  if (~isempty (strfind (txt, 'DSDP Converged')))
    row.status = 'solved';
  else
    msg = regexp (txt, '(?m)^(DSDP [^\n]*(?:Terminated|Infeasible|Unbounded|Maximum|Failed|Not)[^\n]*)', ...
                  'tokens', 'once');
    if (~isempty (msg))
      row.status = strtrim (msg{1});
    else
      row.status = sprintf ('exit %d, no result', code);
    end
  end
  % DSDP maximises -c'x over its y = x: its solution value is -c'x.
  row.primal = -last_number (txt, 'DSDP Solution:\s*(\S+)');
  row.dual = -last_number (txt, 'P Objective\s*:\s*(\S+)');
  row.gap = abs (last_number (txt, 'Relative P - D Objective values:\s*(\S+)'));
  row.pinf = last_number (txt, 'P Infeasible:\s*(\S+)');
  row.dinf = last_number (txt, 'D Infeasible:\s*(\S+)');
  y = solution_vector (solf, numel (c));
  if (~isempty (y))
    row.objective = c(:)' * y;
  else
    row.objective = row.primal;
  end
end

% ---------------------------------------------------------------- scoring

function rows = score (rows, prob)
  % Where the published optimum is too coarse, the reference is the value of
  % the best peer: of those that solved the problem, the one whose returned
  % point has the smallest relative gap and infeasibilities by its own report.
  if (strcmp (prob.refSource, 'peers'))
    solved = rows(~strcmp ({rows.solver}, 'ours') & strcmp ({rows.status}, 'solved') ...
                  & isfinite ([rows.objective]));
    if (~isempty (solved))
      quality = arrayfun (@(r) max ([abs([r.gap, r.pinf, r.dinf]), 0]), solved);
      [~, best] = min (quality);
      ref = solved(best).objective;
      vals = [solved.objective];
      src = sprintf ('best peer: %s, %d peers within %.1e', solved(best).solver, numel (vals), ...
                     (max (vals) - min (vals)) / abs (ref));
    else
      ref = prob.published;
      src = 'published; no peer solved it';
    end
    [rows.reference] = deal (ref);
    [rows.ref_source] = deal (src);
  end
  for k = 1:numel (rows)
    rows(k).rel_error = abs (rows(k).objective - rows(k).reference) / abs (rows(k).reference);
  end
end

% ---------------------------------------------------------------- output

function write_csv (file, rows)
  fid = fopen (file, 'w');
  closer = onCleanup (@() fclose (fid));
  fprintf (fid, ['problem,V,solver,status,iterations,objective,reference,ref_source,rel_error,' ...
                 'time_median_s,times_s,outer_times_s,primal,dual,gap,pinf,dinf,peer_blocks\n']);
  for r = rows
    fprintf (fid, '%s,%g,%s,"%s",%g,%.17g,%.17g,"%s",%.3e,%.6g,"%s","%s",%.17g,%.17g,%.3e,%.3e,%.3e,"%s"\n', ...
             r.problem, r.V, r.solver, strrep (r.status, '"', ''''), r.iterations, r.objective, ...
             r.reference, r.ref_source, r.rel_error, r.time, strtrim (sprintf ('%.6g ', r.times)), ...
             strtrim (sprintf ('%.6g ', r.outer)), r.primal, r.dual, r.gap, r.pinf, r.dinf, r.blocks);
  end
end

function write_table (file, rows, peers, cfg, overhead, names)
  [~, cpu] = system ('sed -n ''s/^model name[[:space:]]*:[[:space:]]*//p'' /proc/cpuinfo | head -n 1');
  cpu = strtrim (cpu);
  if (isempty (cpu)), cpu = 'an unknown CPU'; end
  versions = {};
  for pe = peers
    [st, v] = system (sprintf ('dpkg-query -W -f=''${Version}'' %s 2>/dev/null', pe.package));
    if (st == 0 && pe.installed)
      versions{end + 1} = sprintf ('%s %s', pe.label, strtrim (v));
    elseif (~pe.installed)
      versions{end + 1} = sprintf ('%s not installed', pe.label);
    end
  end
  L = {};
  L{end + 1} = sprintf (['Measured %s on %s, one thread (OPENBLAS_NUM_THREADS=%s, OMP_NUM_THREADS=%s), ' ...
                         'pinning: %s; %s. Reproduce with `%s`; raw results in `build/bench-results/solver_bench.csv`.'], ...
                        datestr (now (), 'yyyy-mm-dd HH:MM'), cpu, env_or ('OPENBLAS_NUM_THREADS'), env_or ('OMP_NUM_THREADS'), cfg.pinning, ...
                        strjoin (versions, ', '), cfg.command);
  L{end + 1} = '';
  L{end + 1} = sprintf (['Each problem: one untimed warm-up run of every solver, then %d rounds of ours, CSDP, ' ...
                         'SDPA, DSDP in turn; medians. *Ours*: the `lmi_solve (P, c, [], opts)` call alone ' ...
                         '(tic/toc in one Octave session, verbose 0), the problem built or read beforehand. ' ...
                         '*Peers*: the wall time of the whole process (start, read the SDPA file, solve, write ' ...
                         'the solution), at their default settings, taken by bash around the process ' ...
                         '(`bench/solvers/timed_run.sh`); a process doing nothing takes %.1f ms that way, ' ...
                         'and Octave''s `system` adds %.1f ms outside the timed part (not counted).'], ...
                        cfg.repeats, 1e3 * overhead(1), 1e3 * overhead(2));
  L{end + 1} = '';
  lyap = rows(strncmp ({rows.problem}, 'lyap', 4));
  blk = '';
  if (~isempty (lyap))
    [~, first] = unique ({lyap.problem}, 'first');
    lyap = lyap(sort (first));
    blk = [', written by `' lyap(1).writer '`, block sizes ' ...
           strjoin(arrayfun (@(r) sprintf ('%s: %s', r.problem, r.blocks), lyap, 'UniformOutput', false), ', ')];
  end
  L{end + 1} = ['*lyapN*: minimise trace(P) subject to A''P + PA + I <= 0, P >= 0, P of order N, A a fixed-seed ' ...
                'stable non-normal matrix (`bench_lyapunov`); ours: one symmetric block, M = blkdiag(-(A''P + PA + I), P); ' ...
                'peers: an SDPA file with one variable per packed entry of P' blk '. Reference: trace of the ' ...
                'solution of the Lyapunov equation. SDPLIB problems: read by `lmi_read_sdpa` for us, the file ' ...
                'itself for the peers (SDPA convention: minimise c''x, sum x_i F_i - F_0 >= 0). Reference: the ' ...
                'published optimum; for control1 (17.78463, 7 digits) and hinf1 (2.0326, 5 digits), which do not ' ...
                'resolve 1e-7, the value of the best peer: of those that solved it, the one reporting the smallest ' ...
                'relative gap and infeasibilities (max of the three); the spread of the peers'' values is given.'];
  L{end + 1} = '';
  labels = {'ours', peers.name};
  heads = {'ours', peers.label};
  L{end + 1} = ['| problem | V | ' strjoin(cellfun (@(h) [h ' (s)'], heads, 'UniformOutput', false), ' | ') ...
                ' | ours / CSDP | target | ours / SDPA | ours / DSDP |'];
  L{end + 1} = ['|' repmat('---|', 1, 2 + numel (heads) + 4)];
  misses = {};
  for p = 1:numel (names)
    pr = rows(strcmp ({rows.problem}, names{p}));
    if (isempty (pr)), continue; end
    cells = {pr(1).problem, num2str(pr(1).V)};
    t = struct ();
    for k = 1:numel (labels)
      r = pr(strcmp ({pr.solver}, labels{k}));
      t.(labels{k}) = r.time;
      % A ratio to a peer that did not solve the problem compares nothing.
      if (k > 1 && ~strcmp (r.status, 'solved'))
        t.(labels{k}) = NaN;
      end
      cells{end + 1} = time_cell (r);
    end
    goal = time_target (names{p});
    ratio = t.ours / t.csdp;
    cells = [cells, {cell_text(ratio, '%.2f'), cell_text(goal, '<= %g'), cell_text(t.ours / t.sdpa, '%.2f'), cell_text(t.ours / t.dsdp, '%.2f')}];
    L{end + 1} = ['| ' strjoin(cells, ' | ') ' |'];
    misses = [misses, missed(pr(strcmp ({pr.solver}, 'ours')), ratio, goal)];
  end
  misses = group_failures (misses);
  L{end + 1} = '';
  L{end + 1} = ['| problem | reference | ' strjoin(cellfun (@(h) [h ' steps | ' h ' rel. error | ' h ' status'], ...
                heads, 'UniformOutput', false), ' | ') ' |'];
  L{end + 1} = ['|' repmat('---|', 1, 2 + 3 * numel (heads))];
  for p = 1:numel (names)
    pr = rows(strcmp ({rows.problem}, names{p}));
    if (isempty (pr)), continue; end
    cells = {pr(1).problem, sprintf('%.10g (%s)', pr(1).reference, pr(1).ref_source)};
    for k = 1:numel (labels)
      r = pr(strcmp ({pr.solver}, labels{k}));
      cells = [cells, {cell_text(r.iterations, '%d'), cell_text(r.rel_error, '%.1e'), clean(r.status)}];
    end
    L{end + 1} = ['| ' strjoin(cells, ' | ') ' |'];
  end
  L{end + 1} = '';
  if (isempty (misses))
    L{end + 1} = ['Targets (ours: <= 20 Newton steps, relative error <= 1e-7, status solved, and the time ' ...
                  'ratio of the target column): all met.'];
  else
    L{end + 1} = ['Targets (ours: <= 20 Newton steps, relative error <= 1e-7, status solved, and the time ' ...
                  'ratio of the target column) missed: ' strjoin(misses, '; ') '.'];
  end
  fid = fopen (file, 'w');
  closer = onCleanup (@() fclose (fid));
  fprintf (fid, '%s\n', L{:});
end

function s = env_or (name)
  s = getenv (name);
  if (isempty (s)), s = 'unset'; end
end

function g = time_target (name)
  % The end-to-end targets: our solve against CSDP's whole run.
  switch (name)
    case {'lyap40', 'lyap60'}
      g = 0.5;
    case 'lyap20'
      g = 1;
    case {'control1', 'hinf1', 'truss1', 'theta1'}
      g = 2;
    otherwise
      g = NaN;
  end
end

function m = missed (r, ratio, goal)
  % What ours missed on one problem; a run without a time is one entry
  % {problem, status} for group_failures.
  m = {};
  if (~isfinite (r.time))
    m{end + 1} = {r.problem, clean(r.status)};
    return;
  end
  if (~strcmp (r.status, 'solved'))
    m{end + 1} = sprintf ('%s status %s', r.problem, clean (r.status));
  end
  if (~(r.iterations <= 20))
    m{end + 1} = sprintf ('%s %s steps', r.problem, cell_text (r.iterations, '%d'));
  end
  if (~(r.rel_error <= 1e-7))
    m{end + 1} = sprintf ('%s error %s', r.problem, cell_text (r.rel_error, '%.1e'));
  end
  % The figures reported must be those of the returned point.
  if (~(abs (r.primal - r.objective) <= 1e-12 * (1 + abs (r.objective))))
    m{end + 1} = sprintf ('%s info.primal %.10g is not c''x = %.10g', r.problem, r.primal, r.objective);
  end
  if (isfinite (goal) && ~(ratio <= goal))
    m{end + 1} = sprintf ('%s time %s x CSDP (target %g)', r.problem, cell_text (ratio, '%.2f'), goal);
  end
end

function out = group_failures (misses)
  % Problems that ours did not solve at all are listed once per message.
  fail = cellfun (@iscell, misses);
  out = misses(~fail);
  f = misses(fail);
  if (isempty (f)), return; end
  probs = cellfun (@(x) x{1}, f, 'UniformOutput', false);
  msgs = cellfun (@(x) x{2}, f, 'UniformOutput', false);
  done = false (size (msgs));
  for k = 1:numel (msgs)
    if (done(k)), continue; end
    same = strcmp (msgs, msgs{k});
    done = done | same;
    out{end + 1} = sprintf ('%s not solved (%s)', strjoin (probs(same), ', '), msgs{k});
  end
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

% A table cell: x in the given format, '-' when x is not finite.
function s = cell_text (x, fmt)
  if (~isfinite (x))
    s = '-';
  else
    s = sprintf (fmt, x);
  end
end

function s = clean (s)
  % Table cells: one line, no column separators, not too long.
  s = strtrim (regexprep (s, '[\n\r|]+', ' '));
  if (numel (s) > 60)
    s = [s(1:57) '...'];
  end
end
