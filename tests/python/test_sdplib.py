"""read_sdpa, the C++ reader through the Python module, and sdp against
CVXOPT's solvers.sdp on the SDPLIB problems kept in tests/data/sdplib.

On these problems x is not a point to compare at 1e-6: theta1's and
truss1's optimal sets are not single points (CVXOPT's x and ours differ by
1e-2 and 1e-3, and their midpoint is as optimal as either), control1's x
moves with the square root of the gap, and hinf1's optimum is not attained.
Each x is held instead to what an optimal point must satisfy in CVXOPT's
terms: its slacks in the cone and its objective at CVXOPT's dual bound."""

import os

import numpy as np
import pytest

import lmisolve

SDPLIB = os.environ.get("LMISOLVE_SDPLIB", os.path.join(os.path.dirname(__file__), "..", "data", "sdplib"))


def cvxopt_form(P):
    """The file's problem in CVXOPT's terms: M0 - mat(-F x) >= 0 as
    mat(Gs x) + ss = hs with Gs = -F, hs = M0; the rows as Gl x + sl = hl."""
    out = dict(c=P["c"], Gs=[-F for _, F in P["cones"]], hs=[M0 for M0, _ in P["cones"]])
    if P["G"].shape[0]:
        out.update(Gl=P["G"], hl=P["h"])
    return out


def cvxopt_arguments(Q):
    from cvxopt import matrix, spmatrix

    def sparse(S):
        S = S.tocoo()
        return spmatrix(S.data.tolist(), S.row.tolist(), S.col.tolist(), S.shape)

    out = dict(c=matrix(Q["c"]), Gs=[sparse(G) for G in Q["Gs"]], hs=[matrix(H) for H in Q["hs"]])
    if "Gl" in Q:
        out.update(Gl=sparse(Q["Gl"]), hl=matrix(Q["hl"]))
    return out


# name, V, cone orders, CVXOPT's and our status, SDPLIB's optimal value
PROBLEMS = [
    ("control1", 21, [10, 5], "optimal", 1.778463e+01),
    ("hinf1", 13, [4, 4, 6], "unknown", 2.0326e+00),
    ("theta1", 104, [50], "optimal", 2.300000e+01),
    ("truss1", 6, [2, 2, 2, 2, 2, 2, 1], "optimal", -8.999996e+00),
]


@pytest.mark.parametrize("name, V, orders, status, optimum", PROBLEMS)
def test_sdplib_problems_agree_with_cvxopt(name, V, orders, status, optimum):
    import cvxopt.solvers

    P = lmisolve.read_sdpa(os.path.join(SDPLIB, f"{name}.dat-s"))
    assert P["c"].shape == (V,) and [M0.shape[0] for M0, _ in P["cones"]] == orders
    Q = cvxopt_form(P)
    C = cvxopt.solvers.sdp(**cvxopt_arguments(Q),
                           options={"show_progress": False, "abstol": 1e-8, "reltol": 1e-8, "feastol": 1e-8})
    L = lmisolve.sdp(**Q, verbose=False)
    assert C["status"] == L["status"] == status
    scale = max(1.0, abs(optimum))
    for key in ("primal objective", "dual objective"):
        assert L[key] == pytest.approx(C[key], abs=1e-6 * scale)
        assert L[key] == pytest.approx(optimum, abs=1e-6 * scale)
    # Our x in CVXOPT's problem: its slack in the cone, its objective at the
    # lower bound that CVXOPT's dual point gives.
    x = L["x"]
    for H, G, m in zip(Q["hs"], Q["Gs"], orders):
        S = H - (G @ x).reshape(m, m, order="F")
        assert np.linalg.eigvalsh(S)[0] >= -1e-7 * scale
    assert float(Q["c"] @ x) >= C["dual objective"] - 1e-6 * scale
    assert L["primal infeasibility"] < 1e-7 and L["dual infeasibility"] < 1e-7


SMALL = """"min x s.t. [x 1; 1 x] >= 0, 0 <= x <= 3"
1 =mdim
2 =nblocks
2 -2
1.0
0 1 1 2 -1
1 1 1 1 1
1 1 2 2 1
0 2 1 1 -3
1 2 1 1 -1
1 2 2 2 1
"""


def test_read_sdpa_maps_blocks_to_cones_and_rows(tmp_path):
    path = tmp_path / "small.dat-s"
    path.write_text(SMALL)
    P = lmisolve.read_sdpa(path)
    assert sorted(P) == ["A", "G", "b", "c", "cones", "h"]
    np.testing.assert_array_equal(P["c"], [1.0])
    (M0, F), = P["cones"]
    np.testing.assert_array_equal(M0, [[0, 1], [1, 0]])
    np.testing.assert_array_equal(F.toarray(), [[1], [0], [0], [1]])
    np.testing.assert_array_equal(P["G"].toarray(), [[1], [-1]])
    np.testing.assert_array_equal(P["h"], [3, 0])
    assert P["A"].shape == (0, 1) and P["b"].shape == (0,)
    r = lmisolve.solve(**P, verbose=0)
    assert r["status"] == "solved"
    np.testing.assert_allclose(r["x"], [1], atol=1e-7)


def test_read_sdpa_errors_name_the_file_and_the_line(tmp_path):
    path = tmp_path / "bad.dat-s"
    path.write_text(SMALL.replace("1 1 2 2 1\n", "1 1 3 3 1\n"))
    with pytest.raises(ValueError) as e:
        lmisolve.read_sdpa(str(path))
    assert str(e.value) == "bad.dat-s line 8: i = 3 is outside block 1 (order 2)"
    with pytest.raises(ValueError, match="cannot open"):
        lmisolve.read_sdpa(tmp_path / "missing.dat-s")
