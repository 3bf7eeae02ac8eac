## Hostile inputs to every deliverable in one Octave session. Each call must
## end in an error that names the offending input (or in Octave's own error
## about an undefined return value), never in a crash; afterwards the session
## must still compute known results.

%!function varargout = call_with (fn, args, k, v)
%!  ## Calls fn with input k of args replaced by v (k = 0: unchanged).
%!  if (k > 0)
%!    args{k} = v;
%!  endif
%!  [varargout{1:nargout}] = fn (args{:});
%!endfunction

%!function bad = wrong_classes ()
%!  ## Every way an input can fail to be a real full double array.
%!  bad = {@int32, @logical, @single, @(a) complex(a, 1), @sparse, @(a) {a}, ...
%!         @(a) char(a + 65), @(a) struct("a", a), @(a) uint8(a)};
%!endfunction

%!function check_classes (fn, args, names, nout)
%!  ## Every input in every wrong class is rejected by an error naming it,
%!  ## in a call that asks for all nout outputs (so that nothing is skipped).
%!  bad = wrong_classes ();
%!  for k = 1:numel (args)
%!    for b = 1:numel (bad)
%!      v = abs (args{k});
%!      if (isempty (v))
%!        v = zeros (size (v));
%!      endif
%!      msg = "";
%!      try
%!        out = cell (1, nout);
%!        [out{:}] = call_with (fn, args, k, bad{b} (v));
%!      catch err
%!        msg = err.message;
%!      end_try_catch
%!      if (isempty (regexp (msg, ["(^|\\W)" names{k} "(\\W|$)"], "once")))
%!        error ("input %d (%s) as %s: '%s'", k, names{k}, func2str (bad{b}), msg);
%!      endif
%!    endfor
%!  endfor
%!endfunction

## ---------------------------------------------------------------- scalbox

