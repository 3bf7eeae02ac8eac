## hermceil and hermfloor in Octave: values against finite differences, the
## twin relation, order mismatches, bad inputs and output slots.
##
## Layout [2 2 1 1, 1 2, 1 2, 2, 1]: symmetric orders 1 and 2, skew orders 1
## and 2, a 2 x 1 rectangle, one scalar (V = 8). X is symmetric block 2
## (positions 2..4), Y skew block 2 (position 5).

%!function Z = slack_embedding (x, U, Ui, sgn)
%!  X = [x(2) x(3); x(3) x(4)];
%!  Y = [0 x(5); -x(5) 0];
%!  R = sgn * (triu (U(1:2,1:2)) + triu (U(1:2,1:2), 1).' - X);
%!  S = sgn * (triu (Ui(1:2,1:2), 1) - triu (Ui(1:2,1:2), 1).' - Y);
%!  Z = [R S; -S R];
%!endfunction

%!function f = barrier (x, U, Ui, sgn)
%!  f = -2 * sum (log (diag (chol (slack_embedding (x, U, Ui, sgn)))));
%!endfunction

%!shared layout, x, U, Ui, g0, H0, vars
%! layout = [2 2 1 1, 1 2, 1 2, 2, 1];
%! x = [0.7; 0.1; 0.2; -0.3; 0.4; 5; 6; 7];
%! ## Three rows: the leading dimension is 3; entries that are never read
%! ## hold 99.
%! U = [2.5 0.3 99; 99 1.8 99; 99 99 99];
%! Ui = [99 0.2 99; 99 99 99; 99 99 99];
%! g0 = (1:9)' / 10;
%! H0 = magic (9);
%! vars = 2:5;

%!test
%! for sgn = [1 -1]
%!   if (sgn > 0)
%!     B = U;  Bi = Ui;
%!     [g, H, Z, W] = hermceil (layout, x, 2, 2, B, Bi, g0, H0);
%!   else
%!     ## A lower bound with the same slack at x.
%!     B = -U;  Bi = -Ui;
%!     B(1:2,1:2) = 2 * [x(2) x(3); x(3) x(4)] - U(1:2,1:2);
%!     Bi(1,2) = 2 * x(5) - Ui(1,2);
%!     [g, H, Z, W] = hermfloor (layout, x, 2, 2, B, Bi, g0, H0);
%!   endif
%!   assert (Z, slack_embedding (x, B, Bi, sgn));
%!   assert (Z, slack_embedding (x, U, Ui, 1), 1e-14);
%!   assert (W * Z, eye (4), 1e-13);
%!   h = 1e-5;  hh = 1e-4;
%!   dg = zeros (9, 1);  dH = zeros (9);
%!   for a = vars
%!     e = zeros (8, 1);  e(a) = h;
%!     dg(a) = (barrier (x + e, B, Bi, sgn) - barrier (x - e, B, Bi, sgn)) / (2 * h);
%!     for b = vars
%!       ea = zeros (8, 1);  ea(a) = hh;
%!       eb = zeros (8, 1);  eb(b) = hh;
%!       dH(a,b) = (barrier (x + ea + eb, B, Bi, sgn) - barrier (x + ea - eb, B, Bi, sgn) ...
%!                  - barrier (x - ea + eb, B, Bi, sgn) + barrier (x - ea - eb, B, Bi, sgn)) / (4 * hh^2);
%!     endfor
%!   endfor
%!   Hin = triu (H0) + triu (H0, 1).';
%!   assert (g, g0 + dg, 1e-6);
%!   assert (H, Hin + dH, 1e-4);
%!   assert (H, H.');
%!   others = setdiff (1:9, vars);
%!   assert (g(others), g0(others));
%!   assert (H(others,:), Hin(others,:));
%! endfor

%!test
%! ## The same inputs to both: negated embeddings, the same terms.
%! [g1, H1, Z1, W1] = hermceil (layout, x, 2, 2, U, Ui, g0, H0);
%! [g2, H2, Z2, W2] = hermfloor (layout, x, 2, 2, U, Ui, g0, H0);
%! assert (Z2, -Z1);
%! assert (W2, -W1, 1e-14);
%! assert (g2, g1, 1e-13);
%! assert (H2, H1, 1e-12);

%!test
%! ## hermceil with blocks of different orders: a warning, the inputs back
%! ## unchanged (upper triangle mirrored), empty embeddings.
%! out = evalc ("[g, H, Z, W] = hermceil (layout, x, 2, 1, U, Ui, g0, H0);");
%! assert (strfind (out, "Something is WRONG"));
%! assert (g, g0);
%! assert (H, triu (H0) + triu (H0, 1).');
%! assert (size (Z), [0 0]);
%! assert (size (W), [0 0]);

%!error <Dimensions are incorrect> hermfloor (layout, x, 2, 1, U, Ui, g0, H0)
%!error <Expecting 8 input arguments> hermceil (layout, x, 2, 2, U, Ui, g0)
%!error <symBlock is 3; the layout has 2 symmetric blocks> hermceil (layout, x, 3, 2, U, Ui, g0, H0)
%!error <point has 4 elements> hermfloor (layout, x(1:4), 2, 2, U, Ui, g0, H0)
%!error <boundIm has 2 rows; it must have as many as boundRe> hermceil (layout, x, 2, 2, U, Ui(1:2,:), g0, H0)
%!error <hessianIn has 4 rows> hermceil (layout, x, 2, 2, U, Ui, g0(1:4), H0(1:4,1:4))
%!error <hessianIn must be a real double array> hermceil (layout, x, 2, 2, U, Ui, g0, single (H0))
%!error <boundRe must be a real double array> hermceil (layout, x, 2, 2, complex (U), Ui, g0, H0)

%!test
%! ## Extra inputs are ignored, a block index 2.7 selects block 2.
%! [g, H, Z, W] = hermceil (layout, x, 2, 2, U, Ui, g0, H0);
%! [g2, H2, Z2, W2] = hermceil (layout, x, 2.7, 2, U, Ui, g0, H0, "extra");
%! assert ({g2, H2, Z2, W2}, {g, H, Z, W});

%!test
%! ## One output, and a call with no output variable.
%! [g, H] = hermceil (layout, x, 2, 2, U, Ui, g0, H0);
%! g1 = hermceil (layout, x, 2, 2, U, Ui, g0, H0);
%! assert (g1, g);
%! hermfloor (layout, x, 2, 2, U, Ui, g0, H0);
%! assert (size (ans), [9 1]);
