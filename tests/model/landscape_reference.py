#!/usr/bin/env python3
"""allelon-batch --landscape held against numpy.

For functions whose single-precision values numpy reproduces exactly (x = k
on [0, 2^len), integer polynomials, a square root), every figure is worked
out here from its definition with numpy arrays: the neighbourhoods, the
optima, each start's steepest ascent, Pearson's r by numpy.corrcoef (and
scipy.stats.pearsonr when scipy is there), the autocorrelation over ordered
neighbour pairs. Exit status 0 when every row agrees.
"""
import argparse
import math
import subprocess
import sys

import numpy as np

CASES = [
    # expression, bits, f(k) as float64 before rounding to single
    ("-(x-12)*(x-12)*(x-40)", 6, lambda k: -(k - 12.0) * (k - 12.0) * (k - 40.0)),
    ("x*(63-x)*(x-30)", 6, lambda k: k * (63.0 - k) * (k - 30.0)),
    ("-abs(x-100)+abs(x-300)/2", 9, lambda k: -np.abs(k - 100.0) + np.abs(k - 300.0) / 2),
    ("sqrt(x-20)", 7, lambda k: np.sqrt(np.where(k - 20.0 >= 0, k - 20.0, np.nan))),
    ("(x-5)*(x-5)*(x-30)*(x-30)", 5, lambda k: (k - 5.0) ** 2 * (k - 30.0) ** 2),
]


def gray(k):
    return k ^ (k >> 1)


def neighbours(kind, bits):
    """For each point, its neighbours in tie order (an n x m array, -1: none)."""
    n = 1 << bits
    k = np.arange(n, dtype=np.int64)
    if kind == "integer":
        left = np.where(k > 0, k - 1, -1)
        right = np.where(k < n - 1, k + 1, -1)
        return np.stack([left, right], axis=1)
    # The point each Gray row codes, to map flipped rows back to points.
    point_of_row = np.empty(n, dtype=np.int64)
    point_of_row[gray(k)] = k
    cols = []
    for position in range(bits):
        flip = 1 << (bits - 1 - position)
        cols.append(k ^ flip if kind == "binary" else point_of_row[gray(k) ^ flip])
    return np.stack(cols, axis=1)


def rank(f):
    """Values as ranks where NaN is below everything."""
    return np.where(np.isnan(f), -np.inf, f), np.isnan(f)


def figures(f, kind, bits):
    n = 1 << bits
    nb = neighbours(kind, bits)
    valid = nb >= 0
    nbc = np.where(valid, nb, 0)
    key = np.where(np.isnan(f), -np.inf, f).astype(np.float64)
    # NaN below -inf: ties between them broken by a second key.
    isnan = np.isnan(f)
    def above(a_idx, b_idx):
        return (~isnan[a_idx]) & (isnan[b_idx] | (key[a_idx] > key[b_idx]))

    k = np.arange(n)
    best = nbc[:, 0].copy()
    for j in range(1, nb.shape[1]):
        cand = nbc[:, j]
        take = valid[:, j] & above(cand, best)
        best = np.where(take, cand, best)
    move = above(best, k)
    nxt = np.where(move, best, k)
    end = nxt.copy()
    while True:
        new = end[end]
        if np.array_equal(new, end):
            break
        end = new

    finite = np.isfinite(f)
    numbers = ~isnan
    f_opt = key[numbers].max() if numbers.any() else math.nan
    globals_ = np.flatnonzero(numbers & (f == f_opt))
    weak = np.ones(n, dtype=bool)
    strict = np.ones(n, dtype=bool)
    for j in range(nb.shape[1]):
        cand = nbc[:, j]
        v = valid[:, j]
        weak &= ~(v & above(cand, k))
        strict &= ~v | above(k, cand)
    weak &= numbers
    strict &= numbers
    basin = np.mean(numbers[end] & (f[end] == f_opt)) if len(globals_) else math.nan

    fdc = math.nan
    if len(globals_):
        if kind == "integer":
            d = np.min(np.abs(k[:, None] - globals_[None, :]), axis=1)
        else:
            rows = k if kind == "binary" else gray(k)
            grow = rows[globals_]
            x = rows[:, None] ^ grow[None, :]
            d = np.array([min(bin(int(v)).count("1") for v in row) for row in x])
        fs, ds = f[finite].astype(np.float64), d[finite].astype(np.float64)
        if len(fs) > 1 and fs.std() > 0 and ds.std() > 0:
            fdc = np.corrcoef(fs, ds)[0, 1]
            try:
                from scipy.stats import pearsonr
                r = pearsonr(fs, ds)[0]
                assert abs(r - fdc) < 1e-12, (r, fdc)
            except ImportError:
                pass

    diffs = []
    for j in range(nb.shape[1]):
        ok = valid[:, j] & finite & finite[nbc[:, j]]
        diffs.append((f[ok].astype(np.float64) - f[nbc[ok, j]].astype(np.float64)) ** 2)
    diffs = np.concatenate(diffs)
    var = f[finite].astype(np.float64).var() if finite.any() else 0.0
    rho = 1 - diffs.mean() / (2 * var) if len(diffs) and var > 0 else math.nan
    length = math.nan if math.isnan(rho) or rho <= 0 else (math.inf if rho >= 1 else -1 / math.log(rho))
    return {
        "points": n, "f_opt": f_opt, "x_opt": float(globals_[0]) if len(globals_) else math.nan,
        "global_points": len(globals_), "optima_strict": int(strict.sum()), "optima_weak": int(weak.sum()),
        "sahc_global_basin": basin, "fdc": fdc, "autocorrelation_1": rho, "correlation_length": length,
    }


def same(a, b, rel):
    if isinstance(b, float) and math.isnan(b):
        return math.isnan(a)
    if isinstance(b, float) and math.isinf(b):
        return a == b
    return abs(a - b) <= rel * max(1.0, abs(b))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--batch", required=True)
    args = ap.parse_args()
    failures = 0
    for expression, bits, fn in CASES:
        k = np.arange(1 << bits, dtype=np.float64)
        with np.errstate(invalid="ignore"):
            f = fn(k).astype(np.float32)
        out = subprocess.run([args.batch, "--landscape", "--expr", expression, "--low", "0", "--high",
                              str(1 << bits), "--bits", str(bits)], capture_output=True, text=True, check=True).stdout
        lines = out.strip().split("\n")
        header = lines[0].split(",")
        for line, kind in zip(lines[1:], ["binary", "gray", "integer"]):
            row = dict(zip(header, line.split(",")))
            assert row["coding"] == kind
            want = figures(f, kind, bits)
            for name, value in want.items():
                got = float(row[name])
                if name in ("f_opt", "x_opt"):  # singles, in their shortest text
                    got, value = float(np.float32(got)), float(np.float32(value))
                rel = 0 if name in ("points", "global_points", "optima_strict", "optima_weak", "f_opt", "x_opt") else 1e-9
                if not same(got, float(value), rel):
                    print(f"{expression} ({bits} bits) {kind} {name}: allelon-batch {row[name]}, numpy {value}")
                    failures += 1
    print(f"{len(CASES)} functions x 3 neighbourhoods: {'all agree' if not failures else f'{failures} differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