%!shared S, Snames
%! S = {[1 1 1 2, 2, 3, 1, 2], [1:8, 0.25, 3]', [0; 1], [1; 4], 0.5 * ones(10, 1), reshape(1:100, 10, 10)};
%! Snames = {"layout", "point", "lowerBounds", "upperBounds", "gradientIn", "hessianIn"};

%!error <Expecting 6 input arguments.> scalbox ()
%!error <Expecting 6 input arguments.> scalbox (S{1:5})
%!error <layout has 0 elements> call_with (@scalbox, S, 1, [])
%!error <layout has 3 elements> call_with (@scalbox, S, 1, [0 0 0])
%!error <layout has 7 elements; its block counts need 8> call_with (@scalbox, S, 1, S{1}(1:7))
%!error <layout element 1 .* is -1; it must be a whole number from 0 to 2147483647> call_with (@scalbox, S, 1, [-1 0 0 0])
%!error <layout element 4 .* is -2147483648; it must be a whole number> call_with (@scalbox, S, 1, [0 0 0 -2147483648])
%!error <layout element 3 .* is NaN; it must be a whole number> call_with (@scalbox, S, 1, [0 0 NaN 0])
%!error <layout element 4 .* is Inf; it must be a whole number> call_with (@scalbox, S, 1, [0 0 0 Inf])
%!error <layout element 2 .* is -Inf; it must be a whole number> call_with (@scalbox, S, 1, [0 -Inf 0 0])
%!error <layout element 1 .* is 3000000000; it must be a whole number> call_with (@scalbox, S, 1, [3e9 0 0 0])
%!error <layout element 5 \(the order of symmetric block 1\)> call_with (@scalbox, S, 1, [1 0 0 0 NaN])
%!error <layout element 6 \(the column count of rectangular block 1\)> call_with (@scalbox, S, 1, [0 0 1 0 2 -1])
%!error <the length of the vector the layout describes> call_with (@scalbox, S, 1, [1 0 0 0 70000])
%!error <the length of the vector the layout describes> call_with (@scalbox, S, 1, [0 0 1 0 65536 65536])
%!error <the length of the vector the layout describes> call_with (@scalbox, S, 1, [2 0 0 2, 46341 46341])
%!error <point has 9 elements; the layout needs 10> call_with (@scalbox, S, 2, S{2}(1:9))
%!error <point has 0 elements> call_with (@scalbox, S, 2, [])
%!error <point has 10 elements; the layout needs 2147483647> call_with (@scalbox, S, 1, [0 0 0 2147483647])
%!error <point is 2147483648 x 0> call_with (@scalbox, S, 2, zeros (2^31, 0))
%!error <lowerBounds has 1 element> call_with (@scalbox, S, 3, 0)
%!error <upperBounds has 0 elements> call_with (@scalbox, S, 4, zeros (0, 2))
%!error <gradientIn has 9 elements> call_with (@scalbox, S, 5, ones (9, 1))
%!error <gradientIn is 0 x 4294967297> call_with (@scalbox, S, 5, zeros (0, 2^32 + 1))
%!error <hessianIn has 9 rows; the layout needs 10> call_with (@scalbox, S, 6, zeros (9))
%!error <hessianIn has 9 columns> call_with (@scalbox, S, 6, zeros (10, 9))
%!error <hessianIn has 0 rows> call_with (@scalbox, S, 6, [])
%!error <hessianIn is 3000000000 x 0> call_with (@scalbox, S, 6, zeros (3e9, 0))
%!error <element number 6 undefined in return list> [a, b, c, d, e, f] = scalbox (S{:});
%!test check_classes (@scalbox, S, Snames, 5);

## ------------------------------------------------------ hermceil, hermfloor
## Layout [2 2 1 1, 1 2, 1 2, 2, 1]: X is symmetric block 2 (positions 2..4),
## Y skew block 2 (position 5), V = 8; the bounds have 3 rows.

%!shared B, Bnames
%! B = {[2 2 1 1, 1 2, 1 2, 2, 1], [0.7; 0.1; 0.2; -0.3; 0.4; 5; 6; 7], 2, 2, ...
%!      [2.5 0.3 9; 9 1.8 9; 9 9 9], [9 0.2 9; 9 9 9; 9 9 9], (1:9)' / 10, magic(9)};
%! Bnames = {"layout", "point", "symBlock", "skewBlock", "boundRe", "boundIm", "gradientIn", "hessianIn"};

%!test
%! for fn = {@hermceil, @hermfloor}
%!   f = fn{1};
%!   cases = {
%!     1, B{1}(1:3),               "layout has 3 elements"
%!     1, [2 2 1 1, 1 2, 1 2, 2],  "layout has 9 elements; its block counts need 10"
%!     1, [NaN 2 1 1, 1 2, 1 2, 2, 1], "layout element 1"
%!     1, [2 2 1 1, 1 Inf, 1 2, 2, 1], "layout element 6"
%!     1, [2 2 1 1, 1 -2, 1 2, 2, 1],  "layout element 6"
%!     1, [2 2 0 1, 1 70000, 1 2],     "the length of the vector the layout describes"
%!     2, B{2}(1:4),               "point has 4 elements"
%!     2, [],                      "point has 0 elements"
%!     2, zeros(0, 2^31),          "point is 0 x 2147483648"
%!     3, 0,                       "symBlock is 0; the layout has 2 symmetric blocks"
%!     3, 3,                       "symBlock is 3"
%!     3, -1,                      "symBlock is -1"
%!     3, NaN,                     "symBlock is"
%!     3, Inf,                     "symBlock is"
%!     3, 4294967298,              "symBlock is"
%!     3, [],                      "symBlock has 0 elements"
%!     4, 0.5,                     "skewBlock is 0.5"
%!     4, 3,                       "skewBlock is 3"
%!     4, -Inf,                    "skewBlock is"
%!     4, zeros(1, 0),             "skewBlock has 0 elements"
%!     5, B{5}(1, 1:2),            "boundRe has 1 row"
%!     5, B{5}(:, 1),              "boundRe has 1 column"
%!     5, [],                      "boundRe has 0 rows"
%!     5, zeros(2^31, 0),          "boundRe is 2147483648 x 0"
%!     6, B{6}(1:2, :),            "boundIm has 2 rows"
%!     6, B{6}(:, 1),              "boundIm has 1 column"
%!     7, B{7}(1:8),               "gradientIn has 8 elements"
%!     7, [],                      "gradientIn has 0 elements"
%!     8, B{8}(1:4, 1:4),          "hessianIn has 4 rows"
%!     8, B{8}(:, 1:8),            "hessianIn has 8 columns"
%!     8, zeros(0, 9),             "hessianIn has 0 rows"
%!   };
%!   for c = 1:rows (cases)
%!     [k, v, expected] = cases{c, :};
%!     msg = "";
%!     try
%!       out = cell (1, 4);
%!       [out{:}] = call_with (f, B, k, v);
%!     catch err
%!       msg = err.message;
%!     end_try_catch
%!     if (isempty (strfind (msg, expected)))
%!       error ("%s case %d: expected '%s', got '%s'", func2str (f), c, expected, msg);
%!     endif
%!   endfor
%! endfor

%!error <Expecting 8 input arguments.> hermceil (B{1:7})
%!error <Expecting 8 input arguments.> hermfloor ()
%!error <Dimensions are incorrect> hermfloor ([1 1 0 0, 2, 3], zeros (6, 1), 1, 1, eye (3), eye (3), zeros (6, 1), zeros (6))
%!error <element number 5 undefined in return list> [a, b, c, d, e] = hermceil (B{:});
%!error <element number 5 undefined in return list> [a, b, c, d, e] = hermfloor (B{:});
%!test check_classes (@hermceil, B, Bnames, 4);
%!test check_classes (@hermfloor, B, Bnames, 4);

%!test
%! ## Blocks of unequal order: hermceil warns and carries on.
%! out = evalc ("[g, H] = hermceil ([1 1 0 0, 2, 3], zeros (6, 1), 1, 1, eye (3), eye (3), (1:6)', eye (6));");
%! assert (strfind (out, "Something is WRONG"));
%! assert (g, (1:6)');

## ------------------------------------------------------------- detbarrier
## Layout [1 1 1 2, 2, 2, 2, 1], m = 4: a symmetric block of order 2 with a
## plus and a cross term, a skew block of order 2 with one term, a 2 x 1
## rectangle with one term, two scalars with a plus and a minus column.

%!shared D, Dnames
%! m = 4;
%! C = reshape (1:8, 2, m) / 10;
%! D = {[1 1 1 2, 2, 2, 2, 1], [1 0 1], C, zeros(0, m), C + 1, C - 1, [0.1 0.2 0.3], ...
%!      1, C', C', 0.4, 1, C, C(1, :), [0.5; 0.6], [1 0; 0 1], ...
%!      (1:m)' / 4, (m:-1:1)' / 4, [0.7; 0.8], [(1:m)' / 4, (m:-1:1)' / 4], ...
%!      [(1:m)' / 4, (m:-1:1)' / 4]', 30 * eye(m), [0 1]};
%! D{9} = C;  D{10} = C + 2;
%! Dnames = {"layout", "symTerms", "symPlus", "symMinus", "symCrossLeft", "symCrossRight", ...
%!           "symValues", "skewTerms", "skewLeft", "skewRight", "skewValues", "rectTerms", ...
%!           "rectLeft", "rectRight", "rectValues", "scalarTerms", "scalarPlus", "scalarMinus", ...
%!           "scalarValues", "scalarFactors", "scalarFactorsT", "constTerm", "mode"};

%!test
%! [M, status, g, H] = detbarrier (D{:});
%! assert (status, 1);
%! assert (size (g), [8 1]);
%! assert (H, H.');

%!test
%! cases = {
%!   1, [],                        "layout has 0 elements"
%!   1, [1 1 1 2, 2, 2, 2],        "layout has 7 elements; its block counts need 8"
%!   1, [1 1 1 -2, 2, 2, 2, 1],    "layout element 4"
%!   1, [1 1 1 2, NaN, 2, 2, 1],   "layout element 5"
%!   1, [1 1 1 2, 2, 2, Inf, 1],   "layout element 7"
%!   1, [1 1 1 2, 2, 2, 2, 3e9],   "layout element 8"
%!   1, [0 0 0 2147483647],        "scalarTerms has"
%!   1, [2147483647 0 0 0],        "layout has 4 elements"
%!   2, [],                        "symTerms has 0 elements"
%!   2, [1 0],                     "symTerms has 2 elements"
%!   2, [-1 0 1],                  "symTerms(1, 1)"
%!   2, [1 NaN 1],                 "symTerms(1, 2)"
%!   2, [1 0 Inf],                 "symTerms(1, 3)"
%!   2, [2 0 1],                   "symPlus has 2 rows"
%!   2, [1 0 1.5e9],               "symCrossLeft"
%!   3, D{3}(1, :),                "symPlus has 1 row"
%!   3, D{3}(:, 1:3),              "symPlus has 3 columns"
%!   3, zeros(2^31, 0),            "symPlus"
%!   5, D{5}(1, :),                "symCrossLeft has 1 row"
%!   6, D{6}(:, 1:2),              "symCrossRight has 2 columns"
%!   7, [0.1 0.2],                 "symValues has 2 elements"
%!   8, [],                        "skewTerms has 0 elements"
%!   8, -1,                        "skewTerms(1)"
%!   8, 3e9,                       "skewTerms(1)"
%!   8, 1.5e9,                     "skewLeft"
%!   8, 2,                         "skewLeft has 2 rows"
%!   9, D{9}(1, :),                "skewLeft has 1 row"
%!   10, D{10}(:, 1),              "skewRight has 1 column"
%!   11, [],                       "skewValues has 0 elements"
%!   12, Inf,                      "rectTerms(1)"
%!   12, 2,                        "rectLeft has 2 rows"
%!   13, zeros(2, 0),              "rectLeft"
%!   14, zeros(0, 4),              "rectRight has 0 rows"
%!   15, 0.5,                      "rectValues has 1 element"
%!   16, [1 0 0],                  "scalarTerms has 3 elements"
%!   16, [1 -1; 0 1],              "scalarTerms(1, 2)"
%!   16, [2 0; 0 1],               "scalarPlus has 1 column"
%!   17, D{17}(1:3),               "scalarPlus has 3 rows"
%!   18, zeros(4, 0),              "scalarMinus has 0 columns"
%!   19, 0.7,                      "scalarValues has 1 element"
%!   20, D{20}(:, 1),              "scalarFactors is 4 x 1"
%!   20, D{20}(1:3, :),            "scalarFactors is 3 x 2"
%!   21, D{20},                    "scalarFactorsT is 4 x 2"
%!   22, zeros(4, 3),              "constTerm has 3 columns"
%!   22, zeros(5),                 "has 4 columns"
%!   22, zeros(2^32 + 4, 0),       "constTerm is 4294967300 x 0"
%!   23, 0,                        "mode has 1 element"
%!   23, [],                       "mode has 0 elements"
%! };
%! for c = 1:rows (cases)
%!   [k, v, expected] = cases{c, :};
%!   msg = "";
%!   try
%!     out = cell (1, 4);
%!     [out{:}] = call_with (@detbarrier, D, k, v);
%!   catch err
%!     msg = err.message;
%!   end_try_catch
%!   if (isempty (strfind (msg, expected)))
%!     error ("detbarrier case %d (input %d): expected '%s', got '%s'", c, k, expected, msg);
%!   endif
%! endfor

%!error <Expecting 23 input arguments.> detbarrier (D{1:22})
%!error <Expecting 23 input arguments.> detbarrier ()
%!error <value-only mode \(mode\(1\) = 1\) returns two outputs, M and status; more were asked.> [M, s, g, H] = call_with (@detbarrier, D, 23, [1 0]);
%!error <value-only mode \(mode\(1\) = -2\) returns two outputs, M and status; more were asked.> [M, s, g] = call_with (@detbarrier, D, 23, [-2 0]);
%!error <element number 5 undefined in return list> [a, b, c, d, e] = detbarrier (D{:});
%!test check_classes (@detbarrier, D, Dnames, 4);

%!test
%! ## Valid, though odd: a rectangular block with no rows and 2^31 - 1
%! ## columns has no entries and no terms, so M is M0.
%! z = zeros (0, 1);
%! [M, status] = detbarrier ([0 0 1 0, 0, 2147483647], zeros (0, 3), z, z, z, z, [], [], z, z, [], 0, ...
%!                           z, z, [], zeros (0, 2), zeros (1, 0), zeros (1, 0), [], zeros (1, 0), ...
%!                           zeros (0, 1), 2, [1 0]);
%! assert (M, 2);
%! assert (status, 1);

## ---------------------------------------------- the session still computes

%!test
%! [status, g, H, s, si] = scalbox ([0 0 0 1], 0.25, 0, 1, 1, 2);
%! assert (status, 1);
%! assert (g, 1 - 4 + 1 / 0.75, 1e-15);
%! assert (H, 2 + 16 + 1 / 0.5625, 1e-14);
%! assert (s, [0.25; 0.75]);
%! assert (si, [4; 1 / 0.75], 1e-15);

%!test
%! ## n = 1: X = 0.5 against the bounds 2 (above) and -1 (below); the slack
%! ## is 1.5 either way.
%! [g, H, Z, W] = hermceil ([1 1 0 0, 1, 1], 0.5, 1, 1, 2, 0, 1, 3);
%! assert (g, 1 + 2 / 1.5, 1e-15);
%! assert (H, 3 + 2 / 2.25, 1e-15);
%! assert (Z, 1.5 * eye (2));
%! assert (W, eye (2) / 1.5, 1e-15);
%! [g, H, Z] = hermfloor ([1 1 0 0, 1, 1], 0.5, 1, 1, -1, 0, 1, 3);
%! assert (g, 1 - 2 / 1.5, 1e-15);
%! assert (H, 3 + 2 / 2.25, 1e-15);
%! assert (Z, 1.5 * eye (2));

%!test
%! ## One scalar variable x = 1 with the plus column a = 2, m = 1:
%! ## M = 1 + x a a' = 5, gradient -a' M^-1 a, Hessian (a' M^-1 a)^2.
%! z = zeros (0, 1);
%! [M, status, g, H] = detbarrier ([0 0 0 1], zeros (0, 3), z, z, z, z, [], [], z, z, [], [], z, z, [], ...
%!                                 [1 0], 2, zeros (1, 0), 1, 2, 2, 1, [0 0]);
%! assert (M, 5);
%! assert (status, 1);
%! assert (g, -0.8, 1e-15);
%! assert (H, 0.64, 1e-15);

%!test
%! ## None of the calls above held more than a few hundred megabytes at once:
%! ## a small bad input must not make the host's session allocate gigabytes.
%! if (exist ("/proc/self/status", "file"))
%!   st = fileread ("/proc/self/status");
%!   peak = str2double (regexp (st, 'VmHWM:\s*(\d+)', 'tokens', 'once'){1});
%!   assert (peak < 1024 * 1024, "peak resident memory %d kB", peak);
%! endif
