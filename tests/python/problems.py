"""Problem generators and certificate checks shared by the tests of the
Python module lmisolve. The generators build SDPs in CVXOPT's form

    minimize c'x  s.t.  Gl x + sl = hl,  mat(Gs[k] x) + ss[k] = hs[k],  A x = b

with a known answer: a strictly complementary optimum, or a strict
certificate of primal or dual infeasibility. The checks evaluate CVXOPT's
documented conditions directly on the caller's data (only lower triangles
of Gs and hs read), so they can be run on CVXOPT's own results as well."""

import numpy as np


def sym(rng, m):
    X = rng.standard_normal((m, m))
    return (X + X.T) / 2


def pd(rng, m):
    X = rng.standard_normal((m, m))
    return X @ X.T / m + 0.5 * np.eye(m)


def vec(M):
    return M.reshape(-1, order="F")


def random_gs(rng, m, n):
    return np.column_stack([vec(sym(rng, m)) for _ in range(n)])


def complementary_sdp(seed, n=8, ms=(2, 3, 5), ml=4, p=2):
    """An SDP whose optimum x* is known and strictly complementary: each
    block's S* and Z* share eigenvectors and split the eigenvalues, half the
    linear rows are active. Returns (problem, x*)."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(n)
    Gs, hs, zs = [], [], []
    for m in ms:
        G = random_gs(rng, m, n)
        Q, _ = np.linalg.qr(rng.standard_normal((m, m)))
        r = m // 2
        s = np.concatenate([rng.uniform(0.5, 2, r), np.zeros(m - r)])
        z = np.concatenate([np.zeros(r), rng.uniform(0.5, 2, m - r)])
        Gs.append(G)
        hs.append((G @ x).reshape(m, m, order="F") + (Q * s) @ Q.T)
        zs.append((Q * z) @ Q.T)
    Gl = rng.standard_normal((ml, n))
    active = np.arange(ml) % 2 == 0
    sl = np.where(active, 0.0, rng.uniform(0.5, 1.5, ml))
    zl = np.where(active, rng.uniform(0.5, 1.5, ml), 0.0)
    A = rng.standard_normal((p, n))
    y = rng.standard_normal(p)
    c = -(Gl.T @ zl + sum(G.T @ vec(Z) for G, Z in zip(Gs, zs)) + A.T @ y)
    return dict(c=c, Gl=Gl, hl=Gl @ x + sl, Gs=Gs, hs=hs, A=A, b=A @ x), x


def infeasible_sdp(seed, n=6, ms=(3, 4), ml=3, p=2):
    """No x: a positive definite z and a y with G'z + A'y = 0, h'z + b'y = -1."""
    rng = np.random.default_rng(seed)
    Gs = [random_gs(rng, m, n) for m in ms]
    zs = [pd(rng, m) for m in ms]
    zl = rng.uniform(0.5, 1.5, ml)
    y = rng.standard_normal(p)
    A = rng.standard_normal((p, n))
    Gl = rng.standard_normal((ml, n))
    r = -(sum(G.T @ vec(Z) for G, Z in zip(Gs, zs)) + A.T @ y)
    Gl += np.outer(zl, r - Gl.T @ zl) / (zl @ zl)
    hs = [sym(rng, m) for m in ms]
    hl = rng.standard_normal(ml)
    b = rng.standard_normal(p)
    hl += zl * (-1 - (hl @ zl + sum(np.sum(H * Z) for H, Z in zip(hs, zs)) + b @ y)) / (zl @ zl)
    return dict(c=rng.standard_normal(n), Gl=Gl, hl=hl, Gs=Gs, hs=hs, A=A, b=b)


def unbounded_sdp(seed, n=6, ms=(3, 4), ml=3, p=2):
    """Feasible, with a ray d: G d + s = 0 for s positive definite, A d = 0, c'd = -1."""
    rng = np.random.default_rng(seed)
    d = rng.standard_normal(n)
    dd = d @ d
    x = rng.standard_normal(n)
    A = rng.standard_normal((p, n))
    A -= np.outer(A @ d, d) / dd
    Gs, hs = [], []
    for m in ms:
        G = random_gs(rng, m, n)
        G += np.outer(-vec(pd(rng, m)) - G @ d, d) / dd
        Gs.append(G)
        hs.append((G @ x).reshape(m, m, order="F") + pd(rng, m))
    Gl = rng.standard_normal((ml, n))
    Gl += np.outer(-rng.uniform(0.5, 1.5, ml) - Gl @ d, d) / dd
    c = rng.standard_normal(n)
    c += (-1 - c @ d) * d / dd
    return dict(c=c, Gl=Gl, hl=Gl @ x + rng.uniform(0.5, 1.5, ml), Gs=Gs, hs=hs, A=A, b=A @ x)


