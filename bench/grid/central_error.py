"""Largest |got - want| over the central quarter of two grids, or with
--trim N over all but N cells along each edge, in % of want's peak there.
Usage: central_error.py GOT.nc WANT.nc [--trim N]"""
import sys

import netCDF4
import numpy as np


def values(path):
    with netCDF4.Dataset(path) as d:
        name = [v for v in d.variables if d.variables[v].ndim == 2][0]
        return np.array(d.variables[name][:], dtype=float)


got, want = values(sys.argv[1]), values(sys.argv[2])
ny, nx = want.shape
if len(sys.argv) == 5 and sys.argv[3] == "--trim":
    t = int(sys.argv[4])
    box = (slice(t, ny - t), slice(t, nx - t))
else:
    box = (slice(ny // 4, 3 * ny // 4), slice(nx // 4, 3 * nx // 4))
peak = np.abs(want[box]).max()
print(f"{100 * np.abs(got[box] - want[box]).max() / peak:.4f}")
