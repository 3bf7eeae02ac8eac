## The worked examples at small sizes, each against its independent answer,
## and the solver's handling of bounds and of infeasible starts.

%!shared here
%! here = fileparts (fileparts (fileparts (file_in_loadpath ("examples.tst"))));
%! addpath (fullfile (here, "examples"));

%!test
%! r = lyapunov_trace (3, false);
%! assert ([r.checks.pass], [true true]);
%! assert (r.checks(1).value < 1e-6);
%! assert (r.pass);
%!test
%! r = hinf_norm (3, false);
%! assert (r.checks(1).value < 1e-6);
%! assert (r.pass);
%!test
%! r = state_feedback (3, false);
%! assert (r.checks(1).value < 0);
%! assert (r.pass);
%!test
%! r = hermitian_lambda_max (2, false);
%! assert (r.checks(1).value < 1e-6);
%! assert (r.pass);

## History: one entry per outer iteration, gap bound nu/t, t growing by mu.
%!test
%! r = lyapunov_trace (2, false);
%! h = r.hist;
%! assert (h.nu, 4);
%! assert (h.gap, h.nu ./ h.t, 1e-15 * max (h.gap));
%! assert (h.t(2:end) ./ h.t(1:end-1), 10 * ones (1, numel (h.t) - 1), 1e-12);
%! assert (h.newtonTotal, cumsum (h.newton));
%! assert (h.converged);
%! assert (h.gap(end) <= 1e-9 * (1 + abs (h.objective(end))));

## minimise y over 1 < y < 3 (M = y - 1 and a box): a finite bound counts 1
## in nu, and the answer is 1.
%!test
%! P = lmi_build (struct ("M0", -1, "scalar", {{struct("plus", 1)}}));
%! o = struct ("verbose", false, "box", struct ("lower", -Inf, "upper", 3));
%! [x, b, h] = lmi_solve (P, 1, 2, o);
%! assert (h.nu, 2);
%! assert (x, 1, 1e-8);
%! assert (b.scalar, x);
%! o.box.lower = 0.5;
%! [x, b, h] = lmi_solve (P, 1, 2, o);
%! assert (h.nu, 3);
%! assert (x, 1, 1e-8);

## Progress: a header and one line per outer iteration.
%!test
%! P = lmi_build (struct ("M0", -1, "scalar", {{struct("plus", 1)}}));
%! [out, x, b, h] = evalc ("lmi_solve (P, 1, 2)");
%! lines = strsplit (strtrim (out), "\n");
%! assert (numel (lines), 1 + numel (h.t));
%! assert (! isempty (strfind (lines{1}, "gap bound")));

## Infeasible starts name the slack that is not positive definite.
%!shared P, o
%! d.M0 = zeros (2);
%! d.sym{1}.order = 1;
%! d.sym{1}.plus = {[1 0]};
%! d.skew{1}.order = 1;
%! d.scalar{1}.plus = [0; 1];
%! P = lmi_build (d);
%! o.verbose = false;
%!error <lmi_solve: the starting point is not strictly feasible: M\(x\) is not positive definite> lmi_solve (P, [1; 1], [1; -1], o)
%!error <lmi_solve: the starting point is not strictly feasible: scalar 1 is 5, not inside its bounds \(0, 2\)> lmi_solve (P, [1; 1], [1; 5], setfield (o, "box", struct ("lower", 0, "upper", 2)))
%!error <U - \(X \+ iY\) of Hermitian bound 1 is not positive definite> lmi_solve (P, [1; 1], [1; 1], setfield (o, "herm", struct ("sym", 1, "skew", 1, "upper", 0.5)))
%!error <\(X \+ iY\) - L of Hermitian bound 1 is not positive definite> lmi_solve (P, [1; 1], [1; 1], setfield (o, "herm", struct ("sym", 1, "skew", 1, "lower", 2)))
%!error <lmi_solve: opts.herm\(1\).sym is not a symmetric block> lmi_solve (P, [1; 1], [1; 1], setfield (o, "herm", struct ("sym", 2, "skew", 1, "lower", 0)))
%!error <lmi_solve: unknown option "tolerance"> lmi_solve (P, [1; 1], [1; 1], struct ("tolerance", 1))
%!error <lmi_solve: c has 3 entries; the layout needs 2> lmi_solve (P, [1; 1; 1], [1; 1], o)
