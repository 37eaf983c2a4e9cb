#!/usr/bin/env python3
"""Upward continuation of every line of a survey, written the way a
geophysicist would with numpy and pandas: read_csv, one FFT per line, to_csv.

The same work as `brisandel transform --type continuation`: the trend through
the line's end levels taken out, a point-symmetric extension over half the
line faded to zero, zeros to three times that length, rounded up to small prime
factors, exp(-|k| h) on the spectrum, the trend put back, eight significant
digits out.

Usage: numpy_filter.py INPUT OUTPUT COLUMN HEIGHT
       numpy_filter.py --check   (exit 0 when numpy and pandas import)
"""
import sys


def fast_length(m):
    n = max(m, 1)
    while True:
        k = n
        for p in (2, 3, 5, 7):
            while k % p == 0:
                k //= p
        if k == 1:
            return n
        n += 1


def end_level(np, v, backwards):
    m = v.size
    c = np.arange(m) - (m - 1) / 2.0
    mean = v.mean()
    slope = (c * (v - mean)).sum() / (c * c).sum() if m > 1 else 0.0
    half = (m - 1) / 2.0
    return mean - slope * half if backwards else mean + slope * half


def continue_line(np, v, dx, height):
    n = v.size
    # The straight line through the two end levels, each from the 8 samples
    # at that end.
    m = min(max(n // 16, 1), 8)
    first, last = end_level(np, v[:m], True), end_level(np, v[-m:], False)
    mean, slope = 0.5 * (first + last), (last - first) / (n - 1)
    i = np.arange(n) - (n - 1) / 2.0
    r = v - (mean + slope * i)
    # Point-symmetric about each end sample over half the line, faded by a
    # squared raised cosine, then zeros to three times the extended line.
    e = min(int(round(0.5 * n)), n - 1)
    w = (0.5 * (1 + np.cos(np.pi * np.arange(1, e + 1) / (e + 1)))) ** 2
    right = w * (2 * r[-1] - r[n - 2 - np.arange(e)])
    left = (w * (2 * r[0] - r[1 + np.arange(e)]))[::-1]
    size = fast_length(3 * (n + 2 * e))
    padded = np.zeros(size)
    padded[:e] = left
    padded[e:e + n] = r
    padded[e + n:2 * e + n] = right
    k = 2 * np.pi * np.fft.rfftfreq(size, dx)
    out = np.fft.irfft(np.fft.rfft(padded) * np.exp(-k * height), size)
    return out[e:e + n] + mean + slope * i


def main():
    try:
        import numpy as np
        import pandas as pd
    except ImportError as e:
        print("numpy_filter: %s" % e, file=sys.stderr)
        return 3
    if sys.argv[1:] == ["--check"]:
        return 0
    src, dst, column, height = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    table = pd.read_csv(src)
    result = np.empty(len(table))
    for _, rows in table.groupby("line", sort=False).indices.items():
        x = table["x"].to_numpy()[rows]
        y = table["y"].to_numpy()[rows]
        dx = np.hypot(x[-1] - x[0], y[-1] - y[0]) / (rows.size - 1)
        result[rows] = continue_line(np, table[column].to_numpy()[rows], dx, height)
    table[column + "_up"] = result
    table.to_csv(dst, index=False, float_format="%.8g")
    return 0


if __name__ == "__main__":
    sys.exit(main())
