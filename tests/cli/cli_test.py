"""The command line: every solution file it writes, parsed and checked against
the problem it solved (Z = sum x_i F_i - F_0 with Z and Y positive
semidefinite, F_i . Y = c_i, c'x at the known optimum), the certificates of
an infeasible and an unbounded problem, and the exit codes.

    python3 cli_test.py BUILD_BIN_LMISOLVE TESTS_DATA_SDPLIB
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

LMISOLVE, DATA = sys.argv[1], sys.argv[2]

# The SDPLIB optima of the problems kept with the tests, and the exit codes
# each may end with (hinf1 converges slowly: 0 or partial success).
KNOWN = {"control1": (17.78463, (0,)), "hinf1": (2.0326, (0, 3)),
         "theta1": (23.0, (0,)), "truss1": (-8.999996, (0,))}


def read_sdpa(text):
    """A plain reader for well-formed files: k, the block sizes, c, and the
    F_i as dense block lists."""
    lines = [l for l in text.splitlines() if l.strip() and l.lstrip()[0] not in '"*']
    clean = lambda s: s.replace(",", " ").replace("{", " ").replace("}", " ").replace("(", " ").replace(")", " ")
    k = int(clean(lines[0]).split()[0])
    nb = int(clean(lines[1]).split()[0])
    sizes = [int(v) for v in clean(lines[2]).split()[:nb]]
    rest = " ".join(lines[3:]).split()
    c = np.array([float(v) for v in clean(" ".join(rest[:k])).split()])
    F = [[np.zeros((abs(s), abs(s))) for s in sizes] for _ in range(k + 1)]
    t = rest[k:]
    for e in range(0, len(t), 5):
        mat, blk, i, j, v = int(t[e]), int(t[e + 1]), int(t[e + 2]), int(t[e + 3]), float(t[e + 4])
        F[mat][blk - 1][i - 1, j - 1] = v
        F[mat][blk - 1][j - 1, i - 1] = v
    return k, sizes, c, F


def read_solution(path, k, sizes):
    with open(path) as f:
        lines = f.read().splitlines()
    x = np.array([float(v) for v in lines[0].split()])
    assert x.shape == (k,), lines[0]
    Z = [np.zeros((abs(s), abs(s))) for s in sizes]
    Y = [np.zeros((abs(s), abs(s))) for s in sizes]
    for line in lines[1:]:
        which, blk, i, j, v = line.split()
        i, j = int(i), int(j)
        assert i <= j, line
        M = (Z if which == "1" else Y)[int(blk) - 1]
        M[i - 1, j - 1] = M[j - 1, i - 1] = float(v)
    return x, Z, Y


def run(args):
    return subprocess.run([LMISOLVE] + args, capture_output=True, text=True)


def min_eig(blocks):
    return min(np.linalg.eigvalsh(B).min() for B in blocks)


def frob(blocks):
    return np.sqrt(sum(np.sum(B * B) for B in blocks))


def check_solved(name, text, want, codes, work):
    sol = os.path.join(work, name + ".sol")
    r = run(["--quiet", os.path.join(DATA, name + ".dat-s"), sol])
    assert r.returncode in codes, (name, r.returncode, r.stdout, r.stderr)
    k, sizes, c, F = read_sdpa(text)
    x, Z, Y = read_solution(sol, k, sizes)
    loose = 1e-4 if r.returncode == 3 else 1e-6
    scale = 1 + max(frob(Fi) for Fi in F)
    for b in range(len(sizes)):
        L = sum(x[i] * F[i + 1][b] for i in range(k)) - F[0][b]
        assert np.abs(L - Z[b]).max() <= loose * scale * (1 + np.abs(x).max()), (name, b)
    assert min_eig(Z) >= -loose * scale, (name, min_eig(Z))
    assert min_eig(Y) >= -loose * (1 + frob(Y)), (name, min_eig(Y))
    FY = np.array([sum(np.sum(F[i + 1][b] * Y[b]) for b in range(len(sizes))) for i in range(k)])
    assert np.abs(FY - c).max() <= loose * (1 + np.abs(c).max()) * scale, (name, np.abs(FY - c).max())
    assert abs(c @ x - want) <= 1e-5 * (1 + abs(want)) * (10 if r.returncode == 3 else 1), (name, c @ x, want)


# An infeasible problem: x - 1 >= 0 and -x - 1 >= 0; an unbounded one:
# minimise x subject to 1 - x >= 0 and a 2 x 2 block I + 0 x >= 0.
INFEASIBLE = "1\n1\n-2\n1\n0 1 1 1 1\n0 1 2 2 1\n1 1 1 1 1\n1 1 2 2 -1\n"
UNBOUNDED = "1\n2\n-1 2\n1\n0 1 1 1 -1\n1 1 1 1 -1\n0 2 1 1 -1\n0 2 2 2 -1\n"


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, (want, codes) in KNOWN.items():
            with open(os.path.join(DATA, name + ".dat-s")) as f:
                check_solved(name, f.read(), want, codes, work)

        # The infeasible problem: exit 2, and Y the certificate.
        path, sol = os.path.join(work, "infeasible.dat-s"), os.path.join(work, "infeasible.sol")
        open(path, "w").write(INFEASIBLE)
        r = run(["--quiet", path, sol])
        assert r.returncode == 2, (r.returncode, r.stdout)
        k, sizes, c, F = read_sdpa(INFEASIBLE)
        x, Z, Y = read_solution(sol, k, sizes)
        assert min_eig(Y) >= -1e-9
        assert abs(np.sum(F[1][0] * Y[0])) <= 1e-8 and abs(np.sum(F[0][0] * Y[0]) - 1) <= 1e-8, Y

        # The unbounded problem: exit 1, x a ray.
        path, sol = os.path.join(work, "unbounded.dat-s"), os.path.join(work, "unbounded.sol")
        open(path, "w").write(UNBOUNDED)
        r = run(["--quiet", path, sol])
        assert r.returncode == 1, (r.returncode, r.stdout)
        k, sizes, c, F = read_sdpa(UNBOUNDED)
        x, Z, Y = read_solution(sol, k, sizes)
        assert abs(c @ x + 1) <= 1e-8, x
        assert min_eig([x[0] * F[1][b] for b in range(len(sizes))]) >= -1e-9

        # Bad options and files: exit 10 with the message naming them.
        for args, words in [(["--tol=abc", path], "--tol=abc"), (["--maxiter=-1", path], "--maxiter=-1"),
                            (["--bogus", path], "--bogus"), (["--form=primal", path], "--form=primal"),
                            ([], "no problem file"),
                            ([os.path.join(work, "missing.dat-s")], "missing.dat-s")]:
            r = run(args)
            assert r.returncode == 10 and words in r.stderr, (args, r.returncode, r.stderr)
        bad = os.path.join(work, "bad.dat-s")
        open(bad, "w").write("1\n1\n2\n1\n0 1 3 1 1\n")
        r = run([bad])
        assert r.returncode == 10 and "bad.dat-s line 5" in r.stderr, r.stderr
        r = run(["--help"])
        assert r.returncode == 0 and "Exit codes" in r.stdout
    print("cli_test: passed")


main()
