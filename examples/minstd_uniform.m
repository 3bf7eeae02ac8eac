function U = minstd_uniform (rows, cols, seed)
% MINSTD_UNIFORM  Uniform numbers in (-1, 1) from the Park-Miller generator.
%
%   U = minstd_uniform (rows, cols, seed)
%
%   x_{k+1} = 48271 x_k mod (2^31 - 1), x_0 = seed (a positive integer below
%   2^31 - 1), and U = 2 x_k / (2^31 - 1) - 1 filled column by column. Every
%   product stays below 2^53, so the sequence is exact in double precision
%   and tools/logdet-cvxopt.py draws the same data without Octave.

  m = 2147483647;
  x = mod (seed, m);
  u = zeros (rows * cols, 1);
  for k = 1:numel (u)
    x = mod (48271 * x, m);
    u(k) = 2 * x / m - 1;
  end
  U = reshape (u, rows, cols);
end
