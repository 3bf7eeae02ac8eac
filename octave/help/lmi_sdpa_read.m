% LMI_SDPA_READ  The compiled reading of an SDPA sparse file behind
% lmi_read_sdpa (not meant to be called directly: call lmi_read_sdpa).
%
%   [k, sizes, c, E, message] = lmi_sdpa_read (file)
%
%   file is the name of the file, one row of characters. The file is read
%   by the rules lmi_read_sdpa documents (its grammar, the limits on the
%   sizes and the values, no repeated entry, no off-diagonal entry in a
%   diagonal block):
%     k        the number of variables
%     sizes    the block sizes, a column; -s is a diagonal block of order s
%     c        the costs, k x 1
%     E        the entries, one a row [matno blkno i j value], in file order,
%              with i <= j (an entry given below the diagonal as its mirror)
%     message  '' when the file was read; else what is wrong with it, with
%              the file and the line ('truss1.dat-s line 9: i = 3 is outside
%              block 2 (order 2)'), and the other outputs are empty
%   A malformed file is an answer, not an error, so that lmi_read_sdpa
%   raises it under its own name. A file argument that is not a row of
%   characters is an error.
%
%   See also lmi_read_sdpa.
