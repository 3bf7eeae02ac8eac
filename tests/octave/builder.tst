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

%!shared P
%! P = lmi_build (description ());
%!error <lmi_pack: sym block 1 is 3 x 3; the layout needs 2 x 2> lmi_pack (P, struct ("sym", {{eye(3), 1}}))
%!error <lmi_pack: rect block 1 is 3 x 2; the layout needs 2 x 3> lmi_pack (P, struct ("rect", {{ones(3, 2)}}))
%!error <lmi_pack: scalar has 3 entries; the layout has 2 scalar variables> lmi_pack (P, struct ("scalar", [1 2 3]))
%!error <lmi_pack: skew holds 1 matrices; the layout has 2 skew blocks> lmi_pack (P, struct ("skew", {{zeros(2)}}))
%!error <lmi_split: the point has 12 entries; the layout needs 13> lmi_split (P, zeros (12, 1))
%!error <lmi_inputs: the point has 14 entries; the layout needs 13> lmi_inputs (P, zeros (14, 1))
