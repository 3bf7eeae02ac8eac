function c = bench_sdpa_cost (file)
% BENCH_SDPA_COST  The cost vector c of an SDPA sparse file (its header only).
%
%   c = bench_sdpa_cost (file)
%
%   Reads the leading comment lines (starting with " or *), the number of
%   variables m, the number of blocks, the block sizes and the m costs;
%   the header may use , ( ) { } as separators. The peers' solutions are
%   scored as c'x with this c, so every solver is measured by the same sum.

  fid = fopen (file, 'r');
  if (fid < 0)
    error ('bench_sdpa_cost: cannot open %s', file);
  end
  closer = onCleanup (@() fclose (fid));
  nums = [];
  need = 2;
  line = 0;
  while (numel (nums) < need)
    s = fgetl (fid);
    line = line + 1;
    if (~ischar (s))
      error ('bench_sdpa_cost: %s ends at line %d inside the header', file, line);
    end
    if (isempty (nums) && ~isempty (s) && any (s(1) == '"*'))
      continue;
    end
    nums = [nums; sscanf(regexprep (s, '[,(){}]', ' '), '%f')];
    if (numel (nums) >= 2)
      need = 2 + abs (nums(2)) + nums(1);
    end
  end
  m = nums(1);
  c = nums(need - m + 1:need);
end
