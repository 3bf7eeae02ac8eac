"""lmisolve.sdp against CVXOPT's solvers.sdp: random SDPs with a known
strictly complementary optimum (several blocks, linear rows, equalities),
the forms the arguments may take, CVXOPT's reading of lower triangles,
infeasible and unbounded problems with the certificates checked as CVXOPT
defines them (the same checks passed by CVXOPT's own certificates), the
'unknown' status, options and refusals."""

import numpy as np
import pytest
import scipy.sparse as sp

import lmisolve
from problems import (arrays, complementary_sdp, cvxopt_sdp, dual_certificate_residuals, infeasible_sdp,
                      primal_certificate_residuals, scramble_upper, unbounded_sdp)

# (n, block orders, linear rows, equalities)
SHAPES = [(8, (2, 3, 5), 4, 2), (12, (2, 3, 4, 5), 3, 3), (5, (6,), 2, 2), (9, (1, 2, 7), 5, 1)]
CASES = [(seed, shape) for shape in SHAPES for seed in (11, 12)]


def solve_both(P, **options):
    return cvxopt_sdp(P), lmisolve.sdp(**P, verbose=False, **options)


@pytest.mark.parametrize("seed, shape", CASES)
def test_random_sdps_agree_with_cvxopt(seed, shape):
    P, x_star = complementary_sdp(seed, *shape)
    C, L = solve_both(P)
    assert C["status"] == L["status"] == "optimal"
    scale = max(1.0, np.abs(x_star).max())
    (xc,) = arrays(C, ("x",))
    assert np.abs(L["x"] - xc).max() <= 1e-6 * scale
    assert np.abs(L["x"] - x_star).max() <= 1e-6 * scale
    objective = max(1.0, abs(C["primal objective"]))
    for key in ("primal objective", "dual objective"):
        assert L[key] == pytest.approx(C[key], abs=1e-7 * objective)
    assert L["primal infeasibility"] < 1e-8 and L["dual infeasibility"] < 1e-8
    assert 0 <= L["gap"] < 1e-7 * objective
    # The returned point itself: G x + s = h, s and z in their cones.
    n, ms, ml, p = shape
    assert L["sl"].shape == (ml,) and L["zl"].shape == (ml,) and L["y"].shape == (p,)
    for H, G, S, Z, m in zip(P["hs"], P["Gs"], L["ss"], L["zs"], ms):
        np.testing.assert_allclose(S, H - (G @ L["x"]).reshape(m, m, order="F"), atol=1e-12 * scale)
        assert np.linalg.eigvalsh(S)[0] > -1e-8 and np.linalg.eigvalsh(Z)[0] > -1e-8


def test_the_figures_follow_cvxopt_definitions():
    """The gap, relative gap and objectives recomputed from the returned
    point as CVXOPT documents them, on CVXOPT's result and on ours."""
    P, _ = complementary_sdp(11, *SHAPES[0])
    for result in solve_both(P):
        x, sl, ss, y, zl, zs = arrays(result, ("x", "sl", "ss", "y", "zl", "zs"))
        gap = sl @ zl + sum(np.sum(S * Z) for S, Z in zip(ss, zs))
        dual = -(P["hl"] @ zl + sum(np.sum(H * Z) for H, Z in zip(P["hs"], zs)) + P["b"] @ y)
        assert result["gap"] == pytest.approx(gap, rel=1e-6, abs=1e-12)
        assert result["primal objective"] == pytest.approx(P["c"] @ x, rel=1e-12)
        assert result["dual objective"] == pytest.approx(dual, rel=1e-12)
        relgap = gap / -result["primal objective"] if result["primal objective"] < 0 else gap / dual
        assert result["relative gap"] == pytest.approx(relgap, rel=1e-6)
        left = P["Gl"].T @ zl + P["A"].T @ y + P["c"]
        left = left + sum(G.T @ Z.reshape(-1, order="F") for G, Z in zip(P["Gs"], zs))
        assert result["dual infeasibility"] == pytest.approx(
            np.linalg.norm(left) / max(1, np.linalg.norm(P["c"])), rel=1e-3, abs=1e-13)


