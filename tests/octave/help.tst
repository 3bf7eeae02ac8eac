## Help texts of the four MEX functions: Octave runs NAME.mex and shows the
## comment block of NAME.m from the same folder; each documented example runs
## and gives the values the text states.

%!function code = example_of (name)
%!  ## The lines after "Example" up to "See also", without the comment marks.
%!  txt = get_help_text (name);
%!  lines = strsplit (txt, "\n");
%!  first = find (strncmp (strtrim (lines), "Example", 7), 1);
%!  last = find (strncmp (strtrim (lines), "See also", 8), 1);
%!  assert (! isempty (first) && ! isempty (last) && last > first + 1);
%!  code = strjoin (lines(first+1:last-1), "\n");
%!endfunction

%!test
%! for name = {"detbarrier", "hermceil", "hermfloor", "scalbox"}
%!   f = name{1};
%!   [~, ~, ext] = fileparts (which (f));
%!   assert (ext, ".mex");
%!   txt = evalc (sprintf ("help %s", f));
%!   assert (! isempty (strfind (txt, upper (f))), "help %s does not show the text of %s.m", f, f);
%!   assert (! isempty (strfind (txt, "layout")));
%!   assert (! isempty (strfind (txt, "Errors")));
%!   assert (! isempty (strfind (txt, "Example")));
%! endfor

## Every input and output is named in the text.
%!test
%! names.detbarrier = {"layout", "symTerms", "symPlus", "symMinus", "symCrossLeft", ...
%!   "symCrossRight", "symValues", "skewTerms", "skewLeft", "skewRight", "skewValues", ...
%!   "rectTerms", "rectLeft", "rectRight", "rectValues", "scalarTerms", "scalarPlus", ...
%!   "scalarMinus", "scalarValues", "scalarFactors", "scalarFactorsT", "constTerm", ...
%!   "mode", "valueOnly", "crossTerms", "status", "gradient", "hessian", ...
%!   "Expecting 23 input arguments."};
%! names.hermceil = {"layout", "point", "symBlock", "skewBlock", "boundRe", "boundIm", ...
%!   "gradientIn", "hessianIn", "gradient", "hessian", "embedding", "embeddingInverse", ...
%!   "Something is WRONG", "0 x 0", "Expecting 8 input arguments."};
%! names.hermfloor = {"layout", "point", "symBlock", "skewBlock", "boundRe", "boundIm", ...
%!   "gradientIn", "hessianIn", "embeddingInverse", "Dimensions are incorrect", ...
%!   "Expecting 8 input arguments."};
%! names.scalbox = {"layout", "point", "lowerBounds", "upperBounds", "gradientIn", ...
%!   "hessianIn", "status", "slacks", "inverseSlacks", "Expecting 6 input arguments."};
%! for f = fieldnames (names)'
%!   txt = get_help_text (f{1});
%!   for w = names.(f{1})
%!     assert (! isempty (strfind (txt, w{1})), "help %s does not mention %s", f{1}, w{1});
%!   endfor
%! endfor

%!test
%! eval (example_of ("detbarrier"));
%! assert (M, [3 1 0; 1 4 0; 0 0 5], 1e-15);
%! assert (status, 1);
%! Mi = inv (M);
%! assert (g, -[Mi(1,1); 2 * Mi(1,2); Mi(2,2); Mi(3,3)], 1e-14);
%! assert (H, H');

%!test
%! eval (example_of ("hermceil"));
%! assert (g, [1; 0; 1; 0], 1e-15);
%! assert (Z, 2 * eye (4));
%! assert (W, eye (4) / 2, 1e-15);

%!test
%! eval (example_of ("hermfloor"));
%! assert (g, [-1; 0; -1; 0], 1e-15);
%! assert (Z, 2 * eye (4));

%!test
%! eval (example_of ("scalbox"));
%! assert (status, 1);
%! assert (g, [-4 + 1/0.75; -0.5 + 1], 1e-15);
%! assert (s, [0.25; 0.75; 2; 1]);

## hermceil with blocks of different orders: as its help says, a message,
## the inputs back (upper triangle mirrored) and empty embeddings.
%!test
%! H0 = triu (reshape (1:36, 6, 6));
%! [out, g, H, Z, W] = evalc ("hermceil ([1 1 0 0, 2, 3], zeros (6, 1), 1, 1, eye (3), zeros (3), (1:6)', H0)");
%! assert (! isempty (strfind (out, "Something is WRONG")));
%! assert (g, (1:6)');
%! assert (H, H0 + triu (H0, 1)');
%! assert (size (Z), [0 0]);
%! assert (size (W), [0 0]);
