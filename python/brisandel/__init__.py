"""Brisandel: potential-field profile transforms for numpy, pandas and xarray.

The same code as the ``brisandel`` command-line host, without files:

- :func:`transform` applies any of the kernel's transforms, or a chain of them,
  to profile lines (``transforms()`` lists them): numpy arrays (one line, lines
  x samples, or a ragged flat array with line ``offsets``), a pandas
  DataFrame, or an xarray Dataset or DataArray with a point dimension; and
  to 2-D grids, xarray DataArrays with their coordinates, as ``brisandel
  grid`` does.
- :func:`pseudo_magnetic` and :func:`filter` run the plug-in's own
  pseudo-magnetic filter, as ``brisandel filter`` does, so results equal the
  command's bit for bit; :func:`filter` of a grid is ``brisandel grid
  filter``'s.
- :func:`line_cutoffs` gives each line's automatic low-pass cut-off.
- :func:`igrf` evaluates the IGRF-14 reference field.
- :mod:`brisandel.dask` runs surveys held as dask DataFrames or dask-backed
  xarray Datasets, partition by partition.

Units throughout: distances in metres (or the coordinates' unit), angles in
degrees (azimuths and declinations clockwise from north, inclinations positive
down), gravity in mGal, magnetic fields in nT, density in kg/m^3,
susceptibility in CGS units (the induced magnetization is k F / 100 A/m).

Every line is prepared as the command-line host prepares it: its linear trend
is removed, it is extended at both ends (``pad="odd"``, point-symmetric
through the end sample, by default; ``"mirror"``; both fading to zero under a
half cosine over ``taper`` times the line's length; ``"zero"`` or ``"none"``)
and padded to a fast FFT length. Gaps (NaN) are filled for the transform by
the polynomial through the three known samples on either side of each gap,
and are NaN again in the result; a gap of more than ``max_gap`` samples fails
the run, or with ``on_long_gap="split"`` the parts between such gaps are
transformed separately. Tables (DataFrame, Dataset) find their line,
coordinate and value columns as the command does, and take each line's
interval and azimuth from its coordinates (``resample=True`` for irregular
spacing).

Lines run on several threads with the interpreter's lock released. Bad
settings raise ValueError with the command's message, naming the keyword
(``taper``, ``field_declination``); an array of the wrong dtype or shape
raises TypeError. What the command prints as a warning is a
:class:`BrisandelWarning`; the run report is a dict (``report=True``, or a
table's ``attrs["brisandel"]``).
"""

import datetime as _datetime
import functools as _functools
import json as _json
import numbers as _numbers
import os as _os
import re as _re
import warnings as _warnings
from typing import Any, Dict, List, Literal, Optional, Sequence, Tuple, Union

import numpy as _np

from . import _brisandel, _settings

__version__: str = _brisandel.__version__
__all__ = [
    "transform",
    "pseudo_magnetic",
    "filter",
    "line_cutoffs",
    "spectrum",
    "poisson",
    "survey_cutoff",
    "igrf",
    "transforms",
    "BrisandelWarning",
    "__version__",
]

# The command line's --max-gap: the most missing values in a row that tables
# fill for the transform.
DEFAULT_MAX_GAP: int = _settings.default("max_gap")


class BrisandelWarning(UserWarning):
    """A run's warning: a large gain, a line split at a long gap, results lost to overflow, ..."""


_OPTION = _re.compile(r"(?<![\w-])--([a-z][a-z0-9]*(?:-[a-z0-9]+)*)")


def _keywords(text: str) -> str:
    """The settings a message names as this module's keywords: `field_declination` (and the command's
    --field-declination) -> field_declination."""
    return _OPTION.sub(lambda m: m.group(1).replace("-", "_"), _brisandel.rendered(text))


def _python_errors(f):
    """ValueErrors of the host library with keywords where it names options; the call's threads (_call_threads)."""

    @_functools.wraps(f)
    def call(*args, **kwargs):
        previous = _brisandel.set_call_threads(0)
        _brisandel.set_call_threads(_call_threads(kwargs.get("threads"), previous))
        try:
            return f(*args, **kwargs)
        except ValueError as e:
            raise ValueError(_keywords(str(e))) from None
        finally:
            _brisandel.set_call_threads(previous)

    return call


def _call_threads(threads, outer):
    """The threads of the whole call, making its lines included, for the host (0: the machine's).

    The call's own threads= (a bad one is refused later by the call), else
    the outer call's, else one inside a Dask worker (see _threads).
    """
    if isinstance(threads, _numbers.Integral) and not isinstance(threads, bool) and 1 <= threads <= 256:
        return int(threads)
    return outer or (1 if _in_dask_worker() else 0)


def _warn(report: Dict[str, Any], stacklevel: int = 4) -> None:
    for text in report.get("warnings", []):
        _warnings.warn(_keywords(text), BrisandelWarning, stacklevel=stacklevel)


_SETTINGS = (
    "density",
    "susceptibility",
    "field_declination",
    "field_inclination",
    "field_intensity",
    "mag_type",
    "mag_declination",
    "mag_inclination",
    "aux_declination",
    "aux_inclination",
    "height",
    "order",
    "cutoff",
    "top",
    "bottom",
)


def _pad(pad):
    if pad is not None and not isinstance(pad, str):
        words = [repr(w) for w in _settings.TABLE["pad"]["choices"]]
        raise TypeError(f"pad must be {', '.join(words[:-1])} or {words[-1]}, not {pad!r}")
    return pad


def _taper(taper):
    return None if taper is None else float(taper)


def _in_dask_worker() -> bool:
    import sys

    distributed = sys.modules.get("distributed")
    if distributed is None:
        return False
    try:
        distributed.get_worker()
    except ValueError:
        return False
    return True


def _threads(threads):
    """None: the call's (_call_threads): the machine's cores (at most 8), or one inside a Dask worker, which runs a
    task per thread already."""
    if threads is None:
        return None
    if isinstance(threads, bool) or not isinstance(threads, _numbers.Integral):
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}")
    return int(threads)


def _on_long_gap(on_long_gap):
    # The value is checked by the host library, as the program's is.
    return _choice(on_long_gap, "on_long_gap")


def _steps(type, settings):
    """The chain as (type, settings) pairs: common settings, then a step's own."""
    common = {k: v for k, v in settings.items() if v is not None}
    items = [type] if isinstance(type, (str, int, tuple)) else list(type)
    steps = []
    for item in items:
        own = {}
        if isinstance(item, tuple):
            if len(item) != 2 or not isinstance(item[1], dict):
                raise TypeError("a chain's step is a type or a (type, {setting: value}) pair")
            item, own = item
            unknown = set(own) - set(_SETTINGS)
            if unknown:
                raise TypeError(f"transform() got an unexpected setting '{sorted(unknown)[0]}'")
        if isinstance(item, bool) or not isinstance(item, (str, int)):
            raise TypeError(f"a transform type is a name or a code, not {item!r}")
        steps.append((str(item), {**common, **own}))
    return steps


def transforms() -> List[Dict[str, Any]]:
    """The transforms :func:`transform` knows: name, code, arbitrary_code, inputs, unit.

    The same list as ``brisandel transform --list``; ``inputs`` names the
    command's options, whose keyword arguments here use underscores.
    """
    return _brisandel.transforms()


_Lowpass = Union[None, float, Literal["auto", "auto-survey"]]


def _real_array(values, what):
    a = _np.asarray(values)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be an array of real numbers, not of dtype {a.dtype}")
    return a


def _per_line(value, count, what):
    """A scalar or one value per line, as a list of floats."""
    v = _np.asarray(value)
    if v.dtype.kind not in "fiu" or isinstance(value, bool):
        raise TypeError(f"{what} must be a real number or an array of them, not {value!r}")
    if v.ndim == 0:
        return [float(v)] * count
    if v.shape == (count,):
        return v.astype(_np.float64).tolist()
    raise TypeError(f"{what} must be a scalar or one per line, shape ({count},), not {v.shape}")