def forms(P):
    """The same problem as NumPy arrays, lists, SciPy sparse matrices of two
    formats, CVXOPT dense and sparse matrices."""
    import cvxopt

    dense = lambda M: cvxopt.matrix(np.asarray(M, dtype=float))
    out = {"numpy": P,
           "lists": {k: ([M.tolist() for M in v] if isinstance(v, list) else v.tolist()) for k, v in P.items()},
           "scipy": dict(P, Gl=sp.csr_matrix(P["Gl"]), Gs=[sp.csc_matrix(G) for G in P["Gs"]], A=sp.coo_matrix(P["A"])),
           "cvxopt": {k: ([dense(M) for M in v] if isinstance(v, list) else dense(v)) for k, v in P.items()}}
    out["cvxopt sparse"] = dict(out["cvxopt"], Gl=cvxopt.sparse(out["cvxopt"]["Gl"]),
                                Gs=[cvxopt.sparse(G) for G in out["cvxopt"]["Gs"]], A=cvxopt.sparse(out["cvxopt"]["A"]))
    return out


def test_every_form_of_the_arguments_gives_the_same_answer():
    P, _ = complementary_sdp(11, *SHAPES[1])
    reference = lmisolve.sdp(**P, verbose=False)
    for name, Q in forms(P).items():
        L = lmisolve.sdp(**Q, verbose=False)
        assert L["status"] == "optimal", name
        np.testing.assert_allclose(L["x"], reference["x"], rtol=1e-10, atol=1e-12, err_msg=name)


def test_only_lower_triangles_are_read_as_in_cvxopt():
    P, x_star = complementary_sdp(12, *SHAPES[0])
    Q = scramble_upper(P, 3)
    C, L = solve_both(Q)
    assert C["status"] == L["status"] == "optimal"
    (xc,) = arrays(C, ("x",))
    scale = max(1.0, np.abs(x_star).max())
    assert np.abs(xc - x_star).max() <= 1e-6 * scale
    assert np.abs(L["x"] - x_star).max() <= 1e-6 * scale
    for S in L["ss"] + L["zs"]:
        np.testing.assert_array_equal(S, S.T)


@pytest.mark.parametrize("solver", ["cvxopt", "lmisolve"])
@pytest.mark.parametrize("seed", [0, 1, 2])
def test_primal_infeasible_certificates(solver, seed):
    P = infeasible_sdp(seed)
    r = cvxopt_sdp(P) if solver == "cvxopt" else lmisolve.sdp(**scramble_upper(P, seed), verbose=False)
    assert r["status"] == "primal infeasible"
    assert r["x"] is None and r["sl"] is None and r["ss"] is None
    assert r["primal objective"] is None and r["dual objective"] == 1.0
    residual, objective, smallest = primal_certificate_residuals(P, r)
    assert residual < 1e-7 and objective == pytest.approx(1, abs=1e-9) and smallest >= -1e-9
    assert r["residual as primal infeasibility certificate"] < 1e-7
    assert r["residual as dual infeasibility certificate"] is None


@pytest.mark.parametrize("solver", ["cvxopt", "lmisolve"])
@pytest.mark.parametrize("seed", [0, 1, 2])
def test_dual_infeasible_certificates(solver, seed):
    P = unbounded_sdp(seed)
    r = cvxopt_sdp(P) if solver == "cvxopt" else lmisolve.sdp(**scramble_upper(P, seed), verbose=False)
    assert r["status"] == "dual infeasible"
    assert r["y"] is None and r["zl"] is None and r["zs"] is None
    assert r["primal objective"] == -1.0 and r["dual objective"] is None
    cx, gx_s, ax, smallest = dual_certificate_residuals(P, r)
    assert cx == pytest.approx(-1, abs=1e-9) and gx_s < 1e-7 and ax < 1e-7 and smallest >= -1e-9
    assert r["residual as dual infeasibility certificate"] < 1e-7
    assert r["residual as primal infeasibility certificate"] is None


