"""Surveys past one machine's memory: Brisandel runs over dask collections, partition by partition.

A survey held as a ``dask.dataframe.DataFrame`` or as a dask-backed
``xarray.Dataset`` (one point dimension, a line variable) runs through
:func:`filter` and :func:`transform` here: each partition (chunk) goes
through :func:`brisandel.filter` / :func:`brisandel.transform` on a worker,
with ``map_partitions`` for a DataFrame and one task per chunk for a Dataset:
no shuffle, no rechunk.

What the user must ensure. A DataFrame: **every line lies whole in one
partition** (a partition may hold many lines); a line cut in two is
transformed as two lines and its results differ near the cut. A dask
DataFrame read with one partition per file from files that each hold whole
lines (``dd.read_csv(pattern, blocksize=None)``) satisfies it;
``check_lines=True`` verifies it (one pass over the line column). A Dataset:
its chunks may cut lines anywhere (zarr's and netCDF's stored chunks are of
one size), but **each line's points are stored together, in order**, and no
line runs through a whole chunk into both neighbours (chunks longer than the
longest line always do); each chunk's task completes the lines at its ends
from the neighbouring chunks, the result has the survey's chunks and is
written back to stored chunks of the same size. ``check_lines=True`` verifies
that no line is stored in two places. :func:`by_line` rechunks a Dataset to
chunks that end at line boundaries, :func:`line_chunks` gives such sizes.

Threads: each partition call uses one thread (``threads=1``) unless told,
since Dask already runs one task per worker thread; 4 workers of 2 threads use
8 cores, not 8 x 8. Any :mod:`brisandel` call inside a Dask worker does the
same (making its lines, the spectrum and the analyses included) unless its
``threads=`` says otherwise. Transforms in one process take turns (FFTW's
planner is not thread-safe), so more cores go further as more worker
processes, or as ``threads=`` FFT threads per task, than as threads per
worker; a second thread per worker gains nothing now that a task's reading and
writing take little of it (on a 10^8-sample survey here, back to back, as fast
as one thread per worker, for 1.4 times the memory).

``lowpass="auto-survey"`` needs the whole survey: a first pass finds every
line's cut-off (:func:`brisandel.line_cutoffs`, partition by partition), their
median is the survey's, and the second pass filters with it
(``survey_cutoff=``), as ``brisandel filter --lowpass auto-survey`` does.
Warnings are raised in the workers (their logs), not in the client. In a
worker started by Dask's nanny, the first task sets glibc's allocation
thresholds back from the nanny's ``MALLOC_TRIM_THRESHOLD_`` (see
``_tune_allocator``): without that, runs take 1.7 times as long.

Binary storage: :func:`open_survey` opens zarr stores and netCDF files lazily
(dask arrays, chunk by chunk); :func:`write_survey` writes a result back chunk
by chunk.
"""

from typing import Any, Dict, Optional, Tuple

import numpy as _np

import brisandel as _b

__all__ = ["filter", "transform", "line_chunks", "by_line", "open_survey", "write_survey", "POINTS_PER_TASK"]

_TABLE = ("column", "line_column", "x_column", "y_column", "lon_column", "lat_column", "interval", "azimuth",
          "resample", "nodata", "max_gap", "on_long_gap", "on_bad_line", "dim", "source")


_TUNED = False
_TRIM = None


def _tune_allocator():
    """Once per worker process: glibc's thresholds back from the nanny's MALLOC_TRIM_THRESHOLD_.

    Dask's nanny starts workers with MALLOC_TRIM_THRESHOLD_=65536, which also
    stops glibc from raising its mmap threshold: every line's FFT buffers
    (hundreds of kB) are then mapped, faulted in and unmapped again, and a
    continuation takes 1.7 times as long (0.33 s instead of 0.19 s for 256
    lines of 4096 samples). Large blocks come from the heap again (up to
    32 MiB), and at most 64 MiB of free heap is kept before it goes back to
    the system.
    """
    global _TUNED, _TRIM
    if _TUNED:
        return
    _TUNED = True
    import os

    if "MALLOC_TRIM_THRESHOLD_" not in os.environ:
        return
    try:
        import ctypes

        libc = ctypes.CDLL("libc.so.6")
        m_trim_threshold, m_mmap_threshold = -1, -3
        libc.mallopt(m_mmap_threshold, 32 << 20)
        libc.mallopt(m_trim_threshold, 64 << 20)
        _TRIM = libc.malloc_trim
    except (OSError, AttributeError):
        pass


