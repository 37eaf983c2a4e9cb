"""A small survey for comparisons with the command line: lines of several lengths, azimuths and spacings in
x/y, one irregular (for resample=True), gaps, a regional; and the program run on it."""

import math
import os
import subprocess

import numpy as np

EXE = os.environ.get("BRISANDEL_EXE", "")


def cylinder_gravity(s, position, depth, radius=80.0, density=300.0):
    """mGal over a horizontal cylinder across the line (G = 6.6726e-11)."""
    return 2.0 * 6.6726e-11 * density * math.pi * radius**2 * depth / ((s - position) ** 2 + depth**2) * 1e5


def survey_frame(irregular=False, seed=5):
    """line, x, y, gravity_mgal: lines 1010, 1020, 1030 (and 1040 spaced irregularly, with irregular)."""
    import pandas as pd

    rng = np.random.default_rng(seed)
    rows = []
    specs = [(1010, 300, 10.0, 30.0), (1020, 517, 12.5, 100.0), (1030, 64, 25.0, 200.0)]
    if irregular:
        specs.append((1040, 200, 10.0, 80.0))
    for line, count, spacing, azimuth in specs:
        s = spacing * np.arange(count)
        if line == 1040:
            s = s + rng.uniform(-2.0, 2.0, count) * (np.arange(count) % 3 != 0)
        a = math.radians(azimuth)
        g = cylinder_gravity(s, s[-1] * 0.4, 150.0 + line % 100) + 0.3 + 1e-5 * s + rng.normal(0, 0.002, count)
        if line == 1020:
            g[100:103] = np.nan
        rows.append(pd.DataFrame({"line": line, "x": 5e5 + s * math.sin(a), "y": 6.1e6 + s * math.cos(a),
                                  "gravity_mgal": g}))
    return pd.concat(rows, ignore_index=True)


def write_csv(frame, path):
    """Every digit, so that the program reads the numbers the frame holds."""
    frame.to_csv(path, index=False, float_format=repr)


def run_program(tmp_path, args, csv_path):
    out = tmp_path / "program_out.csv"
    cmd = [EXE, "-q", "--profile", str(tmp_path / "profile.ini")] + args + [str(csv_path), "-o", str(out)]
    cmd += ["--precision", "full"]
    subprocess.run(cmd, check=True, capture_output=True)
    return out
