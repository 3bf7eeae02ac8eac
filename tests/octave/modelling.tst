## Problems of several constraints: LMIs over shared blocks (each checked
## against its derivative matrix F and against detbarrier), their
## block-diagonal stack, general scalar coefficients, linear inequalities,
## equalities, box and Hermitian bounds, sparse data, and the refusal of
## misspelt fields and bad data by name.

%!function d = several ()
%!  ## Two symmetric blocks (orders 2, 1), a skew block of order 2, a 2 x 3
%!  ## rectangular block and three scalars; the top-level LMI (m = 4) and two
%!  ## more of orders 3 and 5, with every kind of term and coefficients.
%!  randn ("state", 11);
%!  d.M0 = 20 * eye (4);
%!  d.sym{1} = struct ("order", 2, "plus", {{randn(2, 4)}}, "cross", {{randn(2, 4), randn(2, 4)}});
%!  d.sym{2} = struct ("order", 1, "minus", {{randn(1, 4)}});
%!  d.skew{1} = struct ("order", 2, "terms", {{randn(2, 4), randn(2, 4)}});
%!  d.rect{1} = struct ("rows", 2, "cols", 3, "terms", {{randn(2, 4), randn(3, 4)}});
%!  C = randn (4);
%!  d.scalar{1} = struct ("plus", randn (4, 2), "coef", C + C');
%!  d.scalar{2} = struct ("minus", randn (4, 1));
%!  d.scalar{3} = struct ();
%!  d.lmi{1}.M0 = 30 * eye (3);
%!  d.lmi{1}.sym = {struct("plus", {{randn(2, 3), randn(2, 3)}}), struct("cross", {{randn(1, 3), randn(1, 3)}})};
%!  d.lmi{1}.rect = {{randn(2, 3), randn(3, 3); randn(2, 3), randn(3, 3)}};
%!  d.lmi{1}.scalar = {[], [0 1 0; 1 0 0; 0 0 0], struct("minus", randn (3, 1))};
%!  d.lmi{2}.M0 = 25 * eye (5);
%!  d.lmi{2}.skew = {struct("terms", {{randn(2, 5), randn(2, 5)}})};
%!  d.lmi{2}.sym = {[], struct("plus", {{randn(1, 5)}})};
%!  d.lmi{2}.scalar = {[], [], sparse([1 5], [5 1], [2 2], 5, 5)};
%!endfunction

## Every LMI: detbarrier's M(x), gradient and Hessian against M0 + F*x, the
## dense evaluation, -F'*vec(inv(M)) and F'*kron(inv(M), inv(M))*F.
%!test
%! P = lmi_build (several ());
%! assert (numel (P.lmi), 3);
%! assert (cellfun (@(L) L.m, P.lmi), [4 3 5]);
%! assert (cellfun (@(L) L.name, P.lmi, "UniformOutput", false), {"lmi (top level)", "lmi 1", "lmi 2"});
%! assert ([P.m, numel(P.inputs)], [4, 23]);
%! assert (P.inputs, P.lmi{1}.inputs);
%! x = 0.3 * randn (P.V, 1);
%! for k = 1:3
%!   L = P.lmi{k};
%!   assert (issparse (L.F) && isequal (size (L.F), [L.m^2, P.V]));
%!   [M, ~, g, H] = detbarrier (lmi_inputs (P, x, [0 1], k){:});
%!   tol = 1e-12 * norm (M, 1);
%!   assert (M, L.M0 + reshape (L.F * x, L.m, L.m), tol);
%!   assert (M, lmi_affine (P, x, k), tol);
%!   Mi = inv (M);
%!   assert (g, -L.F' * Mi(:), 1e-12 * norm (g));
%!   assert (H, L.F' * kron (Mi, Mi) * L.F, 1e-12 * norm (H, 1));
%! endfor
%! Ms = lmi_affine (P, x);
%! assert (iscell (Ms) && numel (Ms) == 3);
%! assert (Ms{3}, lmi_affine (P, x, 3));

## The block-diagonal stack: one kernel call gives the sum of the separate
## calls' gradients and Hessians; its M0 and F give the stacked M(x).
%!test
%! P = lmi_build (several ());
%! x = 0.3 * randn (P.V, 1);
%! for ks = {[1 2 3], [3 1], 2}
%!   [in, S] = lmi_stack (P, ks{1});
%!   in([7 11 15 19]) = lmi_inputs (P, x)([7 11 15 19]);
%!   [M, ~, g, H] = detbarrier (in{:});
%!   G = zeros (P.V, 1);  HH = zeros (P.V);  blocks = {};
%!   for k = ks{1}
%!     [Mk, ~, gk, Hk] = detbarrier (lmi_inputs (P, x, [0 1], k){:});
%!     G = G + gk;  HH = HH + Hk;  blocks{end+1} = Mk;
%!   endfor
%!   B = blkdiag (blocks{:});
%!   assert (S.m, rows (B));
%!   assert (M, B, 1e-12 * norm (B, 1));
%!   assert (S.M0 + reshape (S.F * x, S.m, S.m), B, 1e-12 * norm (B, 1));
%!   assert (g, G, 1e-11 * norm (G));
%!   assert (H, HH, 1e-11 * norm (HH, 1));
%! endfor
%!error <lmi_stack: ks must be indexes of LMIs between 1 and 3> lmi_stack (lmi_build (several ()), [1 4])
%!error <lmi_inputs: k is 4; the problem has 3 LMIs> lmi_inputs (lmi_build (several ()), zeros (14, 1), [], 4)
%!error <lmi_inputs: the problem has no LMI> lmi_inputs (lmi_build (struct ("scalar", 1)), 0)
%!error <lmi_affine: k is 0; the problem has 3 LMIs> lmi_affine (lmi_build (several ()), zeros (14, 1), 0)

## A general coefficient gives the M(x) of its hand factorisation; its factor
## columns vanish outside its nonzero rows, and tiny eigenvalues are dropped.
%!test
%! m = 5;  a = [1; 2; 0; 0; -1];  b = [0; 1; 0; 3; 0];
%! E = zeros (m);  E(2,4) = 1;  E(4,2) = 1;                 % e2 e4' + e4 e2'
%! u = [1; -1; 0; 0; 2];
%! C = a * a' - b * b' + 2 * E + u * u' * 1e-17;
%! hand = struct ("M0", 10 * eye (m), "scalar", {{struct("plus", [a, [0; 1; 0; 1; 0]], ...
%!                                                       "minus", [b, [0; 1; 0; -1; 0]])}});
%! byc = struct ("M0", 10 * eye (m), "scalar", {{struct("coef", C)}});
%! Ph = lmi_build (hand);  Pc = lmi_build (byc);
%! for y = [0.7, -1.3]
%!   Mh = detbarrier (lmi_inputs (Ph, y, [1 0]){:});
%!   Mc = detbarrier (lmi_inputs (Pc, y, [1 0]){:});
%!   assert (Mc, Mh, 1e-13 * norm (Mh, 1));
%! endfor
%! assert (Pc.lmi{1}.F, Ph.lmi{1}.F, 1e-15);
%! in = Pc.inputs;
%! assert (sum (in{16}), rank (C));              # as many factor columns as the rank (3)
%! assert (in{17}(3,:), zeros (1, in{16}(1)));    # row 3 is outside the support: exact zeros
%! assert (in{18}(3,:), zeros (1, in{16}(2)));
%! ## A coefficient in a further LMI given as the matrix itself.
%! d = struct ("scalar", 1, "lmi", {{struct("M0", eye (2), "scalar", {{[0 1; 1 0]}})}});
%! assert (lmi_affine (lmi_build (d), 0.5), [1 0.5; 0.5 1]);

## Linear inequalities, equalities, box bounds and Hermitian bounds compile
## to the expected rows and to the LMIs of hermceil's and hermfloor's
## embeddings (same matrix, same gradient and Hessian).
%!test
%! d.sym{1}.order = 2;
%! d.skew{1}.order = 2;
%! d.scalar = 3;
%! d.ineq.G = [1 0 0 0 1 0 0; 0 0 0 0 0 0 2];
%! d.ineq.h = [4; 5];
%! d.eq.A = [0 0 0 1 0 0 0];
%! d.eq.b = 0.25;
%! d.box.lower = [-1; -Inf; 0];
%! d.box.upper = [Inf; 2; 3];
%! U = [3, 1 + 0.5i; 1 - 0.5i, 4];  Lb = [-2, 0.2i; -0.2i, -3];
%! d.herm = {struct("sym", 1, "skew", 1, "upper", U, "lower", Lb)};
%! P = lmi_build (d);
%! assert (P.V, 7);
%! assert (full (P.ineq.G), [1 0 0 0 1 0 0; 0 0 0 0 0 0 2; 0 0 0 0 -1 0 0; 0 0 0 0 0 0 -1;
%!                           0 0 0 0 0 1 0; 0 0 0 0 0 0 1]);
%! assert (P.ineq.h, [4; 5; 1; 0; 2; 3]);
%! assert (P.ineq.name, {"ineq 1"; "ineq 2"; "box lower 1"; "box lower 3"; "box upper 2"; "box upper 3"});
%! assert (issparse (P.ineq.G) && issparse (P.eq.A));
%! assert ({full(P.eq.A), P.eq.b}, {d.eq.A, 0.25});
%! assert ({P.box.lower, P.box.upper}, {d.box.lower, d.box.upper});
%! assert (cellfun (@(L) L.name, P.lmi, "UniformOutput", false), {"herm 1 upper", "herm 1 lower"});
%! assert ([P.herm.n, P.herm.hasUpper, P.herm.hasLower], [2 1 1]);
%! x = [0.1; 0.2; -0.3; 0.4; 0; 0; 0];
%! [Zu, ~, gu, Hu] = detbarrier (lmi_inputs (P, x, [0 1], 1){:});
%! [Zl, ~, gl, Hl] = detbarrier (lmi_inputs (P, x, [0 1], 2){:});
%! [g1, H1, Z1] = hermceil (P.layout, x, 1, 1, real (U), imag (U), zeros (7, 1), zeros (7));
%! [g2, H2, Z2] = hermfloor (P.layout, x, 1, 1, real (Lb), imag (Lb), zeros (7, 1), zeros (7));
%! assert (Zu, Z1, 1e-14);
%! assert (Zl, Z2, 1e-14);
%! assert (P.lmi{1}.M0 + reshape (P.lmi{1}.F * x, 4, 4), Z1, 1e-14);
%! assert (P.lmi{2}.M0 + reshape (P.lmi{2}.F * x, 4, 4), Z2, 1e-14);
%! assert (gu, g1, 1e-12);  assert (Hu, H1, 1e-12);
%! assert (gl, g2, 1e-12);  assert (Hl, H2, 1e-12);
%! ## Without constraints of a kind, its matrices are empty of the right width.
%! Q = lmi_build (struct ("scalar", 2));
%! assert ({size(Q.ineq.G), size(Q.ineq.h), size(Q.eq.A), size(Q.eq.b), Q.lmi, Q.m}, ...
%!         {[0 2], [0 1], [0 2], [0 1], cell(1, 0), []});

## Sparse, logical and integer data give the same problem as full doubles;
## the normalised description rebuilds the same problem.
%!test
%! d = several ();
%! d.ineq = struct ("G", [1 zeros(1, 12) 1], "h", 2);
%! d.eq = struct ("A", [zeros(1, 13) 1], "b", 0);
%! P = lmi_build (d);
%! s = d;
%! s.M0 = sparse (s.M0);
%! s.sym{1}.plus = {sparse(d.sym{1}.plus{1})};
%! s.rect{1}.terms{1,2} = sparse (d.rect{1}.terms{1,2});
%! s.scalar{1}.coef = sparse (d.scalar{1}.coef);
%! s.scalar{2}.minus = sparse (d.scalar{2}.minus);
%! s.lmi{1}.M0 = sparse (s.lmi{1}.M0);
%! s.lmi{1}.scalar{2} = int8 (d.lmi{1}.scalar{2});
%! s.ineq.G = logical (d.ineq.G);
%! s.eq.A = sparse (d.eq.A);
%! Ps = lmi_build (s);
%! assert (isequal (Ps, P));
%! for k = 1:numel (P.lmi)
%!   assert (all (cellfun (@(a) ! issparse (a) && isa (a, "double"), P.lmi{k}.inputs([2:6 8:10 12:14 16:18 20:22]))));
%! endfor
%! assert (isequal (lmi_build (P.desc), P));
%! Q = lmi_build (struct ("scalar", 1, "herm", {{}}, "box", struct ("upper", 1)));
%! assert (isequal (lmi_build (Q.desc), Q));

## Misspelt or unknown fields are refused at every level, by name.
%!test
%! cases = {
%!   "d.lmis = {};",                  "the description has an unknown field 'lmis'; valid fields: M0, sym, skew, rect, scalar, lmi, ineq, eq, box, herm, logdet"
%!   "d.sym{1}.pluss = {};",          "sym block 1 has an unknown field 'pluss'; valid fields: order, plus, minus, cross"
%!   "d.skew{1}.term = {};",          "skew block 1 has an unknown field 'term'; valid fields: order, terms"
%!   "d.rect{1}.row = 2;",            "rect block 1 has an unknown field 'row'; valid fields: rows, cols, terms"
%!   "d.scalar{2}.coeff = eye (4);",  "scalar 2 has an unknown field 'coeff'; valid fields: plus, minus, coef"
%!   "d.lmi{2}.m0 = 1;",              "lmi 2 has an unknown field 'm0'; valid fields: M0, sym, skew, rect, scalar"
%!   "d.lmi{1}.sym{2}.order = 1;",    "lmi 1, sym block 2 has an unknown field 'order'; valid fields: plus, minus, cross"
%!   "d.lmi{2}.skew{1}.Terms = {};",  "lmi 2, skew block 1 has an unknown field 'Terms'; valid fields: terms"
%!   "d.lmi{1}.scalar{3}.plu = [];",  "lmi 1, scalar 3 has an unknown field 'plu'; valid fields: plus, minus, coef"
%!   "d.ineq = struct ('G', zeros (1, 14), 'H', 1);", "ineq has an unknown field 'H'; valid fields: G, h"
%!   "d.eq = struct ('A', zeros (1, 14), 'rhs', 1);", "eq has an unknown field 'rhs'; valid fields: A, b"
%!   "d.box.lo = 0;",                 "box has an unknown field 'lo'; valid fields: lower, upper"
%!   "d.herm = {struct('sym', 1, 'skew', 1, 'uper', eye (2))};", "herm 1 has an unknown field 'uper'; valid fields: sym, skew, upper, lower"
%! };
%! for k = 1:rows (cases)
%!   d = several ();
%!   eval (cases{k,1});
%!   try
%!     lmi_build (d);
%!     error ("no error for: %s", cases{k,1});
%!   catch err
%!     assert (err.message, ["lmi_build: " cases{k,2}]);
%!   end_try_catch
%! endfor

## Bad data: the message names the field, the block and what was given.
%!test
%! cases = {
%!   "d.lmi{2}.sym{2}.plus{1} = ones (3, 5);",  "lmi 2, sym block 2, plus term 1 is 3 x 5; it must be 1 x 5 (order x m)"
%!   "d.lmi{1}.rect{1}{2,1} = ones (2, 4);",    "lmi 1, rect block 1, term 2: L is 2 x 4; it must be 2 x 3 (rows x m)"
%!   "d.sym{1}.plus = {true(2, 3)};",           "sym block 1, plus term 1 is 2 x 3; it must be 2 x 4 (order x m)"
%!   "d.M0(2,3) = NaN;",                        "M0 has NaN or Inf entries; it must be finite"
%!   "d.lmi{2}.M0 = 1i * eye (5);",             "lmi 2: M0 is complex; it must be real"
%!   "d.lmi{1}.M0 = ones (3, 2);",              "lmi 1: M0 is 3 x 2; it must be a real square matrix"
%!   "d.lmi{1} = rmfield (d.lmi{1}, 'M0');",    "lmi 1 has no M0"
%!   "d.scalar{1}.coef(1,2) = 5;",              "scalar 1, coef is not symmetric: entry (1,2)"
%!   "d.lmi{1}.scalar{2} = ones (4);",          "lmi 1, scalar 2, coef is 4 x 4; it must be 3 x 3 (m x m)"
%!   "d.lmi{2}.scalar{3} = 1i * eye (5);",      "lmi 2, scalar 3, coef is complex; it must be real"
%!   "d.lmi{1}.sym{3} = struct ('plus', {{}});", "lmi 1: sym block 3 is out of range; the description has 2 sym blocks"
%!   "d.lmi{2}.scalar{4} = eye (5);",           "lmi 2: scalar block 4 is out of range; the description has 3 scalar blocks"
%!   "d.ineq = struct ('G', 1i * ones (1, 14), 'h', 1);", "ineq.G is complex; it must be real"
%!   "d.ineq = struct ('G', ones (2, 13), 'h', [1; 1]);", "ineq.G is 2 x 13; it must have V = 14 columns"
%!   "d.ineq = struct ('G', ones (2, 14), 'h', 1);", "ineq.h is 1 x 1; it must be a vector of 2 entries"
%!   "d.ineq = struct ('G', ones (1, 14), 'h', Inf);", "ineq.h has NaN or Inf entries"
%!   "d.ineq = struct ('G', ones (1, 14));",    "ineq needs both G and h"
%!   "d.eq = struct ('A', ones (1, 14), 'b', {{1}});", "eq.b is a cell (1 x 1); it must be a vector of 1 entries"
%!   "d.box.lower = [0 0];",                    "box.lower is 1 x 2; it must have 3 entries (one per scalar variable) or one"
%!   "d.box.upper = [1 NaN 1];",                "box.upper entry 2 is NaN"
%!   "d.box = struct ('lower', [0 0 2], 'upper', [1 1 1]);", "box bounds of scalar 3 leave no room: lower 2, upper 1"
%!   "d.herm = {struct('sym', 2, 'skew', 1, 'upper', 1)};", "herm 1: sym block 2 has order 1 but skew block 1 has order 2"
%!   "d.herm = {struct('sym', 3, 'skew', 1)};", "herm 1.sym is 3; it must be a symmetric block index (the description has 2)"
%!   "d.herm = {struct('sym', 1, 'skew', 1, 'lower', [1 1i; 1i 1])};", "herm 1.lower is not Hermitian"
%!   "d.herm = {struct('sym', 1, 'skew', 1, 'upper', eye (3))};", "herm 1.upper is 3 x 3; it must be 2 x 2"
%!   "d = rmfield (d, 'M0');",                  "sym block 1 has plus terms but the description has no M0"
%!   "d.scalar = 2.5;",                         "scalar is 2.5; a count of scalar variables must be a non-negative integer"
%!   "d.lmi = {1};",                            "lmi 1 is 1 x 1; it must be a struct"
%! };
%! for k = 1:rows (cases)
%!   d = several ();
%!   eval (cases{k,1});
%!   try
%!     lmi_build (d);
%!     error ("no error for: %s", cases{k,1});
%!   catch err
%!     assert (! isempty (strfind (err.message, ["lmi_build: " cases{k,2}])), ...
%!             "for %s\n  got: %s", cases{k,1}, err.message);
%!   end_try_catch
%! endfor

## What takes a problem refuses anything else by name: a description, any
## other struct, a non-struct; the weights of lmi_objective and the blocks of
## lmi_pack refuse fields they do not know, which would leave zeros.
%!test
%! d = several ();
%! P = lmi_build (d);
%! x = zeros (P.V, 1);
%! notproblem = "P is not a problem from lmi_build or lmi_read_sdpa (it has no field 'V')";
%! cases = {
%!   @() lmi_objective (d, struct ("scalar", [1 2 3])), ["lmi_objective: " notproblem "; it looks like a description"]
%!   @() lmi_pack (d, struct ()),                      ["lmi_pack: " notproblem "; it looks like a description"]
%!   @() lmi_split (d, x),                             ["lmi_split: " notproblem "; it looks like a description"]
%!   @() lmi_affine (d, x),                            ["lmi_affine: " notproblem "; it looks like a description"]
%!   @() lmi_stack (d, 1),                             ["lmi_stack: " notproblem "; it looks like a description"]
%!   @() lmi_inputs (d, x),                            ["lmi_inputs: " notproblem "; it looks like a description"]
%!   @() lmi_pack (struct ("a", 1), struct ()),        ["lmi_pack: " notproblem]
%!   @() lmi_inputs (rmfield (P, "lmi"), x),           "lmi_inputs: P is not a problem from lmi_build or lmi_read_sdpa (it has no field 'lmi')"
%!   @() lmi_split (rmfield (P, "index"), x),          "lmi_split: P is not a problem from lmi_build or lmi_read_sdpa (it has no field 'index')"
%!   @() lmi_objective (3, struct ()),                 "lmi_objective: P is a double (1 x 1); it must be a problem from lmi_build or lmi_read_sdpa"
%!   @() lmi_affine ([P, P], x),                       "lmi_affine: P is a 1 x 2 struct array; it must be a problem"
%!   @() lmi_objective (P, struct ("symm", {{eye(2)}})), "lmi_objective: weights has an unknown field 'symm'; valid fields: sym, skew, rect, scalar"
%!   @() lmi_pack (P, struct ("sym", {{eye(2), 1}}, "scalars", 1)), "lmi_pack: blocks has an unknown field 'scalars'; valid fields: sym, skew, rect, scalar"
%!   @() lmi_objective (P, 1),                         "lmi_objective: weights is a double (1 x 1); it must be a struct"
%!   @() lmi_objective (P, struct ("sym", {{[1 NaN; 0 1]}})), "lmi_objective: sym weight 1 has NaN or Inf entries; it must be finite"
%!   @() lmi_objective (P, struct ("scalar", [1 1i 0])), "lmi_objective: scalar is complex; it must be real"
%!   @() lmi_pack (P, struct ("rect", {{1i * ones(2, 3)}})), "lmi_pack: rect block 1 is complex; it must be real"
%!   @() lmi_affine (P, x, 1 + 1i),                    "lmi_affine: k is 1+1i; the problem has 3 LMIs"
%!   @() lmi_affine (P, ones (3, 1)),                  "lmi_affine: the point has 3 entries; the layout needs 14"
%! };
%! for k = 1:rows (cases)
%!   try
%!     cases{k,1} ();
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (strncmp (err.message, cases{k,2}, numel (cases{k,2})), "case %d\n  got: %s", k, err.message);
%!   end_try_catch
%! endfor
%! ## Logical weights count as 0 and 1.
%! assert (lmi_objective (P, struct ("scalar", logical ([1 0 1]))), lmi_objective (P, struct ("scalar", [1 0 1])));

## The examples in the help texts run, each in a workspace of its own.
%!function run_example (code)
%!  evalc (code);
%!endfunction
%!test
%! for f = {"lmi_build", "lmi_inputs", "lmi_stack", "lmi_affine", "lmi_read_sdpa", "lmi_write_sdpa"}
%!   lines = strsplit (get_help_text (f{1}), "\n");
%!   first = find (strncmp (strtrim (lines), "Example", 7), 1);
%!   last = find (strncmp (strtrim (lines), "See also", 8), 1);
%!   assert (! isempty (first) && last > first + 1, "%s has no example", f{1});
%!   run_example (strjoin (lines(first+1:last-1), "\n"));
%! endfor