def _trim():
    """After a chunk's task: the free heap back to the system (see _window_task)."""
    if _TRIM is not None:
        _TRIM(0)


def _frame_part(part, call, args, kwargs, name):
    """One partition: its lines through Brisandel; an empty partition gets an empty column."""
    _tune_allocator()
    if len(part) == 0:
        return part.assign(**{name: _np.zeros(0)})
    return call(part, *args, **kwargs)


def _cutoffs_part(part, table):
    import pandas as pd

    if len(part) == 0:
        return pd.DataFrame({"cutoff_wavelength": _np.zeros(0)})
    return _b.line_cutoffs(part, **table)[["cutoff_wavelength"]]


def _kind(data) -> str:
    module = type(data).__module__
    if module.startswith("dask.dataframe") or module.startswith("dask_expr"):
        return "frame"
    if module.startswith("xarray.") and type(data).__name__ == "Dataset":
        return "dataset"
    raise TypeError(f"brisandel.dask runs a dask DataFrame or an xarray Dataset, not a {type(data).__name__}")


def _survey_cutoff(data, kind, table, survey=None) -> Optional[float]:
    """The first pass of auto-survey: every line's cut-off, partition by partition; their median."""
    if kind == "frame":
        import pandas as pd

        meta = pd.DataFrame({"cutoff_wavelength": _np.zeros(0)})
        cutoffs = data.map_partitions(_cutoffs_part, table, meta=meta).compute()["cutoff_wavelength"]
    else:
        cutoffs = survey.cutoffs(table).compute()
    return _b.survey_cutoff(list(cutoffs))


def _chunk_slices(ds, dim):
    sizes = ds.chunks.get(dim) if ds.chunks else None
    sizes = sizes or (ds.sizes[dim],)
    bounds = _np.concatenate([[0], _np.cumsum(sizes)])
    return [slice(int(a), int(b)) for a, b in zip(bounds[:-1], bounds[1:])]


def _check_frame_lines(data, line_column):
    """Raises ValueError when a line's rows lie in more than one partition."""
    parts = data[line_column].map_partitions(lambda s: s.drop_duplicates()).compute()
    seen = parts.groupby(parts.values).size()
    split = seen[seen > 1]
    if len(split):
        raise ValueError(f"line {split.index[0]!r} lies in {int(split.iloc[0])} partitions: each line must lie whole "
                         "in one (see brisandel.dask.line_chunks)")


# A Dataset's chunks may cut lines anywhere (zarr's and netCDF's are of one
# size). Each chunk's task runs the lines that touch it: its own points, the
# end of the line begun in the chunk before and the rest of the line going on
# into the next one, which a small task per chunk cuts from it (its first and
# last line, at most a line each). The lines at a cut run in both tasks, on
# the same points with the same settings, so both give the same numbers and
# each keeps its own chunk's: the result has the input's chunks and is
# written back to the same stored chunks without a rechunk, every chunk read
# once. A chunk's task waits only on its own chunk and its two neighbours'
# ends, so a worker holds few chunks read ahead (waiting on chunks two away
# as well, workers held seven at a time).


def _line_changes(line):
    """Where new lines start in one chunk: the positions (1 to n-1) whose line differs from the point before."""
    v = _np.asarray(line)
    differ = v[1:] != v[:-1]
    if v.dtype.kind == "f":
        differ &= ~(_np.isnan(v[1:]) & _np.isnan(v[:-1]))
    return _np.flatnonzero(differ) + 1


