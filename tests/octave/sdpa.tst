## SDPA sparse files: the four SDPLIB problems against a dense evaluation of
## their entries, tolerant header syntax, malformed files (each error names
## the line), and writing then reading a problem back.

%!function dir = sdplib ()
%!  ## The SDPLIB problems kept in tests/data/sdplib; the repository is found from
%!  ## this package's own functions (octave/ or build/octave) or the current
%!  ## folder. A missing folder is a failure, not a skip.
%!  here = fileparts (which ("lmi_read_sdpa"));
%!  roots = {fileparts(here), fileparts(fileparts (here)), pwd};
%!  for r = roots
%!    if (exist (fullfile (r{1}, "tests", "octave", "sdpa.tst"), "file"))
%!      dir = fullfile (r{1}, "tests", "data", "sdplib");
%!      assert (exist (fullfile (dir, "theta1.dat-s"), "file") == 2, ...
%!              "the SDPLIB problems are missing: expected them in %s", dir);
%!      return;
%!    end
%!  end
%!  error ("cannot find the repository root (tried %s)", strjoin (roots, ", "));
%!endfunction

%!function [c, sizes, F] = dense (file)
%!  ## An independent reading: F{b}{i+1} is block b of F_i as a full matrix.
%!  fid = fopen (file);
%!  lines = {};
%!  while (ischar (s = fgetl (fid)))
%!    if (! isempty (strtrim (s)) && ! any (strtrim (s)(1) == "\"*"))
%!      lines{end+1} = s;
%!    end
%!  end
%!  fclose (fid);
%!  clean = @(s) str2num (regexprep (s, "[,(){}]", " "));
%!  k = clean (lines{1});  sizes = clean (lines{3});  c = clean (lines{4})(:);
%!  F = cell (1, numel (sizes));
%!  for b = 1:numel (sizes)
%!    F{b} = repmat ({zeros(abs (sizes(b)))}, 1, k + 1);
%!  end
%!  for r = 5:numel (lines)
%!    e = sscanf (lines{r}, "%f");
%!    F{e(2)}{e(1)+1}(e(3),e(4)) = e(5);
%!    F{e(2)}{e(1)+1}(e(4),e(3)) = e(5);
%!  end
%!endfunction

%!function removedir (dir)
%!  old = confirm_recursive_rmdir (false);
%!  rmdir (dir, "s");
%!  confirm_recursive_rmdir (old);
%!endfunction

%!function file = write (dir, name, text)
%!  file = fullfile (dir, name);
%!  fid = fopen (file, "w");
%!  fputs (fid, text);
%!  fclose (fid);
%!endfunction

## The four problems: sizes as published, and M(x) at a random point from
## detbarrier, from M0 + F*x and from the dense sum x_1 F_1 + ... - F_0.
%!test
%! dir = sdplib ();
%! expect = {"control1", 21, [10 5]; "hinf1", 13, [4 4 6]; "truss1", 6, [2 2 2 2 2 2 1]; "theta1", 104, 50};
%! randn ("state", 3);
%! for p = 1:rows (expect)
%!   file = fullfile (dir, [expect{p,1} ".dat-s"]);
%!   [P, c] = lmi_read_sdpa (file);
%!   [cd, sizes, F] = dense (file);
%!   assert ([P.V, P.nScalar, P.nSym + P.nSkew + P.nRect], [expect{p,2}, expect{p,2}, 0]);
%!   assert (cellfun (@(L) L.m, P.lmi), expect{p,3});
%!   assert (sizes, expect{p,3});
%!   assert (rows (P.ineq.G), 0);
%!   assert (c, cd);
%!   x = randn (P.V, 1);
%!   for b = 1:numel (sizes)
%!     Md = -F{b}{1};
%!     for i = 1:P.V
%!       Md = Md + x(i) * F{b}{i+1};
%!     end
%!     L = P.lmi{b};
%!     M = detbarrier (lmi_inputs (P, x, [1 0], b){:});
%!     tol = 1e-13 * max (1, norm (Md, 1));
%!     assert (M, Md, tol);
%!     assert (L.M0 + reshape (L.F * x, L.m, L.m), Md, tol);
%!     assert (issparse (L.F));
%!   end
%! end