def _numpy_lines(values, interval, azimuth, offsets, max_gap, on_long_gap, action, what):
    """values as the host's lines: (shape of the result, Lines)."""
    a = _real_array(values, what)
    if offsets is not None:
        if a.ndim != 1:
            raise TypeError(f"{what} with offsets must be 1-D (the lines one after the other), not {a.ndim}-D")
        o = _np.asarray(offsets)
        if o.dtype.kind not in "iu" or o.ndim != 1 or o.size < 2:
            raise TypeError("offsets must be a 1-D array of whole numbers: 0, the start of each line, the end")
        flat, bounds = a, o.astype(_np.int64).tolist()
    elif a.ndim in (1, 2):
        lines = a.reshape(1, -1) if a.ndim == 1 else a
        flat = lines.reshape(-1)
        bounds = [lines.shape[1] * i for i in range(lines.shape[0] + 1)]
    else:
        raise TypeError(f"{what} must be 1-D (one line) or 2-D (lines x samples), not {a.ndim}-D")
    count = len(bounds) - 1
    if isinstance(interval, bool) or isinstance(interval, str):
        raise TypeError(f"interval must be a real number or one per line, not {type(interval).__name__}")
    intervals = _per_line(interval, count, "interval")
    azimuths = _per_line(azimuth, count, "azimuth")
    if a.ndim == 1 and offsets is None and _np.ndim(azimuth) != 0:
        raise TypeError(f"azimuth must be a scalar for one line, not of shape {_np.shape(azimuth)}")
    lines = _brisandel.Lines.from_ragged(
        _np.ascontiguousarray(flat, dtype=_np.float64), bounds, intervals, azimuths,
        _max_gap(max_gap), _on_long_gap(on_long_gap), action,
    )
    return a.shape, lines


def _max_gap(max_gap):
    # None: no limit; otherwise a whole number of samples from 0.
    if max_gap is None:
        return None
    if isinstance(max_gap, bool) or not isinstance(max_gap, _numbers.Integral):
        raise TypeError(f"max_gap must be a whole number of samples, not {max_gap!r}")
    # The range is checked by the host library, as the program's is.
    return int(max_gap)


def _choice(text, what):
    if not isinstance(text, str):
        raise TypeError(f"{what} must be a string, not {text!r}")
    return text


def _lowpass(lowpass):
    if lowpass is None or isinstance(lowpass, str):
        return lowpass
    if isinstance(lowpass, bool) or not isinstance(lowpass, _numbers.Real):
        raise TypeError(f"lowpass must be a wavelength, 'auto' or 'auto-survey', not {lowpass!r}")
    return float(lowpass)


def _optional_float(value, what):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise TypeError(f"{what} must be a real number, not {value!r}")
    return float(value)


def _is_table(data) -> bool:
    module = type(data).__module__
    return module.startswith("pandas.") or module.startswith("xarray.")


def _kernel_settings(kwargs):
    unknown = set(kwargs) - set(_SETTINGS)
    if unknown:
        raise TypeError(f"transform() got an unexpected keyword argument '{sorted(unknown)[0]}'")
    return {k: kwargs.get(k) for k in _SETTINGS}