def _same_line(a, b) -> bool:
    return bool(a == b) or bool(a != a and b != b)


def _edges(arrays):
    """One chunk's first and last line, for its neighbours' tasks: (head, tail), each a tuple of arrays.

    Copies: a view would keep the whole chunk in the worker's memory. A
    chunk of one line is both (the chunk itself).
    """
    arrays = tuple(arrays)
    changes = _line_changes(arrays[0])
    if not len(changes):
        return arrays, arrays
    return (tuple(_np.array(a[: changes[0]]) for a in arrays),
            tuple(_np.array(a[changes[-1]:]) for a in arrays))


def _window_task(chunk, before, after, run, own):
    """One chunk's task: `run` on the whole lines touching it; the chunk's part of the result.

    `chunk` is the list of the chunk's arrays, emptied once the window holds
    them. `before`/`after` are the neighbours' (head, tail) (None at the
    survey's ends); with `own` the lines begun in this chunk only (each line
    counted once over the survey).
    """
    _tune_allocator()
    arrays = tuple(chunk)
    line = arrays[0]
    n = len(line)
    changes = _line_changes(line)
    before = before if before is not None and len(before[1][0]) else None
    after = after if after is not None and len(after[0][0]) else None
    continues = bool(n) and before is not None and _same_line(line[0], before[1][0][-1])
    goes_on = bool(n) and after is not None and _same_line(line[-1], after[0][0][0])
    if continues and goes_on and not len(changes):
        raise ValueError(f"line {_b._line_name(line[0])!r} runs through a whole chunk of {n} points into both "
                         "neighbours: each line must fit in two chunks (make the chunks longer than the longest "
                         "line, or see by_line)")
    lead = before[1] if continues else None
    trail = after[0] if goes_on else None
    if own and lead is not None:
        # The chunk's first line began in the chunk before: it is that chunk's.
        begun = int(changes[0]) if len(changes) else n
        arrays = tuple(a[begun:] for a in arrays)
        lead = None
        if begun == n:
            trail = None
    parts = [p for p in (lead, arrays, trail) if p is not None]
    window = list(parts[0]) if len(parts) == 1 else [_np.concatenate(c) for c in zip(*parts)]
    start = len(lead[0]) if lead is not None else 0
    # A chunk read for this task alone goes before the run, not after it: the
    # caller holds the list it gave.
    del parts, arrays, lead, trail, before, after
    chunk.clear()
    result = run(window, start, n)
    del window
    _trim()
    return result


def _chunk_reads(arrays):
    """Per chunk, what gives each array's chunk to a task: the chunk's own read, inline, where it reads storage
    without inputs (open_survey's chunks), else the chunk's key.

    A chunk read inline is read by each of its two tasks (its ends' and its
    own; a read of 4 Mi points takes about 20 ms, a transform of them 0.5 s),
    so no worker holds a chunk read ahead for a task that waits on its
    neighbours, nor sends one to another worker: a worker's memory is its
    running task's. Read as tasks of their own, up to seven chunks at a time
    waited in a worker.
    """
    from dask.core import keys_in_tasks
    from dask.sizeof import sizeof

    reads = []
    for x in arrays:
        graph = x.__dask_graph__()
        known = set(graph.keys())
        own = []
        for k in range(len(x.chunks[0])):
            task = graph[(x.name, k)]
            # Not a task that carries its data (an array inlined whole): each of
            # its copies would carry it to the workers.
            inline = (type(task) is tuple and task and callable(task[0]) and not keys_in_tasks(known, [task])
                      and sizeof(task) < (1 << 20))
            own.append(task if inline else (x.name, k))
        reads.append(own)
    return [list(chunk) for chunk in zip(*reads)]


