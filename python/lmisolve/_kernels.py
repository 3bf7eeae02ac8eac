"""The four barrier kernels on NumPy arrays. Each function runs the kernel's
own MEX gateway through the embedded host, so inputs, outputs, checks and
error messages are those of the MEX file (see its help text in build/octave
or the README). Inputs keep MATLAB's column-major meaning: a 2-D array is a
matrix, a 1-D array a column vector, a number a 1 x 1 array, None the empty
0 x 0 array. Numbers of any real dtype are passed as doubles; bool arrays
arrive as logical, complex ones as complex and SciPy sparse matrices as
sparse arrays, which the gateways refuse with the message the MEX file gives.
Every output is a 2-D float64 array exactly as the MEX file returns it (the
status of detbarrier and scalbox is 1 x 1)."""

import sys

import numpy as np
import scipy.sparse as _sp

from . import _lmisolve
from ._arrays import dense, is_cvxopt, shape_text

_DETBARRIER_INPUTS = (
    "layout", "symTerms", "symPlus", "symMinus", "symCrossLeft", "symCrossRight", "symValues",
    "skewTerms", "skewLeft", "skewRight", "skewValues", "rectTerms", "rectLeft", "rectRight",
    "rectValues", "scalarTerms", "scalarPlus", "scalarMinus", "scalarValues", "scalarFactors",
    "scalarFactorsT", "constTerm", "mode")
_HERM_INPUTS = ("layout", "point", "symBlock", "skewBlock", "boundRe", "boundIm", "gradientIn", "hessianIn")
_SCALBOX_INPUTS = ("layout", "point", "lowerBounds", "upperBounds", "gradientIn", "hessianIn")


def _input_name(kernel, names, k):
    return f"{kernel}: input {k + 1}" + (f" ({names[k]})" if k < len(names) else "")


def _host_array(x, kernel, names, k):
    """(class, rows, cols, values, imaginary values or None, sparse) of one input."""
    if x is None:
        return ("double", 0, 0, np.zeros(0), None, False)
    if isinstance(x, str):
        codes = np.array([ord(ch) for ch in x], dtype=np.float64)
        return ("char", 1 if codes.size else 0, codes.size, codes, None, False)
    sparse = False
    if _sp.issparse(x):
        sparse, x = True, x.toarray()
    elif is_cvxopt(x):
        sparse = is_cvxopt(x, "spmatrix")
        x = dense(x, _input_name(kernel, names, k))
    a = np.asarray(x)
    if a.dtype == object:
        raise ValueError(f"{_input_name(kernel, names, k)} is not an array of numbers")
    if a.ndim > 2:
        raise ValueError(f"{_input_name(kernel, names, k)} is {shape_text(a.shape)}; "
                         "the kernels take numbers, vectors and matrices")
    if a.ndim == 0:
        a = a.reshape(1, 1)
    elif a.ndim == 1:
        a = a.reshape(-1, 1)
    rows, cols = a.shape
    if a.dtype == np.bool_:
        cls, im = "logical", None
        re = a.astype(np.float64)
    elif np.iscomplexobj(a):
        cls = "double"
        re, im = np.real(a).astype(np.float64), np.imag(a).astype(np.float64)
    elif a.dtype.kind in "iuf":
        cls, im = "double", None
        re = a.astype(np.float64)
    elif a.dtype.kind in "US":
        raise ValueError(f"{_input_name(kernel, names, k)} is an array of strings; pass one str")
    else:
        raise ValueError(f"{_input_name(kernel, names, k)} has dtype {a.dtype}; it must be numeric")
    flat = lambda v: np.ascontiguousarray(v.reshape(-1, order="F"))
    return (cls, rows, cols, flat(re), None if im is None else flat(im), sparse)


def _call(kernel, names, most, inputs, nout):
    if nout is None:
        nout = most
    if isinstance(nout, bool) or not isinstance(nout, (int, np.integer)) or not 1 <= nout <= most:
        raise ValueError(f"{kernel}: nout is {nout!r}; it must be a whole number from 1 to {most}")
    arrays = [_host_array(x, kernel, names, k) for k, x in enumerate(inputs)]
    outputs, printed = _lmisolve.call_kernel(kernel, int(nout), arrays)
    if printed:
        sys.stdout.write(printed)
    return outputs


def _value_only(inputs):
    """Whether detbarrier's mode input asks for M and status only."""
    if len(inputs) < 23:
        return False
    try:
        mode = np.asarray(inputs[22], dtype=np.float64).reshape(-1, order="F")
        return mode.size >= 1 and np.isfinite(mode[0]) and int(mode[0]) != 0
    except (TypeError, ValueError):
        return False


def detbarrier(*inputs, nout=None):
    """M, status, gradient, hessian = detbarrier(layout, symTerms, ..., constTerm, mode)

    M(x) = M0 + L(x) and the gradient and Hessian of -log det M(x) over the
    packed entries of x: the 23 inputs of the MEX file detbarrier, in its
    order. Returns a tuple of the first nout outputs; by default all four,
    or (M, status) when mode(1) asks for the value only."""
    if nout is None and _value_only(inputs):
        nout = 2
    return _call("detbarrier", _DETBARRIER_INPUTS, 4, inputs, nout)


def hermceil(*inputs, nout=None):
    """gradient, hessian, embedding, embeddingInverse = hermceil(layout, point,
    symBlock, skewBlock, boundRe, boundIm, gradientIn, hessianIn)

    Adds the terms of -log det of the real form of U - (X + iY) to gradientIn
    and hessianIn, as the MEX file hermceil. Returns the first nout outputs
    (default all four). Text the gateway prints goes to sys.stdout."""
    return _call("hermceil", _HERM_INPUTS, 4, inputs, nout)


def hermfloor(*inputs, nout=None):
    """gradient, hessian, embedding, embeddingInverse = hermfloor(layout, point,
    symBlock, skewBlock, boundRe, boundIm, gradientIn, hessianIn)

    The same as hermceil for the lower bound (X + iY) - L, as the MEX file
    hermfloor. Returns the first nout outputs (default all four)."""
    return _call("hermfloor", _HERM_INPUTS, 4, inputs, nout)


def scalbox(*inputs, nout=None):
    """status, gradient, hessian, slacks, inverseSlacks = scalbox(layout, point,
    lowerBounds, upperBounds, gradientIn, hessianIn)

    Adds the gradient and Hessian of -ln(y - l) - ln(u - y) of every scalar
    variable, as the MEX file scalbox. Returns the first nout outputs
    (default all five)."""
    return _call("scalbox", _SCALBOX_INPUTS, 5, inputs, nout)
