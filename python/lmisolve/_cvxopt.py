"""sdp: CVXOPT's solvers.sdp interface on lmisolve's solver."""

import numpy as np
import scipy.sparse as sp

from . import _solve
from ._arrays import csc, matrix, shape_text, vector

# CVXOPT's option names (its options dict) that sdp understands; the
# tolerances feastol and reltol set tol, the others have no counterpart here
# and are accepted so that a dict written for CVXOPT can be passed as it is.
_CVXOPT_OPTIONS = ("show_progress", "maxiters", "abstol", "reltol", "feastol", "refinement")
_OWN_OPTIONS = ("tol", "tol_inaccurate", "maxiter", "verbose", "threads", "form")
_CVXOPT_ARGUMENTS = ("options", "kktsolver", "solver", "primalstart", "dualstart")

_STATUS = {"solved": "optimal", "infeasible": "primal infeasible", "unbounded": "dual infeasible",
           "stalled": "unknown", "solved_inaccurate": "unknown"}


def _lower_symmetric(H):
    """The symmetric matrix whose lower triangle is that of H."""
    L = np.tril(H)
    return L + np.tril(H, -1).T


def _lower_symmetric_columns(G, m):
    """The columns of G (m^2 x n, CSC), each vec of an m x m matrix of which
    only the lower triangle counts, as vec of the symmetric matrices they
    stand for (both triangles)."""
    C = G.tocoo()
    i, j = C.row % m, C.row // m
    lower = i >= j
    strict = i > j
    rows = np.concatenate([C.row[lower], (j + i * m)[strict]])
    cols = np.concatenate([C.col[lower], C.col[strict]])
    vals = np.concatenate([C.data[lower], C.data[strict]])
    S = sp.csc_matrix((vals, (rows, cols)), shape=G.shape)
    S.sum_duplicates()
    return S


def _options(given):
    unknown = sorted(set(given) - set(_OWN_OPTIONS) - set(_CVXOPT_ARGUMENTS))
    if unknown:
        raise TypeError(f"sdp: unknown argument {unknown[0]!r}; the options are "
                        + ", ".join(_OWN_OPTIONS + _CVXOPT_ARGUMENTS))
    for name in ("kktsolver", "solver"):
        if given.get(name) is not None:
            raise ValueError(f"sdp: {name} is {given[name]!r}; lmisolve has its own solver, "
                             f"and {name} must be None")
    own = {}
    cv = given.get("options") or {}
    if not isinstance(cv, dict):
        raise ValueError(f"sdp: options is a {type(cv).__name__}; it must be a dict of CVXOPT's options")
    bad = sorted(set(cv) - set(_CVXOPT_OPTIONS))
    if bad:
        raise ValueError(f"sdp: options[{bad[0]!r}] is not an option sdp knows; it knows "
                         + ", ".join(_CVXOPT_OPTIONS))
    if "show_progress" in cv:
        own["verbose"] = bool(cv["show_progress"])
    if "maxiters" in cv:
        own["maxiter"] = cv["maxiters"]
    tols = [cv[k] for k in ("feastol", "reltol") if k in cv]
    if tols:
        own["tol"] = min(float(t) for t in tols)
    for name in _OWN_OPTIONS:
        if name in given:
            own[name] = given[name]
    return own


def _x0(primalstart, n):
    if primalstart is None:
        return None
    if not isinstance(primalstart, dict):
        raise ValueError(f"sdp: primalstart is a {type(primalstart).__name__}; it must be a dict with key 'x'")
    return None if primalstart.get("x") is None else vector(primalstart["x"], "sdp: primalstart['x']", n)


def _negative_part(values):
    return np.minimum(values, 0.0)