@_python_errors
@_settings.documented
def transform(
    data,
    *args,
    interval: Union[float, Sequence[float], None] = None,
    type: Union[str, int, Sequence[Any], None] = None,
    azimuth: Union[float, Sequence[float], None] = None,
    offsets: Optional[Sequence[int]] = None,
    max_gain: Optional[float] = None,
    lowpass: _Lowpass = None,
    lowpass_order: Optional[float] = None,
    survey_cutoff: Optional[float] = None,
    pad: Optional[str] = None,
    taper: Optional[float] = None,
    max_gap: Optional[int] = DEFAULT_MAX_GAP,
    on_long_gap: str = "fail",
    threads: Optional[int] = None,
    report: bool = False,
    **settings,
):
    """Apply a kernel transform, or a chain of them, to profile lines.

    Called as ``transform(values, interval, type, ...)`` on numpy arrays, or
    as ``transform(table, type, ...)`` on a pandas DataFrame or an xarray
    Dataset/DataArray (see :func:`filter` for the table keywords: ``column``,
    ``name``, ``line_column``, ``x_column``, ``y_column``, ``lon_column``,
    ``lat_column``, ``interval``, ``azimuth``, ``resample``, ``nodata``,
    ``on_bad_line``, ``dim``), whose result is the table with the new column
    named as ``brisandel transform`` names it; or as ``transform(grid, type,
    ...)`` on a 2-D xarray DataArray, a grid, as ``brisandel grid`` runs it.

    Parameters
    ----------
    values : array_like
        1-D (one line), 2-D (lines x samples) or, with `offsets`, the lines
        one after another in one flat array; real numbers, NaN marks a gap.
        Each line needs at least two values.
    grid : xarray.DataArray
        A 2-D grid of real numbers, NaN marking holes, with evenly spaced
        1-D coordinates along both dimensions (each within 2% of a cell of
        its even place; at least 2 x 2 cells). The cell size is the first to
        last coordinate over the cells between. The
        dimensions named ``y``/``lat``/``latitude``/``northing``/``north``
        and ``x``/``lon``/``longitude``/``easting``/``east`` (any case) are
        the rows and columns, in either order; other names are taken as
        (rows, columns). Coordinates may run either way. Cells are in
        metres, or, for ``lat``/``lon`` (or coordinates whose units name
        degrees), in metres at the grid's centre latitude on WGS-84, as the
        command takes a geographic file's. The grid's trend plane is taken
        out for the transform and comes back through it; holes are filled
        by harmonic interpolation for the transform and are NaN again in the
        result; the grid is extended by its odd reflection faded over
        `taper` {grid default: taper} of its size each side, and
        `zeros` {default: zeros} of that added as zeros. `interval`, `azimuth`, `offsets`, `pad`, `survey_cutoff`
        and the table keywords are for lines and raise TypeError here;
        `max_gap` and `on_long_gap` do not apply. A dask-backed grid is
        computed and transformed whole, in memory (the result is not lazy):
        the transform is one Fourier transform of the whole extended grid,
        after one trend plane and one hole fill over the whole grid, so every
        cell of the result depends on every cell of the grid; tiles run with
        ``map_overlap`` would each take their own trend, fill and extension
        and differ from ``brisandel grid`` by far more than rounding. The
        run takes about 6 times the grid's size in float64 besides the
        grid (2,000 x 2,000 cells: 190 MiB).
    {settings: zeros, direction}
    {settings: name}
        A grid result's name [as ``brisandel transform`` names the column].
    {settings: interval (float or array_like)}
        A scalar or one per line.
    {settings: type (str, int or list)}
        A name from :func:`transforms` (``"continuation"``,
        ``"vertical-derivative"``, ``"pseudo-magnetic"``, ``"lowpass"``, ...)
        or its code (11, 22, 62, 81, ...); a list is a chain, applied in one
        spectrum pass. A step may be a pair ``(type, {"order": 8})`` whose
        settings override the keyword arguments for that step only.
    {settings: azimuth (float or array_like)}
        A scalar or one per line [0 for arrays].
    offsets : array_like of int, optional
        Where each line starts in the flat `values`, and the end: line i is
        ``values[offsets[i]:offsets[i + 1]]``. Each line is prepared on its
        own, so ragged lines give what one call per line gives.
    {settings: height, order, cutoff, top, bottom}
    {settings: field_declination, field_inclination, field_intensity}
        The directions default to vertical, the intensity to 50000 nT.
    {settings: mag_type, mag_declination, mag_inclination, aux_declination, aux_inclination}
    {settings: density, susceptibility}
        Of the pseudo-gravity and pseudo-magnetic transforms.
    {settings: max_gain}
    {settings: lowpass (float or {"auto", "auto-survey"})}
        After the chain, in the same pass. For a grid: a wavelength of at
        least two cells, or ``"auto"``, the cut-off from the grid's radially
        averaged power spectrum.
    {settings: lowpass_order, survey_cutoff}
        :mod:`brisandel.dask` finds the survey's cut-off over the whole
        survey; without it, ``"auto-survey"`` takes the median of these
        lines'.
    {settings: pad, taper}
    {settings: max_gap, on_long_gap}
        `max_gap` None: any gap is filled; a long gap with ``"fail"`` raises
        ValueError.
    {settings: threads}
        One in a task on a Dask worker, which runs a task per thread already.
    report : bool
        Also return the run report, a dict.

    Returns
    -------
    numpy.ndarray or table
        A new float64 array of the shape of `values`, NaN where `values` had
        a gap; for a table, the table with the new column. Output units are
        those of ``transforms()``: continuation and filters keep the input's
        unit, derivatives are per metre^order, pseudo-magnetic is nT from
        mGal, pseudo-gravity mGal from nT. With ``report=True``, a pair
        (result, report).
    xarray.DataArray
        For a grid: a new DataArray of its dimensions, coordinates and
        attributes, NaN at its holes, ``units`` set as the command sets the
        file's (dropped where the transform changes the unit to one it does
        not name), ``history`` extended, and the run report as JSON in
        ``attrs["brisandel_run"]``: cell sizes (m), padded size, holes
        filled, the trend plane, the largest gain, the low-pass's cut-off.
        Equal to ``brisandel grid``'s output on the same grid bit for bit,
        with the same `threads`.

    Warns
    -----
    BrisandelWarning
        A large gain without a low-pass, a field nearly horizontal in a
        line's plane, results lost to overflow, a line split at a long gap;
        for a grid, a geographic grid whose east cell size at its north or
        south edge differs from the centre's by more than 0.1%, and
        ``lowpass="auto"`` finding no cut-off.
    """
    table_keys = {"column", "name", "line_column", "x_column", "y_column", "lon_column", "lat_column",
                  "resample", "nodata", "on_bad_line", "dim", "source"}
    if _is_grid(data):
        # transform(grid, type, ...): the DataArray's coordinates give the cells.
        if len(args) > 1 or (len(args) == 1) == (type is not None):
            raise TypeError("transform(grid, type, ...) takes the transform's type after the grid")
        type = args[0] if args else type
        _grid_only("lines", interval=interval, azimuth=azimuth, offsets=offsets, survey_cutoff=survey_cutoff, pad=pad)
        name = settings.pop("name", None)
        zeros = settings.pop("zeros", None)
        direction = settings.pop("direction", None)
        for key in table_keys:
            if settings.get(key) is not None:
                raise TypeError(f"{key} is for line tables, not for a grid")
            settings.pop(key, None)
        kernel = _kernel_settings(settings)
        return _grid_run(data, _steps(type, kernel), name, False, dict(kernel, type=type), max_gain, lowpass,
                         lowpass_order, taper, zeros, direction, threads, report)
    _grid_only("grids", zeros=settings.get("zeros"), direction=settings.get("direction"))
    if _is_table(data):
        # transform(table, type, ...): interval= overrides the coordinates' interval.
        if len(args) > 1 or (len(args) == 1) == (type is not None):
            raise TypeError("transform(table, type, ...) takes the transform's type after the table")
        type = args[0] if args else type
        table = {k: settings.pop(k) for k in list(settings) if k in table_keys}
        table["interval"] = interval
        kernel = _kernel_settings(settings)
        steps = _steps(type, kernel)

        def run(lines):
            return lines.transform(steps, _optional_float(max_gain, "max_gain"), _lowpass(lowpass),
                                   _optional_float(lowpass_order, "lowpass_order"),
                                   _optional_float(survey_cutoff, "survey_cutoff"), _pad(pad), _taper(taper),
                                   _threads(threads))

        settings_used = dict(kernel, type=type, max_gain=max_gain, lowpass=lowpass, pad=pad, taper=taper)
        return _table_run(data, run, "transform", table, azimuth, max_gap, on_long_gap, report, settings_used)
    given = list(args) + [v for v in (interval, type) if v is not None]
    if len(args) > 2 or len(given) != 2:
        raise TypeError("transform(values, interval, type, ...) takes the interval and the type after the values")
    if len(args) == 1 and interval is not None:
        raise TypeError("transform() got the interval twice")
    interval, type = given
    kernel = _kernel_settings(settings)
    shape, lines = _numpy_lines(data, interval, 0.0 if azimuth is None else azimuth, offsets, max_gap,
                                on_long_gap, "transform", "values")
    steps = _steps(type, kernel)
    result, run_report = lines.transform(steps, _optional_float(max_gain, "max_gain"), _lowpass(lowpass),
                                         _optional_float(lowpass_order, "lowpass_order"),
                                         _optional_float(survey_cutoff, "survey_cutoff"), _pad(pad), _taper(taper),
                                         _threads(threads))
    _warn(run_report)
    result = result.reshape(shape)
    return (result, _finish_report(run_report, "values", settings)) if report else result


def _finish_report(run_report, column, settings):
    run_report = dict(run_report)
    run_report["column"] = column
    run_report["version"] = __version__
    run_report["settings"] = {k: v for k, v in settings.items() if v is not None and not callable(v)}
    run_report["warnings"] = [_keywords(w) for w in run_report.get("warnings", [])]
    return run_report


def _line_name(v) -> str:
    if v is None or (isinstance(v, float) and v != v):
        return ""
    if isinstance(v, (float, _np.floating)) and float(v).is_integer():
        return str(int(v))
    return str(v)


class _Columns:
    """A table's columns by name: a DataFrame's, or a Dataset's variables along its point dimension."""

    def __init__(self, data, dim=None, column=None):
        self.kind = type(data).__name__
        self.data = data
        module = type(data).__module__
        if module.startswith("pandas."):
            if self.kind != "DataFrame":
                raise TypeError(f"a table is a pandas DataFrame, not a {self.kind}")
            self.names = [str(c) for c in data.columns]
            self._get = lambda name: data[name].to_numpy()
            self.dim = None
            return
        if self.kind not in ("Dataset", "DataArray"):
            raise TypeError(f"a table is an xarray Dataset or DataArray, not a {self.kind}")
        dims = list(data.dims)
        if dim is None:
            if len(dims) != 1:
                raise TypeError(f"give dim=, the point dimension: the {self.kind} has dimensions {dims}")
            dim = dims[0]
        if dim not in dims:
            raise TypeError(f"dim '{dim}' is not a dimension of the {self.kind} ({dims})")
        self.dim = dim
        along = lambda v: v.dims == (dim,)
        names = []
        if self.kind == "DataArray":
            if data.dims != (dim,):
                raise TypeError(f"a DataArray of line data has the one dimension '{dim}', not {data.dims}")
            self.value_name = str(data.name) if data.name is not None else "values"
            names.append(self.value_name)
        else:
            names += [str(k) for k, v in data.data_vars.items() if along(v)]
        names += [str(k) for k, v in data.coords.items() if along(v) and k != dim and str(k) not in names]
        self.names = names

        # Not through self: a cycle would keep the data until the collector
        # runs (in a Dask worker, a few tasks' chunks at a time).
        kind, value_name = self.kind, getattr(self, "value_name", None)

        def get(name):
            if kind == "DataArray" and name == value_name:
                return data.values
            return data[name].values

        self._get = get

    def array(self, name):
        return self._get(self.names[self.names.index(name)] if name in self.names else name)

    def numeric(self):
        return [_np.asarray(self.array(n)).dtype.kind in "fiu" for n in self.names]


