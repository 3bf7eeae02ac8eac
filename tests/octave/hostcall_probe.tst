## hostcall_probe(k, A[, B]) against Octave's own operators: the probe's
## named host calls must give what A/B, A\B, A.', A*B and inv(A) give.

%!shared S, T, N, Q, B2, B3
%! S = [4 2; 2 3];              # symmetric positive definite
%! T = [1 2; 2 1];              # symmetric, indefinite
%! N = [0 1; 2 3];              # needs a row interchange
%! Q = [2 1 0; 0 1 0; 1 0 1];
%! B2 = [8 4; 8 2];
%! B3 = [1 2 3; 4 5 6];

%!test
%! for M = {S, T, N}
%!   assert (hostcall_probe (1, B2, M{1}), B2 / M{1}, 1e-12);
%! endfor
%! assert (hostcall_probe (1, B3, Q), B3 / Q, 1e-12);

%!test
%! for M = {S, T, N}
%!   assert (hostcall_probe (2, M{1}, B2), M{1} \ B2, 1e-12);
%! endfor
%! assert (hostcall_probe (2, Q, B3'), Q \ B3', 1e-12);

%!test
%! assert (hostcall_probe (3, B3), B3.');
%! assert (hostcall_probe (3, zeros (0, 3)), zeros (3, 0));

%!test
%! assert (hostcall_probe (4, B3, Q), B3 * Q, 1e-12);
%! assert (hostcall_probe (4, 2, S), 2 * S, 1e-12);
%! assert (hostcall_probe (4, zeros (3, 0), zeros (0, 2)), zeros (3, 2));

%!test
%! for M = {S, T, N, Q}
%!   assert (hostcall_probe (5, M{1}), inv (M{1}), 1e-12);
%! endfor

%!test
%! assert (hostcall_probe (8), 8);

%!error <k is 0; the modes are 1 to 9> hostcall_probe (0, S)
%!error <mode 6 fails after allocating> hostcall_probe (6)
%!error <A must be a real double array> hostcall_probe (5, int32 (S))
