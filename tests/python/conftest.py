"""pytest set-up of the Python module's tests: CVXOPT, the peer the sdp()
tests compare with, solves silently."""

import pytest


@pytest.fixture(autouse=True)
def _quiet_cvxopt():
    import cvxopt.solvers

    cvxopt.solvers.options["show_progress"] = False
