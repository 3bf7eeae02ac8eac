#!/usr/bin/python3
"""lmisolve.sdp beside CVXOPT's solvers.sdp on the same problems, one thread:
20 random SDPs with a known strictly complementary optimum (several blocks,
linear rows, equalities) and five SDPLIB problems (control1, hinf1, theta1,
truss1 from tests/data/sdplib; arch2 from ../shared/sdplib when it is
there). Prints one markdown table row per problem: the statuses, the largest
|x difference| relative to max(1, |x|_inf), the objectives' difference, the
iterations, the best time of each over a few runs and their ratio.

    PYTHONPATH=build/python /usr/bin/python3 tools/bench-python.py [--cvxopt-tol T]
        [--shared-sdplib DIR] [--sdplib-only | --random-only]

CVXOPT runs with abstol = reltol = feastol = T (1e-8, as near lmisolve's
tol 1e-8 as its parameters come); OPENBLAS_NUM_THREADS is set to 1 for both
and lmisolve runs with threads=1. A measurement, not a test: nothing fails."""

import argparse
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import numpy as np  # noqa: E402

import cvxopt  # noqa: E402
import cvxopt.solvers  # noqa: E402
import lmisolve  # noqa: E402
from problems import complementary_sdp, to_cvxopt  # noqa: E402

LOCAL_SDPLIB = os.path.join(ROOT, "tests", "data", "sdplib")
SHARED_SDPLIB = os.path.join(ROOT, "..", "shared", "sdplib")


def best_time(run, budget=1.0, most=5):
    """The result of run() and its best time over up to `most` runs within `budget` seconds."""
    best, spent, runs = float("inf"), 0.0, 0
    while runs < most and (runs == 0 or spent + best <= budget):
        start = time.perf_counter()
        result = run()
        elapsed = time.perf_counter() - start
        best, spent, runs = min(best, elapsed), spent + elapsed, runs + 1
    return result, best


def sparse(S):
    S = S.tocoo()
    return cvxopt.spmatrix(S.data.tolist(), S.row.tolist(), S.col.tolist(), S.shape)


def sdplib_problem(folder, name):
    P = lmisolve.read_sdpa(os.path.join(folder, f"{name}.dat-s"))
    ours = dict(c=P["c"], Gs=[-F for _, F in P["cones"]], hs=[M0 for M0, _ in P["cones"]])
    theirs = dict(c=cvxopt.matrix(P["c"]), Gs=[sparse(-F) for _, F in P["cones"]],
                  hs=[cvxopt.matrix(M0) for M0, _ in P["cones"]])
    if P["G"].shape[0]:
        ours.update(Gl=P["G"], hl=P["h"])
        theirs.update(Gl=sparse(P["G"]), hl=cvxopt.matrix(P["h"]))
    orders = "+".join(str(M0.shape[0]) for M0, _ in P["cones"])
    rows = f", {P['G'].shape[0]} rows" if P["G"].shape[0] else ""
    return ours, theirs, f"{P['c'].size} vars, blocks {orders}{rows}"


def random_problems(count=20):
    rng = np.random.default_rng(2024)
    for k in range(count):
        blocks = int(rng.integers(2, 5))
        orders = tuple(int(m) for m in rng.integers(4, 21, blocks))
        n = int(rng.integers(20, 61))
        ml = int(rng.integers(5, 21))
        p = int(rng.integers(1, 6))
        P, _ = complementary_sdp(1000 + k, n, orders, ml, p)
        yield (f"random {k + 1}", P, to_cvxopt(P),
               f"{n} vars, blocks {'+'.join(map(str, orders))}, {ml} rows, {p} eqs")


def row(name, size, ours, theirs, tol):
    options = {"show_progress": False, "abstol": tol, "reltol": tol, "feastol": tol}
    L, t_ours = best_time(lambda: lmisolve.sdp(**ours, verbose=False, threads=1))
    C, t_cvx = best_time(lambda: cvxopt.solvers.sdp(**theirs, options=options))
    dx = dobj = "-"
    if L["x"] is not None and C["x"] is not None:
        xc = np.array(C["x"]).ravel()
        dx = f"{np.abs(L['x'] - xc).max() / max(1.0, np.abs(xc).max()):.1e}"
    if L["primal objective"] is not None and C["primal objective"] is not None:
        dobj = f"{abs(L['primal objective'] - C['primal objective']) / max(1.0, abs(C['primal objective'])):.1e}"
    status = L["status"] if L["status"] == C["status"] else f"{L['status']} / {C['status']} (differ)"
    ours_status = L["status"] + ("" if L["lmisolve status"] == "solved" else f" ({L['lmisolve status']})")
    print(f"| {name} | {size} | {ours_status} | {C['status']} | {dx} | {dobj} | {L['iterations']} | "
          f"{C['iterations']} | {t_ours:.3f} | {t_cvx:.3f} | {t_cvx / t_ours:.1f} |", flush=True)
    return L["status"] == C["status"], t_cvx / t_ours


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvxopt-tol", type=float, default=1e-8)
    parser.add_argument("--shared-sdplib", default=SHARED_SDPLIB, help="where arch2.dat-s is (../shared/sdplib)")
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--sdplib-only", action="store_true")
    which.add_argument("--random-only", action="store_true")
    args = parser.parse_args()

    print(f"OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}, lmisolve threads=1, lmisolve tol 1e-8, "
          f"CVXOPT abstol = reltol = feastol = {args.cvxopt_tol:g}; times are the best of up to 5 runs (s)")
    print()
    print("| problem | size | lmisolve | CVXOPT | max x diff, rel. | objective diff, rel. | it. ours | it. CVXOPT "
          "| s ours | s CVXOPT | CVXOPT / ours |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    same, ratios = 0, []
    if not args.sdplib_only:
        for name, ours, theirs, size in random_problems():
            agree, ratio = row(name, size, ours, theirs, args.cvxopt_tol)
            same, ratios = same + agree, ratios + [ratio]
    if not args.random_only:
        files = [(LOCAL_SDPLIB, name) for name in ("control1", "hinf1", "theta1", "truss1")]
        for folder, name in files + [(args.shared_sdplib, "arch2")]:
            if not os.path.exists(os.path.join(folder, f"{name}.dat-s")):
                print(f"| {name} | not found in {os.path.normpath(folder)} | | | | | | | | | |")
                continue
            ours, theirs, size = sdplib_problem(folder, name)
            agree, ratio = row(name, size, ours, theirs, args.cvxopt_tol)
            same, ratios = same + agree, ratios + [ratio]
    print()
    print(f"same status on {same} of {len(ratios)}; time ratio CVXOPT / lmisolve: median {np.median(ratios):.1f}, "
          f"range {min(ratios):.1f} to {max(ratios):.1f}")


if __name__ == "__main__":
    main()