## Header syntax the format allows, diagonal blocks as inequalities, lower
## triangle entries read as their mirror.
%!test
%! dir = tempname ();  mkdir (dir);
%! cleanup = onCleanup (@() removedir (dir));
%! f = write (dir, "ok.dat-s", ["\"a comment\n* another\n2 = mDIM\n2=nBLOCK\n{2, -3}\n(1.0e+00, -2)\n", ...
%!                            "0 1 1 1 1.0\n0 1 1 2 0.5\n1 1 2 1 2e-1\n2 1 2 2 -3\n", ...
%!                            "0 2 3 3 4\n1 2 1 1 1.5\n2 2 3 3 -1\n  \n"]);
%! [P, c] = lmi_read_sdpa (f);
%! assert (c, [1; -2]);
%! ## The same problem with its costs over two lines.
%! g = write (dir, "wrapped.dat-s", strrep (fileread (f), "(1.0e+00, -2)", "1.0e+00\n\n-2"));
%! [Q, c2] = lmi_read_sdpa (g);
%! assert (c2, c);
%! assert (isequal (Q, P));
%! assert (numel (P.lmi), 1);
%! assert (P.lmi{1}.name, "lmi 1");
%! assert (lmi_affine (P, [1; 1]), [0 0.2; 0.2 -3] - [1 0.5; 0.5 0], 1e-15);
%! assert (full (P.ineq.G), [-1.5 0; 0 0; 0 1]);
%! assert (P.ineq.h, [0; 0; -4]);

## Malformed files: the message names the file and the line.
%!test
%! dir = tempname ();  mkdir (dir);
%! cleanup = onCleanup (@() removedir (dir));
%! head = "2\n1\n2\n1 1\n";
%! cases = {
%!   "",                                  "bad.dat-s is empty; expected the number of variables"
%!   "2\n1\n",                            "bad.dat-s ends after line 2; expected the block structure"
%!   "\"c\n2\n1\n2\n",                    "bad.dat-s ends after line 4; expected the costs"
%!   [head "0 1 1 1 1\n1 1 1"],           "bad.dat-s line 6: the entry has 3 of its 5 numbers (matno blkno i j value); the file is truncated"
%!   [head "0 1 1 1 1 7\n1 1 1 1 1\n"],   "bad.dat-s line 5: 6 numbers; an entry has 5"
%!   "2\n2\n2\n1 1\n",                    "bad.dat-s line 3: 1 block sizes; line 2 says 2 blocks"
%!   "2\n1\n2\n1 1 1\n",                  "bad.dat-s line 4: 3 costs; line 1 says 2 variables"
%!   "3\n1\n2\n1 1\n0 1 1 1 1\n",          "bad.dat-s lines 4 to 5: 7 costs; line 1 says 3 variables"
%!   "x\n1\n2\n1 1\n",                    "bad.dat-s line 1: expected the number of variables"
%!   "2\n1\n0\n1 1\n",                    "bad.dat-s line 3: block size 1 is 0; it must be a nonzero integer"
%!   [head "0 1 1 1 1\n1 1 3 1 1\n"],     "bad.dat-s line 6: i = 3 is outside block 1 (order 2)"
%!   [head "1 1 1 5 1\n"],                "bad.dat-s line 5: j = 5 is outside block 1 (order 2)"
%!   [head "3 1 1 1 1\n"],                "bad.dat-s line 5: matno 3 is out of range; the file has F_0 to F_2"
%!   [head "1 2 1 1 1\n"],                "bad.dat-s line 5: blkno 2 is out of range; the file has 1 blocks"
%!   "1\n1\n-2\n1\n1 1 1 2 1\n",          "bad.dat-s line 5: entry (1,2) is off the diagonal of block 1, a diagonal block"
%!   [head "1 1 1 1 1.5x\n"],             "bad.dat-s line 5: '1.5x' is not a number"
%!   [head "1 1 1 1 abc\n"],              "bad.dat-s line 5: 'abc' is not a number"
%!   [head "1 1 1 1 NaN\n"],              "bad.dat-s line 5: 'NaN' is not a number"
%!   [head "1 1.5 1 1 1\n"],              "bad.dat-s line 5: matno, blkno, i and j must be integers"
%!   [head "1 1 1 2 1\n2 1 1 1 1\n1 1 2 1 3\n"], "bad.dat-s line 7: repeats the entry (1,2) of block 1 of F_1 given on line 5"
%!   [head "1.5e0 -2\nx\n"],               "bad.dat-s line 5: 2 numbers; an entry has 5"
%!   [head "0 1 1 1 1\n2 1 1 1 1\n1 1 2 2 1\n2 1 1 1 1\n1 1 2 2 1\n"], "bad.dat-s line 9: repeats the entry (2,2) of block 1 of F_1 given on line 7"
%! };
%! for k = 1:rows (cases)
%!   f = write (dir, "bad.dat-s", sprintf (strrep (cases{k,1}, "%", "%%")));
%!   try
%!     lmi_read_sdpa (f);
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (! isempty (strfind (err.message, ["lmi_read_sdpa: " cases{k,2}])), ...
%!             "case %d\n  got: %s", k, err.message);
%!   end_try_catch
%! endfor
%!error <lmi_read_sdpa: cannot open> lmi_read_sdpa (fullfile (tempdir (), "no such file.dat-s"))
%!error <lmi_read_sdpa: .* is a folder; expected an SDPA file> lmi_read_sdpa (tempdir ())