def _line_ids(line):
    """Each point's line as a number from 0 in order of first appearance, and the lines' values.

    Lines stored together (the usual case) are numbered run by run, without
    pandas' hash table and its int64 codes; otherwise as pandas.factorize
    numbers them (a line's points in several places are one line).
    """
    import pandas as pd

    if len(line):
        differ = line[1:] != line[:-1]
        if line.dtype.kind == "f":
            differ &= ~(_np.isnan(line[1:]) & _np.isnan(line[:-1]))
        starts = _np.concatenate([[0], _np.flatnonzero(differ) + 1])
        runs = line[starts]
        if len(pd.unique(runs)) == len(runs):
            lengths = _np.diff(_np.append(starts, len(line)))
            return _np.repeat(_np.arange(len(runs), dtype=_np.uint32), lengths), runs
    codes, uniques = pd.factorize(line, sort=False, use_na_sentinel=False)
    return codes.astype(_np.uint32), uniques


def _table_lines(columns, table, azimuth, max_gap, on_long_gap, action):
    """The host's lines of a table, and the columns it chose."""
    source = table.get("source") or columns.kind
    column = table.get("column")
    if columns.kind == "DataArray":
        column = column or columns.value_name
    names = columns.names
    choice = _brisandel.choose_columns(
        names, columns.numeric(), column or "", table.get("line_column") or "", table.get("x_column") or "",
        table.get("y_column") or "", table.get("lon_column") or "", table.get("lat_column") or "", source, action,
    )
    value = columns.array(names[choice["value"]])
    x = y = None
    if choice["x"] is not None:
        x = _np.ascontiguousarray(columns.array(names[choice["x"]]), dtype=_np.float64)
        y = _np.ascontiguousarray(columns.array(names[choice["y"]]), dtype=_np.float64)
    ids, line_names = None, []
    if choice["line"] is not None:
        ids, uniques = _line_ids(_np.asarray(columns.array(names[choice["line"]])))
        line_names = [_line_name(u) for u in uniques]
    nodata = table.get("nodata")
    nodata = [] if nodata is None else [float(v) for v in _np.atleast_1d(nodata)]
    lines = _brisandel.Lines.from_columns(
        source, names[choice["value"]], _np.ascontiguousarray(value, dtype=_np.float64), x, y, choice["geographic"],
        ids, line_names, _optional_float(table.get("interval"), "interval"), _optional_float(azimuth, "azimuth"),
        bool(table.get("resample", False)), _max_gap(max_gap),
        _on_long_gap(on_long_gap), _choice(table.get("on_bad_line") or "fail", "on_bad_line"), nodata,
        action,
    )
    return lines, choice, source


def _table_run(data, run, action, table, azimuth, max_gap, on_long_gap, report, settings):
    columns = _Columns(data, table.get("dim"), table.get("column"))
    lines, choice, source = _table_lines(columns, table, azimuth, max_gap, on_long_gap, action)
    result, run_report = run(lines)
    name = table.get("name") or run_report["output_column"]
    if columns.kind != "DataArray" and any(n.lower() == name.lower() for n in columns.names + _extra_names(data)):
        raise ValueError(f"will not write column '{name}': '{source}' already has a column '{name}' (see name)")
    _warn(run_report, stacklevel=5)
    run_report = _finish_report(run_report, columns.names[choice["value"]], settings)
    run_report.update(output_column=name, line_table=lines.line_table())
    out = _with_column(data, columns, name, result, run_report)
    return (out, run_report) if report else out


def _extra_names(data):
    if type(data).__name__ == "Dataset":
        return [str(k) for k in data.variables]
    return []


def _with_column(data, columns, name, result, run_report):
    provenance = _json.dumps({k: v for k, v in run_report.items() if k != "line_table"}, default=str)
    if columns.kind == "DataFrame":
        out = data.assign(**{name: result})
        out.attrs = dict(data.attrs, brisandel=run_report)
        return out
    import xarray as xr

    attrs = {"brisandel_version": __version__, "brisandel_run": provenance}
    if columns.kind == "DataArray":
        return xr.DataArray(result, coords=data.coords, dims=data.dims, name=name, attrs=attrs)
    out = data.assign({name: (columns.dim, result, attrs)})
    history = data.attrs.get("history", "")
    out.attrs["history"] = (history + "\n" if history else "") + f"brisandel {__version__}: added '{name}'"
    return out


# A grid's axes by their dimension's name (lower case); other names are taken
# as (rows, columns).
_GRID_Y = ("y", "lat", "latitude", "northing", "north")
_GRID_X = ("x", "lon", "longitude", "easting", "east")
_GRID_DEGREES = ("lat", "latitude", "lon", "longitude")


def _is_grid(data) -> bool:
    """A 2-D xarray DataArray: a grid, rows and columns along its coordinates."""
    return type(data).__module__.startswith("xarray.") and type(data).__name__ == "DataArray" and data.ndim == 2


def _grid_axis(data, dim):
    """(coordinate values, first, cell size, increasing, in degrees) of one grid dimension."""
    if dim not in data.coords:
        raise TypeError(f"a grid needs coordinates along its dimensions: '{dim}' has none")
    c = _np.asarray(data.coords[dim].values)
    if c.dtype.kind not in "fiu":
        raise TypeError(f"the grid's coordinate '{dim}' must be real numbers, not of dtype {c.dtype}")
    c = c.astype(_np.float64)
    if c.size < 2:
        raise ValueError("a grid needs at least 2 x 2 cells")
    if not _np.all(_np.isfinite(c)):
        raise ValueError(f"the grid's coordinate '{dim}' holds a value that is not finite")
    cell = (c[-1] - c[0]) / (c.size - 1)
    # Each coordinate within 2% of a cell of its place on the line through
    # the first and last: coordinates stored as float32 stray by up to an
    # ulp, 1.5% of a thousandth of a degree at longitude 150.
    if cell == 0 or _np.max(_np.abs(c - (c[0] + cell * _np.arange(c.size)))) > 2e-2 * abs(cell):
        raise ValueError(f"the grid's coordinate '{dim}' is not evenly spaced (to 2% of a cell)")
    units = str(data.coords[dim].attrs.get("units", "")).lower()
    degrees = str(dim).lower() in _GRID_DEGREES or "degree" in units
    return c, abs(cell), cell > 0, degrees


def _grid_dims(data):
    """The grid's (row, column) dimensions: y then x."""
    dims = list(data.dims)
    lower = [str(d).lower() for d in dims]
    ys = [d for d, n in zip(dims, lower) if n in _GRID_Y]
    xs = [d for d, n in zip(dims, lower) if n in _GRID_X]
    if len(ys) == 1 and len(xs) == 1:
        return ys[0], xs[0]
    return dims[0], dims[1]


def _grid_values(data):
    """The grid as the host library takes it: (south-first values, dx, dy, warnings, undo), undo giving back
    a result array in the DataArray's own order."""
    ydim, xdim = _grid_dims(data)
    yc, ycell, north_up, ydeg = _grid_axis(data, ydim)
    xc, xcell, east_up, xdeg = _grid_axis(data, xdim)
    a = _np.asarray(data.transpose(ydim, xdim).values)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"a grid must hold real numbers, not dtype {a.dtype}")
    a = a.astype(_np.float64)
    if not north_up:
        a = a[::-1, :]
    if not east_up:
        a = a[:, ::-1]
    warnings = []
    if xdeg or ydeg:
        if not (xdeg and ydeg):
            raise ValueError(f"the grid's coordinates '{ydim}' and '{xdim}' mix degrees and metres")
        # Geographic: cells in metres at the centre latitude, as for a file.
        west = float(_np.min(xc)) - 0.5 * xcell
        north = float(_np.max(yc)) + 0.5 * ycell
        dx, dy, warnings = _brisandel.geographic_spacing(a.shape[0], west, north, xcell, ycell)
    else:
        dx, dy = xcell, ycell

    def undo(result):
        if not east_up:
            result = result[:, ::-1]
        if not north_up:
            result = result[::-1, :]
        order = (0, 1) if data.dims == (ydim, xdim) else (1, 0)
        return _np.ascontiguousarray(result.transpose(order))

    return _np.ascontiguousarray(a), float(dx), float(dy), list(warnings), undo