class _Data:
    """The problem in CVXOPT's terms, symmetrised as CVXOPT reads it."""

    def __init__(self, c, Gl, hl, Gs, hs, A, b):
        self.c = vector(c, "sdp: c")
        n = self.n = self.c.size
        if Gl is None and hl is not None and vector(hl, "sdp: hl").size:
            raise ValueError("sdp: hl is given without Gl")
        if Gl is not None and hl is None:
            raise ValueError("sdp: Gl is given without hl")
        self.Gl = sp.csc_matrix((0, n)) if Gl is None else csc(Gl, "sdp: Gl", None, n, " (ml x n, n = len(c))")
        self.hl = np.zeros(0) if Gl is None else vector(hl, "sdp: hl", self.Gl.shape[0])
        for name, given in (("Gs", Gs), ("hs", hs)):
            if given is not None and not isinstance(given, (list, tuple)):
                raise ValueError(f"sdp: {name} is a {type(given).__name__}; it must be a list of matrices, "
                                 "one per block")
        Gs = [] if Gs is None else list(Gs)
        hs = [] if hs is None else list(hs)
        if len(Gs) != len(hs):
            raise ValueError(f"sdp: Gs has {len(Gs)} matrices and hs {len(hs)}; they must be as many")
        self.hs, self.Gs, self.m = [], [], []
        for k, (G, H) in enumerate(zip(Gs, hs)):
            H = matrix(H, f"sdp: hs[{k}]")
            m = H.shape[0]
            if H.shape[1] != m:
                raise ValueError(f"sdp: hs[{k}] is {shape_text(H.shape)}; it must be square")
            G = csc(G, f"sdp: Gs[{k}]", m * m, n, f" (m^2 x n, m = {m} the order of hs[{k}], n = len(c))")
            self.m.append(m)
            self.hs.append(_lower_symmetric(H))
            self.Gs.append(_lower_symmetric_columns(G, m))
        if A is None and b is not None and vector(b, "sdp: b").size:
            raise ValueError("sdp: b is given without A")
        if A is not None and b is None:
            raise ValueError("sdp: A is given without b")
        self.A = sp.csc_matrix((0, n)) if A is None else csc(A, "sdp: A", None, n, " (p x n, n = len(c))")
        self.b = np.zeros(0) if A is None else vector(b, "sdp: b", self.A.shape[0])
        self.norm_h = max(1.0, np.sqrt(self.hl @ self.hl + sum(np.sum(H * H) for H in self.hs)))
        self.norm_b = max(1.0, float(np.linalg.norm(self.b)))
        self.norm_c = max(1.0, float(np.linalg.norm(self.c)))

    def slacks(self, x, constant):
        """sl, ss of G x + s = constant * h."""
        sl = constant * self.hl - self.Gl @ x
        ss = []
        for H, G, m in zip(self.hs, self.Gs, self.m):
            S = constant * H - (G @ x).reshape(m, m, order="F")
            ss.append((S + S.T) / 2)
        return sl, ss

    def dual_left(self, zl, zs, y):
        """Gl'zl + sum_k Gs_k'vec(zs_k) + A'y."""
        r = self.Gl.T @ zl + self.A.T @ y
        for G, Z in zip(self.Gs, zs):
            r = r + G.T @ Z.reshape(-1, order="F")
        return r

    def dual_constant(self, zl, zs, y):
        """hl'zl + sum_k <hs_k, zs_k> + b'y."""
        return float(self.hl @ zl + sum(np.sum(H * Z) for H, Z in zip(self.hs, zs)) + self.b @ y)

    @staticmethod
    def cone_distance(sl, ss):
        """The distance of (sl, ss) from the cone: the norm of its negative part."""
        total = float(np.sum(_negative_part(sl) ** 2))
        for S in ss:
            total += float(np.sum(_negative_part(np.linalg.eigvalsh(S)) ** 2))
        return np.sqrt(total)

    @staticmethod
    def smallest(vl, vs):
        parts = [float(np.min(vl))] if vl.size else []
        parts += [float(np.linalg.eigvalsh(V)[0]) for V in vs if V.size]
        return min(parts) if parts else None


