#!/usr/bin/env python3
"""Writes the fuzz seed corpus, fuzz/corpus/NAME/*, in the byte format that
fuzz/problem.h describes (fuzz/solver_problem.h for the solver's). Each seed
is one of the cases the tests use: the mixed layouts, the pass-through and
edge cases, and a few near misses; for the solver the degenerate problems of
tests/solver/degenerate_test.cpp. Run it again after changing the format; the
files are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Fill modes of filled(): zeros, constant, every value, dominant diagonal, ramp.
ZEROS, CONST, EACH, DIAG, RAMP = range(5)
# Perturbation kinds (first of each group in perturb()).
ELEMENT, ROWS, COLS, EMPTY, TRANSPOSE, CLASS, INPUTS, HUGE, SWAP, SCALAR, GROW = 0, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15


def value(v):
    """The bytes ByteReader::value reads back as v."""
    b = v * 8 + 100
    if b == int(b) and 0 <= b < 200:
        return bytes([int(b)])
    return bytes([240]) + struct.pack("<d", v)


def fill(mode, values=()):
    out = bytes([mode])
    for v in values:
        out += value(v)
    return out


def header(n_out, perturbations=()):
    h = bytes([n_out, len(perturbations)])
    for p in perturbations:
        h += bytes(p)
    return h + bytes(14 - len(h))


def layout_bytes(counts, sym=(), skew=(), rect_rows=(), rect_cols=()):
    return bytes(list(counts) + list(sym) + list(skew) + list(rect_rows) + list(rect_cols))


def scalbox_seeds():
    mixed = layout_bytes([1, 1, 1, 2], [2], [3], [1], [2])
    point = fill(EACH, [1, 2, 3, 4, 5, 6, 7, 8, 0.25, 3.0])
    bounds = fill(EACH, [0, 1]) + fill(EACH, [1, 4])
    grad_hess = fill(CONST, [0.5]) + fill(RAMP, [1])
    yield "mixed", header(5) + bytes([0]) + mixed + bytes([0]) + point + bounds + grad_hess
    yield "mixed-rows", header(3) + bytes([1 | 4]) + mixed + bytes([0]) + point + bounds + grad_hess
    yield "no-scalars", header(5) + bytes([0]) + layout_bytes([1, 0, 0, 0], [2]) + bytes([0]) + fill(RAMP, [1]) + fill(ZEROS) * 2 + grad_hess
    yield "zero-slack", header(5) + bytes([0]) + layout_bytes([0, 0, 0, 1]) + bytes([0]) + fill(EACH, [2]) + fill(EACH, [2]) + fill(EACH, [3]) + fill(ZEROS) + fill(ZEROS)
    yield "larger-hessian", header(5) + bytes([2 | 8]) + mixed + bytes([2]) + point + bounds + grad_hess
    yield "empty-layout", header(0) + bytes([0]) + layout_bytes([0, 0, 0, 0]) + bytes([0]) + fill(ZEROS) * 5
    yield "extra-input", header(5, [(INPUTS, 0, 1, 0)]) + bytes([0]) + mixed + bytes([0]) + point + bounds + grad_hess
    yield "short-hessian", header(5, [(ROWS, 5, 0, 0)]) + bytes([0]) + mixed + bytes([0]) + point + bounds + grad_hess
    yield "nan-count", header(2, [(ELEMENT, 0, 6, 3)]) + bytes([0]) + mixed + bytes([0]) + point + bounds + grad_hess


def herm_seeds():
    # n = 1: X = 0.5 below the bound 2.
    one = layout_bytes([0, 0, 0, 0], [1], [1]) + bytes([0, 0, 1, 0, 0])
    yield "order1", header(4) + bytes([0]) + one + fill(EACH, [0.5]) + fill(EACH, [2]) + fill(ZEROS) + fill(ZEROS) + fill(ZEROS)
    # Layout [2 2 1 1, 2 3, 2 3, 2, 2]: the second blocks, order 3.
    mixed = layout_bytes([1, 1, 1, 1], [2, 3], [2, 3], [2], [2]) + bytes([1, 1, 1])
    body = fill(RAMP, [0.125]) + fill(DIAG, [4]) + fill(RAMP, [-0.125]) + fill(CONST, [1]) + fill(RAMP, [0.5])
    yield "mixed", header(4) + bytes([0]) + mixed + bytes([0, 0]) + body
    yield "mixed-padded", header(4) + bytes([4 | 8]) + mixed + bytes([2, 1]) + body
    yield "mixed-one-output", header(1) + bytes([0]) + mixed + bytes([0, 0]) + body
    # Orders 2 and 3 named together: hermceil warns, hermfloor fails.
    unequal = layout_bytes([0, 0, 0, 0], [2], [3]) + bytes([0, 0, 0])
    yield "unequal-orders", header(4) + bytes([0]) + unequal + bytes([0, 0]) + fill(RAMP, [0.25]) + fill(DIAG, [3]) + fill(ZEROS) + fill(ZEROS) + fill(ZEROS)
    yield "block-out-of-range", header(4, [(ELEMENT, 2, 0, 0)]) + bytes([0]) + mixed + bytes([0, 0]) + body
    yield "short-bound", header(4, [(COLS, 4, 0, 0)]) + bytes([0]) + mixed + bytes([0, 0]) + body


def detbarrier_seeds():
    yield "constant-only", header(2) + bytes([0]) + bytes([0, 0, 0, 0, 3]) + fill(ZEROS) * 14 + fill(RAMP, [1]) + bytes([1, 0])
    yield "empty-m", header(4) + bytes([0]) + bytes([1, 0, 0, 1, 2, 0, 1, 1, 1, 1, 0]) + fill(ZEROS) * 20 + bytes([0, 0])
    # One block of each kind, m = 4: symmetric order 2 with one term of each
    # sign, skew order 3, a 2 x 3 rectangle, two scalars.
    counts = bytes([1, 1, 1, 2, 2, 3, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 0, 1])
    values = (fill(RAMP, [0.125]) + fill(RAMP, [-0.125]) + fill(CONST, [0.25]) + fill(RAMP, [0.0625]) +
              fill(EACH, [0.5, -0.25, 1]) + fill(RAMP, [0.125]) + fill(RAMP, [0.25]) + fill(EACH, [0.5, 0.25, -0.5]) +
              fill(RAMP, [0.125]) + fill(RAMP, [-0.25]) + fill(RAMP, [0.125]) + fill(RAMP, [0.25]) +
              fill(RAMP, [-0.125]) + fill(EACH, [0.5, 1.5]) + fill(DIAG, [8]))
    yield "all-kinds-cross", header(4) + bytes([0]) + counts + values + bytes([0, 1])
    yield "all-kinds", header(4) + bytes([4]) + counts + values + bytes([0, 0])
    yield "all-kinds-mode-0.9", header(4) + bytes([8]) + counts + values + value(0.9) + bytes([1])
    yield "all-kinds-value-only", header(2) + bytes([0]) + counts + values + bytes([1, 0])
    yield "all-kinds-three-outputs", header(3) + bytes([0]) + counts + values + bytes([0, 1])
    yield "short-sym-plus", header(4, [(ROWS, 2, 0, 0)]) + bytes([0]) + counts + values + bytes([0, 1])


# --- fuzz_solver (fuzz/solver_problem.h) -------------------------------------

ORDER_INDEX = {0: 0, 1: 1, 2: 3, 3: 6, 4: 8, 5: 9, 6: 10, 8: 11, 12: 12, 16: 13, 24: 14, 30: 15}
POSITIVE = [1, 1, 2, 0.5, 3, 0.25, 4, 1e-3, 1e3, 1e-6, 1e6, 10, 0.1, 1, 2, 5]
FACTOR = [1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 1e-3, 1e-2, 1, 1, 1e2, 1e3, 1e4, 1e6, 1e8, 1e10, 1e12]
OPTIMAL, INFEASIBLE, UNBOUNDED, FEASIBILITY = 0, 4, 5, 6
COMBINED, DEPENDENT, ORDER0, VERBOSE, ORDER0_SPARSE, COMBINED2 = 1, 2, 4, 8, 16, 32
S_ROWS, S_CONES, S_VARS, S_EQS, S_COST = 1, 2, 4, 8, 16
DENSE, FEW, IDENTITY, BASIS = range(4)


def sv(v):
    """The byte Reader::value reads back as v (quarter steps of 1/32)."""
    b = v * 32 + 112
    assert b == int(b) and 0 <= b < 224, v
    return bytes([int(b)])


def sp(v):
    return bytes([POSITIVE.index(v)])


def sf(v):
    return bytes([FACTOR.index(v)])


def solver_header(V=1, cones=0, p=0, q=0, answer=OPTIMAL, conflict=0, eps=0, flags=0, scales=0, start=0, tol=0,
                  iters=1, trace=0):
    shape = 42 + 48 * (trace - 1) if trace else V - 1
    return bytes([shape, cones + 4 * p + 28 * q, answer + 8 * conflict + 32 * eps, flags, scales,
                  start + 10 * tol + 40 * iters])


def cone(order, pattern=DENSE, sparse=False, repeated=False):
    return bytes([ORDER_INDEX[order] + 16 * sparse + 32 * pattern + 128 * repeated])


def spectrum(seed, modes):
    """modes: (mode, positive) per eigenvalue; 0 s > 0, 1 z > 0, 2 both 0."""
    out = bytes([seed])
    for mode, v in modes:
        out += bytes([mode]) + sp(v)
    return out


def values(*vs):
    return b"".join(sv(v) for v in vs)


def row(coefficients, mode, v):
    """mode 0: slack v, 1: multiplier v, 2: both 0."""
    return values(*coefficients) + bytes([mode]) + sp(v)


def solver_seeds():
    # two cones (dense order 3, sparse order 2 with a few entries), two rows, an equality
    lmis = (cone(3) + bytes([7]) + spectrum(5, [(0, 1), (1, 2), (2, 1)]) +
            cone(2, FEW, sparse=True) + bytes([2, 0, 0, 1]) + sv(1) + bytes([1, 1, 1]) + sv(-0.5) +
            spectrum(0, [(1, 1), (0, 0.5)]))
    point = values(0.5, -1, 0.25)
    rows = row([1, 0, 0.5], 0, 1) + row([0, -1, 1], 1, 2)
    eq = values(1, 1, 1) + sv(0.5)
    body = lmis + point + rows + eq
    yield "planted", solver_header(V=3, cones=2, p=2, q=1) + body
    yield "planted-verbose-tight", solver_header(V=3, cones=2, p=2, q=1, flags=VERBOSE, tol=3) + body
    # min trace X s.t. X >= I, and the same beside a repeated-eigenvalue cone
    yield "trace-above-identity", solver_header(trace=3)
    yield "trace-above-identity-and-repeated", solver_header(trace=2, cones=1) + cone(2, BASIS, repeated=True) + \
        bytes([0]) + spectrum(0, [(1, 1)])
    # min x s.t. x >= 1 and s (x - 3) >= 0 for s = 1e-10, 1e10: the optimum 3
    rows13 = row([-1], 0, 2) + row([-1], 1, 1)
    for s in (1e-10, 1e10):
        yield "scaled-rows-%g" % s, solver_header(V=1, p=2, scales=S_ROWS) + sv(3) + rows13 + sf(1) + sf(s)
    yield "scaled-everything", solver_header(V=3, cones=2, p=2, q=1, scales=31) + body + \
        sf(1e12) + sf(1e-6) + sf(1e-8) + sf(1e10) + sf(1e-12) + sf(1e4) + sf(1e6) + sf(1e-10) + sf(1e8)
    # equalities: a duplicate row, a row repeated with another right side, equalities only
    yield "dependent-equalities", solver_header(V=3, cones=2, p=2, q=1, flags=DEPENDENT) + body + \
        bytes([0, 0]) + sv(1) + sv(0)
    yield "inconsistent-equalities", solver_header(V=3, cones=2, p=2, q=1, answer=INFEASIBLE, conflict=2) + body + \
        bytes([0])
    yield "equalities-only", solver_header(V=3, q=2) + point + values(1, 2, 0) + sv(1) + values(0, 1, -1) + sv(-0.5)
    # c = 0: a feasibility problem
    yield "feasibility", solver_header(V=3, cones=2, p=2, q=1, answer=FEASIBILITY) + body
    # 3 variables and 2 more that are combinations of them: coefficients spanning 3 dimensions
    yield "combined-columns", solver_header(V=3, cones=2, p=2, q=1, flags=COMBINED | COMBINED2) + body + \
        bytes([0, 1]) + sv(1) + sv(1) + bytes([2, 2]) + sv(2) + sv(0)
    yield "order-0-cones", solver_header(V=3, cones=2, p=2, q=1, flags=ORDER0) + body + bytes([1])
    yield "order-0-cone-sparse-only", solver_header(V=2, flags=ORDER0 | ORDER0_SPARSE) + values(1, 1) + bytes([0])
    # starts far out
    for mode, name in ((5, "1e20"), (6, "1e50"), (7, "1e100"), (9, "minus-1e20")):
        yield "far-start-" + name, solver_header(V=3, cones=2, p=2, q=1, start=mode) + body + values(1, -1, 0.5)
    # infeasible: a cone and its negation, a row and its negation, -I >= 0
    for kind, name in ((0, "negated-cone"), (1, "negated-row"), (3, "zero-cone")):
        yield "infeasible-" + name, solver_header(V=3, cones=2, p=2, q=1, answer=INFEASIBLE, conflict=kind, eps=2) + \
            body + bytes([1, 0])
    # unbounded: a variable in nothing, a variable along a ray of the cones and rows
    yield "unbounded-free-variable", solver_header(V=3, cones=2, p=2, q=1, answer=UNBOUNDED) + body + bytes([0]) + \
        values(0, 0) + sp(1)
    yield "unbounded-ray", solver_header(V=3, cones=2, p=2, q=1, answer=UNBOUNDED) + body + bytes([1]) + \
        sp(1) + sp(2) + values(-1, 0) + sp(0.5)
    # larger cones, dense and sparse
    yield "order-30", solver_header(V=2, cones=1) + cone(30) + bytes([9]) + spectrum(3, [(0, 1)] * 20 + [(1, 1)] * 10) + \
        values(1, -0.5)
    yield "order-16-sparse-basis", solver_header(V=4, cones=1, p=1) + cone(16, BASIS, sparse=True) + bytes([3]) + \
        spectrum(0, [(1, 1)] * 16) + values(1, 0, 0, 1) + row([0, 0, 1, 0], 0, 1)
    # zero data: every coefficient 0
    yield "zero-data", solver_header(V=2, cones=1, p=1) + cone(2) + bytes([0]) + spectrum(0, [(2, 1), (2, 1)])


def main():
    for name, seeds in [("scalbox", scalbox_seeds), ("hermceil", herm_seeds), ("hermfloor", herm_seeds),
                        ("detbarrier", detbarrier_seeds), ("solver", solver_seeds)]:
        folder = os.path.join(HERE, "corpus", name)
        os.makedirs(folder, exist_ok=True)
        for seed, data in seeds():
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
