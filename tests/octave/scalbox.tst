## scalbox in Octave: values, pass-through, errors and output slots.

%!shared layout, x, lo, up, g0, H0
%! layout = [1 1 1 2, 2, 3, 1, 2];
%! x = [1 2 3 4 5 6 7 8 0.25 3.0]';
%! lo = [0; 1];
%! up = [1; 4];
%! g0 = 0.5 * ones (10, 1);
%! H0 = reshape (1:100, 10, 10);

%!test
%! [status, g, H, s, si] = scalbox (layout, x, lo, up, g0, H0);
%! assert (status, 1);
%! dg = zeros (10, 1);  dg(9) = -4 + 1/0.75;  dg(10) = -0.5 + 1;
%! dH = zeros (10);  dH(9,9) = 16 + 16/9;  dH(10,10) = 1 + 0.25;
%! assert (g, g0 + dg, 1e-15);
%! assert (H, H0 + dH, 1e-13);
%! assert (s, [0.25; 0.75; 2; 1]);
%! assert (si, [4; 1/0.75; 0.5; 1]);

%!test
%! ## Without scalar variables the inputs come back exactly, status 0.
%! [status, g, H, s, si] = scalbox ([1 0 0 0 4], (1:10)', [], [], g0, H0);
%! assert (status, 0);
%! assert (g, g0);
%! assert (H, H0);
%! assert (size (s), [0 1]);
%! assert (size (si), [0 1]);

%!test
%! ## A point on its lower bound gives infinite terms and no error.
%! [status, g, H, s, si] = scalbox ([0 0 0 1], 1, 1, 2, 0, 0);
%! assert (status, 1);
%! assert (s, [0; 1]);
%! assert (si, [Inf; 1]);
%! assert (g, -Inf);
%! assert (H, Inf);

%!test
%! ## One output, and a call with no output variable, leave the session alive.
%! status = scalbox (layout, x, lo, up, g0, H0);
%! assert (status, 1);
%! scalbox (layout, x, lo, up, g0, H0);
%! [status, g] = scalbox (layout, x, lo, up, g0, H0);
%! assert (numel (g), 10);

%!error <Expecting 6 input arguments.> scalbox (1, 2, 3, 4, 5)
%!error <point has 3 elements; the layout needs 10.> scalbox (layout, [1 2 3], lo, up, g0, H0)
%!error <hessianIn has 9 rows; the layout needs 10.> scalbox (layout, x, lo, up, g0, zeros (9))
%!error <gradientIn has 2 elements> scalbox (layout, x, lo, up, [1 2], H0)
%!error <layout has 7 elements; its block counts need 8.> scalbox (layout(1:7), x, lo, up, g0, H0)
%!error <layout element 4 \(the number of scalar variables\) is -1; it must be a whole number from 0 to 2147483647.> scalbox ([0 0 0 -1], x, lo, up, g0, H0)
%!error <layout element 4 \(the number of scalar variables\) is NaN; it must be a whole number from 0 to 2147483647.> scalbox ([0 0 0 NaN], [], [], [], [], [])
%!error <layout must be a real double array; it is of class int32.> scalbox (int32 (layout), x, lo, up, g0, H0)
%!error <lowerBounds must be a real double array; it is of class single.> scalbox (layout, x, single (lo), up, g0, H0)
%!error <point must be a real double array; it is complex.> scalbox (layout, x + 1i, lo, up, g0, H0)
%!error <hessianIn must be a full double array; it is sparse.> scalbox (layout, x, lo, up, g0, sparse (H0))
%!error <lowerBounds must be a real double array; it is of class cell.> scalbox (layout, x, {1, 2}, up, g0, H0)

%!test
%! ## The session still computes after the errors above.
%! [status, g] = scalbox ([0 0 0 1], 0.5, 0, 1, 0, 0);
%! assert (g, 0, 1e-15);