class _Survey:
    """A Dataset's columns that a run reads, as dask arrays of the same chunks along the point dimension."""

    def __init__(self, data, dim, names, choice):
        import dask.array as da

        self.dim = dim
        self.line = names[choice["line"]] if choice["line"] is not None else None
        self.value = names[choice["value"]]
        self.coords = ((names[choice["x"]], names[choice["y"]]) if choice["x"] is not None else ())
        self.geographic = bool(choice["geographic"])
        self.names = [n for n in (self.line, self.value) + tuple(self.coords) if n is not None]
        arrays = [data[n].data for n in self.names]
        arrays = [a if isinstance(a, da.Array) else da.from_array(_np.asarray(a), chunks=-1) for a in arrays]
        if self.line is None:
            # One line: the whole survey in one task.
            arrays = [a.rechunk(-1) for a in arrays]
        chunks = arrays[self.names.index(self.value)].chunks[0]
        chunks = tuple(c for c in chunks if c > 0) or chunks[:1]
        arrays = [a.rechunk((chunks,)) if a.chunks[0] != chunks else a for a in arrays]
        self.arrays = arrays

    def table(self):
        """Keywords naming the columns, so that a task's window chooses what the whole survey chose."""
        names = dict(column=self.value)
        if self.line is not None:
            names["line_column"] = self.line
        if self.coords:
            keys = ("lon_column", "lat_column") if self.geographic else ("x_column", "y_column")
            names.update(zip(keys, self.coords))
        return names

    def _map(self, run, own, name, chunks, dtype):
        import dask.array as da
        from dask.base import tokenize
        from dask.highlevelgraph import HighLevelGraph

        a = self.arrays
        token = tokenize(name, *a, run, own)
        edges, out = f"{name}-edges-{token}", f"{name}-{token}"
        count = len(a[0].chunks[0])
        layer = {}
        reads = _chunk_reads(a)
        for k in range(count if count > 1 else 0):
            layer[(edges, k)] = (_edges, reads[k])
        for k in range(count):
            before = (edges, k - 1) if k > 0 else None
            after = (edges, k + 1) if k + 1 < count else None
            layer[(out, k)] = (_window_task, reads[k], before, after, run, own)
        graph = HighLevelGraph.from_collections(out, layer, dependencies=a)
        return da.Array(graph, out, chunks=(chunks,), dtype=dtype, meta=_np.empty(0, dtype))

    def run(self, call, args, kwargs, name):
        """The result along the survey's points, lazily, in its chunks."""
        import functools

        run = functools.partial(_run_window, self.names, self.dim, call, args, dict(kwargs, **self.table()), name)
        return self._map(run, False, "brisandel", self.arrays[0].chunks[0], _np.float64)

    def cutoffs(self, table):
        """Every line's cut-off, each line once (where it begins): a dask array of unknown chunks."""
        import functools

        keys = dict(table, **self.table())
        run = functools.partial(_cutoffs_window, self.names, self.dim, keys)
        return self._map(run, True, "brisandel-cutoffs", (_np.nan,) * len(self.arrays[0].chunks[0]), _np.float64)


def _window_dataset(names, dim, window):
    import xarray as xr

    return xr.Dataset({n: (dim, w) for n, w in zip(names, window)})


def _run_window(names, dim, call, args, kwargs, name, window, start, count):
    out = call(_window_dataset(names, dim, window), *args, **kwargs)
    return _np.ascontiguousarray(out[name].values[start:start + count])


def _cutoffs_window(names, dim, table, window, start, count):
    if not len(window[0]):
        return _np.zeros(0)
    return _b.line_cutoffs(_window_dataset(names, dim, window), **table)["cutoff_wavelength"].to_numpy()


def _dataset_columns(data, table):
    dim = table.get("dim") or list(data.dims)[0]
    if dim not in data.dims:
        raise TypeError(f"dim '{dim}' is not a dimension of the Dataset ({list(data.dims)})")
    names = [str(k) for k, v in data.data_vars.items() if v.dims == (dim,)]
    names += [str(k) for k, v in data.coords.items() if v.dims == (dim,) and k != dim and str(k) not in names]
    return dim, names


