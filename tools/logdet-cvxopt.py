#!/usr/bin/python3
"""Three of the log-det worked examples solved with CVXOPT's cp, for comparison.

Solves, with the data of the Octave examples (examples/logdet_*.m):
  inellipse  the largest ellipse {B u + d : ||u|| <= 1} inside the triangle
             (0,0), (4,0), (1,3): maximise log det B subject to one LMI of
             order 3 per side; error against the Steiner inellipse (area
             pi / (3 sqrt 3) times the triangle's, centred at the centroid);
  mvee       the minimum-volume ellipsoid {z : ||A z + e|| <= 1} covering 30
             points in R^3 (one LMI of order 4 per point); error against
             Khachiyan's coordinate ascent run to 1e-12;
  doptimal   a D-optimal design on 20 vectors in R^4: maximise
             log det (sum lambda_i v_i v_i') over the simplex; error by the
             Kiefer-Wolfowitz equivalence theorem.
The random data come from the Park-Miller generator of
examples/minstd_uniform.m, so both sides solve the same problems. cp takes
the convex objective -log det with its gradient and Hessian; its tolerances
(abstol, reltol, feastol) are the first argument, 1e-9 by default. Prints
the steps, the time and the errors; exits non-zero unless every solve ends
'optimal'. Needs only python3-cvxopt and numpy; one BLAS thread, as the
Octave demo (small dense problems).

  /usr/bin/python3 tools/logdet-cvxopt.py [tol]
"""
import contextlib
import io
import math
import os
import re
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

TOL = 1e-9
from cvxopt import matrix, solvers  # noqa: E402


def minstd_uniform(rows, cols, seed):
    m = 2147483647
    x = seed % m
    u = np.empty(rows * cols)
    for k in range(rows * cols):
        x = (48271 * x) % m
        u[k] = 2.0 * x / m - 1.0
    return u.reshape((rows, cols), order="F")


def khachiyan_weights(Q, tol):
    """Weights on the simplex maximising log det (Q diag(u) Q'), with away steps."""
    k, n = Q.shape
    u = np.full(n, 1.0 / n)
    for it in range(1000000):
        X = (Q * u) @ Q.T
        g = np.sum(Q * np.linalg.solve(X, Q), axis=0)
        j = int(np.argmax(g))
        support = np.flatnonzero(u > 0)
        l = int(support[np.argmin(g[support])])
        up, down = g[j] / k - 1, 1 - g[l] / k
        if max(up, down) <= tol:
            break
        if up >= down:
            t = (g[j] - k) / (k * (g[j] - 1))
            u *= 1 - t
            u[j] += t
        else:
            cap = -u[l] / (1 - u[l])
            t = (g[l] - k) / (k * (g[l] - 1)) if g[l] > 1 else -math.inf
            drop = t <= cap
            t = max(t, cap)
            u *= 1 - t
            u[l] += t
            if drop:
                u[l] = 0.0
    return u


def sym_basis(k):
    """dS/dx_i for the packed entries of a symmetric k x k matrix (lower triangle, by columns)."""
    basis = []
    for j in range(k):
        for i in range(j, k):
            E = np.zeros((k, k))
            E[i, j] = E[j, i] = 1.0
            basis.append(E)
    return basis


def neg_logdet(basis, nvar):
    """cp's F for f0(x) = -log det (sum_i x_i basis_i) over the first len(basis) variables."""
    nb = len(basis)

    def F(x=None, z=None):
        if x is None:
            return None
        S = sum(float(x[i]) * basis[i] for i in range(nb))
        try:
            R = np.linalg.cholesky(S)
        except np.linalg.LinAlgError:
            return None
        Si = np.linalg.inv(S)
        f = -2.0 * np.sum(np.log(np.diag(R)))
        Df = np.zeros((1, nvar))
        Df[0, :nb] = [-np.sum(Si * E) for E in basis]
        if z is None:
            return f, matrix(Df)
        W = [Si @ E @ Si for E in basis]
        H = np.zeros((nvar, nvar))
        for i in range(nb):
            for j in range(nb):
                H[i, j] = np.sum(W[i] * basis[j])
        return f, matrix(Df), matrix(float(z[0]) * H)

    return F


def solve(F0, x0, G, h, dims, A=None, b=None):
    def F(x=None, z=None):
        if x is None:
            return 0, matrix(x0)
        return F0(x, z)

    # cp reports its iterations only in its progress lines ("  k: pcost ...").
    solvers.options.update({"show_progress": True, "abstol": TOL, "reltol": TOL, "feastol": TOL})
    args = {} if A is None else {"A": matrix(A), "b": matrix(b)}
    out = io.StringIO()
    t0 = time.perf_counter()
    with contextlib.redirect_stdout(out):
        sol = solvers.cp(F, G=matrix(G), h=matrix(h), dims=dims, **args)
    t = time.perf_counter() - t0
    steps = [int(line.split(":")[0]) for line in out.getvalue().splitlines()
             if re.match(r"^\s*\d+:", line)]
    sol["iterations"] = max(steps) if steps else 0
    return sol, t


