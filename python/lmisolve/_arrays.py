"""Conversion of the caller's arrays: NumPy arrays, nested lists and numbers,
SciPy sparse matrices, and CVXOPT's matrix and spmatrix (recognised by their
type, so that cvxopt is never imported here) into float64 NumPy arrays and
compressed columns with 64-bit indices. Every refusal is a ValueError that
names the argument, says what it was and what was needed."""

import numpy as np
import scipy.sparse as _sp


def is_cvxopt(x, kind=None):
    """Whether x is CVXOPT's matrix or spmatrix (kind: 'matrix', 'spmatrix')."""
    t = type(x)
    if not t.__module__.startswith("cvxopt"):
        return False
    return t.__name__ in (("matrix", "spmatrix") if kind is None else (kind,))


def _cvxopt_typecode(x, name):
    code = getattr(x, "typecode", "d")
    if code == "z":
        raise ValueError(f"{name} is a complex CVXOPT matrix; it must be real ('d' or 'i')")
    return code


def shape_text(shape):
    return " x ".join(str(int(d)) for d in shape) if len(shape) else "a scalar"


def require_finite(values, name):
    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size:
        raise ValueError(f"{name} holds {values.ravel()[bad[0]]} at entry {int(bad[0])} "
                         "(column-major); every entry must be finite")


def dense(x, name):
    """x as a float64 NumPy array of its own dimensions (sparse input made
    dense). A CVXOPT matrix keeps its m x n shape."""
    if is_cvxopt(x, "spmatrix"):
        _cvxopt_typecode(x, name)
        return np.asarray(_sp.csc_matrix(_from_cvxopt_sparse(x)).toarray(), dtype=np.float64)
    if is_cvxopt(x, "matrix"):
        _cvxopt_typecode(x, name)
        return np.array(x, dtype=np.float64).reshape(x.size, order="F")
    if _sp.issparse(x):
        return np.asarray(x.toarray(), dtype=np.float64)
    a = np.asarray(x)
    if np.iscomplexobj(a):
        raise ValueError(f"{name} is complex; it must be real")
    try:
        return np.asarray(a, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} is not numeric (a {type(x).__name__} of dtype {a.dtype})") from None


def vector(x, name, n=None):
    """x as a finite 1-D float64 array of n entries (n None: any length). An
    n x 1 or 1 x n matrix is read as the vector it holds."""
    a = dense(x, name)
    if a.ndim > 2 or (a.ndim == 2 and min(a.shape) > 1):
        raise ValueError(f"{name} is {shape_text(a.shape)}; it must be a vector"
                         + (f" of {n} entries" if n is not None else ""))
    a = a.reshape(-1, order="F")
    if n is not None and a.size != n:
        raise ValueError(f"{name} has {a.size} entr{'y' if a.size == 1 else 'ies'}; it must have {n}")
    require_finite(a, name)
    return a


def matrix(x, name, rows=None, cols=None, why=""):
    """x as a finite 2-D float64 array (a 1-D array is a column)."""
    a = dense(x, name)
    if a.ndim == 0:
        a = a.reshape(1, 1)
    elif a.ndim == 1:
        a = a.reshape(-1, 1)
    elif a.ndim > 2:
        raise ValueError(f"{name} is {shape_text(a.shape)}; it must be a matrix")
    _check_shape(a.shape, name, rows, cols, why)
    require_finite(a, name)
    return a


def _check_shape(shape, name, rows, cols, why):
    if (rows is not None and shape[0] != rows) or (cols is not None and shape[1] != cols):
        want = f"{'?' if rows is None else rows} x {'?' if cols is None else cols}"
        raise ValueError(f"{name} is {shape_text(shape)}; it must be {want}{why}")


def _from_cvxopt_sparse(x):
    colptr, rowind, values = x.CCS
    m, n = x.size
    return _sp.csc_matrix((np.array(values, dtype=np.float64).ravel(),
                           np.array(rowind, dtype=np.int64).ravel(),
                           np.array(colptr, dtype=np.int64).ravel()), shape=(m, n))


def csc(x, name, rows=None, cols=None, why=""):
    """x (dense or sparse of any kind) as a SciPy CSC matrix of float64, its
    duplicate entries summed and its indices sorted, finite."""
    if is_cvxopt(x, "spmatrix"):
        _cvxopt_typecode(x, name)
        s = _from_cvxopt_sparse(x)
    elif _sp.issparse(x):
        if np.issubdtype(x.dtype, np.complexfloating):
            raise ValueError(f"{name} is complex; it must be real")
        # A copy: summing duplicates sorts the indices in place.
        s = _sp.csc_matrix(x, dtype=np.float64, copy=True)
    else:
        s = _sp.csc_matrix(matrix(x, name))
    s.sum_duplicates()
    _check_shape(s.shape, name, rows, cols, why)
    require_finite(s.data, name)
    return s


def compressed(s):
    """The (rows, cols, col_start, row_index, values) of a CSC matrix, with
    64-bit indices, as the compiled module takes them."""
    return (int(s.shape[0]), int(s.shape[1]), np.ascontiguousarray(s.indptr, dtype=np.int64),
            np.ascontiguousarray(s.indices, dtype=np.int64), np.ascontiguousarray(s.data, dtype=np.float64))


def empty_rows(cols):
    return _sp.csc_matrix((0, cols), dtype=np.float64)
