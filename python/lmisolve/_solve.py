"""solve: the solver's C interface (lmi_solve) on NumPy and SciPy data, and
read_sdpa, the C++ SDPA reader, returning a problem in the form solve takes."""

import os
import sys

import numpy as np

from . import _lmisolve
from ._arrays import compressed, csc, empty_rows, matrix, shape_text, vector

_OPTIONS = ("tol", "tol_inaccurate", "maxiter", "verbose", "threads", "form")
_FORMS = {"auto": 0, "given": 1, "dual": 2}


def _options(who, tol=None, tol_inaccurate=None, maxiter=None, verbose=None, threads=None, form=None):
    """The options dict of the compiled solve; None leaves the C default."""
    out = {}
    for name, value in (("tol", tol), ("tol_inaccurate", tol_inaccurate)):
        if value is not None:
            if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
                raise ValueError(f"{who}: option {name} is {value!r}; it must be a number")
            out[name] = float(value)
    if "tol" in out and "tol_inaccurate" not in out:
        # The default that goes with the tolerance given, as for lmi_solve.
        out["tol_inaccurate"] = max(out["tol"], min(100 * out["tol"], 1e-2))
    for name, value in (("maxiter", maxiter), ("threads", threads)):
        if value is not None:
            if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 0:
                raise ValueError(f"{who}: option {name} is {value!r}; it must be a whole number >= 0")
            out[name] = int(value)
    if verbose is not None:
        if not isinstance(verbose, (bool, int, np.integer)):
            raise ValueError(f"{who}: option verbose is {verbose!r}; it must be True, False or an integer")
        out["verbose"] = int(verbose)
    if form is not None:
        if not isinstance(form, str) or form not in _FORMS:
            raise ValueError(f"{who}: option form is {form!r}; it must be 'auto', 'given' or 'dual'")
        out["form"] = _FORMS[form]
    # The iteration's lines go through sys.stdout, so that they land where
    # Python's own output does (a notebook, a redirected stream).
    out["write"] = sys.stdout.write
    return out


def _variables(c, cones, G, A, x0):
    """V: the length of c, else the column count of any matrix given."""
    if c is not None:
        return vector(c, "solve: c").size
    for k, cone in enumerate(cones):
        F = cone[1] if len(cone) > 1 else None
        if F is not None and hasattr(F, "shape") and len(F.shape) == 2:
            return int(F.shape[1])
    for M in (G, A):
        if M is not None and hasattr(M, "shape") and len(M.shape) == 2:
            return int(M.shape[1])
    if x0 is not None:
        return vector(x0, "solve: x0").size
    raise ValueError("solve: the number of variables is unknown: give c, or a cone's F, G or A")


def normalise(who, c, cones, G, h, A, b, x0):
    """The problem as the compiled solve takes it, every argument checked and
    named in the errors as the caller wrote it."""
    if cones is None:
        cones = []
    if isinstance(cones, tuple) and len(cones) == 2 and not isinstance(cones[0], (tuple, list)):
        raise ValueError(f"{who}: cones must be a list of (M0, F) pairs; a single pair was given")
    cones = list(cones)
    V = _variables(c, cones, G, A, x0)
    problem = {"V": V}
    problem["c"] = None if c is None else vector(c, f"{who}: c", V)
    problem["x0"] = None if x0 is None else vector(x0, f"{who}: x0", V)
    out = []
    for k, cone in enumerate(cones):
        try:
            M0, F = cone
        except (TypeError, ValueError):
            raise ValueError(f"{who}: cones[{k}] must be a pair (M0, F)") from None
        if M0 is not None:
            M0 = matrix(M0, f"{who}: cones[{k}] M0")
            m = M0.shape[0]
            if M0.shape[1] != m:
                raise ValueError(f"{who}: cones[{k}] M0 is {shape_text(M0.shape)}; it must be square")
            F = csc(F, f"{who}: cones[{k}] F", m * m, V, f" (m^2 x V with m = {m}, the order of M0)")
        else:
            F = csc(F, f"{who}: cones[{k}] F", None, V, " (m^2 x V)")
            m = int(round(np.sqrt(F.shape[0])))
            if m * m != F.shape[0]:
                raise ValueError(f"{who}: cones[{k}] F has {F.shape[0]} rows, which is not a square m^2")
        out.append((m, None if M0 is None else np.ascontiguousarray(M0.reshape(-1, order="F")),
                    compressed(F)))
    problem["cones"] = out
    for name, M, r in (("G", G, h), ("A", A, b)):
        rhs = "h" if name == "G" else "b"
        if M is None:
            if r is not None and vector(r, f"{who}: {rhs}").size:
                raise ValueError(f"{who}: {rhs} is given without {name}")
            problem[name], problem[rhs] = compressed(empty_rows(V)), np.zeros(0)
            continue
        S = csc(M, f"{who}: {name}", None, V, " (rows x V)")
        if r is None:
            raise ValueError(f"{who}: {name} is given without {rhs}")
        problem[name] = compressed(S)
        problem[rhs] = vector(r, f"{who}: {rhs}", S.shape[0])
    return problem