def _grid_only(what, **given):
    """TypeError for keywords given that do not apply: what they are for."""
    for key, value in given.items():
        if value is not None:
            raise TypeError(f"{key} is for {what}, not for a grid" if what != "grids" else
                            f"{key} is for grids, not for lines")


def _grid_run(data, steps, name, filter, settings, max_gain, lowpass, lowpass_order, taper, zeros, direction,
              threads, report):
    """steps on a 2-D DataArray, as ``brisandel grid`` runs them."""
    import xarray as xr

    values, dx, dy, spacing_warnings, undo = _grid_values(data)
    if name is not None and not isinstance(name, str):
        raise TypeError(f"name must be a string, not {name!r}")
    value_name = str(data.name) if data.name is not None else "values"
    if name is None:
        name = (_brisandel.filter_channel(_lowpass(lowpass)) if filter
                else _brisandel.transform_channel(steps, _lowpass(lowpass), value_name))
    result, run_report = _brisandel.grid_transform(
        values, dx, dy, steps, _optional_float(max_gain, "max_gain"), _lowpass(lowpass),
        _optional_float(lowpass_order, "lowpass_order"), _optional_float(taper, "taper"),
        _optional_float(zeros, "zeros"), _optional_float(direction, "direction"), _threads(threads),
        str(data.attrs.get("units", "")), filter,
    )
    run_report = dict(run_report)
    run_report["warnings"] = spacing_warnings + list(run_report["warnings"])
    _warn(run_report, stacklevel=4)
    run_report = _finish_report(run_report, value_name, dict(settings, max_gain=max_gain, lowpass=lowpass,
                                                              taper=taper, zeros=zeros, direction=direction))
    run_report["output_name"] = name
    attrs = dict(data.attrs)
    unit = run_report.pop("unit")
    if unit:
        attrs["units"] = unit
    else:
        attrs.pop("units", None)
    history = attrs.get("history", "")
    label = "filter" if filter else "transform " + ", ".join(run_report["types"])
    attrs["history"] = (history + "\n" if history else "") + f"brisandel {__version__} grid {label}"
    attrs["brisandel_version"] = __version__
    attrs["brisandel_run"] = _json.dumps(run_report, default=str)
    out = xr.DataArray(undo(result), coords=data.coords, dims=data.dims, name=name, attrs=attrs)
    return (out, run_report) if report else out



def _grid_poisson(gravity, magnetic, window, field_declination, field_inclination, mag_type, mag_declination,
                  mag_inclination, solve_direction, taper, zeros, threads, report):
    import xarray as xr

    if gravity.dims != magnetic.dims or any(
            not _np.array_equal(gravity[d].values, magnetic[d].values) for d in gravity.dims if d in magnetic.coords):
        raise ValueError("the gravity and magnetic grids must have the same dimensions and coordinates")
    g, dx, dy, spacing_warnings, undo = _grid_values(gravity)
    m, _, _, _, _ = _grid_values(magnetic)
    result = dict(_brisandel.grid_poisson(
        g, m, dx, dy, float(field_declination), float(field_inclination), _choice(mag_type, "mag_type"),
        _optional_float(mag_declination, "mag_declination"), _optional_float(mag_inclination, "mag_inclination"),
        bool(solve_direction), float(window), _optional_float(taper, "taper"), _optional_float(zeros, "zeros"),
        _threads(threads),
    ))
    units = {"ratio": "A m2/kg", "intercept": "nT", "correlation": "1", "declination": "degree",
             "inclination": "degree", "ratio_error": "A m2/kg", "declination_error": "degree",
             "inclination_error": "degree", "misfit": "nT", "magnetic_range": "nT", "pseudomag_range": "nT",
             "depth_scale": "m", "window_short": "1", "status": "1"}
    out = xr.Dataset(coords=gravity.coords)
    for key in units:
        if key in result:
            out[key] = xr.DataArray(undo(result.pop(key)), coords=gravity.coords, dims=gravity.dims,
                                    attrs={"units": units[key]})
    fitted = int(_np.count_nonzero(~_np.isnan(out["ratio"].values)))
    run_report = dict(result, fitted=fitted, cell_x_m=dx, cell_y_m=dy, version=__version__,
                      warnings=[_keywords(w) for w in spacing_warnings],
                      column=[str(gravity.name), str(magnetic.name)],
                      settings={k: v for k, v in dict(window=window, field_declination=field_declination,
                                                      field_inclination=field_inclination, mag_type=mag_type,
                                                      mag_declination=mag_declination,
                                                      mag_inclination=mag_inclination,
                                                      solve_direction=solve_direction, taper=taper,
                                                      zeros=zeros).items() if v is not None})
    _warn(run_report, stacklevel=4)
    attrs = {k: v for k, v in gravity.attrs.items() if k != "units"}
    history = attrs.get("history", "")
    attrs["history"] = (history + "\n" if history else "") + f"brisandel {__version__} grid poisson"
    attrs["brisandel_version"] = __version__
    attrs["brisandel_run"] = _json.dumps(run_report, default=str)
    out.attrs = attrs
    return (out, run_report) if report else out


def _plugin_path(plugin):
    if plugin is not None:
        return _os.fspath(plugin)
    here = _os.path.dirname(_os.path.abspath(_brisandel.__file__))
    for relative in _brisandel.plugin_candidates:
        path = _os.path.normpath(_os.path.join(here, relative))
        if _os.path.exists(path):
            return path
    path = _os.environ.get("BRISANDEL_PLUGIN")
    if path:
        return path
    raise ValueError(
        "cannot find the plug-in brisandel.so beside this module; "
        "pass plugin= or set BRISANDEL_PLUGIN to its path"
    )


_PANEL = ("density", "susceptibility", "field_declination", "field_inclination", "field_intensity", "mag_type",
          "mag_declination", "mag_inclination")


@_python_errors
@_settings.documented
def pseudo_magnetic(
    gravity,
    interval: Union[float, Sequence[float]],
    azimuth: Union[float, Sequence[float]],
    *,
    density: float,
    susceptibility: float,
    field_declination: float,
    field_inclination: float,
    field_intensity: float,
    mag_type: str = "induced",
    mag_declination: Optional[float] = None,
    mag_inclination: Optional[float] = None,
    offsets: Optional[Sequence[int]] = None,
    lowpass: _Lowpass = None,
    lowpass_order: Optional[float] = None,
    survey_cutoff: Optional[float] = None,
    pad: Optional[str] = None,
    taper: Optional[float] = None,
    max_gap: Optional[int] = DEFAULT_MAX_GAP,
    on_long_gap: str = "fail",
    threads: Optional[int] = None,
    plugin: Optional[str] = None,
    report: bool = False,
):
    """The pseudo-magnetic anomaly (nT) of gravity profiles (mGal), through the plug-in.

    Poisson's relation: the magnetic anomaly that bodies with this density
    and susceptibility contrast would cause in this field. The settings are
    typed into the plug-in's panel and every line goes through its
    RunFilter2, exactly as ``brisandel filter`` runs it, so the result equals
    the command's output bit for bit.

    Parameters
    ----------
    gravity : array_like
        1-D (one line), 2-D (lines x samples) or, with `offsets`, the lines
        one after another; mGal, NaN marks a gap.
    {settings: interval (float or array_like), azimuth (float or array_like)}
        A scalar or one per line.
    {settings: density, susceptibility}
        Non-zero; the magnetization is k F / 100 A/m.
    {settings: field_declination, field_inclination, field_intensity}
        :func:`igrf` gives them for a place and date.
    {settings: mag_type, mag_declination, mag_inclination}
    offsets, report
        As for :func:`transform`.
    {settings: pad, taper, max_gap, on_long_gap, threads}
    {settings: lowpass (float or {"auto", "auto-survey"}), lowpass_order, survey_cutoff}
        Applied after the plug-in's factor in the same pass, as ``brisandel
        filter --lowpass`` does (see :func:`transform`).
    plugin : str, optional
        Path of brisandel.so; by default the one built or installed beside
        this module, else the environment variable BRISANDEL_PLUGIN.

    Returns
    -------
    numpy.ndarray
        A new float64 array of the shape of `gravity`, NaN at its gaps; with
        ``report=True`` a pair (result, report).

    Notes
    -----
    The plug-in is loaded once per process and runs on a thread of its own;
    the panel's saved location is read from the command-line host's profile
    (``$XDG_CONFIG_HOME/brisandel/profile.ini``) and never written.
    """
    settings = dict(
        density=density,
        susceptibility=susceptibility,
        field_declination=field_declination,
        field_inclination=field_inclination,
        field_intensity=field_intensity,
        mag_type=mag_type,
        mag_declination=mag_declination,
        mag_inclination=mag_inclination,
    )
    shape, lines = _numpy_lines(gravity, interval, azimuth, offsets, max_gap, on_long_gap, "filter", "gravity")
    result, run_report = _plugin_run(lines, settings, lowpass, lowpass_order, survey_cutoff, pad, taper, threads,
                                     plugin)
    _warn(run_report)
    result = result.reshape(shape)
    return (result, _finish_report(run_report, "gravity", settings)) if report else result


