#!/usr/bin/env python3
"""Reads the netCDF a transform wrote from the test's survey with the netCDF4
package and compares it with the same run's CSV output.
Usage: netcdf_cli_read_back.py OUT.nc DIRECT.csv
Prints "ok" or the differences and exits 1."""
import csv
import math
import sys

import netCDF4


def main(path, direct):
    with open(direct) as f:
        rows = list(csv.DictReader(f))
    ds = netCDF4.Dataset(path)
    problems = []
    if "CF-1.8" not in ds.Conventions or ds.featureType != "trajectory":
        problems.append("conventions %r %r" % (ds.Conventions, ds.featureType))
    if ds.title != "a test survey":
        problems.append("title %r" % ds.title)
    history = ds.history.split("\n")
    if len(history) != 2 or history[0] != "made by the test" or "brisandel transform" not in history[1] \
            or "continuation" not in history[1]:
        problems.append("history %r" % ds.history)
    want = {"x": ("m", "easting"), "y": ("m", "northing"), "mag": ("nT", "total-field anomaly"),
            "continued": ("nT", None)}
    for name, (units, long_name) in want.items():
        var = ds.variables.get(name)
        if var is None:
            problems.append("no variable " + name)
            continue
        if var.units != units or var._FillValue != -99999.0 or var.dimensions != ("point",):
            problems.append("%s: units %r fill %r" % (name, var.units, var._FillValue))
        if long_name and var.long_name != long_name:
            problems.append("%s: long_name %r" % (name, var.long_name))
    if ds.variables["line_count"].sample_dimension != "point":
        problems.append("line_count has no sample_dimension")
    names = list(ds.variables["line"][:])
    firsts = [int(v) for v in ds.variables["line_index"][:]]
    counts = [int(v) for v in ds.variables["line_count"][:]]
    lines = []
    for row in rows:
        if not lines or lines[-1] != row["line"]:
            lines.append(row["line"])
    if names != lines:
        problems.append("line names %r" % names)
    if sum(counts) != len(rows) or len(ds.dimensions["point"]) != len(rows) \
            or firsts != [sum(counts[:k]) for k in range(len(counts))]:
        problems.append("line index %r %r" % (firsts, counts))
    for name in want:
        if name not in ds.variables:
            continue
        values = ds.variables[name][:]
        mask = netCDF4.numpy.ma.getmaskarray(values)
        for i, row in enumerate(rows):
            text = row[name]
            if (text == "") != bool(mask[i]):
                problems.append("%s at %d: %r against %r" % (name, i, values[i], text))
                break
            if text == "":
                continue
            got, expected = float(values[i]), float(text)
            # The CSV keeps eight digits of a computed channel.
            close = abs(got - expected) <= 1e-7 * abs(expected) if name == "continued" else got == expected
            if not close:
                problems.append("%s at %d: %r against %r" % (name, i, got, text))
                break
    ds.close()
    if problems:
        print("\n".join(problems))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
