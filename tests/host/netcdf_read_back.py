#!/usr/bin/env python3
"""Reads a netCDF line dataset with the netCDF4 package and compares it with
the text the test wrote beside it. Usage: netcdf_read_back.py FILE EXPECTED
Prints "ok" or the first difference and exits 1."""
import math
import sys

import netCDF4


def main(path, expected):
    channels, lines = [], []
    with open(expected) as f:
        rows = f.read().split("\n")
    i = 0
    while i < len(rows) and rows[i]:
        words = rows[i].split(" ")
        if words[0] == "channel":
            channels.append((words[1], words[2], float(words[3])))
            i += 1
            continue
        count, name = int(words[1]), rows[i].split(" ", 2)[2]
        values = [[float(w) for w in rows[i + 1 + c].split()] for c in range(len(channels))]
        lines.append((name, count, values))
        i += 1 + len(channels)

    ds = netCDF4.Dataset(path)
    problems = []
    if "CF-1.8" not in ds.Conventions or "ACDD-1.3" not in ds.Conventions:
        problems.append("Conventions: " + ds.Conventions)
    if ds.featureType != "trajectory" or ds.title != "a test survey":
        problems.append("global attributes")
    if ds.variables["line_count"].sample_dimension != "point":
        problems.append("line_count has no sample_dimension point")
    names = list(ds.variables["line"][:])
    firsts = list(ds.variables["line_index"][:])
    counts = list(ds.variables["line_count"][:])
    if names != [l[0] for l in lines]:
        problems.append("line names %r" % names)
    for c, (name, units, fill) in enumerate(channels):
        var = ds.variables[name]
        if var.units != units or var._FillValue != fill:
            problems.append("%s: units %r fill %r" % (name, var.units, var._FillValue))
        raw = var[:]
        for k, (line, count, values) in enumerate(lines):
            if counts[k] != count:
                problems.append("line %s has %d points" % (line, counts[k]))
                continue
            got = raw[firsts[k]:firsts[k] + count]
            for j, want in enumerate(values[c]):
                masked = got.mask is not False and bool(netCDF4.numpy.ma.getmaskarray(got)[j])
                if math.isnan(want) != masked or (not masked and float(got[j]) != want):
                    problems.append("%s of line %s at %d: %r, not %r" % (name, line, j, got[j], want))
                    break
    ds.close()
    if problems:
        print("\n".join(problems))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