def _plugin_run(lines, settings, lowpass, lowpass_order, survey_cutoff, pad, taper, threads, plugin):
    return lines.pseudo_magnetic(settings, _lowpass(lowpass), _optional_float(lowpass_order, "lowpass_order"),
                                 _optional_float(survey_cutoff, "survey_cutoff"), _pad(pad), _taper(taper),
                                 _threads(threads), _plugin_path(plugin))


@_python_errors
@_settings.documented
def filter(
    data,
    *,
    density: float,
    susceptibility: float,
    field_declination: float,
    field_inclination: float,
    field_intensity: float,
    mag_type: str = "induced",
    mag_declination: Optional[float] = None,
    mag_inclination: Optional[float] = None,
    column: Optional[str] = None,
    name: Optional[str] = None,
    line_column: Optional[str] = None,
    x_column: Optional[str] = None,
    y_column: Optional[str] = None,
    lon_column: Optional[str] = None,
    lat_column: Optional[str] = None,
    dim: Optional[str] = None,
    interval: Optional[float] = None,
    azimuth: Optional[float] = None,
    resample: bool = False,
    nodata: Union[None, float, Sequence[float]] = None,
    max_gap: Optional[int] = DEFAULT_MAX_GAP,
    on_long_gap: str = "fail",
    on_bad_line: str = "fail",
    lowpass: _Lowpass = None,
    lowpass_order: Optional[float] = None,
    survey_cutoff: Optional[float] = None,
    pad: Optional[str] = None,
    taper: Optional[float] = None,
    threads: Optional[int] = None,
    plugin: Optional[str] = None,
    source: Optional[str] = None,
    zeros: Optional[float] = None,
    direction: Optional[float] = None,
    report: bool = False,
):
    """The pseudo-magnetic anomaly of a survey table's or a grid's gravity, as ``brisandel filter`` (``brisandel grid filter``) makes it.

    Parameters
    ----------
    data : pandas.DataFrame, xarray.Dataset or xarray.DataArray
        A grid: a 2-D DataArray of gravity (mGal), as for :func:`transform`;
        its result is the kernel's pseudo-magnetic factor with these
        settings, as ``brisandel grid filter`` applies it (the plug-in
        transforms lines only). Or survey lines, one row (one point along
        `dim`) per station. Columns
        (variables and coordinates along `dim`) are found as the command
        finds them: the line column ``line`` (or ``flight_line``,
        ``line_number``, ...), coordinates ``x``/``y`` or
        ``easting``/``northing``, else ``lon``/``lat``, and the one numeric
        column that is none of these nor named as a distance, height, time or
        number; each keyword names one instead. A DataArray is the value
        column, its coordinates the others.
    {settings: density, susceptibility, field_declination, field_inclination, field_intensity}
    {settings: mag_type, mag_declination, mag_inclination}
    {settings: column}
        The gravity column (mGal).
    {settings: name}
        ["pseudomag_nt", with the low-pass's suffix].
    {settings: line_column, x_column, y_column, lon_column, lat_column}
    dim : str, optional
        An xarray object's point dimension [its only one].
    {settings: interval, azimuth}
        In place of those taken from each line's coordinates.
    {settings: resample}
    {settings: nodata (float or sequence of float)}
    {settings: max_gap, on_long_gap}
        `max_gap` None: any gap is filled; a long gap with ``"fail"`` raises
        ValueError.
    {settings: on_bad_line}
    {settings: lowpass (float or {"auto", "auto-survey"}), lowpass_order, survey_cutoff, pad, taper, threads}
        As for :func:`pseudo_magnetic`.
    plugin : str, optional
        As for :func:`pseudo_magnetic`.
    source : str, optional
        The table's name in messages.
    {settings: zeros, direction}
        For a grid, as for :func:`transform`; `taper` is then a fraction of
        the grid's size {grid default: taper}. The line keywords (`column`,
        `line_column`, the coordinate columns, `dim`, `interval`, `azimuth`,
        `resample`, `nodata`, `pad`, `survey_cutoff`, `plugin`, `source`)
        raise TypeError for a grid.
    report : bool
        Also return the run report.

    Returns
    -------
    pandas.DataFrame, xarray.Dataset or xarray.DataArray
        A new table with the column added (a DataArray: the result, named),
        NaN at gaps; the run's provenance in ``attrs`` (a DataFrame's
        ``attrs["brisandel"]`` is the report, an xarray object's
        ``attrs["brisandel_run"]`` the report as JSON). For a grid, a new
        DataArray ``pseudomag_nt`` (or `name`) in nT, as :func:`transform`
        returns grids. With ``report=True`` a pair (table, report).
    """
    settings = dict(
        density=density,
        susceptibility=susceptibility,
        field_declination=field_declination,
        field_inclination=field_inclination,
        field_intensity=field_intensity,
        mag_type=mag_type,
        mag_declination=mag_declination,
        mag_inclination=mag_inclination,
    )
    if _is_grid(data):
        _grid_only("line tables", column=column, line_column=line_column, x_column=x_column, y_column=y_column,
                   lon_column=lon_column, lat_column=lat_column, dim=dim, interval=interval, azimuth=azimuth,
                   nodata=nodata, survey_cutoff=survey_cutoff, pad=pad, plugin=plugin, source=source)
        if resample:
            raise TypeError("resample is for line tables, not for a grid")
        return _grid_run(data, [("pseudo-magnetic", {k: v for k, v in settings.items() if v is not None})], name,
                         True, settings, None, lowpass, lowpass_order, taper, zeros, direction, threads, report)
    _grid_only("grids", zeros=zeros, direction=direction)
    if not _is_table(data):
        raise TypeError("filter() takes a pandas DataFrame or an xarray Dataset/DataArray; for arrays see "
                        "pseudo_magnetic()")
    table = dict(column=column, name=name, line_column=line_column, x_column=x_column, y_column=y_column,
                 lon_column=lon_column, lat_column=lat_column, dim=dim, interval=interval, resample=resample,
                 nodata=nodata, on_bad_line=on_bad_line, source=source)

    def run(lines):
        return _plugin_run(lines, settings, lowpass, lowpass_order, survey_cutoff, pad, taper, threads, plugin)

    used = dict(settings, lowpass=lowpass, pad=pad, taper=taper)
    return _table_run(data, run, "filter", table, azimuth, max_gap, on_long_gap, report, used)


