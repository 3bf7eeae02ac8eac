## The demo's plot, drawn without a display: the file it writes, the reason
## it gives when a program it needs is missing, and its input checks.

%!shared here, curves, stale
%! here = fileparts (fileparts (fileparts (file_in_loadpath ("plot_convergence.tst"))));
%! addpath (fullfile (here, "examples"));
%! curves = {"first", 0:4, [NaN, 10.^-(1:4)]; "column", [0; 3; 9], [NaN; 1; 1e-6]};
%! stale = @(f) fclose (fopen (f, "w"));

## A stale file of the same name is replaced by an 800 x 500 PNG, and
## drawing prints no warning.
%!test
%! f = [tempname() ".png"];
%! unwind_protect
%!   stale (f);
%!   lastwarn ("");
%!   [drawn, why] = plot_convergence (curves, f, struct ("xlabel", "steps", "title", "gap \\nu/t"));
%!   assert (lastwarn (), "");
%!   assert (drawn);
%!   assert (why, "");
%!   fid = fopen (f, "r");
%!   signature = fread (fid, 8, "uint8=>uint8")';
%!   fclose (fid);
%!   assert (signature, uint8 ([137 80 78 71 13 10 26 10]));
%!   info = imfinfo (f);
%!   assert ([info.Width, info.Height], [800 500]);
%! unwind_protect_cleanup
%!   if (exist (f, "file")), delete (f); end
%! end_unwind_protect

## Without gnuplot or Ghostscript on the path: not drawn, the reason names
## the package, and no file is left (a stale one would pass for the plot).
%!test
%! path0 = getenv ("PATH");
%! d = tempname ();
%! f = [tempname() ".png"];
%! mkdir (d);
%! unwind_protect
%!   symlink (file_in_path (path0, gnuplot_binary ()), fullfile (d, gnuplot_binary ()));
%!   cases = {"", "gnuplot-nox"; d, "ghostscript"};
%!   for k = 1:rows (cases)
%!     setenv ("PATH", cases{k, 1});
%!     stale (f);
%!     [drawn, why] = plot_convergence (curves, f);
%!     setenv ("PATH", path0);
%!     assert (drawn, false);
%!     assert (! isempty (strfind (why, cases{k, 2})), why);
%!     assert (exist (f, "file"), 0);
%!   end
%! unwind_protect_cleanup
%!   setenv ("PATH", path0);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (d, "s");
%!   if (exist (f, "file")), delete (f); end
%! end_unwind_protect

%!error <curves must be a cell array with rows \{name, xdata, ydata\}; it is 2 x 2 cell>
%! plot_convergence (cell (2, 2), "x.png")
%!error <curves\{1,1\} \(the name\) must be a string; it is a double>
%! plot_convergence ({1, 1:2, 1:2}, "x.png")
%!error <curves\{2,3\} must be a real vector; it is 2 x 2 double>
%! plot_convergence ({"a", 1:2, 1:2; "b", 1:2, eye(2)}, "x.png")
%!error <curves\{2,2\} \(xdata\) has 2 elements and curves\{2,3\} \(ydata\) 3; they must match>
%! plot_convergence ({"a", 1:2, 1:2; "b", 1:2, 1:3}, "x.png")
%!error <plotfile must be a file name>
%! plot_convergence ({"a", 1:2, 1:2}, "")
%!error <labels has the unknown field 'ylabl'; it takes xlabel, ylabel and title>
%! plot_convergence ({"a", 1:2, 1:2}, "x.png", struct ("ylabl", "y"))
