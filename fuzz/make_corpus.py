#!/usr/bin/env python3
"""Writes the fuzz seed corpus, fuzz/corpus/NAME/*, in the byte format that
fuzz/problem.h describes. Each seed is one of the cases the tests use: the
mixed layouts, the pass-through and edge cases, and a few near misses. Run it
again after changing the format; the files are committed."""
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


def main():
    for name, seeds in [("scalbox", scalbox_seeds), ("hermceil", herm_seeds), ("hermfloor", herm_seeds),
                        ("detbarrier", detbarrier_seeds)]:
        folder = os.path.join(HERE, "corpus", name)
        os.makedirs(folder, exist_ok=True)
        for seed, data in seeds():
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
