"""lmisolve.solve, the C interface on NumPy and SciPy data: answers known in
closed form, each status with what it holds, the forms a matrix may take,
printing, and the refusals that name the argument."""

import numpy as np
import pytest
import scipy.sparse as sp

import lmisolve

# minimise x1 + x2 subject to [x1 1; 1 x2] >= 0: x = (1, 1), Z = [1 -1; -1 1].
M0 = np.array([[0.0, 1.0], [1.0, 0.0]])
F = np.zeros((4, 2))
F[0, 0] = F[3, 1] = 1.0


def cvxopt_sparse(D):
    import cvxopt

    return cvxopt.sparse(cvxopt.matrix(D))


@pytest.mark.parametrize("form", [
    lambda D: D, lambda D: sp.csc_matrix(D), lambda D: sp.coo_matrix(D), lambda D: D.tolist(), cvxopt_sparse])
def test_the_worked_example_in_every_matrix_form(form):
    r = lmisolve.solve([1, 1], [(M0, form(F))], verbose=0)
    assert r["status"] == "solved"
    np.testing.assert_allclose(r["x"], [1, 1], atol=1e-7)
    np.testing.assert_allclose(r["S"][0], [[1, 1], [1, 1]], atol=1e-7)
    np.testing.assert_allclose(r["Z"][0], [[1, -1], [-1, 1]], atol=1e-7)
    assert r["y"].shape == (0,) and r["w"].shape == (0,)
    fig = r["figures"]
    assert fig["primal"] == pytest.approx(2, abs=1e-7) and fig["dual"] == pytest.approx(2, abs=1e-7)
    assert max(fig["gap"], fig["pinf"], fig["dinf"]) < 1e-7
    assert r["history"].shape == (8, r["iterations"] + 1)
    # The last column is the returned point's primal and dual objective.
    np.testing.assert_allclose(r["history"][:2, -1], [fig["primal"], fig["dual"]], rtol=1e-12)


def test_rows_equalities_and_their_multipliers():
    """min x1 + 2 x2 s.t. [x1 1; 1 x2] >= 0, x1 - x2 = 1, x1 <= 3:
    x2 = x1 - 1 and x1 x2 >= 1 give x1 = (1 + sqrt 5)/2."""
    x1 = (1 + np.sqrt(5)) / 2
    r = lmisolve.solve(np.array([1.0, 2.0]), [(M0, sp.csr_matrix(F))], G=[[1.0, 0.0]], h=[3.0],
                       A=np.array([[1.0, -1.0]]), b=[1.0], verbose=0)
    assert r["status"] == "solved"
    np.testing.assert_allclose(r["x"], [x1, x1 - 1], atol=1e-7)
    # The dual equations: F'vec(Z) - G'w - A'y = c, with the inactive row's w = 0.
    Z = r["Z"][0]
    left = F.T @ Z.reshape(-1, order="F") - np.array([1.0, 0.0]) * r["w"][0] - np.array([1.0, -1.0]) * r["y"][0]
    np.testing.assert_allclose(left, [1, 2], atol=1e-7)
    assert abs(r["w"][0]) < 1e-7


@pytest.mark.parametrize("problem, status", [
    # x >= 1 and x <= 0.
    (dict(c=[1.0], cones=[], G=[[-1.0], [1.0]], h=[-1.0, 0.0]), "infeasible"),
    # min -x s.t. [x 0; 0 1] >= 0.
    (dict(c=[-1.0], cones=[(np.diag([0.0, 1.0]), [[1.0], [0], [0], [0]])]), "unbounded"),
])
def test_certificates(problem, status):
    r = lmisolve.solve(**problem, verbose=0)
    assert r["status"] == status
    if status == "infeasible":
        # G'w = 0 and h'w = -1 with w >= 0: w = (1, 1).
        np.testing.assert_allclose(r["w"], [1, 1], atol=1e-8)
    else:
        # A ray with c'x = -1 along which M(x) - M0 stays >= 0.
        np.testing.assert_allclose(r["x"], [1], atol=1e-8)


