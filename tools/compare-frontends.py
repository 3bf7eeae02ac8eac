"""Octave (lmi_read_sdpa + lmi_solve), the command line (build/bin/lmisolve)
and Python (lmisolve.read_sdpa + solve) on the same SDPA files: their
statuses, iteration counts and the largest difference between their x,
relative to the largest entry of x.

    /usr/bin/python3 tools/compare-frontends.py BUILD FILE.dat-s...
"""
import os
import subprocess
import sys
import tempfile

# One thread everywhere, set before NumPy and the module load their BLAS: a
# threaded BLAS sums in another order, and the three runs would differ by
# that rounding.
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"
import numpy as np  # noqa: E402

build = os.path.abspath(sys.argv[1])
files = [os.path.abspath(f) for f in sys.argv[2:]]
here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(build, "python"))
import lmisolve  # noqa: E402

env = dict(os.environ)
work = tempfile.mkdtemp()
script = os.path.join(work, "run_octave.m")
with open(script, "w") as f:
    f.write("addpath ('%s'); addpath ('%s');\n" % (os.path.join(build, "octave"), os.path.join(here, "octave")))
    for k, path in enumerate(files):
        f.write("[P, c] = lmi_read_sdpa ('%s'); [x, ~, info] = lmi_solve (P, c, [], struct ('verbose', 0));\n" % path)
        f.write("fid = fopen ('%s/oct%d.txt', 'w'); fprintf (fid, '%%s %%d\\n', info.status, info.iterations); "
                "fprintf (fid, '%%.17g\\n', x); fclose (fid);\n" % (work, k))
subprocess.run(["octave-cli", "--no-history", "--no-gui", script], env=env, check=True, capture_output=True)

names = {0: "solved", 1: "unbounded", 2: "infeasible", 3: "solved_inaccurate", 4: "stalled", 7: "stalled"}
print("| problem | Octave | command line | Python | max x difference |")
print("|---|---|---|---|---|")
for k, path in enumerate(files):
    with open(os.path.join(work, "oct%d.txt" % k)) as f:
        status, iters = f.readline().split()
        xo = np.array([float(v) for v in f.read().split()])
    sol = os.path.join(work, "cli%d.sol" % k)
    r = subprocess.run([os.path.join(build, "bin", "lmisolve"), "--quiet", path, sol], env=env,
                       capture_output=True, text=True)
    ci = [l.split()[1] for l in r.stdout.splitlines() if l.startswith("iterations:")][0]
    with open(sol) as f:
        xc = np.array([float(v) for v in f.readline().split()])
    res = lmisolve.solve(**lmisolve.read_sdpa(path), verbose=False)
    xp = np.asarray(res["x"])
    scale = max(1.0, np.abs(xo).max()) if np.all(np.isfinite(xo)) else 1.0
    if np.all(np.isfinite(xo)):
        diff = max(np.abs(xo - xc).max(), np.abs(xo - xp).max()) / scale
    else:  # a certificate: x is NaN in Octave; compare the other two
        diff = np.abs(xc - xp).max() / max(1.0, np.abs(xc).max())
    print("| %s | %s, %s | %s, %s | %s, %d | %.1e |" % (os.path.basename(path)[:-6], status, iters,
          names.get(r.returncode, r.returncode), ci, res["status"], res["iterations"], diff))
