function [in, S] = lmi_stack (P, ks)
% LMI_STACK  detbarrier's inputs for the block-diagonal stack of several LMIs of a problem.
%
%   in = lmi_stack (P, ks)
%   [in, S] = lmi_stack (P, ks)
%
%   P is a problem from lmi_build and ks a vector of LMI indexes (into
%   P.lmi). in is the 1 x 23 cell of detbarrier's inputs for the single LMI
%   blkdiag (M_ks(1)(x), M_ks(2)(x), ...) > 0 over the whole layout, with
%   the value slots 7, 11, 15, 19 empty and mode [0 1], as in P.lmi{k}.inputs:
%   the rows of each block's terms (and the columns of each scalar's
%   factors) are those of the LMIs in the order of ks, each widened by zero
%   columns (rows) to the stacked order. One detbarrier call on in gives the
%   sum of the gradients and Hessians of the separate calls: -log det of a
%   block-diagonal matrix is the sum over its blocks. S describes the
%   stacked LMI:
%     m    its order, the sum of the orders
%     M0   blkdiag of the M0 of the LMIs (full)
%     F    sparse m^2 x V, column i = vec (dM/dx_i)
%
%   Example: two LMIs in one kernel call
%     d.sym{1}.order = 2;
%     d.lmi{1}.M0 = eye (2);  d.lmi{1}.sym{1}.plus = {eye(2)};
%     d.lmi{2}.M0 = 3 * eye (3);  d.lmi{2}.sym{1}.minus = {[eye(2), zeros(2, 1)]};
%     P = lmi_build (d);
%     in = lmi_stack (P, [1 2]);
%     in{7} = [0.5; 0.1; 0.5];  in(11:4:19) = {zeros(0, 1)};
%     [M, status, g, H] = detbarrier (in{:});     % M is 5 x 5, block-diagonal
%
%   See also lmi_build, lmi_inputs, detbarrier.

  if (nargin ~= 2)
    error ('lmi_stack: expecting the problem from lmi_build and a vector of LMI indexes');
  end
  checkproblem (P, 'lmi_stack');
  K = numel (P.lmi);
  if (~isnumeric (ks) || ~isreal (ks) || isempty (ks) || any (ks(:) < 1 | ks(:) > K | ks(:) ~= fix (ks(:))))
    error ('lmi_stack: ks must be indexes of LMIs between 1 and %d', K);
  end
  ks = double (ks(:)');
  n = numel (ks);
  ms = cellfun (@(L) L.m, P.lmi(ks));
  mt = sum (ms);
  off = [0, cumsum(ms)];

  % Rows per block of each LMI's term stacks, by kind: sym (per plus, minus,
  % cross), skew, rect (left and right rows differ).
  slot = detslots ();
  symRows = cell (1, n);  skewRows = symRows;  rectLeftRows = symRows;  rectRightRows = symRows;
  for a = 1:n
    in = P.lmi{ks(a)}.inputs;
    symRows{a} = P.symOrder(:) .* in{slot.symTerms};
    skewRows{a} = P.skewOrder(:) .* in{slot.skewTerms}(:);
    rectLeftRows{a} = P.rectRows(:) .* in{slot.rectTerms}(:);
    rectRightRows{a} = P.rectCols(:) .* in{slot.rectTerms}(:);
  end
  inputs = cellfun (@(L) L.inputs, P.lmi(ks), 'UniformOutput', false);

  out = cell (1, slot.count);
  out{slot.layout} = P.layout;
  out{slot.symTerms} = zeros (P.nSym, 3);
  for a = 1:n
    out{slot.symTerms} = out{slot.symTerms} + inputs{a}{slot.symTerms};
  end
  plusRows = cellfun (@(r) r(:,1), symRows, 'UniformOutput', false);
  minusRows = cellfun (@(r) r(:,2), symRows, 'UniformOutput', false);
  crossRows = cellfun (@(r) r(:,3), symRows, 'UniformOutput', false);
  out{slot.symPlus} = rowstack (inputs, slot.symPlus, plusRows, off, ms, mt);
  out{slot.symMinus} = rowstack (inputs, slot.symMinus, minusRows, off, ms, mt);
  out{slot.symCrossLeft} = rowstack (inputs, slot.symCrossLeft, crossRows, off, ms, mt);
  out{slot.symCrossRight} = rowstack (inputs, slot.symCrossRight, crossRows, off, ms, mt);
  out{slot.skewTerms} = zeros (P.nSkew, 1);
  out{slot.rectTerms} = zeros (P.nRect, 1);
  out{slot.scalarTerms} = zeros (P.nScalar, 2);
  for a = 1:n
    out{slot.skewTerms} = out{slot.skewTerms} + inputs{a}{slot.skewTerms}(:);
    out{slot.rectTerms} = out{slot.rectTerms} + inputs{a}{slot.rectTerms}(:);
    out{slot.scalarTerms} = out{slot.scalarTerms} + inputs{a}{slot.scalarTerms};
  end
  out{slot.skewLeft} = rowstack (inputs, slot.skewLeft, skewRows, off, ms, mt);
  out{slot.skewRight} = rowstack (inputs, slot.skewRight, skewRows, off, ms, mt);
  out{slot.rectLeft} = rowstack (inputs, slot.rectLeft, rectLeftRows, off, ms, mt);
  out{slot.rectRight} = rowstack (inputs, slot.rectRight, rectRightRows, off, ms, mt);
  out{slot.scalarPlus} = colstack (inputs, slot.scalarPlus, slot.scalarTerms, 1, off, ms, mt);
  out{slot.scalarMinus} = colstack (inputs, slot.scalarMinus, slot.scalarTerms, 2, off, ms, mt);
  out{slot.scalarFactors} = [out{slot.scalarPlus}, out{slot.scalarMinus}];
  out{slot.scalarFactorsT} = out{slot.scalarFactors}';
  M0 = zeros (mt);
  for a = 1:n
    M0(off(a)+1:off(a+1), off(a)+1:off(a+1)) = P.lmi{ks(a)}.M0;
  end
  out{slot.constTerm} = M0;
  out{slot.mode} = [0 1];
  in = out;

  if (nargout > 1)
    S.m = mt;
    S.M0 = M0;
    ri = cell (n, 1);  ci = ri;  vi = ri;
    for a = 1:n
      [r, c, v] = find (P.lmi{ks(a)}.F);
      r = r(:);  c = c(:);  v = v(:);         % F of an LMI of order 1 is a row
      m = ms(a);
      i = mod (r - 1, m) + 1;
      j = (r - i) / m + 1;
      ri{a} = off(a) + i + (off(a) + j - 1) * mt;
      ci{a} = c;
      vi{a} = v;
    end
    S.F = sparse (vertcat (zeros (0, 1), ri{:}), vertcat (zeros (0, 1), ci{:}), ...
                  vertcat (zeros (0, 1), vi{:}), mt * mt, P.V);
  end
