"""Speed of the Python module on big surveys (not a test; run by hand).

    PYTHONPATH=build/python /usr/bin/python3 bench/python/survey_speed.py frame LINES SAMPLES
        the DataFrame path (in memory) against `brisandel transform` on the same CSV (start to end)
    PYTHONPATH=build/python /usr/bin/python3 bench/python/survey_speed.py dask SAMPLES WORKERS FOLDER [THREADS [FFT]]
        continuation of a zarr survey of SAMPLES samples (lines of 4096, stored in chunks of 10^6 points) on
        WORKERS worker processes of THREADS threads [1] and FFT threads per task [1], read lazily and written back
        chunk by chunk; time and peak memory per worker. The survey is written into FOLDER once and kept for
        later runs; SURVEY_UNCOMPRESSED=1 stores it and the result without zarr's compressor, SURVEY_FORMAT=netcdf
        as netCDF-4 files (chunks of 10^6 points, uncompressed) instead
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np


def survey(lines, samples, seed=1):
    rng = np.random.default_rng(seed)
    s = 10.0 * np.arange(samples)
    g = np.sin(s / 700.0)[None, :] + rng.normal(0, 0.01, (lines, samples))
    return np.repeat(np.arange(lines, dtype=np.int32) + 1000, samples), g.reshape(-1)


def frame(lines, samples):
    import pandas as pd

    import brisandel

    line, g = survey(lines, samples)
    s = np.tile(10.0 * np.arange(samples), lines)
    df = pd.DataFrame({"line": line, "x": s * 0.6, "y": s * 0.8, "gravity_mgal": g})
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "survey.csv")
        df.to_csv(path, index=False, float_format="%.10g")
        df = pd.read_csv(path, float_precision="round_trip")
        exe = os.environ.get("BRISANDEL_EXE", "build/bin/brisandel")
        start = time.perf_counter()
        subprocess.run([exe, "-q", "transform", "-t", "continuation", "--height", "100", path, "-o",
                        os.path.join(folder, "out.csv")], check=True)
        program = time.perf_counter() - start
    start = time.perf_counter()
    out = brisandel.transform(df, "continuation", height=100)
    python = time.perf_counter() - start
    assert out.shape[1] == 5
    print(f"{lines} x {samples}: program (CSV to CSV) {program:.2f} s, DataFrame in memory {python:.2f} s, "
          f"ratio {python / program:.2f}")


def _cpu_seconds():
    import resource

    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


class _Memory:
    """Each worker's resident memory, sampled from /proc every 0.2 s on the client's side (no work on the workers)."""

    def __init__(self, pids):
        import threading

        self.pids, self.samples, self.stop = pids, {p: [] for p in pids}, threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    @staticmethod
    def _status(pid, key):
        with open(f"/proc/{pid}/status") as f:
            for row in f:
                if row.startswith(key):
                    return int(row.split()[1]) / 1024  # MiB
        return 0.0

    def _sample(self):
        while not self.stop.wait(0.2):
            for p in self.pids:
                self.samples[p].append(self._status(p, "VmRSS"))

    def finish(self):
        """Per worker: (resident at the start, the most resident in each fifth of the run, peak)."""
        self.stop.set()
        self.thread.join()
        out = []
        for p, s in self.samples.items():
            fifths = [max(s[len(s) * k // 5:max(len(s) * (k + 1) // 5, 1)], default=0.0) for k in range(5)]
            out.append((s[0] if s else 0.0, fifths, self._status(p, "VmHWM")))
        return out


def _busy(tasks):
    """From Dask's task stream: the share of the span from the first task's start to the last one's end that
    the worker threads spent in tasks, and the mean time the threads waited for the last task after their own."""
    spans = {}
    for t in tasks:
        for s in t.get("startstops", ()):
            if s["action"] == "compute":
                spans.setdefault((t["worker"], t["thread"]), []).append((s["start"], s["stop"]))
    if not spans:
        return 0.0, 0.0
    first = min(a for v in spans.values() for a, _ in v)
    last = max(b for v in spans.values() for _, b in v)
    work = sum(b - a for v in spans.values() for a, b in v)
    waits = [last - max(b for _, b in v) for v in spans.values()]
    return work / (len(spans) * (last - first)), sum(waits) / len(waits)


def _codec():
    """SURVEY_CODEC: zarr's compressor for the stores ("default": zarr's, Blosc lz4 level 5 with byte shuffle;
    "none"; or "CNAME-LEVEL", Blosc with byte shuffle)."""
    name = os.environ.get("SURVEY_CODEC", "default")
    if os.environ.get("SURVEY_UNCOMPRESSED") or name == "none":
        return {"compressor": None}
    if name == "default":
        return {}
    from numcodecs import Blosc

    cname, level = name.rsplit("-", 1)
    return {"compressor": Blosc(cname=cname, clevel=int(level), shuffle=Blosc.SHUFFLE)}


def dask_run(total, workers, folder, threads=1, fft_threads=1):
    import dask.array as da
    import xarray as xr
    from distributed import Client, LocalCluster, get_task_stream

    import brisandel.dask as bd

    samples = 4096
    lines = total // samples
    n = lines * samples
    # Stored chunks of 10^6 points: lines of 4,096 cross every chunk's ends.
    chunk = 1_000_000
    netcdf = os.environ.get("SURVEY_FORMAT") == "netcdf"
    suffix = ".nc" if netcdf else ".zarr"
    store, out = os.path.join(folder, f"survey-{n}{suffix}"), os.path.join(folder, "out" + suffix)
    plain = _codec()
    if plain:
        store = store.replace(suffix, "-" + os.environ.get("SURVEY_CODEC", "none") + suffix)
    if netcdf:
        # netCDF-4 in chunks of the same size, without compression.
        plain = {"chunksizes": (chunk,)}
    if netcdf and os.path.exists(out):
        os.remove(out)
    with LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True, dashboard_address=None,
                      memory_limit="4GiB") as cluster, Client(cluster) as client:
        if not os.path.exists(store):
            # The survey written chunk by chunk, never whole in memory; kept for later runs.
            line = da.arange(n, chunks=chunk, dtype=np.int64) // samples + 1000
            s = (da.arange(n, chunks=chunk) % samples) * 10.0
            g = da.sin(s / 700.0) + da.random.RandomState(1).normal(0, 0.01, n, chunks=chunk)
            start = time.perf_counter()
            bd.write_survey(xr.Dataset({"gravity_mgal": ("point", g)},
                                       coords={"line": ("point", line.astype(np.int32))}),
                            store, encoding={"gravity_mgal": plain, "line": plain}, **({} if netcdf else {"mode": "w"}))
            print(f"wrote {n:.3g} samples in {time.perf_counter() - start:.1f} s")
        cpu = client.run(_cpu_seconds)
        load = os.getloadavg()[0]
        memory = _Memory(list(client.run(os.getpid).values()))
        start = time.perf_counter()
        with get_task_stream(client) as stream:
            ds = bd.open_survey(store, points=int(os.environ.get("SURVEY_POINTS", bd.POINTS_PER_TASK)))
            result = bd.transform(ds, "continuation", height=100, interval=10.0, azimuth=0.0, threads=fft_threads)
            # The new variable alone: the line coordinate is in the survey already.
            bd.write_survey(result[["continued_mgal"]].reset_coords(drop=True), out,
                            encoding={"continued_mgal": plain}, **({} if netcdf else {"mode": "w"}))
        elapsed = time.perf_counter() - start
        busy, idle = _busy(stream.data)
        cpu = sum(after - cpu[w] for w, after in client.run(_cpu_seconds).items())
        rss = memory.finish()
        print(f"{n:.3g} samples on {workers} workers of {threads} threads ({fft_threads} FFT thread(s) per task), "
              f"{ds['gravity_mgal'].data.numblocks[0]} tasks: {elapsed:.1f} s, {n / elapsed / 1e6:.1f} Msamples/s; "
              f"peak memory per worker {max(r[2] for r in rss):.0f} MiB (each: {', '.join(f'{r[2]:.0f}' for r in rss)}"
              f"; at the start {max(r[0] for r in rss):.0f}, the most in each fifth of the run "
              f"{', '.join(f'{max(r[1][k] for r in rss):.0f}' for k in range(5))}); workers' CPU {cpu:.0f} s "
              f"({n / cpu / 1e6:.2f} Msamples per CPU second); workers busy {100 * busy:.0f}% of the tasks' span, "
              f"{idle:.1f} s idle at the end; load average {load:.1f} to {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    if sys.argv[1] == "frame":
        frame(int(sys.argv[2]), int(sys.argv[3]))
    else:
        dask_run(int(float(sys.argv[2])), int(sys.argv[3]), sys.argv[4], int(sys.argv[5]) if len(sys.argv) > 5 else 1,
                 int(sys.argv[6]) if len(sys.argv) > 6 else 1)
