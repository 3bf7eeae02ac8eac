function t = timed_run_seconds (file)
% TIMED_RUN_SECONDS  The seconds timed_run.sh wrote into its time file (NaN without one).
%
%   t = timed_run_seconds (file)
%
%   timed_run.sh writes the wall clock before and after the process it runs
%   (two numbers, in a locale that may write a decimal comma).
  t = NaN;
  if (exist (file, 'file'))
    v = sscanf (strrep (fileread (file), ',', '.'), '%f');
    if (numel (v) == 2)
      t = v(2) - v(1);
    end
  end
end