def ellipse_lmis(points_or_sides, k, term):
    """Stack the LMIs h - G x >= 0 of order k + 1, one per entry, as cp's 's' cones."""
    Gs, hs = [], []
    for item in points_or_sides:
        M0, dM = term(item)
        hs.append(M0.flatten(order="F"))
        Gs.append(np.column_stack([-D.flatten(order="F") for D in dM]))
    return np.vstack(Gs), np.concatenate(hs), {"l": 0, "q": [], "s": [k + 1] * len(points_or_sides)}


def inellipse():
    V = np.array([[0.0, 4, 1], [0, 0, 3]])
    k = 2
    basis = sym_basis(k)
    nvar = len(basis) + k

    def side(i):
        p, q = V[:, i], V[:, (i + 1) % 3]
        a = np.array([q[1] - p[1], p[0] - q[0]])
        M0 = (a @ p) * np.eye(3)
        dM = []
        for E in basis:
            D = np.zeros((3, 3))
            D[:2, 2] = E @ a
            D[2, :2] = E @ a
            dM.append(D)
        dM += [-a[j] * np.eye(3) for j in range(k)]
        return M0, dM

    G, h, dims = ellipse_lmis(range(3), k, side)
    g = V.mean(axis=1)
    x0 = np.concatenate([[0.1, 0, 0.1], g])
    sol, t = solve(neg_logdet(basis, nvar), x0, G, h, dims)
    x = np.array(sol["x"]).ravel()
    B = sum(x[i] * basis[i] for i in range(len(basis)))
    tri = abs(np.linalg.det(np.column_stack([V[:, 1] - V[:, 0], V[:, 2] - V[:, 0]]))) / 2
    aref = math.pi / (3 * math.sqrt(3)) * tri
    area = math.pi * np.linalg.det(B)
    err = max(abs(area - aref) / aref, np.linalg.norm(x[3:] - g))
    return sol, t, err, "max (relative area error, centre error)"


def mvee():
    k, n = 3, 30
    p = minstd_uniform(k, n, 2027)
    basis = sym_basis(k)
    nvar = len(basis) + k

    def point(i):
        M0 = np.eye(k + 1)
        dM = []
        for E in basis:
            D = np.zeros((k + 1, k + 1))
            D[:k, k] = E @ p[:, i]
            D[k, :k] = E @ p[:, i]
            dM.append(D)
        for j in range(k):
            D = np.zeros((k + 1, k + 1))
            D[j, k] = D[k, j] = 1.0
            dM.append(D)
        return M0, dM

    G, h, dims = ellipse_lmis(range(n), k, point)
    x0 = np.zeros(nvar)
    x0[[0, 3, 5]] = 0.5
    sol, t = solve(neg_logdet(basis, nvar), x0, G, h, dims)
    x = np.array(sol["x"]).ravel()
    A = sum(x[i] * basis[i] for i in range(len(basis)))
    centre = -np.linalg.solve(A, x[len(basis):])
    u = khachiyan_weights(np.vstack([p, np.ones(n)]), 1e-12)
    c = p @ u
    Eref = np.linalg.inv((p * u) @ p.T - np.outer(c, c)) / k
    detref = math.sqrt(np.linalg.det(Eref))
    err = max(abs(np.linalg.det(A) - detref) / detref, np.linalg.norm(centre - c))
    return sol, t, err, "max (relative error of det A, centre error)"


def doptimal():
    k, n = 4, 20
    v = minstd_uniform(k, n, 4049)

    def F0(x, z=None):
        lam = np.array(x).ravel()
        M = (v * lam) @ v.T
        try:
            R = np.linalg.cholesky(M)
        except np.linalg.LinAlgError:
            return None
        W = v.T @ np.linalg.solve(M, v)
        f = -2.0 * np.sum(np.log(np.diag(R)))
        Df = matrix(-np.diag(W).reshape(1, n))
        if z is None:
            return f, Df
        return f, Df, matrix(float(z[0]) * W ** 2)

    sol, t = solve(F0, np.full(n, 1.0 / n), -np.eye(n), np.zeros(n), {"l": n, "q": [], "s": []},
                   np.ones((1, n)), np.ones(1))
    lam = np.array(sol["x"]).ravel()
    M = (v * lam) @ v.T
    g = np.sum(v * np.linalg.solve(M, v), axis=0)
    support = lam > 1e-6 * lam.max()
    err = max(abs(g.max() - k), np.max(np.abs(g[support] - k)))
    return sol, t, err, "max |v_i'M^-1 v_i - k| (overall max, support)"


def main():
    global TOL
    if len(sys.argv) > 1:
        TOL = float(sys.argv[1])
    print("CVXOPT cp (abstol = reltol = feastol = %g)" % TOL)
    print("%-12s %-10s %6s %10s %9s  %s" % ("example", "status", "steps", "error", "time", "error is"))
    ok = True
    for name, run in (("inellipse", inellipse), ("mvee", mvee), ("doptimal", doptimal)):
        sol, t, err, what = run()
        print("%-12s %-10s %6d %10.2e %8.3fs  %s" % (name, sol["status"], sol["iterations"], err, t, what))
        ok = ok and sol["status"] == "optimal"
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