def scramble_upper(problem, seed):
    """The same problem with noise in the strict upper triangles of hs and
    of Gs's columns, which CVXOPT's 'L' storage never reads."""
    rng = np.random.default_rng(seed)
    out = dict(problem, Gs=[], hs=[])
    for G, H in zip(problem["Gs"], problem["hs"]):
        m = H.shape[0]
        upper = np.triu(np.ones((m, m), dtype=bool), 1)
        H = H.copy()
        H[upper] += rng.standard_normal(upper.sum())
        G = G.copy()
        G[vec(upper), :] += rng.standard_normal((upper.sum(), G.shape[1]))
        out["Gs"].append(G)
        out["hs"].append(H)
    return out


def lower_mat(v, m):
    """The symmetric matrix whose lower triangle is that of mat(v)."""
    M = np.asarray(v).reshape(m, m, order="F")
    return np.tril(M) + np.tril(M, -1).T


def arrays(solution, keys):
    """The entries of a result as NumPy arrays (CVXOPT's matrices included)."""
    out = []
    for k in keys:
        v = solution[k]
        out.append([np.array(V) for V in v] if isinstance(v, list) else np.array(v).ravel())
    return out


def smallest_eigenvalue(vl, vs):
    return min(([vl.min()] if vl.size else []) + [np.linalg.eigvalsh(V)[0] for V in vs])


def primal_certificate_residuals(P, solution):
    """For 'primal infeasible': ||G'z + A'y||, -h'z - b'y (1), the smallest
    eigenvalue of z (>= 0)."""
    y, zl, zs = arrays(solution, ("y", "zl", "zs"))
    ms = [H.shape[0] for H in P["hs"]]
    left = P["Gl"].T @ zl + P["A"].T @ y
    objective = -(P["hl"] @ zl + P["b"] @ y)
    for G, H, Z, m in zip(P["Gs"], P["hs"], zs, ms):
        left = left + np.array([np.sum(lower_mat(G[:, i], m) * Z) for i in range(G.shape[1])])
        objective -= np.sum(lower_mat(vec(H), m) * Z)
    return np.linalg.norm(left), objective, smallest_eigenvalue(zl, zs)


def dual_certificate_residuals(P, solution):
    """For 'dual infeasible': c'x (-1), ||G x + s||, ||A x||, the smallest
    eigenvalue of s (>= 0)."""
    x, sl, ss = arrays(solution, ("x", "sl", "ss"))
    ms = [H.shape[0] for H in P["hs"]]
    r2 = np.sum((P["Gl"] @ x + sl) ** 2)
    for G, S, m in zip(P["Gs"], ss, ms):
        r2 += np.sum((lower_mat(G @ x, m) + S) ** 2)
    return P["c"] @ x, np.sqrt(r2), np.linalg.norm(P["A"] @ x), smallest_eigenvalue(sl, ss)


def to_cvxopt(P):
    from cvxopt import matrix

    out = dict(c=matrix(P["c"]), Gl=matrix(P["Gl"]), hl=matrix(P["hl"]),
               Gs=[matrix(G) for G in P["Gs"]], hs=[matrix(H) for H in P["hs"]])
    if P.get("A") is not None and P["A"].shape[0]:
        out["A"], out["b"] = matrix(P["A"]), matrix(P["b"])
    return out


def cvxopt_sdp(P, tol=1e-9):
    import cvxopt.solvers

    options = {"abstol": tol, "reltol": tol, "feastol": tol, "show_progress": False}
    return cvxopt.solvers.sdp(**to_cvxopt(P), options=options)