def _run(data, action, call, args, kwargs, name_of, check_lines):
    kind = _kind(data)
    kwargs = dict(kwargs)
    kwargs.setdefault("threads", 1)
    table = {k: kwargs[k] for k in _TABLE if k in kwargs and kwargs[k] is not None}
    if kind == "frame":
        meta = data._meta
        names = [str(c) for c in meta.columns]
        numeric = [meta[c].dtype.kind in "fiu" for c in meta.columns]
    else:
        dim, names = _dataset_columns(data, table)
        numeric = [data[n].dtype.kind in "fiu" for n in names]
    source = table.get("source") or "survey"
    choice = _b._brisandel.choose_columns(
        names, numeric, table.get("column") or "", table.get("line_column") or "", table.get("x_column") or "",
        table.get("y_column") or "", table.get("lon_column") or "", table.get("lat_column") or "", source, action)
    value_name = names[choice["value"]]
    survey = _Survey(data, dim, names, choice) if kind == "dataset" else None
    if check_lines and choice["line"] is not None:
        if kind == "frame":
            _check_frame_lines(data, names[choice["line"]])
        else:
            _check_stored_lines(survey)
    if kwargs.get("lowpass") == "auto-survey" and kwargs.get("survey_cutoff") is None:
        cutoff = _survey_cutoff(data, kind, dict(table), survey)
        if cutoff is not None:
            kwargs["survey_cutoff"] = cutoff
    name = kwargs.get("name") or name_of(value_name, kwargs)
    if kind == "frame":
        meta = data._meta.assign(**{name: _np.zeros(0)})
        return data.map_partitions(_frame_part, call, args, kwargs, name, meta=meta)
    if any(str(n).lower() == name.lower() for n in data.variables):
        raise ValueError(f"will not write column '{name}': '{source}' already has a column '{name}' (see name)")
    result = survey.run(call, args, kwargs, name)
    settings = {k: v for k, v in kwargs.items() if k not in _TABLE and v is not None}
    attrs = {"brisandel_version": _b.__version__, "brisandel_run": repr(dict(settings, type=args[0] if args else
                                                                               "pseudo-magnetic filter"))}
    return data.assign({name: (dim, result, attrs)})


def _runs(line):
    """The lines of one chunk in order, one entry per run of equal line values."""
    v = _np.asarray(line)
    return v[_np.concatenate([[0], _line_changes(v)]).astype(_np.intp)] if len(v) else v


def _check_stored_lines(survey):
    """Raises ValueError when a line's points are not stored together (its points in two places)."""
    import dask
    import pandas as pd

    blocks = survey.arrays[0].to_delayed().ravel()
    runs = dask.compute(*[dask.delayed(_runs)(b) for b in blocks])
    kept = []
    for k, r in enumerate(runs):
        if k and len(r) and len(runs[k - 1]) and _same_line(r[0], runs[k - 1][-1]):
            r = r[1:]
        kept.append(r)
    values = pd.Series(_np.concatenate(kept))
    seen = values.groupby(values.values, dropna=False).size()
    split = seen[seen > 1]
    if len(split):
        raise ValueError(f"line {_b._line_name(split.index[0])!r} is stored in {int(split.iloc[0])} places: each "
                         "line's points must be stored together, in order")


def filter(data, *, check_lines: bool = False, **kwargs):
    """:func:`brisandel.filter` over a dask DataFrame or a dask-backed xarray Dataset, partition by partition.

    Parameters
    ----------
    data : dask.dataframe.DataFrame or xarray.Dataset
        The survey: a DataFrame's lines each whole in one partition, a
        Dataset's lines each stored together (see the module's notes).
    check_lines : bool
        First verify, in one pass over the line column, that no line of a
        DataFrame spans partitions and no line of a Dataset is stored in two
        places; ValueError if one does.
    **kwargs
        The keywords of :func:`brisandel.filter`; ``threads`` defaults to 1.

    Returns
    -------
    dask.dataframe.DataFrame or xarray.Dataset
        Lazy: the input with the new column; nothing runs until computed or
        written.
    """
    return _run(data, "filter", _b.filter, (), kwargs,
                lambda value, kw: _b._brisandel.filter_channel(kw.get("lowpass")), check_lines)


