## octave_threads (mexdir, n, reps): times detbarrier through Octave on the
## Lyapunov-type problem of order n (one symmetric block, cross term
## C = [I 0], D = [A 0], plus term [0 I], m = 2n) with OMP_NUM_THREADS = 1 and
## with all cores, beside hessian_floor (the same V x V and V x 1 outputs
## created and written once) on one thread and on all cores, all in the same
## rounds, reps rounds after one to warm up; the figures are the medians of
## the rounds. Octave copies every output of a MEX file on one thread, so
## that copy is part of both the call and the floor. Prints one line of
## key=value pairs.
function octave_threads (mexdir, n, reps, threads)
  addpath (mexdir);
  rand ("seed", n);  randn ("seed", n);
  A = randn (n) / sqrt (n) - 2 * eye (n);
  C = [eye(n), zeros(n)];  D = [A, zeros(n)];  B = [zeros(n), eye(n)];
  m = 2 * n;  V = n * (n + 1) / 2;
  e = zeros (0, m);
  ## x = 0 with constTerm a positive definite scaling matrix, as the solver calls it.
  W = eye (m) + 0.1 * ones (m) / m;
  x = zeros (V, 1);
  args = {[1 0 0 0, n], [1 0 1], B, e, C, D, x, zeros(0, 1), e, e, [], zeros(0, 1), e, e, [], ...
          zeros(0, 2), zeros(m, 0), zeros(m, 0), [], zeros(m, 0), zeros(0, m), W, [0 0]};
  floorShape1 = [V, 0, 1];  floorShapeT = [V, 0, threads];
  tc1 = tcT = tf1 = tfT = zeros (1, reps);
  for r = 1:reps + 1
    setenv ("OMP_NUM_THREADS", "1");
    t = tic (); [M, s, g, H] = detbarrier (args{:}); a = toc (t);  clear M s g H;
    setenv ("OMP_NUM_THREADS", num2str (threads));
    t = tic (); [M, s, g, H] = detbarrier (args{:}); b = toc (t);  clear M s g H;
    t = tic (); [g, H] = hessian_floor (floorShape1); c = toc (t);  clear g H;
    t = tic (); [g, H] = hessian_floor (floorShapeT); d = toc (t);  clear g H;
    if (r > 1)  # the first round warms up
      tc1(r - 1) = a;  tcT(r - 1) = b;  tf1(r - 1) = c;  tfT(r - 1) = d;
    endif
  endfor
  ## Medians of the rounds: a stall in one round moves a mean far more.
  tc1 = median (tc1);  tcT = median (tcT);  tf1 = median (tf1);  tfT = median (tfT);
  printf ("octave n=%d V=%d threads=%d call1_ms=%.4g callT_ms=%.4g floor1_ms=%.4g floorT_ms=%.4g callT_over_floor1=%.4g callT_over_floorT=%.4g call1_over_floor1=%.4g\n", ...
          n, V, threads, 1e3 * tc1, 1e3 * tcT, 1e3 * tf1, 1e3 * tfT, ...
          tcT / tf1, tcT / tfT, tc1 / tf1);
endfunction