end

% A stack of term rows (input slot) with, for every block, the rows of LMI
% ks(1), then of ks(2), ..., each placed in its own columns.
function out = rowstack (inputs, slot, counts, off, ms, mt)
  n = numel (inputs);
  nb = numel (counts{1});
  if (nb == 0)
    out = zeros (0, mt);
    return;
  end
  % All LMIs' rows side by side in their own columns, then reordered by
  % block; the sort is stable, so within a block LMI ks(1) comes first.
  X = cell (n, 1);  blk = cell (n, 1);
  for a = 1:n
    Xa = inputs{a}{slot};
    W = zeros (rows (Xa), mt);
    W(:, off(a)+1:off(a)+ms(a)) = Xa;
    X{a} = W;
    blk{a} = group_ids (counts{a}(:));
  end
  [~, order] = sort (vertcat (zeros (0, 1), blk{:}));
  out = vertcat (zeros (0, mt), X{:});
  out = out(order, :);
end

% Scalar factor columns (input slot, with their counts in input counts;
% which = 1 plus, 2 minus): for every scalar the columns of LMI ks(1),
% ks(2), ..., each placed in its own rows.
function out = colstack (inputs, slot, counts, which, off, ms, mt)
  n = numel (inputs);
  nb = rows (inputs{1}{counts});
  if (nb == 0)
    out = zeros (mt, 0);
    return;
  end
  X = cell (1, n);  blk = cell (n, 1);
  for a = 1:n
    Xa = inputs{a}{slot};
    W = zeros (mt, columns (Xa));
    W(off(a)+1:off(a)+ms(a), :) = Xa;
    X{a} = W;
    blk{a} = group_ids (inputs{a}{counts}(:,which));
  end
  [~, order] = sort (vertcat (zeros (0, 1), blk{:}));
  out = horzcat (zeros (mt, 0), X{:});
  out = out(:, order);
end

% For counts c, the column of group numbers: k repeated c(k) times.
function ids = group_ids (c)
  c = c(:);
  ids = zeros (sum (c), 1);
  used = find (c > 0);
  if (isempty (used))
    return;
  end
  starts = cumsum ([1; c(used(1:end-1))]);
  ids(starts) = diff ([0; used]);
  ids = cumsum (ids);
end