def test_a_matrix_variable_solved_as_given_and_as_its_dual():
    """max-cut's relaxation of a 6-cycle with a chord over X = M(x), every
    variable one entry of X: the dual (6 variables in place of 21) gives the
    same optimum, X and multipliers."""
    n = 6
    pairs = [(i, j) for j in range(n) for i in range(j + 1)]
    F = np.zeros((n * n, len(pairs)))
    for k, (i, j) in enumerate(pairs):
        F[i + j * n, k] = F[j + i * n, k] = 1.0
    W = np.zeros((n, n))
    for i in range(n):
        W[i, (i + 1) % n] = W[(i + 1) % n, i] = 1.0
    W[0, 3] = W[3, 0] = 1.0
    C = -(np.diag(W.sum(axis=1)) - W) / 4
    c = F.T @ C.reshape(-1, order="F")
    A = np.array([[1.0 if i == j == r else 0.0 for (i, j) in pairs] for r in range(n)])
    runs = {form: lmisolve.solve(c, [(None, F)], A=A, b=np.ones(n), verbose=0, form=form)
            for form in ("given", "auto", "dual")}
    for form, r in runs.items():
        assert r["status"] == "solved", (form, r["message"])
        assert ("solved as its dual" in r["message"]) == (form != "given"), (form, r["message"])
        assert max(r["figures"]["gap"], r["figures"]["pinf"], r["figures"]["dinf"]) <= 1e-8, form
        np.testing.assert_allclose(r["figures"]["primal"], runs["given"]["figures"]["primal"], rtol=1e-7)
        np.testing.assert_allclose(r["y"], runs["given"]["y"], atol=1e-6)
        # S is M(x), Z the dual matrix, and the dual equations hold.
        np.testing.assert_allclose(r["S"][0].reshape(-1, order="F"), F @ r["x"], atol=1e-12)
        np.testing.assert_allclose(F.T @ r["Z"][0].reshape(-1, order="F") - A.T @ r["y"], c, atol=1e-7)


def test_without_cost_a_strictly_feasible_point():
    r = lmisolve.solve(None, [(M0, F)], G=[[1.0, 1.0]], h=[5.0], verbose=0)
    assert r["status"] == "solved"
    x = r["x"]
    assert np.linalg.eigvalsh(M0 + (F @ x).reshape(2, 2, order="F"))[0] > 0 and x.sum() < 5


def test_a_start_and_the_iteration_limit():
    r = lmisolve.solve([1, 1], [(M0, F)], x0=[3.0, 3.0], verbose=0)
    assert r["status"] == "solved"
    np.testing.assert_allclose(r["x"], [1, 1], atol=1e-7)
    r = lmisolve.solve([1, 1], [(M0, F)], maxiter=1, verbose=0)
    assert r["status"] == "stalled" and r["iterations"] == 1 and "iteration limit" in r["message"]