@_python_errors
@_settings.documented
def line_cutoffs(data, *, threads: Optional[int] = None, **table) -> Any:
    """Each line's automatic low-pass cut-off, as ``--lowpass auto`` finds it.

    Parameters
    ----------
    data : pandas.DataFrame, xarray.Dataset or xarray.DataArray
        A survey table.
    {settings: column, line_column, x_column, y_column, lon_column, lat_column, interval, azimuth, resample, nodata (float or sequence of float), max_gap, on_long_gap, on_bad_line}
        As for :func:`filter` (with its ``dim`` and ``source``).
    {settings: threads}

    Returns
    -------
    pandas.DataFrame
        One row per line (or part of a line): ``line``, ``part``,
        ``cutoff_wavelength`` (NaN where the spectrum shows no noise floor),
        ``noise_floor`` (squared units per rad/m) and ``reason``; its
        ``attrs["brisandel"]`` gives the version and the threads used.
    """
    import pandas as pd

    azimuth = table.pop("azimuth", None)
    max_gap = table.pop("max_gap", DEFAULT_MAX_GAP)
    on_long_gap = table.pop("on_long_gap", "fail")
    columns = _Columns(data, table.get("dim"), table.get("column"))
    lines, _, _ = _table_lines(columns, table, azimuth, max_gap, on_long_gap, "filter")
    rows, used = lines.cutoffs(_threads(threads))
    frame = pd.DataFrame(rows, columns=["line", "part", "cutoff_wavelength", "noise_floor", "reason"])
    frame["cutoff_wavelength"] = frame["cutoff_wavelength"].astype(float)
    frame.attrs["brisandel"] = {"version": __version__, "threads": used}
    return frame


def survey_cutoff(cutoffs: Sequence[Optional[float]]) -> Optional[float]:
    """The survey's cut-off from the lines' (a column of :func:`line_cutoffs`): their median, as ``auto-survey`` takes it.

    Parameters
    ----------
    cutoffs : sequence of float
        The lines' cut-off wavelengths; None or NaN for a line without one.

    Returns
    -------
    float or None
        The median, None where no line has one.
    """
    values = [None if (c is None or c != c) else float(c) for c in cutoffs]
    return _brisandel.median_cutoff(values)

def _model_date(date):
    if date is None or isinstance(date, str):
        return date
    if isinstance(date, _datetime.datetime):
        date = date.date()
    if isinstance(date, _datetime.date):
        return date.isoformat()
    if isinstance(date, bool) or not isinstance(date, _numbers.Real):
        raise TypeError(f"date must be a datetime.date, an ISO date string or a decimal year, not {date!r}")
    return float(date)


@_settings.documented
def igrf(longitude: Any, latitude: Any, altitude: Any,
         date: Union[None, str, float, _datetime.date] = None) -> Tuple[Any, Any, Any]:
    """The IGRF-14 main field: (declination, inclination, intensity).

    Parameters
    ----------
    longitude, latitude, altitude : float or array_like
        Degrees, east positive; degrees, geodetic (WGS-84), north positive,
        -90 to 90; metres above the WGS-84 ellipsoid, not below -100 km.
        Scalars or arrays, broadcast together.
    {settings: date (datetime.date, str or float)}
        A datetime.date (a datetime counts by its day), an ISO string
        "YYYY-MM-DD" (a day is taken at 00:00 UT), or a decimal year. The
        model covers 1900.0 to 2030.0.

    Returns
    -------
    tuple
        Declination (degrees east of true north), inclination (degrees,
        positive down) and intensity (nT): floats for scalar inputs, else
        arrays of the broadcast shape. A place or date outside the model
        raises ValueError.
    """
    arrays = [_np.asarray(v) for v in (longitude, latitude, altitude)]
    for name, a in zip(("longitude", "latitude", "altitude"), arrays):
        if a.dtype.kind not in "fiu":
            raise TypeError(f"{name} must be real numbers, not of dtype {a.dtype}")
    try:
        lon, lat, alt = _np.broadcast_arrays(*arrays)
    except ValueError:
        raise TypeError(
            "longitude, latitude and altitude do not broadcast together: shapes "
            + ", ".join(str(a.shape) for a in arrays)
        ) from None
    d, i, f = _brisandel.igrf(
        _np.ascontiguousarray(lon, dtype=_np.float64),
        _np.ascontiguousarray(lat, dtype=_np.float64),
        _np.ascontiguousarray(alt, dtype=_np.float64),
        _model_date(date),
    )
    if lon.ndim == 0:
        return float(d), float(i), float(f)
    return d, i, f


@_python_errors
@_settings.documented
def spectrum(data, *, column: Union[None, str, Sequence[str]] = None, band: Optional[int] = None,
             threads: Optional[int] = None, report: bool = False, **table):
    """Each line's power spectrum, or two columns' coherence and admittance, as ``brisandel spectrum`` gives them.

    Parameters
    ----------
    data : pandas.DataFrame, xarray.Dataset or xarray.DataArray
        A survey table; lines, coordinates and gaps are found and filled as
        for :func:`filter`, whose keywords (``line_column``, ``interval``,
        ``resample``, ``max_gap``, ...) apply.
    {settings: column (str or pair of str)}
        Two columns A and B give each one's power, their coherence and the
        admittance from A to B.
    {settings: band}
    {settings: line_column, x_column, y_column, lon_column, lat_column, interval, azimuth, resample, nodata (float or sequence of float), max_gap, on_long_gap, on_bad_line}
        The table's, as for :func:`filter` (with its ``dim`` and ``source``).
    {settings: threads}
    report : bool
        Also return the report (its ``notes``: each line's noise floor and
        cut-off; its ``threads``: the threads used).

    Returns
    -------
    pandas.DataFrame
        ``line``, ``wavenumber_rad_m``, ``wavelength``, ``power``,
        ``log10_power``, ``power_error``, ``dof`` (one column); or ``line``,
        ``wavenumber_rad_m``, ``wavelength``, ``power_a``, ``power_b``,
        ``coherence``, ``coherence_error``, ``admittance``,
        ``admittance_error``, ``phase_deg``, ``dof`` (two). The power is a
        one-sided density in unit^2 per rad/m; see the README's Noise section.
    """
    import pandas as pd

    columns = [column] if column is None or isinstance(column, str) else list(column)
    if len(columns) not in (1, 2) or (len(columns) == 2 and columns[0] == columns[1]):
        raise ValueError("column: one column, or two different ones (A, then B)")
    if band is not None and (isinstance(band, bool) or not isinstance(band, _numbers.Integral)):
        raise TypeError(f"band must be a whole number, not {band!r}")
    azimuth = table.pop("azimuth", None)
    max_gap = table.pop("max_gap", DEFAULT_MAX_GAP)
    on_long_gap = table.pop("on_long_gap", "fail")
    on_bad_line = table.get("on_bad_line") or "fail"
    found = []
    for c in columns:
        t = dict(table, column=c)
        found.append(_table_lines(_Columns(data, t.get("dim"), c), t, azimuth, max_gap, on_long_gap, "spectrum")[0])
    result = found[0].spectrum(found[1] if len(found) == 2 else None, band, on_bad_line, _threads(threads))
    frame = pd.DataFrame(result["columns"])
    run_report = {"notes": [_keywords(n) for n in result["notes"]], "version": __version__,
                  "column": [f.value_name for f in found],
                  "warnings": [_keywords(w) for w in result["warnings"]], "threads": result["threads"]}
    _warn(run_report)
    frame.attrs["brisandel"] = run_report
    return (frame, run_report) if report else frame


