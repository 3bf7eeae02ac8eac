"""The four kernels through the Python module: values against analytic
derivatives and the results of the Octave MEX files, MATLAB's column-major
reading of NumPy arrays, the outputs asked for, and the gateways' errors."""

import numpy as np
import pytest
import scipy.sparse as sp

import lmisolve

# M(x) = I + blkdiag(X, y): one symmetric 2 x 2 block X and one scalar y
# (detbarrier's help example), at X = [2 1; 1 3], y = 4.
LAYOUT = [1, 0, 0, 1, 2]
A = np.array([[1.0, 0, 0], [0, 1, 0]])
a = np.array([0.0, 0, 1])
E = np.zeros((0, 3))


def detbarrier_inputs(sym_values=(2, 1, 3), const=None, mode=(0, 1)):
    return [LAYOUT, [1, 0, 0], A, E, E, E, list(sym_values), None, E, E, None, None, E, E, None,
            [1, 0], a, np.zeros((3, 0)), 4, a, a[None, :], np.eye(3) if const is None else const,
            list(mode)]


def analytic_derivatives(M):
    """Gradient and Hessian of -log det M over (X11, X12, X22, y), X12
    standing for both mirrored entries."""
    basis = []
    for (i, j) in ((0, 0), (0, 1), (1, 1)):
        B = np.zeros((3, 3))
        B[i, j] = B[j, i] = 1
        basis.append(B)
    B = np.zeros((3, 3))
    B[2, 2] = 1
    basis.append(B)
    Mi = np.linalg.inv(M)
    g = np.array([-np.trace(Mi @ B) for B in basis])
    H = np.array([[np.trace(Mi @ Bi @ Mi @ Bj) for Bj in basis] for Bi in basis])
    return g, H


def test_detbarrier_matches_the_analytic_derivatives_and_the_mex_file():
    M, status, g, H = lmisolve.detbarrier(*detbarrier_inputs())
    want_M = np.array([[3.0, 1, 0], [1, 4, 0], [0, 0, 5]])
    np.testing.assert_array_equal(M, want_M)
    assert status.shape == (1, 1) and status[0, 0] == 1
    assert g.shape == (4, 1) and H.shape == (4, 4)
    want_g, want_H = analytic_derivatives(want_M)
    np.testing.assert_allclose(g.ravel(), want_g, rtol=1e-14)
    np.testing.assert_allclose(H, want_H, rtol=1e-14, atol=1e-16)
    # Octave's detbarrier.mex on the same inputs.
    octave_g = [-0.3636363636363637, 0.18181818181818185, -0.27272727272727271, -0.19999999999999998]
    np.testing.assert_allclose(g.ravel(), octave_g, rtol=1e-15)
    assert H[0, 1] == pytest.approx(-0.066115702479338873, rel=1e-15)


@pytest.mark.parametrize("form", ["list", "column", "row", "fortran", "c-order"])
def test_vectors_and_matrices_are_read_column_major(form):
    """A value segment given as a 1-D array, a column, a row; constTerm
    given in either memory order with a different lower triangle (only the
    upper one is read)."""
    values = {"list": [2, 1, 3], "column": np.array([[2.0], [1], [3]]), "row": np.array([[2.0, 1, 3]]),
              "fortran": [2, 1, 3], "c-order": [2, 1, 3]}[form]
    const = np.eye(3)
    const[2, 0] = 7.0  # below the diagonal: never read
    const = np.asfortranarray(const) if form == "fortran" else np.ascontiguousarray(const)
    M, _, g, _ = lmisolve.detbarrier(*detbarrier_inputs(values, const))
    M_ref, _, g_ref, _ = lmisolve.detbarrier(*detbarrier_inputs())
    np.testing.assert_array_equal(M, M_ref)
    np.testing.assert_array_equal(g, g_ref)


def test_a_rectangular_coefficient_keeps_its_orientation():
    """symPlus is t x m = 2 x 3: its transpose would be refused, and rows
    swapped would move X into the other diagonal entries."""
    inputs = detbarrier_inputs()
    inputs[2] = np.array([[0.0, 1, 0], [1, 0, 0]])
    M, _, _, _ = lmisolve.detbarrier(*inputs)
    np.testing.assert_array_equal(M, [[4, 1, 0], [1, 3, 0], [0, 0, 5]])
    inputs[2] = A.T
    with pytest.raises(ValueError, match="^detbarrier: symPlus"):
        lmisolve.detbarrier(*inputs)


@pytest.mark.parametrize("mode, nout, count", [
    ((0, 1), None, 4), ((0, 1), 2, 2), ((0, 1), 1, 1), ((1, 0), None, 2), ((1, 0), 1, 1)])
def test_detbarrier_returns_the_outputs_asked_for(mode, nout, count):
    out = lmisolve.detbarrier(*detbarrier_inputs(mode=mode), nout=nout)
    assert isinstance(out, tuple) and len(out) == count
    np.testing.assert_array_equal(out[0], [[3, 1, 0], [1, 4, 0], [0, 0, 5]])


