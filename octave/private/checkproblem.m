function checkproblem (P, caller, needs)
% CHECKPROBLEM  Refuse, as caller, an argument P that is not a problem from lmi_build.
%
%   checkproblem (P, caller)            P must have the layout and the LMIs
%   checkproblem (P, caller, 'layout')  P must have the layout fields only
%
%   The layout fields are those lmi_split and lmi_pack read; a problem
%   also has its LMIs. The error names the first missing field, and says
%   so when P looks like a description that was meant for lmi_build.

  fields = {'V', 'layout', 'nSym', 'nSkew', 'nRect', 'nScalar', 'symOrder', 'skewOrder', ...
            'rectRows', 'rectCols', 'symLen', 'skewLen', 'rectLen', 'offset', 'index'};
  if (nargin < 3 || ~strcmp (needs, 'layout'))
    fields{end+1} = 'lmi';
  end
  what = 'a problem from lmi_build or lmi_read_sdpa';
  if (~isstruct (P) || ~isscalar (P))
    if (isstruct (P))
      given = sprintf ('a %s struct array', strjoin (arrayfun (@num2str, size (P), 'UniformOutput', false), ' x '));
    else
      given = sprintf ('a %s (%s)', class (P), strjoin (arrayfun (@num2str, size (P), 'UniformOutput', false), ' x '));
    end
    error ('%s: P is %s; it must be %s', caller, given, what);
  end
  missing = fields(~isfield (P, fields));
  if (isempty (missing))
    return;
  end
  hint = '';
  desc = {'M0', 'sym', 'skew', 'rect', 'scalar', 'lmi', 'ineq', 'eq', 'box', 'herm', 'logdet'};
  names = fieldnames (P);
  if (~isempty (names) && all (ismember (names, desc)))
    hint = '; it looks like a description: compile it first with P = lmi_build (d)';
  end
  error ('%s: P is not %s (it has no field ''%s'')%s', caller, what, missing{1}, hint);
end