def test_verbose_lines_go_to_sys_stdout(capsys):
    r = lmisolve.solve([1, 1], [(M0, F)], verbose=1)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].split()[:3] == ["iter", "primal", "dual"]
    assert len(lines) >= r["iterations"] + 2
    lmisolve.solve([1, 1], [(M0, F)], verbose=0)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("args, kwargs, message", [
    (([1, 1], [(M0, F[:3])]), {}, "solve: cones[0] F is 3 x 2; it must be 4 x 2 (m^2 x V with m = 2, the order of M0)"),
    (([1, 1], [(M0[:1], F)]), {}, "solve: cones[0] M0 is 1 x 2; it must be square"),
    (([1, 1], [(None, np.zeros((3, 2)))]), {}, "solve: cones[0] F has 3 rows, which is not a square m^2"),
    (([1, 1], [(M0, F[:, :1])]), {}, "solve: cones[0] F is 4 x 1; it must be 4 x 2 (m^2 x V with m = 2, the order of M0)"),
    (([1, 1], [(M0, F)]), {"G": [[1, 0]], "h": [1, 2]}, "solve: h has 2 entries; it must have 1"),
    (([1, 1], [(M0, F)]), {"G": [[1, 0]]}, "solve: G is given without h"),
    (([1, 1], [(M0, F)]), {"b": [1]}, "solve: b is given without A"),
    (([1, np.nan], [(M0, F)]), {}, "solve: c holds nan at entry 1 (column-major); every entry must be finite"),
    (([1, 1], [(M0, F)]), {"x0": [1]}, "solve: x0 has 1 entry; it must have 2"),
    (([1, 1], (M0, F)), {}, "solve: cones must be a list of (M0, F) pairs; a single pair was given"),
    ((None, []), {}, "solve: the number of variables is unknown: give c, or a cone's F, G or A"),
    (([1, 1], [(M0, F)]), {"maxiter": -1}, "solve: option maxiter is -1; it must be a whole number >= 0"),
    (([1, 1], [(M0, F)]), {"tol": "small"}, "solve: option tol is 'small'; it must be a number"),
    (([1, 1], [(M0, F)]), {"form": "primal"}, "solve: option form is 'primal'; it must be 'auto', 'given' or 'dual'"),
    # Refused by the C library, its message passed on.
    (([1, 1], [(M0, F)]), {"tol": 2.0}, "solve: options.tol is 2; it must be in (0, 1)."),
    (([1, 1], [(np.triu(M0 + 1), F)]), {}, "solve: cones[0].M0 is not symmetric at (0, 1) (0-based)."),
    (([1, 1], [(M0, F)]), {"logdet": [1, 2]}, "solve: logdet has 2 entries; it needs one weight per cone (1)"),
    (([1, 1], [(M0, F)]), {"logdet": [-1]}, "solve: logdet[0] is -1; a log-det weight must be a finite number >= 0 (0: none)"),
    (([1, 1], [(M0, F)]), {"logdet": [np.inf]}, "solve: logdet[0] is inf; a log-det weight must be a finite number >= 0 (0: none)"),
    (([1, 1], [(M0, F)]), {"logdet": {0: np.nan}}, "solve: logdet[0] is nan; a log-det weight must be a finite number >= 0 (0: none)"),
    (([1, 1], [(M0, F)]), {"logdet": {0: True}}, "solve: logdet[0] is True; a log-det weight must be a finite number >= 0 (0: none)"),
    (([1, 1], [(M0, F)]), {"logdet": ["1"]}, "solve: logdet[0] is '1'; a log-det weight must be a finite number >= 0 (0: none)"),
    (([1, 1], [(M0, F)]), {"logdet": {1: 1.0}}, "solve: logdet has the key 1; its keys must be cone indexes, 0 to 0"),
    (([1, 1], [(M0, F)]), {"logdet": {"0": 1.0}}, "solve: logdet has the key '0'; its keys must be cone indexes, 0 to 0"),
    (([1, 1], [(M0, F)]), {"logdet": 1.0}, "solve: logdet is 1.0; it must be a dict {cone index: weight} or a sequence of one weight per cone"),
])
def test_bad_arguments_are_named(args, kwargs, message):
    with pytest.raises(ValueError) as e:
        lmisolve.solve(*args, verbose=0, **kwargs)
    assert str(e.value) == message


# Log-det weights reach their cones: max d log det diag(x1, x2) subject to
# x1 + x2 = 2 (one cone, no cost) has x = (1, 1), objective 0, Z = d S^-1 =
# d I and y = d whatever the weight d; with two scalar cones x1 >= 0 and
# x2 >= 0, the term -log x2 on cone 1 alone gives x = (0, 2), objective
# -log 2, and on cone 0 alone x = (2, 0).
DIAG = np.zeros((4, 2))
DIAG[0, 0] = DIAG[3, 1] = 1.0
SCALARS = [(None, np.array([[1.0, 0.0]])), (None, np.array([[0.0, 1.0]]))]


@pytest.mark.parametrize("cones, logdet, x, primal, y", [
    ([(None, DIAG)], [1], [1, 1], 0, 1),
    ([(None, DIAG)], {0: 2.5}, [1, 1], 0, 2.5),
    ([(None, DIAG)], np.array([2.0]), [1, 1], 0, 2),
    (SCALARS, {1: 1}, [0, 2], -np.log(2), 0.5),
    (SCALARS, (1.0, 0), [2, 0], -np.log(2), 0.5),
])
def test_log_det_weights_reach_their_cones(cones, logdet, x, primal, y):
    r = lmisolve.solve(None, cones, A=[[1.0, 1.0]], b=[2.0], logdet=logdet, verbose=0)
    assert r["status"] == "solved", r["message"]
    np.testing.assert_allclose(r["x"], x, atol=1e-6)
    fig = r["figures"]
    assert fig["primal"] == pytest.approx(primal, abs=1e-7) and fig["dual"] == pytest.approx(primal, abs=1e-7)
    np.testing.assert_allclose(r["y"], [y], atol=1e-6)
