function x = lmi_pack (P, blocks)
% LMI_PACK  Pack blocks given as matrices into a decision vector.
%
%   x = lmi_pack (P, blocks)
%
%   blocks is a struct as lmi_split returns it: .sym, .skew, .rect (cells
%   of matrices, one per block) and .scalar (vector). A missing field, or an
%   empty entry, stands for zeros; any other field is an error. Only the upper triangle of a symmetric
%   block and the strict upper triangle of a skew block are read.
%   x is the decision vector, a column of P.V entries.
%
%   See also lmi_split, lmi_build.

  if (nargin ~= 2)
    error ('lmi_pack: expecting the problem from lmi_build and a struct of blocks');
  end
  checkproblem (P, 'lmi_pack', 'layout');
  if (~isstruct (blocks) || ~isscalar (blocks))
    error ('lmi_pack: blocks is a %s (%s); it must be a struct with fields sym, skew, rect, scalar', ...
           class (blocks), strjoin (arrayfun (@num2str, size (blocks), 'UniformOutput', false), ' x '));
  end
  valid = {'sym', 'skew', 'rect', 'scalar'};
  names = fieldnames (blocks);
  bad = find (~ismember (names, valid), 1);
  if (~isempty (bad))
    error ('lmi_pack: blocks has an unknown field ''%s''; valid fields: %s', names{bad}, strjoin (valid, ', '));
  end
  x = zeros (P.V, 1);
  kinds = blockkinds ();
  for K = kinds(1:3)
    list = field (blocks, K.name, P.(K.count));
    for b = 1:P.(K.count)
      r = P.(K.dims{1})(b);  c = P.(K.dims{2})(b);
      X = list{b};
      if (isempty (X) && r * c > 0), continue; end
      check (X, r, c, sprintf ('%s %d', K.where, b));
      x(P.index.(K.name){b}) = K.pack (X);
    end
  end
  if (isfield (blocks, 'scalar') && ~isempty (blocks.scalar))
    y = blocks.scalar;
    if (isnumeric (y) && ~isreal (y))
      error ('lmi_pack: scalar is complex; it must be real');
    end
    if (~isnumeric (y) || numel (y) ~= P.nScalar)
      error ('lmi_pack: scalar has %d entries; the layout has %d scalar variables', ...
             numel (y), P.nScalar);
    end
    x(P.index.scalar) = y(:);
  end
end

function list = field (blocks, name, count)
  if (~isfield (blocks, name) || isempty (blocks.(name)))
    list = cell (1, count);
    return;
  end
  list = blocks.(name);
  if (~iscell (list))
    if (count == 1)
      list = {list};
    else
      error ('lmi_pack: %s must be a cell array with one matrix per block', name);
    end
  end
  if (numel (list) ~= count)
    error ('lmi_pack: %s holds %d matrices; the layout has %d %s blocks', name, numel (list), count, name);
  end
end

function check (A, r, c, where)
  if (isnumeric (A) && ~isreal (A))
    error ('lmi_pack: %s is complex; it must be real', where);
  end
  if (~isnumeric (A) || ndims (A) ~= 2 || size (A, 1) ~= r || size (A, 2) ~= c)
    error ('lmi_pack: %s is %s; the layout needs %d x %d', where, shape (A), r, c);
  end
end

function txt = shape (a)
  txt = strjoin (arrayfun (@num2str, size (a), 'UniformOutput', false), ' x ');
  if (~isnumeric (a))
    txt = sprintf ('a %s (%s)', class (a), txt);
  end
end