def sdp(c, Gl=None, hl=None, Gs=None, hs=None, A=None, b=None, **options):
    """CVXOPT's solvers.sdp on lmisolve: solves

        minimize    c'x
        subject to  Gl x + sl = hl,  mat(Gs[k] x) + ss[k] = hs[k],  A x = b,
                    sl >= 0,  ss[k] >= 0 (positive semidefinite)

    and its dual

        maximize    -hl'zl - sum_k trace(hs[k] zs[k]) - b'y
        subject to  Gl'zl + sum_k Gs[k]'vec(zs[k]) + A'y + c = 0,
                    zl >= 0,  zs[k] >= 0.

    The arguments are CVXOPT's: c (n), Gl (ml x n) and hl (ml), Gs a list of
    m_k^2 x n matrices whose columns are vec of m_k x m_k matrices stored
    column-major, hs a list of m_k x m_k matrices, A (p x n) and b (p). As
    in CVXOPT only the lower triangles of hs[k] and of the columns of Gs[k]
    are read. Each may be a NumPy array (or nested list), a SciPy sparse
    matrix, or CVXOPT's matrix or spmatrix. The problem is solved as
    lmisolve's M_k(x) = hs[k] - mat(Gs[k] x) >= 0, Gl x <= hl, A x = b.

    Options: lmisolve's own tol (1e-8: relative gap and infeasibilities),
    tol_inaccurate, maxiter (100), verbose (True: one line per iteration),
    threads, form ('auto', 'given', 'dual': see solve); and CVXOPT's arguments: options (a dict of CVXOPT's options:
    show_progress sets verbose, maxiters sets maxiter, the smaller of feastol
    and reltol sets tol; abstol and refinement are accepted and have no
    effect), primalstart (its 'x' is the starting point; 'sl' and 'ss' are
    not used), dualstart (not used), kktsolver and solver (must be None).
    cvxopt.solvers.options is not read.

    Returns a dict with CVXOPT's keys: 'status', 'x', 'sl', 'ss', 'y', 'zl',
    'zs', 'primal objective', 'dual objective', 'gap', 'relative gap',
    'primal infeasibility', 'dual infeasibility', 'primal slack', 'dual
    slack', 'residual as primal infeasibility certificate', 'residual as
    dual infeasibility certificate', 'iterations', and 'lmisolve status' and
    'lmisolve message' (the solver's own status and message). x, sl, y and
    zl are 1-D NumPy arrays; ss and zs lists of m_k x m_k symmetric arrays
    (both triangles).

    'status' is
      'optimal'            lmisolve solved the problem (tol met);
      'primal infeasible'  y, zl, zs are a certificate: G'z + A'y = 0,
                           -h'z - b'y = 1, z >= 0 (z = (zl, zs), G and h
                           stacked as CVXOPT does); x, sl, ss are None;
      'dual infeasible'    x, sl, ss are a ray: c'x = -1, G x + s = 0,
                           A x = 0, s >= 0; y, zl, zs are None;
      'unknown'            lmisolve stalled or met only tol_inaccurate
                           ('lmisolve status' says which): x, y, z, s are
                           the best point it met.
    The figures follow CVXOPT's definitions on the returned point, with
    norms of the stacked vectors (matrices in Frobenius norm). The slacks are
    those of x itself, sl = hl - Gl x and ss[k] = hs[k] - mat(Gs[k] x), so
    G x + s = h holds exactly and the primal infeasibility is the residual
    of that equation for the slack's nearest point in the cone (the norm of
    its negative part) together with the equalities' residual."""
    given = dict(options)
    own = _options(given)
    data = _Data(c, Gl, hl, Gs, hs, A, b)
    x0 = _x0(given.get("primalstart"), data.n)
    cones = [(H, -G) for H, G in zip(data.hs, data.Gs)]
    r = _solve.solve(data.c, cones, data.Gl, data.hl, data.A, data.b, x0, **own)
    return _result(data, r)