## Strict reading: the cost line holds exactly k numbers, every token is one
## whole number of the grammar, only blanks and tabs separate (and commas and
## brackets in the header), and the declared sizes are checked against the
## memory they take and the entries the file holds.
%!test
%! dir = tempname ();  mkdir (dir);
%! cleanup = onCleanup (@() removedir (dir));
%! head = "2\n1\n2\n1 1\n";
%! value = @(v) [head "0 1 1 1 1\n1 1 1 2 " v "\n"];     # v on line 6
%! big = ["1" repmat("0", 1, 308)];                       # 1e308
%! cases = {
%!   "2\n1\n2\n1 oops\n0 1 1 1 1\n",        "line 4: cost 2, 'oops', is not a number"
%!   "2\n1\n2\n1 1e+\n0 1 1 1 1\n",         "line 4: cost 2, '1e+', is not a number"
%!   "2\n1\n2\n--1 1\n0 1 1 1 1\n",         "line 4: cost 1, '--1', is not a number"
%!   "2\n1\n2\n1 1e5000\n0 1 1 1 1\n",      "line 4: cost 2, 1e5000, is larger than 1e+150 in magnitude"
%!   "2\n1\n2\n1 -2e150\n0 1 1 1 1\n",      "line 4: cost 2, -2e150, is larger than 1e+150"
%!   "3\n1\n2\n1\n2 x\n0 1 1 1 1\n",        "line 5: cost 3, 'x', is not a number"
%!   "2\n1\n2\n1 1 = c\n0 1 1 1 1\n",       "line 4: cost 3, '=', is not a number"
%!   value("--1"),                          "line 6: '--1' is not a number"
%!   value("++1"),                          "line 6: '++1' is not a number"
%!   value("+-1"),                          "line 6: '+-1' is not a number"
%!   value("1e--5"),                        "line 6: '1e--5' is not a number"
%!   value("1e"),                           "line 6: '1e' is not a number"
%!   value("1e+"),                          "line 6: '1e+' is not a number"
%!   value("+"),                            "line 6: '+' is not a number"
%!   value("."),                            "line 6: '.' is not a number"
%!   value(".e5"),                          "line 6: '.e5' is not a number"
%!   value("E5"),                           "line 6: 'E5' is not a number"
%!   value("1.2.3"),                        "line 6: '1.2.3' is not a number"
%!   value("1e5e5"),                        "line 6: '1e5e5' is not a number"
%!   value("1e5.3"),                        "line 6: '1e5.3' is not a number"
%!   value("1+2"),                          "line 6: '1+2' is not a number"
%!   value("0x1A"),                         "line 6: '0x1A' is not a number"
%!   value("1d5"),                          "line 6: '1d5' is not a number"
%!   value("-Inf"),                         "line 6: '-Inf' is not a number"
%!   value("1,5"),                          "line 6: '1,5' is not a number"
%!   value("1e5000"),                       "line 6: the value 1e5000 is larger than 1e+150 in magnitude"
%!   value("1e308"),                        "line 6: the value 1e308 is larger than 1e+150"
%!   value("-1.5e151"),                     "line 6: the value -1.5e151 is larger than 1e+150"
%!   [head "0 1 1 1 1\n1 1.0 1 2 1\n"],     "line 6: matno, blkno, i and j must be integers; blkno is '1.0'"
%!   [head "1 1 1e0 2 1\n"],                "line 5: matno, blkno, i and j must be integers; i is '1e0'"
%!   [head "1 1 1 -1 1\n"],                 "line 5: j = -1 is outside block 1 (order 2)"
%!   [head "1 1 1 99999999999999999999 1\n"], "line 5: j = 1e+20 is outside block 1 (order 2)"
%!   [head "0 1 1 " big " 1\n"],            "line 5: j = 1e+308 is outside block 1 (order 2)"
%!   [head "0 1 1 1\v1\n"],                 "line 5: a vertical tab (character 11) in column 8"
%!   [head "0\t1 1 1 1\f\n"],               "line 5: a form feed (character 12) in column 10"
%!   "2\n1\f\n2\n1 1\n",                    "line 2: a form feed (character 12) in column 2"
%!   "2\n1\n2\r1 1\n0 1 1 1 1\n",           "line 3: a carriage return not followed by a line feed (character 13) in column 2"
%!   ["\"c" char(0) "\n" head],             "line 1: a NUL character (character 0) in column 3"
%!   "--1\n1\n2\n1 1\n",                    "line 1: expected the number of variables, a non-negative integer; got '--1'"
%!   "2.0 = mDIM\n1\n2\n1 1\n",             "line 1: expected the number of variables, a non-negative integer; got '2.0'"
%!   "2 3 = mDIM\n1\n2\n1 1\n",             "line 1: 2 numbers; expected one, the number of variables"
%!   "2\n0\n2\n1 1\n",                      "line 2: expected the number of blocks, a positive integer; got '0'"
%!   "2\n1\n1e5\n1 1\n",                    "line 3: block size 1 is 1e5; it must be a nonzero integer"
%!   "2\n2\n2 --1\n1 1\n",                  "line 3: block size 2 is --1; it must be a nonzero integer"
%!   [head(1:4) "100000\n1 1\n0 1 1 1 1\n"], "line 3: the non-diagonal blocks need 80 GB for one dense copy"
%!   [head(1:4) "1000000000\n1 1\n"],        "line 3: the non-diagonal blocks need 8e+09 GB for one dense copy"
%!   [head(1:4) big "\n1 1\n"],              "line 3: the non-diagonal blocks need more than"
%!   "1\n1\n-30000000\n1\n0 1 1 1 -1\n1 1 2 2 1\n", "line 3: 29999998 rows of the blocks hold no entry (block 1: 29999998 of its 30000000), more than the 2 entries"
%!   ["1\n1\n-" big "\n1\n0 1 1 1 -1\n"],   "line 3: 1e+308 rows of the blocks hold no entry"
%!   "1\n2\n3 -2\n1\n0 1 1 1 1\n1 2 1 1 1\n", "line 3: 3 rows of the blocks hold no entry (block 1: 2 of its 3), more than the 2 entries"
%!   "1\n1\n1\n1\n",                        "line 3: 1 rows of the blocks hold no entry (block 1: 1 of its 1), more than the 0 entries"
%! };
%! for k = 1:rows (cases)
%!   f = write (dir, "bad.dat-s", cases{k,1});
%!   try
%!     lmi_read_sdpa (f);
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (strncmp (err.message, ["lmi_read_sdpa: bad.dat-s " cases{k,2}], 25 + numel (cases{k,2})), ...
%!             "case %d\n  got: %s", k, err.message);
%!   end_try_catch
%! endfor

