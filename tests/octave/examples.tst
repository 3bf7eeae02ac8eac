## The worked examples at small sizes, each against its independent answer,
## their summary and plot, and the solver's handling of bounds, progress
## lines and infeasible starts as the examples use them.

%!shared here
%! here = fileparts (fileparts (fileparts (file_in_loadpath ("examples.tst"))));
%! addpath (fullfile (here, "examples"));

## Each example passes its own checks and the solver reports 'solved'.
%!test
%! cases = {@lyapunov_trace, 3; @hinf_norm, 3; @state_feedback, 3; ...
%!          @hermitian_lambda_max, 2; @lyapunov_nonnormal, 4};
%! for k = 1:rows (cases)
%!   r = cases{k, 1} (cases{k, 2}, false);
%!   for chk = r.checks
%!     assert (chk.pass, sprintf ("%s: %s = %g, limit %g", r.name, chk.what, chk.value, chk.limit));
%!   end
%!   assert (r.info.status, "solved");
%!   assert (r.pass, r.name);
%! end

## The non-normal example: no P = k*I is feasible, and the solver started
## from x = 0 (c'*x at iteration 0 is 0) yet matches the Lyapunov equation.
%!test
%! r = lyapunov_nonnormal (5, false);
%! assert (r.checks(3).value < 0);
%! assert (r.info.history.primal(1), 0);
%! assert (r.checks(1).value < 1e-7);
%! assert (r.pass);

## The summary has one line per example with its status and verdict, and
## the plot is written.
%!test
%! f = [tempname() ".png"];
%! unwind_protect
%!   [out, ok] = evalc ("run_examples ('small', f)");
%!   assert (ok);
%!   summary = strsplit (out(strfind (out, "== Summary"):end), "\n");
%!   rows_ = summary(! cellfun (@isempty, regexp (summary, "solved +[0-9]+ +[0-9.e+-]+ +[0-9.]+s +passed$")));
%!   assert (numel (rows_), 5);
%!   assert (isempty (strfind (out, "FAILED")));
%!   assert (exist (f, "file"), 2);
%! unwind_protect_cleanup
%!   if (exist (f, "file")), delete (f); end
%! end_unwind_protect

## The history the plot draws: entry 1 is the start, one entry per
## iteration after it, and the last one is the returned point.
%!test
%! r = lyapunov_trace (2, false);
%! info = r.info;
%! h = info.history;
%! for f = fieldnames (h)'
%!   assert (numel (h.(f{1})), info.iterations + 1, f{1});
%! end
%! assert ([h.gap(end), h.pinf(end), h.dinf(end)], [info.gap, info.pinf, info.dinf]);
%! assert (max ([info.gap, info.pinf, info.dinf]) <= 1e-8);

## minimise y subject to y - 1 >= 0 and a box: the answer is 1 whether the
## box comes with the description or with opts, and the box is honoured
## when it is the active bound.
%!test
%! d = struct ("M0", -1, "scalar", {{struct("plus", 1)}});
%! o = struct ("verbose", 0, "box", struct ("lower", -Inf, "upper", 3));
%! [x, b, info] = lmi_solve (lmi_build (d), 1, [], o);
%! assert (info.status, "solved");
%! assert (x, 1, 1e-8);
%! assert (b.scalar, x);
%! d.box = o.box;
%! [x2, ~, info2] = lmi_solve (lmi_build (d), 1, [], struct ("verbose", 0));
%! assert (x2, x);
%! assert (info2.iterations, info.iterations);
%! d.box = struct ("lower", 0.5, "upper", 3);
%! [x, ~, info] = lmi_solve (lmi_build (d), -1, [], struct ("verbose", 0));
%! assert (info.status, "solved");
%! assert (x, 3, 1e-7);

## Progress: a header, one line per iteration from 0, and a status and a
## figures line; verbose 0 prints nothing.
%!test
%! P = lmi_build (struct ("M0", -1, "scalar", {{struct("plus", 1)}}));
%! [out, x, b, info] = evalc ("lmi_solve (P, 1, 2)");
%! lines = strsplit (strtrim (out), "\n");
%! assert (numel (lines), 1 + (info.iterations + 1) + 2);
%! assert (! isempty (regexp (lines{1}, "iter +primal +dual +gap +pinf +dinf")));
%! assert (strncmp (lines{end-1}, "solved: ", 8));
%! assert (evalc ("lmi_solve (P, 1, 2, struct ('verbose', 0));"), "");

