"""Surveys past one machine's memory: Brisandel runs over dask collections, partition by partition.

A survey held as a ``dask.dataframe.DataFrame`` or as a dask-backed
``xarray.Dataset`` (one point dimension, a line variable) runs through
:func:`filter` and :func:`transform` here: each partition (chunk) goes
through :func:`brisandel.filter` / :func:`brisandel.transform` on a worker,
with ``map_partitions`` / ``xarray.map_blocks``: no shuffle, no data moved
between workers.

What the user must ensure: **every line lies whole in one partition** (rows of
a line may not be split across partitions; a partition may hold many lines).
A line cut in two is transformed as two lines and its results differ near the
cut. :func:`by_line` rechunks a Dataset (a stored one too: zarr's and netCDF's
chunks are of one size and cut lines anywhere) so that chunks end at line
boundaries, :func:`line_chunks` gives such sizes; ``check_lines=True`` verifies
it (one pass over the line column) before the run. A dask DataFrame read
with one partition per file from files that each hold whole lines
(``dd.read_csv(pattern, blocksize=None)``) satisfies it.

Threads: each partition call uses one FFT thread (``threads=1``) unless told,
since Dask already runs one task per worker thread; 4 workers of 2 threads
use 8 cores, not 8 x 8. Runs in one process take turns (FFTW's planner is not
thread-safe), so more cores go further as more worker processes of one
thread, or as ``threads=`` FFT threads per task, than as threads per worker.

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

__all__ = ["filter", "transform", "line_chunks", "by_line", "open_survey", "write_survey"]

_TABLE = ("column", "line_column", "x_column", "y_column", "lon_column", "lat_column", "interval", "azimuth",
          "resample", "nodata", "max_gap", "on_long_gap", "on_bad_line", "dim", "source")


_TUNED = False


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
    global _TUNED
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
    except (OSError, AttributeError):
        pass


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


def _block(block, call, args, kwargs, name):
    _tune_allocator()
    return call(block, *args, **kwargs)[[name]].drop_vars([c for c in block.coords], errors="ignore")


def _kind(data) -> str:
    module = type(data).__module__
    if module.startswith("dask.dataframe") or module.startswith("dask_expr"):
        return "frame"
    if module.startswith("xarray.") and type(data).__name__ == "Dataset":
        return "dataset"
    raise TypeError(f"brisandel.dask runs a dask DataFrame or an xarray Dataset, not a {type(data).__name__}")


def _survey_cutoff(data, kind, table) -> Optional[float]:
    """The first pass of auto-survey: every line's cut-off, partition by partition; their median."""
    if kind == "frame":
        import pandas as pd

        meta = pd.DataFrame({"cutoff_wavelength": _np.zeros(0)})
        cutoffs = data.map_partitions(_cutoffs_part, table, meta=meta).compute()["cutoff_wavelength"]
    else:
        import dask

        dim = table.get("dim") or list(data.dims)[0]
        blocks = [dask.delayed(_b.line_cutoffs)(data.isel({dim: s}), **table) for s in _chunk_slices(data, dim)]
        cutoffs = [w for f in dask.compute(*blocks) for w in f["cutoff_wavelength"]]
    return _b.survey_cutoff(list(cutoffs))


def _chunk_slices(ds, dim):
    sizes = ds.chunks.get(dim) if ds.chunks else None
    sizes = sizes or (ds.sizes[dim],)
    bounds = _np.concatenate([[0], _np.cumsum(sizes)])
    return [slice(int(a), int(b)) for a, b in zip(bounds[:-1], bounds[1:])]


