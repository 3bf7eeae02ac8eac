## The problem builder: detbarrier's inputs from a readable description,
## compared with inputs built by hand; splitting and packing of decision
## vectors; agreement of detbarrier with the dense evaluation; messages for
## wrong shapes.

%!function d = description ()
%!  ## m = 4; two symmetric blocks (orders 2, 1), two skew blocks (2, 1),
%!  ## one 2 x 3 rectangular block and two scalars; every kind of term.
%!  randn ("state", 7);
%!  d.M0 = 20 * eye (4);
%!  d.sym{1}.order = 2;
%!  d.sym{1}.plus = {randn(2, 4)};
%!  d.sym{1}.cross = {randn(2, 4), randn(2, 4)};
%!  d.sym{2}.order = 1;
%!  d.sym{2}.plus = {randn(1, 4), randn(1, 4)};
%!  d.sym{2}.minus = {randn(1, 4)};
%!  d.skew{1}.order = 2;
%!  d.skew{1}.terms = {randn(2, 4), randn(2, 4)};
%!  d.skew{2}.order = 1;
%!  d.rect{1}.rows = 2;
%!  d.rect{1}.cols = 3;
%!  d.rect{1}.terms = {randn(2, 4), randn(3, 4); randn(2, 4), randn(3, 4)};
%!  d.scalar{1}.plus = randn (4, 2);
%!  d.scalar{2}.minus = randn (4, 1);
%!endfunction

