"""lmisolve: barrier kernels for matrix inequalities and an interior-point
solver of semidefinite programs, on NumPy and SciPy data.

  detbarrier, hermceil, hermfloor, scalbox
      the four kernels, run by their own MEX gateways (the same checks,
      outputs and error messages as the MEX files)
  solve(c, cones, G, h, A, b, x0, logdet=None, **options)
      minimise c'x - sum_k d_k log det M_k(x) (the log-det weights d_k of
      logdet, none by default) subject to M_k(x) = M0_k + mat(F_k x) >= 0,
      G x <= h, A x = b
  sdp(c, Gl, hl, Gs, hs, A, b, **options)
      CVXOPT's solvers.sdp interface and result dictionary
  read_sdpa(path)
      an SDPA sparse file as solve's arguments: solve(**read_sdpa(path))

Errors in the data are ValueError with the argument named.
"""

from ._kernels import detbarrier, hermceil, hermfloor, scalbox
from ._solve import read_sdpa, solve
from ._cvxopt import sdp

__all__ = ["detbarrier", "hermceil", "hermfloor", "scalbox", "solve", "sdp", "read_sdpa"]