## Starts that violate the constraints are fine: M(x0) indefinite, a scalar
## outside its box, X above its upper or below its lower Hermitian bound.
## M(x) = diag (X, y) with a skew block of order 1 (no entries) for the
## Hermitian bounds on X + iY.
%!shared P
%! d.M0 = zeros (2);
%! d.sym{1}.order = 1;
%! d.sym{1}.plus = {[1 0]};
%! d.skew{1}.order = 1;
%! d.scalar{1}.plus = [0; 1];
%! P = lmi_build (d);
%!test
%! herm = @(varargin) struct ("sym", 1, "skew", 1, varargin{:});
%! cases = {[1; 1],  [1; -1], struct(),                                       [0; 0];
%!          [1; 1],  [1; 5],  struct("box", struct("lower", 0.5, "upper", 2)), [0; 0.5];
%!          [-1; 1], [1; 1],  struct("herm", herm("upper", 0.5)),             [0.5; 0];
%!          [1; 1],  [1; 1],  struct("herm", herm("lower", 2)),               [2; 0]};
%! for k = 1:rows (cases)
%!   o = cases{k, 3};
%!   o.verbose = 0;
%!   [x, ~, info] = lmi_solve (P, cases{k, 1}, cases{k, 2}, o);
%!   assert (info.status, "solved", sprintf ("case %d", k));
%!   assert (x, cases{k, 4}, 1e-7);
%! end
%!error <lmi_solve: unknown option 'tolerance'; valid options: tol, tol_inaccurate, maxiter, verbose, form, box, herm> lmi_solve (P, [1; 1], [1; 1], struct ("tolerance", 1))
%!error <lmi_solve: c has 3 entries; the layout needs 2 real entries> lmi_solve (P, [1; 1; 1], [1; 1], struct ("verbose", 0))
%!error <lmi_solve: x0 has 3 entries; the layout needs 2 real entries \(or \[\]\)> lmi_solve (P, [1; 1], [1; 1; 1], struct ("verbose", 0))
%!error <herm 1.sym is 2; it must be a symmetric block index \(the description has 1\)> lmi_solve (P, [1; 1], [], struct ("verbose", 0, "herm", struct ("sym", 2, "skew", 1, "lower", 0)))

## The log-det examples: each against its independent answer, status 'solved'.
%!shared here
%! here = fileparts (fileparts (fileparts (file_in_loadpath ("examples.tst"))));
%! addpath (fullfile (here, "examples"));
%!test
%! runs = {@() logdet_steiner_inellipse ([], false), @() logdet_steiner_circumellipse ([], false), ...
%!         @() logdet_mvee (30, false), @() logdet_doptimal (20, false), @() logdet_covsel (6, false)};
%! for k = 1:numel (runs)
%!   r = runs{k} ();
%!   for chk = r.checks
%!     assert (chk.pass, sprintf ("%s: %s = %g, limit %g", r.name, chk.what, chk.value, chk.limit));
%!   end
%!   assert (r.info.status, "solved", r.name);
%!   assert (r.pass, r.name);
%! end

## The references of the log-det examples. Park-Miller's generator: from
## seed 1 its 10000th value is 399268537 (the figure C++ fixes for
## minstd_rand). Khachiyan's ascent: the square's vertices (+-1, +-1) and
## an inner point need the circle of radius sqrt 2, equal weights on the
## vertices; the D-optimal design on e_1, e_2, e_3 and an inner vector puts
## 1/3 on each e_i.
%!test
%! u = minstd_uniform (10000, 1, 1);
%! assert (u(end), 2 * 399268537 / 2147483647 - 1, 0);
%! p = [1 -1 -1 1 0.2; 1 1 -1 -1 0.3];
%! [w, ~, measure] = khachiyan_weights ([p; ones(1, 5)], 1e-12);
%! assert (measure <= 1e-12);
%! assert (w, [0.25; 0.25; 0.25; 0.25; 0], 1e-11);
%! c = p * w;
%! assert (inv (p * (w .* p') - c * c') / 2, eye (2) / 2, 1e-11);
%! w = khachiyan_weights ([eye(3), [0.5; 0.5; 0.5]], 1e-12);
%! assert (w, [1; 1; 1; 0] / 3, 1e-11);
