function s = detslots ()
% DETSLOTS  Positions of detbarrier's inputs in its argument list, by name.
%
%   s = detslots ()
%
%   s.layout = 1, s.symTerms = 2, ..., s.mode = 23, one field per input in
%   the order of the arguments and named as detbarrier's messages name them
%   (the C++ side: detbarrier/inputs.h), then s.count = 23. lmi_build,
%   lmi_stack and lmi_inputs index detbarrier's input cells through these
%   fields only. Built once per session: lmi_build asks for it per LMI.

  persistent slots;
  if (isempty (slots))
    names = {'layout', ...
             'symTerms', 'symPlus', 'symMinus', 'symCrossLeft', 'symCrossRight', 'symValues', ...
             'skewTerms', 'skewLeft', 'skewRight', 'skewValues', ...
             'rectTerms', 'rectLeft', 'rectRight', 'rectValues', ...
             'scalarTerms', 'scalarPlus', 'scalarMinus', 'scalarValues', ...
             'scalarFactors', 'scalarFactorsT', 'constTerm', 'mode'};
    slots = cell2struct (num2cell (1:numel (names)), names, 2);
    slots.count = numel (names);
  end
  s = slots;
end