def _result(d, r):
    ours = r["status"]
    out = {"status": _STATUS[ours], "x": None, "sl": None, "ss": None, "y": None, "zl": None, "zs": None,
           "primal objective": None, "dual objective": None, "gap": None, "relative gap": None,
           "primal infeasibility": None, "dual infeasibility": None, "primal slack": None,
           "dual slack": None, "residual as primal infeasibility certificate": None,
           "residual as dual infeasibility certificate": None, "iterations": r["iterations"],
           "lmisolve status": ours, "lmisolve message": r["message"]}
    if ours == "infeasible":
        zl, zs, y = r["w"], [(Z + Z.T) / 2 for Z in r["Z"]], r["y"]
        scale = -d.dual_constant(zl, zs, y)
        if scale > 0:
            zl, zs, y = zl / scale, [Z / scale for Z in zs], y / scale
        out.update({"y": y, "zl": zl, "zs": zs, "dual objective": 1.0,
                    "dual slack": d.smallest(zl, zs),
                    "residual as primal infeasibility certificate":
                        float(np.linalg.norm(d.dual_left(zl, zs, y))) / d.norm_c})
        return out
    if ours == "unbounded":
        x = r["x"]
        scale = -float(d.c @ x)
        if scale > 0:
            x = x / scale
        sl, ss = d.slacks(x, 0.0)
        out.update({"x": x, "sl": sl, "ss": ss, "primal objective": -1.0,
                    "primal slack": d.smallest(sl, ss),
                    "residual as dual infeasibility certificate":
                        max(d.cone_distance(sl, ss) / d.norm_h,
                            float(np.linalg.norm(d.A @ x)) / d.norm_b)})
        return out

    x, y, zl = r["x"], r["y"], r["w"]
    zs = [(Z + Z.T) / 2 for Z in r["Z"]]
    sl, ss = d.slacks(x, 1.0)
    pcost = float(d.c @ x)
    hz_by = d.dual_constant(zl, zs, y)
    dcost = -hz_by
    gap = float(sl @ zl + sum(np.sum(S * Z) for S, Z in zip(ss, zs)))
    relgap = gap / -pcost if pcost < 0 else (gap / dcost if dcost > 0 else None)
    distance = d.cone_distance(sl, ss)
    pres = max(distance / d.norm_h, float(np.linalg.norm(d.A @ x - d.b)) / d.norm_b)
    left = d.dual_left(zl, zs, y)
    dres = float(np.linalg.norm(left + d.c)) / d.norm_c
    out.update({"x": x, "sl": sl, "ss": ss, "y": y, "zl": zl, "zs": zs, "primal objective": pcost,
                "dual objective": dcost, "gap": gap, "relative gap": relgap,
                "primal infeasibility": pres, "dual infeasibility": dres,
                "primal slack": d.smallest(sl, ss), "dual slack": d.smallest(zl, zs)})
    if out["status"] == "unknown":
        if hz_by < 0:
            out["residual as primal infeasibility certificate"] = (
                float(np.linalg.norm(left)) / (-hz_by * d.norm_c))
        if pcost < 0:
            # G x + s for the slack's nearest point in the cone is h less the
            # part of s outside it.
            sl_plus = np.maximum(sl, 0.0)
            ss_plus = [_plus(S) for S in ss]
            gx_s = np.sqrt(float(np.sum((d.Gl @ x + sl_plus) ** 2)) + sum(
                float(np.sum(((G @ x).reshape(m, m, order="F") + S) ** 2))
                for G, S, m in zip(d.Gs, ss_plus, d.m)))
            out["residual as dual infeasibility certificate"] = max(
                gx_s / (-pcost * d.norm_h), float(np.linalg.norm(d.A @ x)) / (-pcost * d.norm_b))
    return out


def _plus(S):
    w, Q = np.linalg.eigh(S)
    return (Q * np.maximum(w, 0.0)) @ Q.T
