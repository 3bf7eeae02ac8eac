#!/usr/bin/env python3
"""Writes generated semidefinite programs as SDPA sparse files, for the MPI
tests and benchmark (standard library only).

  sdpa_family.py lyapunov N SEED FILE
      P = P' of order N (V = N (N + 1) / 2 variables, its upper triangle):
      minimise trace P subject to P - I >= 0 and -(A'P + P A) - I >= 0 for a
      random stable A (upper triangular, its eigenvalues in [-1.5, -0.5]).
  sdpa_family.py theta NODES EDGES SEED FILE
      The Lovasz theta problem of a random graph (V = EDGES + 1), as in
      SDPLIB's theta files: minimise t subject to t I + sum_e y_e E_e - J >= 0
      with E_e = e_a e_b' + e_b e_a' for the edges and J all ones.
"""
import random
import sys


def write(path, V, blocks, c, entries):
    """entries: (k, block, i, j, value), 1-based, i <= j."""
    with open(path, "w") as f:
        f.write(f"{V}\n{len(blocks)}\n{' '.join(str(b) for b in blocks)}\n")
        f.write(" ".join(repr(float(v)) for v in c) + "\n")
        for k, b, i, j, v in entries:
            if v != 0:
                f.write(f"{k} {b} {i} {j} {v!r}\n")


def lyapunov(n, seed, path):
    rng = random.Random(seed)
    # A upper triangular: its eigenvalues, the diagonal, in [-1.5, -0.5];
    # far from normal, so that P = I is not feasible
    off = 2 / n ** 0.5
    A = [[rng.uniform(-off, off) if j > i else 0.0 for j in range(n)] for i in range(n)]
    for i in range(n):
        A[i][i] = -rng.uniform(0.5, 1.5)
    pairs = [(i, j) for j in range(n) for i in range(j + 1)]
    c = [1.0 if i == j else 0.0 for i, j in pairs]
    entries = []
    for d in range(n):
        entries.append((0, 1, d + 1, d + 1, 1.0))
        entries.append((0, 2, d + 1, d + 1, 1.0))
    for k, (i, j) in enumerate(pairs, start=1):
        # block 1: E_ij (its upper entry (i, j) holds 1)
        entries.append((k, 1, i + 1, j + 1, 1.0))
        # block 2: -(A'E + E A), E = e_i e_j' + e_j e_i' (e_i e_i' when i = j)
        M = [[0.0] * n for _ in range(n)]
        terms = [(i, j)] if i == j else [(i, j), (j, i)]
        for a, b in terms:  # E += e_a e_b': A'E += A(a,:)' e_b', E A += e_a A(b,:)
            for r in range(n):
                M[r][b] -= A[a][r]
                M[a][r] -= A[b][r]
        for s in range(n):
            for r in range(s + 1):
                if M[r][s] != 0:
                    entries.append((k, 2, r + 1, s + 1, M[r][s]))
    write(path, len(pairs), [n, n], c, entries)


def theta(nodes, edges, seed, path):
    rng = random.Random(seed)
    chosen = set()
    most = nodes * (nodes - 1) // 2
    if edges > most:
        sys.exit(f"sdpa_family.py: {nodes} nodes have at most {most} edges")
    while len(chosen) < edges:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            chosen.add((min(a, b), max(a, b)))
    entries = [(0, 1, i + 1, j + 1, 1.0) for j in range(nodes) for i in range(j + 1)]
    entries += [(1, 1, d + 1, d + 1, 1.0) for d in range(nodes)]
    for k, (a, b) in enumerate(sorted(chosen), start=2):
        entries.append((k, 1, a + 1, b + 1, 1.0))
    write(path, edges + 1, [nodes], [1.0] + [0.0] * edges, entries)


def main(argv):
    if len(argv) == 5 and argv[1] == "lyapunov":
        lyapunov(int(argv[2]), int(argv[3]), argv[4])
    elif len(argv) == 6 and argv[1] == "theta":
        theta(int(argv[2]), int(argv[3]), int(argv[4]), argv[5])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
