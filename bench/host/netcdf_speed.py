#!/usr/bin/python3
"""netCDF line data to netCDF line data against GMT's grdfft on a netCDF grid.

The survey of host_bench (LINES lines of SAMPLES samples 25 m apart: gravity
over a buried cylinder moved along line by line, a magnetic channel, x and
y) is written as a CF ragged-array line dataset twice, its variables in
doubles and in floats, and its gravity as a float grid for GMT (a row per
line; all untimed). Then, held to each number of cores by taskset, the same
upward continuation (100 m) three times each, the rows taking turns and
the fastest counting (other work on a shared machine only ever slows a
run): `brisandel transform` netCDF to netCDF with as many threads as
cores, and `gmt grdfft -C100`.
Times are wall seconds start to end, the output synced to the disk by
brisandel (GMT does not sync); peak is the resident memory
(/usr/bin/time). Needs numpy and netCDF4 (Debian's python3-netcdf4), and
gmt for its rows.

Usage: bench/host/netcdf_speed.py BUILD_DIR [LINES SAMPLES] [--cores 2,8]
       [--runs 3] [--no-gmt] [--keep DIR] [--compare EXE]
(--compare: another brisandel, a build of another commit, timed beside.)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import netCDF4
import numpy as np

SPACING = 25.0
FILL = -99999.0


def gravity(s, centre):
    d = s - centre
    return np.round((2 * 6.6726e-11 * 300 * np.pi * 150 * 150 * 400 / (d * d + 400 * 400) * 1e5 + 1e-5 * s) * 1e6) / 1e6


def write_survey(path, lines, samples, dtype):
    """The survey as line data in dtype ('f8' or 'f4'), a block of lines at a time."""
    ds = netCDF4.Dataset(path, "w", format="NETCDF4")
    ds.Conventions = "CF-1.8, ACDD-1.3"
    ds.featureType = "trajectory"
    ds.title = "netcdf_speed survey"
    ds.createDimension("point", lines * samples)
    ds.createDimension("line", lines)
    name = ds.createVariable("line", str, ("line",))
    name.cf_role = "trajectory_id"
    first = ds.createVariable("line_index", "i8", ("line",))
    count = ds.createVariable("line_count", "i8", ("line",))
    count.sample_dimension = "point"
    first[:] = np.arange(lines, dtype="i8") * samples
    count[:] = np.full(lines, samples, dtype="i8")
    name[:] = np.array([str(1000 + k) for k in range(lines)], dtype=object)
    variables = {}
    for v, units in (("x", "m"), ("y", "m"), ("gravity_mgal", "mGal"), ("magnetic_nt", "nT")):
        variables[v] = ds.createVariable(v, dtype, ("point",), fill_value=FILL, chunksizes=(min(65536, lines * samples),))
        variables[v].units = units
    s = SPACING * np.arange(samples)
    block = max(1, (1 << 20) // samples)
    for k0 in range(0, lines, block):
        k = np.arange(k0, min(lines, k0 + block))[:, None]
        centre = 12.5 * samples + 3.0 * k
        points = slice(k0 * samples, (k0 + len(k)) * samples)
        shape = (len(k), samples)
        variables["x"][points] = np.broadcast_to(500000.0 + 200.0 * k, shape).ravel()
        variables["y"][points] = np.broadcast_to(6000000.0 + s, shape).ravel()
        variables["gravity_mgal"][points] = gravity(s, centre).ravel()
        variables["magnetic_nt"][points] = (np.round(80.0 * np.cos((s - centre) / 700.0) * 1e3) / 1e3).ravel()
    ds.close()


def write_grid(path, lines, samples):
    """The gravity as GMT reads a grid: z(y, x) in floats, classic netCDF."""
    ds = netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET")
    ds.createDimension("x", samples)
    ds.createDimension("y", lines)
    x = ds.createVariable("x", "f8", ("x",))
    y = ds.createVariable("y", "f8", ("y",))
    z = ds.createVariable("z", "f4", ("y", "x"))
    s = SPACING * np.arange(samples)
    x[:] = s
    y[:] = 200.0 * np.arange(lines)
    block = max(1, (1 << 20) // samples)
    for k0 in range(0, lines, block):
        k = np.arange(k0, min(lines, k0 + block))[:, None]
        z[k0 : k0 + len(k), :] = gravity(s, 12.5 * samples + 3.0 * k).astype("f4")
    ds.close()


def timed(command, cores, cwd):
    """Wall seconds and peak MB of one run held to the given cores."""
    stats = os.path.join(cwd, "time.txt")
    run = ["/usr/bin/time", "-f", "%e %M", "-o", stats, "taskset", "-c", ",".join(map(str, cores))] + command
    done = subprocess.run(run, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(command)}\n{done.stderr}")
    with open(stats) as f:
        seconds, kb = f.read().split()[-2:]
    return float(seconds), int(kb) / 1024.0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build")
    p.add_argument("lines", nargs="?", type=int, default=2000)
    p.add_argument("samples", nargs="?", type=int, default=4096)
    p.add_argument("--cores", default="2,8")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--no-gmt", action="store_true")
    p.add_argument("--keep", help="folder for the files (kept); else a temporary one")
    p.add_argument("--compare", help="another brisandel program to time beside")
    a = p.parse_args()
    exe = os.path.join(os.path.abspath(a.build), "bin", "brisandel")
    gmt = None if a.no_gmt else shutil.which("gmt")
    available = sorted(os.sched_getaffinity(0))
    counts = [int(c) for c in a.cores.split(",")]
    if max(counts) > len(available):
        sys.exit(f"only {len(available)} cores available")

    work = a.keep or tempfile.mkdtemp(prefix="netcdf_speed_")
    os.makedirs(work, exist_ok=True)
    try:
        n = a.lines * a.samples
        print(f"{a.lines} lines x {a.samples} samples ({n:.3g} samples); files in {work}", flush=True)
        for dtype in ("f8", "f4"):
            write_survey(os.path.join(work, f"survey_{dtype}.nc"), a.lines, a.samples, dtype)
        if gmt:
            write_grid(os.path.join(work, "grid.nc"), a.lines, a.samples)
        for name in os.listdir(work):
            print(f"  {name}: {os.path.getsize(os.path.join(work, name)) / 1e6:.0f} MB")
        # The inputs on the disk first: their write-back would slow the first runs.
        os.sync()

        rows = []  # (label, {cores: (seconds, MB)}, input, program)
        for dtype, label in (("f8", "doubles"), ("f4", "floats")):
            rows.append((f"brisandel transform, netCDF line data in {label} to netCDF", {}, f"survey_{dtype}.nc", exe))
            if a.compare:
                rows.append((f"the same, {a.compare}", {}, f"survey_{dtype}.nc", os.path.abspath(a.compare)))
        if gmt:
            rows.append(("GMT grdfft -C100, the gravity as a float netCDF grid", {}, "grid.nc", gmt))
        for count in counts:
            cores = available[:count]
            # The rows take turns, run by run, so that the load of a shared
            # machine falls on all of them alike.
            for _ in range(a.runs):
                for label, results, source, program in rows:
                    if source == "grid.nc":
                        command = [program, "grdfft", "grid.nc", "-C100", "-Ggrid_out.nc"]
                        output = "grid_out.nc"
                    else:
                        output = "out.nc"
                        command = [program, "-q", "--threads", str(count), "transform", "--column", "gravity_mgal",
                                   "--type", "continuation", "--height", "100", source, "-o", output]
                    if os.path.exists(os.path.join(work, output)):
                        os.remove(os.path.join(work, output))
                    r = timed(command, cores, work)
                    if count not in results or r[0] < results[count][0]:
                        results[count] = r
            for label, results, _, _ in rows:
                print(f"  {label}, {count} cores: {results[count][0]:.2f} s, {results[count][1]:.0f} MB", flush=True)
            for output in ("out.nc", "grid_out.nc"):
                if os.path.exists(os.path.join(work, output)):
                    os.remove(os.path.join(work, output))

        print()
        head = " | ".join(f"{c} threads, {c} cores | peak" for c in counts)
        print(f"| {a.lines:,} lines × {a.samples:,} samples, fastest of {a.runs} | {head} |")
        print("|---|" + "---|---|" * len(counts))
        for label, results, _, _ in rows:
            cells = " | ".join(f"{results[c][0]:.2f} s | {results[c][1]:.0f} MB" for c in counts)
            print(f"| {label} | {cells} |")
        if gmt:
            g = rows[-1][1]
            for label, results, _, _ in rows[:-1]:
                ratios = ", ".join(f"{results[c][0] / g[c][0]:.2f} on {c} cores" for c in counts)
                print(f"{label} / GMT: {ratios}")
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
