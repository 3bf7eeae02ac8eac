function chk = report_check (what, value, limit, verbose)
% REPORT_CHECK  Print one check of a worked example and return it as a struct.
%
%   chk = report_check (what, value, limit)
%   chk = report_check (what, value, limit, verbose)
%
%   The check passes when value < limit (a NaN value fails). what describes
%   the quantity, e.g. 'relative error of trace(P)'. Nothing is printed when
%   verbose is false.

  if (nargin < 4)
    verbose = true;
  end
  chk.what = what;
  chk.value = value;
  chk.limit = limit;
  chk.pass = value < limit;
  if (verbose)
    if (chk.pass)
      verdict = 'ok';
    else
      verdict = 'FAILED';
    end
    fprintf ('  check: %s = %.3g (must be < %.3g): %s\n', what, value, limit, verdict);
  end
end