def _check_lines(data, kind, line_column, dim=None):
    """Raises ValueError when a line's rows lie in more than one partition."""
    import dask

    if kind == "frame":
        parts = data[line_column].map_partitions(lambda s: s.drop_duplicates()).compute()
        seen = parts.groupby(parts.values).size()
    else:
        dim = dim or list(data.dims)[0]
        column = data[line_column]
        uniques = dask.compute(*[dask.delayed(_np.unique)(column.isel({dim: s}).values)
                                 for s in _chunk_slices(data, dim)])
        import pandas as pd

        values = pd.Series(_np.concatenate(uniques))
        seen = values.groupby(values.values).size()
    split = seen[seen > 1]
    if len(split):
        raise ValueError(f"line {split.index[0]!r} lies in {int(split.iloc[0])} partitions: each line must lie whole "
                         "in one (see brisandel.dask.line_chunks)")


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
        dim = table.get("dim") or list(data.dims)[0]
        names = [str(k) for k, v in data.data_vars.items() if v.dims == (dim,)]
        names += [str(k) for k, v in data.coords.items() if v.dims == (dim,) and k != dim and str(k) not in names]
        numeric = [data[n].dtype.kind in "fiu" for n in names]
    choice = _b._brisandel.choose_columns(
        names, numeric, table.get("column") or "", table.get("line_column") or "", table.get("x_column") or "",
        table.get("y_column") or "", table.get("lon_column") or "", table.get("lat_column") or "",
        table.get("source") or "survey", action)
    value_name = names[choice["value"]]
    if check_lines and choice["line"] is not None:
        _check_lines(data, kind, names[choice["line"]], table.get("dim"))
    if kwargs.get("lowpass") == "auto-survey" and kwargs.get("survey_cutoff") is None:
        first = {k: v for k, v in table.items()}
        cutoff = _survey_cutoff(data, kind, first)
        if cutoff is not None:
            kwargs["survey_cutoff"] = cutoff
    name = kwargs.get("name") or name_of(value_name, kwargs)
    if kind == "frame":
        meta = data._meta.assign(**{name: _np.zeros(0)})
        return data.map_partitions(_frame_part, call, args, kwargs, name, meta=meta)
    template = data[[value_name]].astype(_np.float64).rename({value_name: name})
    template = template.drop_vars([c for c in template.coords], errors="ignore")
    result = data.map_blocks(_block, (call, args, kwargs, name), template=template)
    settings = {k: v for k, v in kwargs.items() if k not in _TABLE and v is not None}
    attrs = {"brisandel_version": _b.__version__, "brisandel_run": repr(dict(settings, type=args[0] if args else
                                                                               "pseudo-magnetic filter"))}
    out = data.assign({name: result[name]})
    out[name].attrs.update(attrs)
    return out


def filter(data, *, check_lines: bool = False, **kwargs):
    """:func:`brisandel.filter` over a dask DataFrame or a dask-backed xarray Dataset, partition by partition.

    Parameters
    ----------
    data : dask.dataframe.DataFrame or xarray.Dataset
        The survey; every line whole in one partition (chunk).
    check_lines : bool
        First verify that no line spans partitions (one pass over the line
        column); ValueError if one does.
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
        The survey; every line whole in one partition (chunk).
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
    found = dask.compute(*[dask.delayed(_changes)(column.data[s], s.start) for s in slices])
    ends = []
    for k, (inner, first, last) in enumerate(found):
        if k > 0 and len(first) and first[0] != found[k - 1][2][0]:
            ends.append(slices[k].start)
        ends.extend(int(e) for e in inner)
    ends.append(ds.sizes[dim])
    return ds.chunk({dim: _sizes_from_ends(ends, ds.sizes[dim], target)})


def open_survey(path, chunks: Optional[Dict[str, Any]] = None):
    """A survey's zarr store (a folder ``*.zarr``) or netCDF file, opened lazily as a dask-backed Dataset.

    The stored chunks are kept unless `chunks` says otherwise; they cut
    lines anywhere, so run the result through :func:`by_line` first.
    """
    import xarray as xr

    path = str(path)
    if path.rstrip("/").endswith(".zarr"):
        return xr.open_zarr(path, chunks=chunks if chunks is not None else {})
    return xr.open_dataset(path, chunks=chunks if chunks is not None else {})


def write_survey(ds, path, **kwargs):
    """Writes a (lazy) survey Dataset chunk by chunk: zarr for ``*.zarr``, else netCDF-4.

    Extra keywords go to ``Dataset.to_zarr`` / ``Dataset.to_netcdf``. Returns
    what those return (nothing unless ``compute=False``).
    """
    path = str(path)
    if path.rstrip("/").endswith(".zarr"):
        # Zarr's chunks are of one size: lines' chunks are written as such.
        if ds.chunks:
            ds = ds.chunk({d: max(c) for d, c in ds.chunks.items()})
        return ds.to_zarr(path, **kwargs)
    return ds.to_netcdf(path, engine="netcdf4", **kwargs)