## What the grammar allows reads as the same double as Octave's own reading of
## the literal, in the costs and in the entries; CR LF line ends, tabs and
## text after the header numbers change nothing.
%!test
%! dir = tempname ();  mkdir (dir);
%! cleanup = onCleanup (@() removedir (dir));
%! toks = {"1", "+3", "-0", "1.", ".5", "+.5", "-1.e1", "2E-3", "1.0e+00", "007", "1e150", "-1e-320", "4.9e-324", "1e-400"};
%! want = [1; 3; 0; 1; 0.5; 0.5; -10; 2e-3; 1; 7; 1e150; -1e-320; 4.9e-324; 0];
%! n = numel (toks);
%! text = sprintf ("%d = mDIM\n1=nBLOCK\n{-%d} bLOCKsTRUCT\n%s\n", n, n, strjoin (toks, ", "));
%! rows = [num2cell(1:n); num2cell(1:n); num2cell(1:n); toks];
%! text = [text, sprintf("%d\t1 %d %d\t%s \n", rows{:})];
%! [P, c] = lmi_read_sdpa (write (dir, "lf.dat-s", text));
%! assert (c, want, 0);
%! assert (full (diag (P.ineq.G)), -want, 0);
%! [Q, c2] = lmi_read_sdpa (write (dir, "crlf.dat-s", strrep (text, "\n", "\r\n")));
%! assert (isequal (Q, P) && isequal (c2, c));
%! [Q, c2] = lmi_read_sdpa (write (dir, "cr.dat-s", [strrep(text, "\n", "\r\n")(1:end-1)]));
%! assert (isequal (Q, P) && isequal (c2, c));

