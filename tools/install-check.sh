#!/bin/sh
# make check's install stage: what a user installs must work on its own.
#   Octave: builds the package (tools/octave-pkg.sh, into BUILD), installs it
#   with pkg install into a temporary prefix, and in a fresh Octave that has
#   no build directory on its path loads it with pkg load and checks that
#   the functions come from the package (the MEX files with their help
#   texts), that detbarrier gives a known M(x) and gradient, and that
#   lmi_build + lmi_solve solve a Lyapunov problem to its answer.
#   Python (when pyproject.toml is there): installs the module with pip into
#   a temporary directory and solves a problem through it.
# Only the temporary directory is written: the package prefix and lists,
# TMPDIR and HOME point into it. Ends with one line
#   install-check.sh: ...
# that says what was checked.
#   sh tools/install-check.sh BUILD     (JOBS: parallel compilations)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: sh tools/install-check.sh BUILD}
case $build in /*) ;; *) build=$here/$build ;; esac
export JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/tmp"

archive=$(sh "$here/tools/octave-pkg.sh" "$build")
echo "install-check.sh: package $archive"

# The package lists and the prefix are per session: every session sets them.
lists="pkg local_list $tmp/octave_packages; pkg global_list $tmp/octave_packages_global;"
octave_run() {  # code
  (cd "$tmp" && HOME=$tmp/home TMPDIR=$tmp/tmp octave-cli --no-gui --norc --no-history --eval "$1")
}

octave_run "$lists pkg prefix $tmp/octave $tmp/octave-arch; pkg install -local '$archive';"

cat >"$tmp/use_package.m" <<'EOF'
pkg load lmisolve
desc = pkg ('list', 'lmisolve'){1};
% Every function of the package comes from its directories, the MEX files
% from its architecture directory, with the help text of their m-file where
% the package has one.
mex = dir (fullfile (desc.archprefix, '*', '*.mex'));
mex = regexprep ({mex.name}, '\.mex$', '');
missing = setdiff ({'detbarrier', 'hermceil', 'hermfloor', 'scalbox', 'lmi_ipm', 'lmi_sdpa_read'}, mex);
if (! isempty (missing))
  error ('the package has no MEX file %s', strjoin (missing, ', '));
end
for name = mex
  file = which (name{1});
  if (! strncmp (file, desc.archprefix, numel (desc.archprefix)) || ! strcmp (file(end-3:end), '.mex'))
    error ('%s is %s, not a MEX file under %s', name{1}, file, desc.archprefix);
  end
  helpfile = [name{1} '.m'];
  if ((exist (fullfile (fileparts (file), helpfile), 'file') || exist (fullfile (desc.dir, helpfile), 'file')) ...
      && isempty (strtrim (get_help_text (name{1}))))
    error ('%s (%s) shows no help text, though the package has %s', name{1}, file, helpfile);
  end
end
for name = {'lmi_build', 'lmi_solve', 'lmi_read_sdpa'}
  file = which (name{1});
  if (! strncmp (file, desc.dir, numel (desc.dir)))
    error ('%s is %s, not under %s', name{1}, file, desc.dir);
  end
end

% detbarrier: M(x) = I + blkdiag(X, y), X a symmetric 2 x 2 block, y a scalar.
layout = [1 0 0 1, 2];
A = [1 0 0; 0 1 0];  a = [0; 0; 1];  e = zeros (0, 3);
[M, status, g] = detbarrier (layout, [1 0 0], A, e, e, e, [2; 1; 3], ...
    [], e, e, [], [], e, e, [], [1 0], a, zeros (3, 0), 4, a, a', eye (3), [0 1]);
Mi = inv ([3 1 0; 1 4 0; 0 0 5]);
if (status != 1 || norm (M - [3 1 0; 1 4 0; 0 0 5]) > 1e-14 ...
    || norm (g(:) + [Mi(1,1); 2*Mi(1,2); Mi(2,2); Mi(3,3)]) > 1e-14)
  error ('detbarrier: status %d, M = %s, g = %s', status, mat2str (M), mat2str (g));
end

% min trace(P) s.t. A'P + PA + I <= 0, P >= 0: P solves the Lyapunov equation.
n = 2;  A = [-1 2; 0 -3];
d = struct ();
d.M0 = blkdiag (-eye (n), zeros (n));
d.sym{1}.order = n;
d.sym{1}.cross = {[-eye(n), zeros(n)], [A, zeros(n)]};
d.sym{1}.plus = {[zeros(n), eye(n)]};
P = lmi_build (d);
c = lmi_objective (P, struct ('sym', {{eye(n)}}));
[x, blocks, info] = lmi_solve (P, c, [], struct ('verbose', 0));
Pref = reshape (-(kron (eye (n), A') + kron (A', eye (n))) \ reshape (eye (n), [], 1), n, n);
if (! strcmp (info.status, 'solved') || norm (blocks.sym{1} - Pref) > 1e-6 * norm (Pref))
  error ('lmi_solve: status %s, P = %s, expected %s', info.status, mat2str (blocks.sym{1}), mat2str (Pref));
end
printf ('octave: package %s %s: MEX files and help texts in place, detbarrier and lmi_solve correct\n', ...
        desc.name, desc.version);
EOF
octave_run "$lists source ('$tmp/use_package.m');" >"$tmp/octave.out" 2>&1 ||
  { cat "$tmp/octave.out"; exit 1; }
cat "$tmp/octave.out"
octave=$(sed -n 's/^octave: //p' "$tmp/octave.out")

python="python module not installed (no pyproject.toml)"
if [ -f "$here/pyproject.toml" ]; then
  # pip runs setup.py's CMake build; as root it would warn that it is root.
  (cd "$here" && HOME=$tmp/home TMPDIR=$tmp/tmp PIP_ROOT_USER_ACTION=ignore /usr/bin/python3 -m pip install \
     --no-build-isolation --no-deps --no-cache-dir --target "$tmp/python" .)
  cat >"$tmp/use_module.py" <<'EOF'
import os
import sys

import numpy as np

import lmisolve

target = os.path.realpath(sys.argv[1])
where = os.path.realpath(lmisolve.__file__)
if not where.startswith(target + os.sep):
    raise SystemExit(f"lmisolve is {where}, not the module installed in {target}")
# min x s.t. [[x, 1], [1, x]] >= 0: x = 1.
M0 = np.array([[0.0, 1.0], [1.0, 0.0]])
F = np.array([[1.0], [0.0], [0.0], [1.0]])
r = lmisolve.solve(np.array([1.0]), [(M0, F)], verbose=0)
if r["status"] != "solved" or abs(r["x"][0] - 1) > 1e-6:
    raise SystemExit(f"lmisolve.solve: status {r['status']}, x = {r['x']}, expected x = 1")
print("python: module lmisolve: solve correct")
EOF
  (cd "$tmp" && HOME=$tmp/home PYTHONPATH=$tmp/python /usr/bin/python3 "$tmp/use_module.py" "$tmp/python")
  python="python module installed by pip and solved"
fi
echo "install-check.sh: octave $octave; $python"
