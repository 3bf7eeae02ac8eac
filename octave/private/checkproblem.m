function checkproblem (P, caller, needs, message)
% CHECKPROBLEM  Refuse, as caller, an argument P that is not a problem from lmi_build.
%
%   checkproblem (P, caller)             P must have the layout and the LMIs
%   checkproblem (P, caller, 'layout')   P must have the layout fields only
%   checkproblem (P, caller, 'solver')   P must have the layout, the LMIs and
%                                        the constraints and objective terms
%                                        (ineq, eq, logdet)
%   checkproblem (P, caller, needs, message)  the same fields; any fault is
%                                        the error 'caller: message'
%
%   The one test of whether a struct is a problem: every function that takes
%   a P calls it before reading P. The layout fields are those lmi_split and
%   lmi_pack read; the LMIs those of lmi_inputs, lmi_stack and lmi_affine;
%   lmi_solve and lmi_write_sdpa read the constraints too. lmi_build and
%   lmi_read_sdpa create all of them, so past this check a function reads
%   them without testing for them. Without message the error names the first
%   missing field, and says so when P looks like a description that was
%   meant for lmi_build.

  layout = {'V', 'layout', 'nSym', 'nSkew', 'nRect', 'nScalar', 'symOrder', 'skewOrder', ...
            'rectRows', 'rectCols', 'symLen', 'skewLen', 'rectLen', 'offset', 'index'};
  if (nargin < 3 || isempty (needs))
    needs = 'lmi';
  end
  switch (needs)
    case 'layout'
      fields = layout;
    case 'lmi'
      fields = [layout, {'lmi'}];
    case 'solver'
      fields = [layout, {'lmi', 'ineq', 'eq', 'logdet'}];
    otherwise
      error ('checkproblem: unknown level ''%s''', needs);
  end
  what = 'a problem from lmi_build or lmi_read_sdpa';
  if (~isstruct (P) || ~isscalar (P))
    if (nargin >= 4)
      error ('%s: %s', caller, message);
    end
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
  if (nargin >= 4)
    error ('%s: %s', caller, message);
  end
  hint = '';
  desc = {'M0', 'sym', 'skew', 'rect', 'scalar', 'lmi', 'ineq', 'eq', 'box', 'herm', 'logdet'};
  names = fieldnames (P);
  if (~isempty (names) && all (ismember (names, desc)))
    hint = '; it looks like a description: compile it first with P = lmi_build (d)';
  end
  error ('%s: P is not %s (it has no field ''%s'')%s', caller, what, missing{1}, hint);
end