def test_unknown_when_the_iterations_run_out():
    P, _ = complementary_sdp(11, *SHAPES[0])
    r = lmisolve.sdp(**P, options={"maxiters": 2, "show_progress": False})
    assert r["status"] == "unknown" and r["lmisolve status"] == "stalled" and r["iterations"] == 2
    for key in ("x", "sl", "ss", "y", "zl", "zs"):
        assert r[key] is not None
    for key in ("primal objective", "dual objective", "gap", "primal infeasibility", "dual infeasibility"):
        assert np.isfinite(r[key])
    assert r["primal infeasibility"] > 1e-6 or r["dual infeasibility"] > 1e-6 or r["gap"] > 1e-6


def test_options_in_cvxopt_form_and_lmisolve_form(capsys):
    P, x_star = complementary_sdp(11, *SHAPES[2])
    lmisolve.sdp(**P, options={"show_progress": False, "abstol": 1e-9, "refinement": 2})
    assert capsys.readouterr().out == ""
    r = lmisolve.sdp(**P, verbose=True, primalstart={"x": x_star + 0.1}, dualstart={"y": None})
    assert "iter" in capsys.readouterr().out
    np.testing.assert_allclose(r["x"], x_star, atol=1e-6)
    r = lmisolve.sdp(**P, verbose=False, options={"feastol": 1e-4, "reltol": 1e-3})
    assert r["status"] == "optimal" and r["relative gap"] < 1e-4


@pytest.mark.parametrize("change, error, message", [
    ({"Gs": lambda P: [P["Gs"][0], P["Gs"][1][:-1], P["Gs"][2]]}, ValueError,
     "sdp: Gs[1] is 8 x 8; it must be 9 x 8 (m^2 x n, m = 3 the order of hs[1], n = len(c))"),
    ({"hs": lambda P: P["hs"][:1]}, ValueError, "sdp: Gs has 3 matrices and hs 1; they must be as many"),
    ({"Gs": lambda P: P["Gs"][0]}, ValueError, "sdp: Gs is a ndarray; it must be a list of matrices, one per block"),
    ({"hs": lambda P: [P["hs"][0][:1]] + P["hs"][1:]}, ValueError, "sdp: hs[0] is 1 x 2; it must be square"),
    ({"hl": lambda P: P["hl"][:-1]}, ValueError, "sdp: hl has 3 entries; it must have 4"),
    ({"hl": lambda P: None}, ValueError, "sdp: Gl is given without hl"),
    ({"Gl": lambda P: P["Gl"][:, :-1]}, ValueError, "sdp: Gl is 4 x 7; it must be ? x 8 (ml x n, n = len(c))"),
    ({"A": lambda P: None}, ValueError, "sdp: b is given without A"),
    ({"c": lambda P: np.where(np.arange(8) == 3, np.inf, P["c"])}, ValueError,
     "sdp: c holds inf at entry 3 (column-major); every entry must be finite"),
    ({"hs": lambda P: [P["hs"][0] + 1j] + P["hs"][1:]}, ValueError, "sdp: hs[0] is complex; it must be real"),
    ({"kktsolver": lambda P: "ldl"}, ValueError, "sdp: kktsolver is 'ldl'; lmisolve has its own solver, and kktsolver must be None"),
    ({"options": lambda P: {"maxiter": 3}}, ValueError,
     "sdp: options['maxiter'] is not an option sdp knows; it knows show_progress, maxiters, abstol, reltol, feastol, refinement"),
    ({"tolerance": lambda P: 1e-3}, TypeError,
     "sdp: unknown argument 'tolerance'; the options are tol, tol_inaccurate, maxiter, verbose, threads, form, "
     "options, kktsolver, solver, primalstart, dualstart"),
])
def test_bad_arguments_are_named(change, error, message):
    P, _ = complementary_sdp(11, *SHAPES[0])
    args = dict(P)
    for key, f in change.items():
        args[key] = f(P)
    with pytest.raises(error) as e:
        lmisolve.sdp(**args, verbose=False)
    assert str(e.value) == message
