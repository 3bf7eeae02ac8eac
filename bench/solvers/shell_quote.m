function s = shell_quote (f)
% SHELL_QUOTE  f as one word of a shell command line: in single quotes, its own escaped.
  s = ['''' strrep(f, '''', '''\''''') ''''];
end