def _weights(who, logdet, ncones):
    """The log-det weight of every cone (0: none) from a dict {cone index:
    weight} or a sequence of one weight per cone; None when no weight is
    positive."""
    if logdet is None:
        return None

    def weight(name, w):
        if isinstance(w, bool) or not isinstance(w, (int, float, np.integer, np.floating)) \
                or not np.isfinite(w) or w < 0:
            raise ValueError(f"{who}: {name} is {w!r}; a log-det weight must be a finite number >= 0 (0: none)")
        return float(w)

    weights = [0.0] * ncones
    if isinstance(logdet, dict):
        for k, w in logdet.items():
            if isinstance(k, bool) or not isinstance(k, (int, np.integer)) or not 0 <= k < ncones:
                raise ValueError(f"{who}: logdet has the key {k!r}; its keys must be cone indexes, 0 to {ncones - 1}"
                                 if ncones else f"{who}: logdet has the key {k!r}; there are no cones")
            weights[int(k)] = weight(f"logdet[{k}]", w)
    else:
        if isinstance(logdet, (str, bytes)) or not hasattr(logdet, "__len__"):
            raise ValueError(f"{who}: logdet is {logdet!r}; it must be a dict {{cone index: weight}} or a sequence "
                             "of one weight per cone")
        if len(logdet) != ncones:
            raise ValueError(f"{who}: logdet has {len(logdet)} entries; it needs one weight per cone ({ncones})")
        for k, w in enumerate(logdet):
            weights[k] = weight(f"logdet[{k}]", w)
    return weights if any(w > 0 for w in weights) else None


def solve(c, cones, G=None, h=None, A=None, b=None, x0=None, *, logdet=None, tol=None,
          tol_inaccurate=None, maxiter=None, verbose=None, threads=None, form=None):
    """Solves, by the interior-point method of the C library,

        minimise    c'x - sum_k d_k log det M_k(x)
        subject to  M_k(x) = M0_k + mat(F_k x) >= 0   (positive semidefinite)
                    G x <= h,   A x = b

    and its dual over Z_k >= 0, w >= 0, y:

        maximise    -sum_k <M0_k, Z_k> - h'w - b'y
                    + sum_k d_k (m_k + log det Z_k - m_k log d_k)
        subject to  sum_k F_k' vec(Z_k) - G'w - A'y = c,

    d_k >= 0 the log-det weight of cone k (logdet; the sums run over the
    cones with d_k > 0, whose M_k(x) and Z_k stay positive definite). Without
    log-det weights this is a semidefinite program.

    c        V entries, or None (or all zero) for a strictly feasible point;
             with a log-det weight, None or zero is c = 0: the objective is
             then the log-det terms alone
    cones    a list of pairs (M0, F): M0 symmetric m x m (None for zero), F
             the m^2 x V matrix whose column i is vec F_i, column-major, both
             triangles (dense or scipy.sparse)
    G, h     p x V (dense or sparse) and p entries
    A, b     q x V and q entries
    x0       a starting point of V entries, or None (x = 0)
    logdet   the weights d_k: a dict {cone index: weight} or a sequence of
             one weight per cone (0: none), each finite and >= 0; None for
             none
    options  tol (1e-8), tol_inaccurate (min(100 tol, 1e-2)), maxiter (100),
             verbose (1: one line per iteration, printed to sys.stdout),
             threads (0: the kernels' own setting), form ('auto': when the
             one cone is a symmetric matrix variable, every column of F one
             entry of X = M(x), and the dual has at most half the variables,
             the dual is solved and its answer mapped back; 'given': never;
             'dual': whenever the structure allows it)

    Returns a dict:
      status      'solved', 'solved_inaccurate', 'infeasible', 'unbounded' or
                  'stalled' (lmi_status_name)
      message     what happened, in words
      x, y, w     1-D arrays (V, q, p): on 'infeasible' y, w and Z are the
                  certificate (sum F_k'vec(Z_k) - G'w - A'y = 0, objective
                  sum <M0_k, Z_k> + h'w + b'y = -1); on 'unbounded' x is the
                  ray (mat(F_k x) >= 0, G x <= 0, A x = 0, c'x = -1)
      S, Z        lists of m_k x m_k arrays: M_k(x) and the dual matrices
      figures     dict: primal, dual (the whole objectives, log-det terms
                  included), gap, pinf, dinf, seconds
      iterations  the interior-point iterations
      history     8 x (iterations + 1): primal, dual, gap, pinf, dinf, step,
                  mu, seconds per iteration
    Invalid data raises ValueError naming the argument. On a machine whose
    cores are busy, a multithreaded BLAS slows the small dense operations of
    a solve several times: set OPENBLAS_NUM_THREADS=1 before NumPy is
    imported."""
    problem = normalise("solve", c, cones, G, h, A, b, x0)
    problem["logdet"] = _weights("solve", logdet, len(problem["cones"]))
    options = _options("solve", tol, tol_inaccurate, maxiter, verbose, threads, form)
    try:
        return _lmisolve.solve(problem, options)
    except ValueError as e:
        raise ValueError(f"solve: {e}") from None


def read_sdpa(path):
    """Reads an SDPA sparse file (minimise c'x subject to x_1 F_1 + ... +
    x_k F_k - F_0 >= 0) with the C++ reader and returns the problem as a dict
    of solve's arguments: c, cones (one (M0, F) pair per block, M0 = -F_0 of
    the block and F its m^2 x k scipy.sparse CSC matrix), and G, h (the
    diagonal blocks as rows G x <= h), A, b (none), so that
    solve(**read_sdpa(path)) solves the file's problem. A malformed file
    raises ValueError naming the file and the line."""
    import scipy.sparse as sp

    raw = _lmisolve.read_sdpa(os.fspath(path))

    def sparse(t):
        rows, cols, p, i, v = t
        return sp.csc_matrix((v, i, p), shape=(rows, cols))

    cones = [(M0.reshape(m, m, order="F").copy(), sparse(F)) for m, M0, F in raw["cones"]]
    return {"c": raw["c"], "cones": cones, "G": sparse(raw["G"]), "h": raw["h"],
            "A": sparse(raw["A"]), "b": raw["b"]}