@_python_errors
@_settings.documented
def poisson(
    data,
    *,
    gravity: Optional[str] = None,
    magnetic: Any,
    window: float,
    field_declination: float,
    field_inclination: float,
    field_intensity: Optional[float] = None,
    step: Optional[float] = None,
    min_correlation: float = 0.7,
    solve_direction: bool = False,
    trend: bool = False,
    min_amplitude: Optional[float] = None,
    direction_frame: Optional[float] = None,
    mag_type: str = "induced",
    mag_declination: Optional[float] = None,
    mag_inclination: Optional[float] = None,
    lowpass: _Lowpass = None,
    lowpass_order: Optional[float] = None,
    survey_cutoff: Optional[float] = None,
    pad: Optional[str] = None,
    taper: Optional[float] = None,
    threads: Optional[int] = None,
    zeros: Optional[float] = None,
    report: bool = False,
    **table,
):
    """Poisson analysis of a survey table or a grid, as ``brisandel poisson`` (``brisandel grid poisson``) makes it: per window, magnetic = ratio x pseudo-magnetic + intercept.

    Parameters
    ----------
    data : pandas.DataFrame, xarray.Dataset or xarray.DataArray
        A survey table with a gravity (mGal) and a magnetic (nT) column;
        lines and coordinates are found as for :func:`filter`, whose keywords
        (``line_column``, ``interval``, ``resample``, ``max_gap``, ...) apply.
        Or a gravity grid (mGal), a 2-D DataArray as for :func:`transform`,
        with `magnetic` the total-field anomaly grid (nT) on the same
        coordinates: square windows of side `window` (m) around every cell,
        as ``brisandel grid poisson`` fits them.
    {settings: gravity (str), magnetic (str or xarray.DataArray)}
        The two columns; for a grid, no `gravity` and `magnetic` the
        magnetic grid.
    {settings: window}
        A grid's square side in metres, at least 3 cells each way and at
        most the grid.
    {settings: field_declination, field_inclination, field_intensity}
        `field_intensity` is accepted and not needed (the ratio does not
        depend on it).
    {settings: step, min_correlation}
        The report counts the windows that fit.
    {settings: solve_direction}
        For a grid, the direction in 3-D in closed form.
    {settings: trend}
        Its column is ``trend_nt_per_m``.
    {settings: min_amplitude, direction_frame}
        The frame's apparent inclination is ``apparent_inclination_deg``.
    {settings: mag_type, mag_declination, mag_inclination}
    {settings: lowpass (float or {"auto", "auto-survey"}), lowpass_order, survey_cutoff, pad, taper, threads}
        As for :func:`transform`; the low-pass filters both columns.
    {settings: zeros}
        For grids, as for :func:`transform`; `taper` is then a fraction of
        the grid's size {grid default: taper}. `step`, `min_correlation`,
        `lowpass`, `lowpass_order`, `survey_cutoff`, `pad` and the table
        keywords are for lines.
    {settings: line_column, x_column, y_column, lon_column, lat_column, interval, azimuth, resample, nodata (float or sequence of float), max_gap, on_long_gap, on_bad_line}
        The table's, as for :func:`filter` (with its ``dim`` and ``source``).
    report : bool
        Also return the report: ``windows``, ``fitted``, ``good`` (counted
        as fits), ``low_amplitude``, ``short`` (fits in short windows),
        ``negative`` (fits with a negative ratio), with `solve_direction`
        ``direction_frame`` (degrees), ``largest_gain`` (the
        pseudo-magnetic transform's at the fits' median ratio, nT per mGal;
        without a low-pass over 1000 it is warned of, as the program does),
        and ``notes``: the program's summary of the windows.
        For grids: ``window_columns``, ``window_rows``, ``fitted`` and
        ``magnetic_noise_nt``.

    Returns
    -------
    xarray.Dataset
        For grids: ``ratio`` (A m^2/kg), ``intercept`` (nT),
        ``correlation`` (and, with `solve_direction`, the magnetization's
        ``declination`` and ``inclination``, degrees, solved in 3-D in
        closed form), each window's reliability as on lines
        (``ratio_error``, with `solve_direction` ``declination_error`` and
        ``inclination_error``, ``misfit``, ``magnetic_range``,
        ``pseudomag_range``, ``depth_scale`` (m), ``window_short`` (1 or 0),
        and ``status``: 1 fit, 2 low correlation, 3 low amplitude) on the gravity grid's coordinates, NaN where the window
        reaches beyond the grid, holds a hole in either grid, or leaves the
        fit undetermined; the gravity grid's attributes with the run's
        report as JSON in ``attrs["brisandel_run"]``.
    pandas.DataFrame
        The program's table, one row per window centre: the line column,
        ``distance_m``, the coordinate columns at the centre,
        ``ratio_a_m2_per_kg`` (A m^2/kg), ``ratio_error``, ``intercept_nt``,
        ``correlation``, with `solve_direction` ``direction_deg`` (degrees
        from the line's forward direction, positive down),
        ``direction_error_deg`` and ``apparent_inclination_deg``, with
        `trend` ``trend_nt_per_m``, then ``misfit_nt``,
        ``magnetic_range_nt``, ``pseudomag_range_nt``, ``samples``,
        ``depth_scale_m`` (the gravity anomaly's half-width),
        ``window_short`` (1.0 where the window is shorter than twice it,
        0.0 where not) and ``status`` (``"fit"``, ``"low_correlation"``,
        ``"low_amplitude"``, ``""`` for an empty window). Empty cells are
        NaN: windows that reach beyond a line's ends, hold a gap or a
        constant column, and lines too short for the transform.
    """
    del field_intensity
    if _is_grid(data):
        if gravity is not None:
            raise TypeError("gravity is a table's column: a grid is the gravity, with magnetic= the magnetic grid")
        _grid_only("lines", step=step, lowpass=lowpass, lowpass_order=lowpass_order, survey_cutoff=survey_cutoff,
                   pad=pad, trend=trend or None, min_amplitude=min_amplitude, direction_frame=direction_frame,
                   **{k: v for k, v in table.items()})
        if not _is_grid(magnetic):
            raise TypeError("magnetic must be the magnetic grid, a 2-D xarray DataArray, for a gravity grid")
        return _grid_poisson(data, magnetic, window, field_declination, field_inclination, mag_type, mag_declination,
                             mag_inclination, solve_direction, taper, zeros, threads, report)
    _grid_only("grids", zeros=zeros)
    if gravity is None:
        raise TypeError("poisson() of a table needs gravity=, the gravity column")
    import pandas as pd

    azimuth = table.pop("azimuth", None)
    max_gap = table.pop("max_gap", DEFAULT_MAX_GAP)
    on_long_gap = table.pop("on_long_gap", "fail")
    table = dict(table, column=gravity)
    columns = _Columns(data, table.get("dim"), gravity)
    if magnetic not in columns.names:
        source = table.get("source") or columns.kind
        raise ValueError(f"cannot read '{source}': it has no column '{magnetic}' (--magnetic)")
    if magnetic == gravity:
        raise ValueError(f"gravity and magnetic name the same column '{gravity}'")
    lines, choice, _ = _table_lines(columns, table, azimuth, max_gap, on_long_gap, "poisson")
    if columns.names.index(magnetic) in (choice["line"], choice["x"], choice["y"]):
        raise ValueError(f"column '{magnetic}' is a coordinate or the line column")
    result = lines.poisson(
        _np.ascontiguousarray(columns.array(magnetic), dtype=_np.float64), float(field_declination),
        float(field_inclination), _choice(mag_type, "mag_type"), _optional_float(mag_declination, "mag_declination"),
        _optional_float(mag_inclination, "mag_inclination"), bool(solve_direction), _optional_float(step, "step"),
        float(window), float(min_correlation), bool(trend), _optional_float(min_amplitude, "min_amplitude"),
        _optional_float(direction_frame, "direction_frame"), _lowpass(lowpass),
        _optional_float(lowpass_order, "lowpass_order"), _optional_float(survey_cutoff, "survey_cutoff"), _pad(pad),
        _taper(taper), _threads(threads),
    )
    cols = dict(result["columns"])
    names = {"line": columns.names[choice["line"]] if choice["line"] is not None else "line"}
    if choice["x"] is not None:
        names.update(x=columns.names[choice["x"]], y=columns.names[choice["y"]])
    frame = pd.DataFrame({names.get(k, k): v for k, v in cols.items()})
    run_report = {k: result[k] for k in ("windows", "fitted", "good", "low_amplitude", "short", "negative",
                                         "direction_frame", "largest_gain") if k in result}
    run_report.update(version=__version__, notes=[_keywords(n) for n in result["notes"]],
                      warnings=[_keywords(w) for w in result["warnings"]], column=[gravity, magnetic])
    _warn(run_report)
    frame.attrs["brisandel"] = run_report
    return (frame, run_report) if report else frame