def test_scalbox_and_hermceil_give_their_help_examples():
    status, g, H, s, si = lmisolve.scalbox([0, 0, 0, 2], [0.25, 3], [0, 1], [1, 4], np.zeros(2), np.zeros((2, 2)))
    assert status[0, 0] == 1
    np.testing.assert_allclose(g.ravel(), [-4 + 1 / 0.75, -0.5 + 1], rtol=1e-15)
    np.testing.assert_allclose(np.diag(H), [16 + 1 / 0.75 ** 2, 0.25 + 1], rtol=1e-15)
    np.testing.assert_array_equal(s.ravel(), [0.25, 0.75, 2, 1])
    np.testing.assert_allclose(si.ravel(), 1 / s.ravel(), rtol=1e-15)

    x = [1, 0, 1, 0]
    g, H, Z, W = lmisolve.hermceil([1, 1, 0, 0, 2, 2], x, 1, 1, 3 * np.eye(2), np.zeros((2, 2)),
                                   np.zeros(4), np.zeros((4, 4)))
    np.testing.assert_allclose(g.ravel(), [1, 0, 1, 0], rtol=1e-15)
    np.testing.assert_array_equal(Z, 2 * np.eye(4))
    np.testing.assert_allclose(W, 0.5 * np.eye(4), rtol=1e-15)
    # The lower bound 0 < X + iY, at X = I: Z = I, g = -(2, 0, 2, 0).
    g, _, Z = lmisolve.hermfloor([1, 1, 0, 0, 2, 2], x, 1, 1, np.zeros((2, 2)), np.zeros((2, 2)),
                                    np.zeros(4), np.zeros((4, 4)), nout=3)
    np.testing.assert_allclose(g.ravel(), [-2, 0, -2, 0], rtol=1e-15)
    np.testing.assert_array_equal(Z, np.eye(4))


def test_hermceil_prints_its_warning_to_stdout(capsys):
    """Blocks of different orders: the gateway's text, no error, empty embeddings."""
    g, H, Z, W = lmisolve.hermceil([1, 1, 0, 0, 2, 3], np.zeros(6), 1, 1, 3 * np.eye(3), np.zeros((3, 3)),
                                   np.ones(6), np.eye(6))
    assert capsys.readouterr().out == "Something is WRONG"
    assert Z.shape == (0, 0) and W.shape == (0, 0)
    np.testing.assert_array_equal(g.ravel(), np.ones(6))


SCALBOX = [[0, 0, 0, 2], [0.25, 3], [0, 1], [1, 4], np.zeros(2), np.zeros((2, 2))]


def with_input(k, value, base=SCALBOX):
    inputs = list(base)
    inputs[k] = value
    return inputs


@pytest.mark.parametrize("kernel, inputs, message", [
    ("scalbox", SCALBOX[:5], "scalbox: Expecting 6 input arguments."),
    ("scalbox", with_input(1, [0.25, 3, 1], with_input(0, [0, 0, 0, 10])),
     "scalbox: point has 3 elements; the layout needs 10."),
    ("scalbox", with_input(5, np.zeros((1, 2))), "scalbox: hessianIn has 1 row; the layout needs 2."),
    ("scalbox", with_input(0, np.array([0, 0, 0, 2]) > 0),
     "scalbox: layout must be a real double array; it is of class logical."),
    ("scalbox", with_input(1, np.array([0.25, 3]) + 0j), "scalbox: point must be a real double array; it is complex."),
    ("scalbox", with_input(5, sp.eye(2)), "scalbox: hessianIn must be a full double array; it is sparse."),
    ("scalbox", with_input(2, "ab"), "scalbox: lowerBounds must be a real double array; it is of class char."),
    ("hermceil", [[1, 1, 0, 0, 2, 2], [1, 0, 1, 0], 3, 1, np.eye(2), np.zeros((2, 2)), np.zeros(4), np.zeros((4, 4))],
     "hermceil: symBlock is 3; the layout has 1 symmetric block."),
    ("detbarrier", detbarrier_inputs()[:22], "detbarrier: Expecting 23 input arguments."),
])
def test_gateway_errors_are_value_errors_with_the_mex_message(kernel, inputs, message):
    with pytest.raises(ValueError) as e:
        getattr(lmisolve, kernel)(*inputs)
    assert str(e.value) == message


@pytest.mark.parametrize("call, message", [
    (lambda: lmisolve.detbarrier(*detbarrier_inputs(mode=(1, 0)), nout=4),
     "detbarrier: value-only mode (mode(1) = 1) returns two outputs, M and status; more were asked."),
    (lambda: lmisolve.scalbox(*SCALBOX, nout=6), "scalbox: nout is 6; it must be a whole number from 1 to 5"),
    (lambda: lmisolve.hermfloor(*SCALBOX, nout=0), "hermfloor: nout is 0; it must be a whole number from 1 to 4"),
    (lambda: lmisolve.scalbox(*with_input(1, np.zeros((2, 2, 2)))),
     "scalbox: input 2 (point) is 2 x 2 x 2; the kernels take numbers, vectors and matrices"),
])
def test_requests_the_gateways_cannot_take_are_refused(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == message