## Write then read: a problem with matrix variables, several LMIs, Hermitian
## bounds, inequalities and box bounds comes back with the same M(x) for every
## LMI, the same rows G, h and the same cost; the SDPLIB files come back with
## the same matrices exactly.
%!test
%! dir = tempname ();  mkdir (dir);
%! cleanup = onCleanup (@() removedir (dir));
%! randn ("state", 5);
%! d.M0 = 10 * eye (3);
%! d.sym{1} = struct ("order", 2, "plus", {{randn(2, 3)}});
%! d.skew{1} = struct ("order", 2, "terms", {{randn(2, 3), randn(2, 3)}});
%! d.rect{1} = struct ("rows", 1, "cols", 2, "terms", {{randn(1, 3), randn(2, 3)}});
%! d.scalar{1}.coef = [0 1 0; 1 0 0; 0 0 0];
%! d.scalar{2} = struct ();
%! d.lmi{1} = struct ("M0", eye (2), "scalar", {{[], [1 0; 0 -1]}});
%! d.lmi{2} = struct ("M0", 2, "scalar", {{1, -1}});     # order 1: F is a row
%! d.herm{1} = struct ("sym", 1, "skew", 1, "upper", 5 * eye (2));
%! d.ineq = struct ("G", randn (2, 8), "h", [1; 2]);
%! d.box.lower = [-1 -Inf];
%! P = lmi_build (d);
%! c = randn (P.V, 1);
%! f = fullfile (dir, "p.dat-s");
%! lmi_write_sdpa (f, P, c);
%! [Q, c2] = lmi_read_sdpa (f);
%! assert (c2, c);
%! assert ([Q.V, Q.nScalar, numel(Q.lmi)], [P.V, P.V, numel(P.lmi)]);
%! x = randn (P.V, 1);
%! for k = 1:numel (P.lmi)
%!   assert (lmi_affine (Q, x, k), lmi_affine (P, x, k), 1e-13 * norm (lmi_affine (P, x, k), 1));
%!   assert (Q.lmi{k}.F, P.lmi{k}.F);
%!   assert (Q.lmi{k}.M0, P.lmi{k}.M0);
%! end
%! assert (Q.ineq.G, P.ineq.G);
%! assert (Q.ineq.h, P.ineq.h);
%! [~, S] = lmi_stack (Q, 1:numel (Q.lmi));
%! B = cellfun (@(k) lmi_affine (P, x, k), num2cell (1:numel (P.lmi)), "UniformOutput", false);
%! assert (S.M0 + reshape (S.F * x, S.m, S.m), blkdiag (B{:}), 1e-13 * norm (blkdiag (B{:}), 1));
%! for name = {"truss1", "hinf1"}
%!   [P, c] = lmi_read_sdpa (fullfile (sdplib (), [name{1} ".dat-s"]));
%!   lmi_write_sdpa (f, P, c);
%!   [Q, c2] = lmi_read_sdpa (f);
%!   assert (c2, c);
%!   assert (cellfun (@(L) L.F, Q.lmi, "UniformOutput", false), cellfun (@(L) L.F, P.lmi, "UniformOutput", false));
%!   assert (cellfun (@(L) L.M0, Q.lmi, "UniformOutput", false), cellfun (@(L) L.M0, P.lmi, "UniformOutput", false));
%! end
%! try
%!   lmi_write_sdpa (f, P, ones (3, 1));           # P is hinf1 here, 13 variables
%!   error ("no error for a short cost");
%! catch err
%!   assert (err.message, "lmi_write_sdpa: c must be a real finite vector of 13 entries (the length of x); it has 3");
%! end_try_catch
%! E = lmi_build (struct ("scalar", 1, "eq", struct ("A", 1, "b", 0), "box", struct ("upper", 1)));
%! try
%!   lmi_write_sdpa (f, E, 1);
%!   error ("no error for equalities");
%! catch err
%!   assert (! isempty (strfind (err.message, "lmi_write_sdpa: the problem has 1 equalities; the SDPA format holds only inequalities")), err.message);
%! end_try_catch
%! L = lmi_build (struct ("M0", 1, "scalar", {{struct("coef", 1)}}, "logdet", struct ("lmi", 1)));
%! try
%!   lmi_write_sdpa (f, L, 1);
%!   error ("no error for a log-det term");
%! catch err
%!   assert (err.message, "lmi_write_sdpa: the problem has log-det terms (P.logdet); the SDPA format holds a linear objective only");
%! end_try_catch