def transform(data, type, *, check_lines: bool = False, **kwargs):
    """:func:`brisandel.transform` over a dask DataFrame or a dask-backed xarray Dataset, partition by partition.

    Parameters
    ----------
    data : dask.dataframe.DataFrame or xarray.Dataset
        The survey: a DataFrame's lines each whole in one partition, a
        Dataset's lines each stored together (see the module's notes).
    type : str, int or list
        The transform or chain, as for :func:`brisandel.transform`.
    check_lines : bool
        As for :func:`filter`.
    **kwargs
        The keywords of :func:`brisandel.transform` for tables; ``threads``
        defaults to 1.

    Returns
    -------
    dask.dataframe.DataFrame or xarray.Dataset
        Lazy: the input with the new column.
    """

    def name_of(value, kw):
        settings = {k: v for k, v in kw.items() if k in _b._SETTINGS}
        return _b._brisandel.transform_channel(_b._steps(type, settings), kw.get("lowpass"), value)

    return _run(data, "transform", _b.transform, (type,), kwargs, name_of, check_lines)


def _sizes_from_ends(ends, count, target):
    """Chunk sizes of about target from the lines' end positions (ascending, the last = count)."""
    sizes, start, last = [], 0, 0
    for end in ends:
        if end - start > target and last > start:
            sizes.append(int(last - start))
            start = last
        last = int(end)
    sizes.append(int(count - start))
    return tuple(s for s in sizes if s > 0)


def line_chunks(lines, target: int) -> Tuple[int, ...]:
    """Chunk sizes of about `target` points that end at line boundaries.

    Parameters
    ----------
    lines : array_like
        The line of every point, in storage order (each line's points
        together).
    target : int
        Points per chunk wanted; a line longer than that is a chunk of its own.

    Returns
    -------
    tuple of int
        For ``Dataset.chunk({dim: sizes})``.
    """
    v = _np.asarray(lines)
    ends = _np.append(_np.flatnonzero(v[1:] != v[:-1]) + 1, len(v))
    return _sizes_from_ends(ends, len(v), target)


def _changes(values, offset):
    v = _np.asarray(values)
    return _np.flatnonzero(v[1:] != v[:-1]) + 1 + offset, v[:1], v[-1:]


def by_line(ds, *, dim: Optional[str] = None, line: str = "line", target: Optional[int] = None):
    """The Dataset rechunked along `dim` so that every chunk holds whole lines.

    Stored chunks (zarr's and netCDF's are all of one size) cut lines
    anywhere; this finds the lines' boundaries chunk by chunk (reading only
    the `line` variable) and rechunks to about `target` points [the largest
    present chunk] ending at line boundaries. Lazy: each new chunk reads at
    most the stored chunks it overlaps.
    """
    import dask

    dim = dim or list(ds.dims)[0]
    if target is None:
        target = max(ds.chunks[dim]) if ds.chunks else ds.sizes[dim]
    column = ds[line]
    slices = _chunk_slices(ds, dim)
    data = column.data
    # The line variable's own chunks as they are: slicing the dask array per
    # chunk would make a graph per chunk for dask to merge.
    parts = data.to_delayed().ravel() if hasattr(data, "to_delayed") else [data[s] for s in slices]
    found = dask.compute(*[dask.delayed(_changes)(p, s.start) for p, s in zip(parts, slices)])
    ends = []
    for k, (inner, first, last) in enumerate(found):
        if k > 0 and len(first) and first[0] != found[k - 1][2][0]:
            ends.append(slices[k].start)
        ends.extend(int(e) for e in inner)
    ends.append(ds.sizes[dim])
    return ds.chunk({dim: _sizes_from_ends(ends, ds.sizes[dim], target)})


