## Memory over many calls with inputs that Octave stores in special forms
## (diagonal matrices such as eye (3), ranges such as 0:1). Octave 7 leaks on
## every call when a MEX file asks such an input for its size before its
## data; the gateways read the data first.

%!function bytes = resident ()
%!  statm = sscanf (fileread ("/proc/self/statm"), "%d %d");
%!  bytes = statm(2) * 4096;
%!endfunction

%!test
%! layout = [1 0 0 1, 2];
%! A = [1 0 0; 0 1 0];  a = [0; 0; 1];  e = zeros (0, 3);
%! args = {layout, [1 0 0], A, e, e, e, [2; 1; 3], [], e, e, [], [], e, e, [], ...
%!         [1 0], a, zeros(3, 0), 4, a, a', eye(3), 0:1};
%! sargs = {[0 0 0 2], 0.25:0.25:0.5, 0:1, 2:3, zeros(2, 1), 3*eye(2)};
%! call = @() {detbarrier(args{:}), scalbox(sargs{:})};
%! for k = 1:2000
%!   call ();
%! endfor
%! before = resident ();
%! n = 40000;
%! for k = 1:n
%!   call ();
%! endfor
%! grown = resident () - before;
%! ## 80 bytes per special input per call would be 16 MB here.
%! assert (grown < 2e6, sprintf ("resident memory grew by %d bytes over %d calls", grown, n));