%!test
%! d = description ();
%! P = lmi_build (d);
%! assert (P.layout, [2 2 1 2, 2 1, 2 1, 2, 3]);
%! assert ([P.m, P.V, P.symLen, P.skewLen, P.rectLen], [4, 13, 4, 1, 6]);
%! assert ([P.offset.sym, P.offset.skew, P.offset.rect, P.offset.scalar], [0 4 5 11]);
%! assert (P.index.sym, {(1:3)', 4});
%! assert (P.index.skew{1}, 5);
%! assert (numel (P.index.skew{2}), 0);
%! assert (P.index.rect, {(6:11)'});
%! assert (P.index.scalar, [12; 13]);
%! in = P.inputs;
%! assert (numel (in), 23);
%! assert (in{2}, [1 0 1; 2 1 0]);
%! assert (in{3}, [d.sym{1}.plus{1}; d.sym{2}.plus{1}; d.sym{2}.plus{2}]);
%! assert (in{4}, d.sym{2}.minus{1});
%! assert (in{5}, d.sym{1}.cross{1});
%! assert (in{6}, d.sym{1}.cross{2});
%! assert (in{8}, [1; 0]);
%! assert (in{9}, d.skew{1}.terms{1});
%! assert (in{10}, d.skew{1}.terms{2});
%! assert (in{12}, 2);
%! assert (in{13}, [d.rect{1}.terms{1,1}; d.rect{1}.terms{2,1}]);
%! assert (in{14}, [d.rect{1}.terms{1,2}; d.rect{1}.terms{2,2}]);
%! assert (in{16}, [2 0; 0 1]);
%! assert (in{17}, d.scalar{1}.plus);
%! assert (in{18}, d.scalar{2}.minus);
%! assert (in{20}, [d.scalar{1}.plus, d.scalar{2}.minus]);
%! assert (in{21}, [d.scalar{1}.plus, d.scalar{2}.minus]');
%! assert (in{22}, d.M0);
%! x = (1:13)';
%! in = lmi_inputs (P, x, [1 0]);
%! assert ({in{7}, in{11}, in{15}, in{19}, in{23}}, {(1:4)', 5, (6:11)', [12; 13], [1 0]});

## A kind without blocks gives empty inputs of the right width.
%!test
%! P = lmi_build (struct ("M0", eye (3), "scalar", {{struct("plus", ones (3, 1))}}));
%! assert (P.layout, [0 0 0 1]);
%! assert (size (P.inputs{2}), [0 3]);
%! assert (size (P.inputs{3}), [0 3]);
%! assert (size (P.inputs{9}), [0 3]);
%! assert (size (P.inputs{13}), [0 3]);
%! assert (P.inputs{16}, [1 0]);
%! assert (size (P.inputs{18}), [3 0]);

## The positions lmi_build, lmi_stack and lmi_inputs index detbarrier's
## inputs by (octave/private/detslots.m) against the names detbarrier itself
## gives them (detbarrier/inputs.h): with a logical array at a field's
## position and everything else valid, detbarrier must refuse the input of
## that name (scalarFactors and scalarFactorsT in the checks of the
## derivatives). A field beyond detbarrier's last input, which it does not
## read, fails as well.
%!function s = detslots_from_private ()
%!  ## octave/private is visible to the functions beside it only: the file
%!  ## beside the lmi_build in use is read here directly.
%!  source (fullfile (fileparts (which ("lmi_build")), "private", "detslots.m"));
%!  s = detslots ();
%!endfunction
%!test
%! s = detslots_from_private ();
%! names = setdiff (fieldnames (s), {"count"}, "stable");
%! P = lmi_build (description ());
%! good = lmi_inputs (P, zeros (P.V, 1));
%! [M, status, g, H] = detbarrier (good{:});
%! for k = 1:numel (names)
%!   in = good;
%!   in{s.(names{k})} = true (size (in{s.(names{k})}));
%!   msg = "";
%!   try
%!     [M, status, g, H] = detbarrier (in{:});
%!   catch err
%!     msg = err.message;
%!   end_try_catch
%!   assert (msg, sprintf ("detbarrier: %s must be a real double array; it is of class logical.", names{k}));
%! end

## Split and pack: packed order of each kind, and the round trip.
%!test
%! P = lmi_build (description ());
%! b = lmi_split (P, (1:13)');
%! assert (b.sym, {[1 2; 2 3], 4});
%! assert (b.skew, {[0 5; -5 0], 0});
%! assert (b.rect, {reshape(6:11, 2, 3)});
%! assert (b.scalar, [12; 13]);
%! assert (lmi_pack (P, b), (1:13)');
%!test
%! d.M0 = eye (2);
%! d.sym{1}.order = 3;
%! d.skew{1}.order = 3;
%! P = lmi_build (d);
%! b = lmi_split (P, (1:9)');
%! assert (b.sym{1}, [1 2 3; 2 4 5; 3 5 6]);
%! assert (b.skew{1}, [0 7 8; -7 0 9; -8 -9 0]);
%! ## Only the upper triangles are read when packing.
%! b.sym{1}(3,1) = 100;
%! b.skew{1}(2,1) = 100;
%! assert (lmi_pack (P, b), (1:9)');
%!test
%! P = lmi_build (description ());
%! x = randn (P.V, 1);
%! assert (lmi_pack (P, lmi_split (P, x)), x);
%! ## Missing blocks are zeros.
%! assert (lmi_pack (P, struct ("scalar", [1 2])), [zeros(11, 1); 1; 2]);

## detbarrier on the builder's inputs agrees with the dense evaluation.
%!test
%! P = lmi_build (description ());
%! x = 0.3 * randn (P.V, 1);
%! in = lmi_inputs (P, x, [1 0]);
%! M = detbarrier (in{:});
%! assert (M, lmi_affine (P, x), 1e-12 * norm (M));
%! [M2, status, g, H] = detbarrier (lmi_inputs (P, x){:});
%! assert (M2, M);
%! assert (size (g), [P.V 1]);
%! assert (size (H), [P.V P.V]);

## The cost vector: c'*x is the sum of <W, B> over the full matrices.
%!test
%! P = lmi_build (description ());
%! x = randn (P.V, 1);
%! b = lmi_split (P, x);
%! w.sym = {[1 2; 3 4], 5};
%! w.skew = {[0 1; 7 0]};
%! w.rect = {reshape(1:6, 2, 3)};
%! w.scalar = [2; 3];
%! c = lmi_objective (P, w);
%! expect = sum (sum (w.sym{1} .* b.sym{1})) + 5 * b.sym{2} + sum (sum (w.skew{1} .* b.skew{1})) ...
%!          + sum (sum (w.rect{1} .* b.rect{1})) + w.scalar' * b.scalar;
%! assert (c' * x, expect, 1e-12 * abs (expect));

## Wrong shapes: the message names the block and the term.
%!test
%! cases = {
%!   "d.sym{2}.plus{1} = ones (3, 4);",      "sym block 2, plus term 1 is 3 x 4; it must be 1 x 4 (order x m)"
%!   "d.sym{2}.minus{1} = ones (1, 5);",     "sym block 2, minus term 1 is 1 x 5; it must be 1 x 4 (order x m)"
%!   "d.sym{1}.cross{1,2} = ones (2, 3);",   "sym block 1, cross term 1: D is 2 x 3; it must be 2 x 4 (order x m)"
%!   "d.sym{1}.cross = {ones(2, 4)};",       "sym block 1: cross must be a k x 2 cell array of pairs"
%!   "d.sym{1} = rmfield (d.sym{1}, 'order');", "sym block 1 has no order"
%!   "d.sym{1}.order = 1.5;",                "sym block 1: order must be a non-negative integer"
%!   "d.skew{1}.terms{1,1} = ones (3, 4);",  "skew block 1, term 1: L is 3 x 4; it must be 2 x 4 (order x m)"
%!   "d.skew{2}.terms = {ones(1, 4), ones(2, 4)};", "skew block 2, term 1: R is 2 x 4; it must be 1 x 4 (order x m)"
%!   "d.rect{1}.terms{2,2} = ones (2, 4);",  "rect block 1, term 2: R is 2 x 4; it must be 3 x 4 (cols x m)"
%!   "d.rect{1}.terms{1,1} = ones (3, 4);",  "rect block 1, term 1: L is 3 x 4; it must be 2 x 4 (rows x m)"
%!   "d.rect{1} = rmfield (d.rect{1}, 'cols');", "rect block 1 has no cols"
%!   "d.scalar{1}.plus = ones (3, 2);",      "scalar 1, plus factors are 3 x 2; they must be m x count with m = 4"
%!   "d.scalar{2}.minus = 1i * ones (4, 1);", "scalar 2, minus factors are complex; they must be real"
%!   "d.M0 = ones (4, 3);",                  "M0 is 4 x 3; it must be a real square matrix"
%!   "d = rmfield (d, 'M0');",               "sym block 1 has plus terms but the description has no M0"
%! };
%! for k = 1:rows (cases)
%!   d = description ();
%!   eval (cases{k,1});
%!   try
%!     lmi_build (d);
%!     error ("no error for: %s", cases{k,1});
%!   catch err
%!     assert (! isempty (strfind (err.message, ["lmi_build: " cases{k,2}])), ...
%!             "for %s\n  got: %s", cases{k,1}, err.message);
%!   end_try_catch
%! endfor

## Sizes and counts: what is not a non-negative integer, what a double cannot
## count and what no memory holds are refused before anything is built, with
## the value given (and the bytes needed).
%!test
%! cases = {
%!   "d.sym{1}.order = 1.5;",              "sym block 1: order must be a non-negative integer; it is 1.5"
%!   "d.sym{2}.order = NaN;",              "sym block 2: order must be a non-negative integer; it is NaN"
%!   "d.sym{1}.order = 3i;",               "sym block 1: order must be a non-negative integer; it is 0+3i"
%!   "d.sym{1}.order = -2;",               "sym block 1: order must be a non-negative integer; it is -2"
%!   "d.sym{1}.order = Inf;",              "sym block 1: order must be a non-negative integer; it is Inf"
%!   "d.sym{1}.order = [2 2];",            "sym block 1: order must be a non-negative integer; it is 1 x 2"
%!   "d.sym{1}.order = '2';",              "sym block 1: order must be a non-negative integer; it is a char (1 x 1)"
%!   "d.skew{2}.order = 0.5;",             "skew block 2: order must be a non-negative integer; it is 0.5"
%!   "d.rect{1}.rows = -1;",               "rect block 1: rows must be a non-negative integer; it is -1"
%!   "d.rect{1}.cols = 2 + 1i;",           "rect block 1: cols must be a non-negative integer; it is 2+1i"
%!   "d.sym{2}.order = 1e7;",              "sym block 2: order is 10000000: its 50000005000000 variables would need at least 1.6e+15 bytes"
%!   "d.skew{1}.order = 1e7;",             "skew block 1: order is 10000000: its 49999995000000 variables would need at least 1.6e+15 bytes"
%!   "d.rect{1}.rows = 1e7; d.rect{1}.cols = 1e7;", "rect block 1: rows x cols is 10000000 x 10000000: its 100000000000000 variables would need at least 3.2e+15 bytes"
%!   "d.sym{1}.order = 2^53;",             "sym block 1: order is 9007199254740992: that is 4.056e+31 variables, more than 2^53"
%!   "d.sym{1}.order = 1e308;",            "sym block 1: order is 1e+308: that is more than 1e308 variables, more than 2^53"
%!   "d.scalar = 3i;",                     "scalar is 0+3i; a count of scalar variables must be a non-negative integer"
%!   "d.scalar = -1;",                     "scalar is -1; a count of scalar variables must be a non-negative integer"
%!   "d.scalar = NaN;",                    "scalar is NaN; a count of scalar variables must be a non-negative integer"
%!   "d.scalar = 1e14;",                   "scalar is 100000000000000: that many scalar variables would need at least 8e+15 bytes"
%!   "d.scalar = 2^60;",                   "scalar is 1.152921504606847e+18: that is 1.153e+18 variables, more than 2^53"
%!   "d.scalar = true;",                   "scalar is a logical (true); it must be a count of scalar variables or a cell array of structs"
%!   "d.M0 = sparse (1e6, 1e6);",          "M0 is 1000000 x 1000000 (sparse); held full, as the kernel needs it, it would take 8e+12 bytes"
%!   "d.herm = {struct('sym', 1i, 'skew', 1)};", "herm 1.sym is 0+1i; it must be a symmetric block index"
%!   "d.lmi = {struct('M0', 1, 'scalar', {{[struct('coef', 1), struct('coef', 2)]}})};", "lmi 1, scalar 1 is a struct (1 x 2); it must be"
%!   "d.lmi = {struct('M0', 1, 'sym', {{[struct('plus', 1), struct('plus', 2)]}})};", "lmi 1, sym block 1 is a struct (1 x 2); it must be"
%!   "d.M0 = [];",                         "sym block 1, plus term 1 is 2 x 4; it must be 2 x 0 (order x m)"
%! };
%! for k = 1:rows (cases)
%!   d = description ();
%!   eval (cases{k,1});
%!   try
%!     lmi_build (d);
%!     error ("no error for: %s", cases{k,1});
%!   catch err
%!     assert (! isempty (strfind (err.message, ["lmi_build: " cases{k,2}])), ...
%!             "for %s\n  got: %s", cases{k,1}, err.message);
%!   end_try_catch
%! endfor

## An LMI of order 0 is vacuous, at the top level (M0 = []) or as lmi{k};
## its problem is consistent: m = 0, M0 0 x 0, F 0 x V, kernel inputs with
## no columns (no rows for the scalar factors), and it stacks as nothing.
%!test
%! d = struct ("M0", [], "scalar", 2);
%! d.sym{1} = struct ("order", 2, "plus", {{zeros(2, 0)}});
%! d.lmi{1} = struct ("M0", 3 * eye (2), "scalar", {{[1 0; 0 2], []}});
%! d.lmi{2} = struct ("M0", zeros (0), "scalar", {{zeros(0), []}});
%! P = lmi_build (d);
%! assert (cellfun (@(L) L.m, P.lmi), [0 2 0]);
%! assert (P.m, 0);
%! for k = [1 3]
%!   L = P.lmi{k};
%!   assert (size (L.M0), [0 0]);
%!   assert (issparse (L.F) && isequal (size (L.F), [0 P.V]));
%!   assert (cellfun ("columns", L.inputs([3:6 9 10 13 14 22])), zeros (1, 9));
%!   assert (cellfun ("rows", L.inputs([17 18 20 22])), zeros (1, 4));
%!   assert (size (lmi_affine (P, (1:P.V)', k)), [0 0]);
%! endfor
%! assert (P.lmi{1}.inputs{2}, [1 0 0]);
%! [in, S] = lmi_stack (P, [1 2 3]);
%! [in2, S2] = lmi_stack (P, 2);
%! assert (isequal (S, S2));
%! x = [0.1; 0.2; 0.3; 0.4; 0.5];
%! in(7:4:19) = lmi_inputs (P, x, [0 1], 2)(7:4:19);
%! in2(7:4:19) = in(7:4:19);
%! [M, ~, g, H] = detbarrier (in{:});
%! [M2, ~, g2, H2] = detbarrier (in2{:});
%! assert ({M, g, H}, {M2, g2, H2}, 1e-14);
%! assert (isequal (lmi_build (P.desc), P));

## Many scalars are checked and normalised over all of them at once: each
## scalar gets the columns of F and the factor columns it gets when built on
## its own, in the top-level LMI and in a further one, and a fault in one of
## them is named as when it is alone.
%!function d = manyscalars ()
%!  randn ("state", 3);
%!  m = 3;  n = 30;
%!  d.M0 = 10 * eye (m);
%!  d.scalar = cell (1, n);
%!  d.lmi{1} = struct ("M0", 5 * eye (m), "scalar", {cell(1, n)});
%!  for j = 1:n
%!    S = randn (m);  S = S + S';
%!    forms = {struct("coef", diag (randn (m, 1))), struct("coef", S), struct("coef", sparse (S)), ...
%!             struct("plus", randn (m, 2)), struct("minus", sparse (randn (m, 1))), ...
%!             struct("coef", S + 1e-14 * triu (ones (m), 1), "plus", randn (m, 1)), ...
%!             struct("coef", int8 (eye (m))), struct("plus", true (m, 1)), struct(), ...
%!             struct("coef", diag ([1 -2 1e-20]))};
%!    d.scalar{j} = forms{mod (j - 1, numel (forms)) + 1};
%!    f = forms{mod (j + 3, numel (forms)) + 1};
%!    if (isfield (f, "coef") && numfields (f) == 1)
%!      f = f.coef;                       # a further LMI takes the matrix itself
%!    endif
%!    d.lmi{1}.scalar{j} = f;
%!  endfor
%!endfunction
%!test
%! d = manyscalars ();
%! P = lmi_build (d);
%! for k = 1:2
%!   in = P.lmi{k}.inputs;
%!   at = cumsum ([0 0; in{16}]);
%!   for j = 1:P.nScalar
%!     e = struct ("scalar", 1);
%!     if (k == 1)
%!       e.M0 = d.M0;  e.scalar = d.scalar(j);
%!     else
%!       e.lmi = {struct("M0", d.lmi{1}.M0, "scalar", {d.lmi{1}.scalar(j)})};
%!     endif
%!     Q = lmi_build (e);
%!     assert (P.lmi{k}.F(:,j), Q.lmi{1}.F);
%!     assert (in{16}(j,:), Q.lmi{1}.inputs{16});
%!     assert (in{17}(:, at(j,1)+1:at(j+1,1)), Q.lmi{1}.inputs{17});
%!     assert (in{18}(:, at(j,2)+1:at(j+1,2)), Q.lmi{1}.inputs{18});
%!     assert (P.lmi{k}.terms.scalar{j}, Q.lmi{1}.terms.scalar{1});
%!   endfor
%! endfor
%! assert (isequal (lmi_build (P.desc), P));
%!test
%! cases = {
%!   "d.scalar{20}.coef(2,3) = NaN;",         "scalar 20, coef has NaN or Inf entries; it must be finite"
%!   "d.scalar{12}.coef(1,2) = 7;",           "scalar 12, coef is not symmetric: entry (1,2) is 7"
%!   "d.scalar{24}.plus(1) = Inf;",           "scalar 24, plus factors has NaN or Inf entries; it must be finite"
%!   "d.scalar{25}.minus = ones (2, 1);",     "scalar 25, minus factors are 2 x 1; they must be m x count with m = 3"
%!   "d.scalar{21}.coef = 1i * eye (3);",     "scalar 21, coef is complex; it must be real"
%!   "d.scalar{22}.coef = eye (2);",          "scalar 22, coef is 2 x 2; it must be 3 x 3 (m x m)"
%!   "d.lmi{1}.scalar{18} = ones (3, 2);",    "lmi 1, scalar 18, coef is 3 x 2; it must be 3 x 3 (m x m)"
%!   "d.lmi{1}.scalar{20}.cof = 1;",          "lmi 1, scalar 20 has an unknown field 'cof'; valid fields: plus, minus, coef"
%!   "d.lmi{1}.scalar{26} = 'abc';",          "lmi 1, scalar 26 is a char (1 x 3); it must be [], a coefficient matrix or a struct"
%!   "d.lmi{1}.scalar{17} = [1 NaN 0; NaN 1 0; 0 0 1];", "lmi 1, scalar 17, coef has NaN or Inf entries"
%! };
%! for k = 1:rows (cases)
%!   d = manyscalars ();
%!   eval (cases{k,1});
%!   try
%!     lmi_build (d);
%!     error ("no error for: %s", cases{k,1});
%!   catch err
%!     assert (! isempty (strfind (err.message, ["lmi_build: " cases{k,2}])), ...
%!             "for %s\n  got: %s", cases{k,1}, err.message);
%!   end_try_catch
%! endfor

%!shared P
%! P = lmi_build (description ());
%!error <lmi_pack: sym block 1 is 3 x 3; the layout needs 2 x 2> lmi_pack (P, struct ("sym", {{eye(3), 1}}))
%!error <lmi_pack: rect block 1 is 3 x 2; the layout needs 2 x 3> lmi_pack (P, struct ("rect", {{ones(3, 2)}}))
%!error <lmi_pack: scalar has 3 entries; the layout has 2 scalar variables> lmi_pack (P, struct ("scalar", [1 2 3]))
%!error <lmi_pack: skew holds 1 matrices; the layout has 2 skew blocks> lmi_pack (P, struct ("skew", {{zeros(2)}}))
%!error <lmi_split: the point has 12 entries; the layout needs 13> lmi_split (P, zeros (12, 1))
%!error <lmi_inputs: the point has 14 entries; the layout needs 13> lmi_inputs (P, zeros (14, 1))

## Log-det terms: P.logdet holds each term's weight at its LMI, numbered as
## P.lmi (the top-level LMI first, then lmi{1}, lmi{2}, ..., the Hermitian
## bounds last), 0 elsewhere; the weight defaults to 1 and P.desc keeps the
## terms. Without M0, lmi{1} is P.lmi{1}.
%!function d = logdet_description ()
%!  d.sym{1}.order = 2;
%!  d.skew{1}.order = 2;
%!  d.M0 = eye (2);  d.sym{1}.plus = {eye(2)};
%!  d.lmi{1} = struct ("M0", eye (2), "sym", {{struct("minus", {{eye(2)}})}});
%!  d.lmi{2} = struct ("M0", 3);
%!  d.herm = {struct("sym", 1, "skew", 1, "upper", 2 * eye (2))};
%!  d.logdet = struct ("lmi", {3, 1}, "weight", {2.5, []});
%!endfunction
%!test
%! d = logdet_description ();
%! P = lmi_build (d);
%! assert (P.logdet, [1 0 2.5 0]);
%! assert (cellfun (@(L) L.name, P.lmi([1 3]), "UniformOutput", false), {"lmi (top level)", "lmi 2"});
%! assert (isequal (lmi_build (P.desc), P));
%! d = rmfield (d, {"M0", "herm"});
%! d.sym{1} = rmfield (d.sym{1}, "plus");
%! d.logdet = {struct("lmi", int8 (2), "weight", 4)};
%! P = lmi_build (d);
%! assert (P.logdet, [0 4]);
%! assert (P.lmi{2}.M0, 3);
%! assert (isequal (lmi_build (P.desc), P));
%! assert (lmi_build (struct ("M0", 1)).logdet, 0);
%!test
%! cases = {
%!   "d.logdet(1).lmi = 5;",                 "logdet 1: lmi is 5; P has 4 LMIs, of which 1 to 3 can take a log-det term (1: the top-level LMI, 2 to 3: lmi 1 to 2)"
%!   "d.logdet(2).lmi = 4;",                 "logdet 2: lmi is 4 (herm 1 upper); only the top-level LMI and those of lmi take a log-det term (1: the top-level LMI, 2 to 3: lmi 1 to 2)"
%!   "d = rmfield (d, 'herm'); d.logdet(2).lmi = 5;", "logdet 2: lmi is 5; P has 3 LMIs (1: the top-level LMI, 2 to 3: lmi 1 to 2)"
%!   "d.logdet(1).lmi = 1.5;",               "logdet 1: lmi is 1.5; P has 4 LMIs"
%!   "d.logdet(1).lmi = [1 2];",             "logdet 1: lmi is 1 x 2; P has 4 LMIs"
%!   "d.logdet(1).lmi = [];",                "logdet 1 has no lmi; it needs the index of its LMI in P.lmi (1: the top-level LMI, 2 to 3: lmi 1 to 2)"
%!   "d.logdet(2).lmi = 3;",                 "logdet 2: lmi is 3, as in logdet 1; an LMI takes at most one log-det term"
%!   "d.logdet(1).weight = -1;",             "logdet 1: weight is -1; it must be positive and finite"
%!   "d.logdet(1).weight = 0;",              "logdet 1: weight is 0; it must be positive and finite"
%!   "d.logdet(2).weight = Inf;",            "logdet 2: weight is Inf; it must be positive and finite"
%!   "d.logdet(2).weight = NaN;",            "logdet 2: weight is NaN; it must be positive and finite"
%!   "d.logdet(1).weight = 1i;",             "logdet 1: weight is 0+1i; it must be positive and finite"
%!   "d.logdet(1).weight = true;",           "logdet 1: weight is a logical (true); it must be positive and finite"
%!   "d.logdet = {struct('lmi', 1, 'wieght', 2)};", "logdet 1 has an unknown field 'wieght'; valid fields: lmi, weight"
%!   "d.logdet = 3;",                        "logdet is 1 x 1; it must be a cell array of structs"
%!   "d.logedt = {};",                       "the description has an unknown field 'logedt'; valid fields: M0, sym, skew, rect, scalar, lmi, ineq, eq, box, herm, logdet"
%! };
%! for k = 1:rows (cases)
%!   d = logdet_description ();
%!   eval (cases{k,1});
%!   try
%!     lmi_build (d);
%!     error ("no error for: %s", cases{k,1});
%!   catch err
%!     assert (! isempty (strfind (err.message, ["lmi_build: " cases{k,2}])), ...
%!             "for %s\n  got: %s", cases{k,1}, err.message);
%!   end_try_catch
%! endfor