# Points per task when opening a stored survey: 2 Mi points, about 50 MB of
# value, line and result. Each task reads its own chunk (see _chunk_reads),
# so smaller tasks cost little: at 10^8 samples tasks of 1, 2 and 4 Mi points
# ran as fast, a worker held at most 0.27, 0.38 and 0.6 GiB, and the last
# round of tasks leaves fewer workers idle.
POINTS_PER_TASK = 1 << 21


def _task_chunks(ds, points):
    """Each dimension's chunk: whole stored chunks, as many as make about `points` points."""
    sizes = {}
    for dim, chunks in (ds.chunks or {}).items():
        stored, total = max(chunks), ds.sizes[dim]
        sizes[dim] = min(total, points) if stored >= total else stored * max(1, points // stored)
    return sizes


def open_survey(path, chunks: Optional[Dict[str, Any]] = None, *, points: int = POINTS_PER_TASK):
    """A survey's zarr store (a folder ``*.zarr``) or netCDF file, opened lazily as a dask-backed Dataset.

    Parameters
    ----------
    path : str or path
        A ``*.zarr`` folder, else a netCDF file.
    chunks : dict, optional
        Dask's chunks, as for ``xarray.open_dataset``. By default each task
        reads whole stored chunks, as many as make about `points` points
        (a file stored unchunked is cut into chunks of `points`).
    points : int
        Points per task wanted [2 Mi]: a worker holds its running task's
        data, about 0.4 GiB at 2 Mi points with the worker itself (0.6 GiB
        at 4 Mi), however large the survey.

    Returns
    -------
    xarray.Dataset
        Lazy. Its chunks may cut lines anywhere: :func:`transform` and
        :func:`filter` complete the lines at a chunk's ends from its
        neighbours.
    """
    import xarray as xr

    path = str(path)
    zarr = path.rstrip("/").endswith(".zarr")

    def opened(chunks):
        # Reads inline: each chunk's read is a task without inputs.
        if zarr:
            return xr.open_dataset(path, engine="zarr", chunks=chunks, inline_array=True)
        return xr.open_dataset(path, engine="netcdf4", chunks=chunks, inline_array=True)

    if chunks is not None:
        return opened(chunks)
    ds = opened({})
    sizes = _task_chunks(ds, int(points))
    if all(max(ds.chunks[d]) == s for d, s in sizes.items()):
        return ds
    ds.close()
    return opened(sizes)


def _fast_compressor():
    """Blosc's lz4 at level 1 with byte shuffle: on 4 Mi float64 results, 15 ms to compress and 4 ms to
    decompress here, against 36 and 17 ms at zarr's default level 5, for 1.25 times smaller instead of 1.28;
    line numbers still 200 times smaller."""
    from numcodecs import Blosc

    return Blosc(cname="lz4", clevel=1, shuffle=Blosc.SHUFFLE)


def write_survey(ds, path, **kwargs):
    """Writes a (lazy) survey Dataset chunk by chunk: zarr for ``*.zarr``, else netCDF-4.

    Extra keywords go to ``Dataset.to_zarr`` / ``Dataset.to_netcdf``. A zarr
    store's new variables are compressed with Blosc lz4 at level 1 (byte
    shuffle) unless their ``encoding`` names a ``compressor``. Returns what
    those return (nothing unless ``compute=False``).
    """
    path = str(path)
    if path.rstrip("/").endswith(".zarr"):
        # Zarr's chunks are of one size: lines' chunks are written as such.
        if ds.chunks:
            ds = ds.chunk({d: max(c) for d, c in ds.chunks.items()})
        if kwargs.get("mode", "w-") in ("w", "w-") and "append_dim" not in kwargs and "region" not in kwargs:
            encoding = {str(k): dict(v) for k, v in (kwargs.get("encoding") or {}).items()}
            for name, v in ds.variables.items():
                if name not in ds.dims and "compressor" not in v.encoding:
                    encoding.setdefault(str(name), {}).setdefault("compressor", _fast_compressor())
            kwargs["encoding"] = encoding
        return ds.to_zarr(path, **kwargs)
    return ds.to_netcdf(path, engine="netcdf4", **kwargs)
