"""Brisandel: potential-field profile transforms for numpy arrays.

The same code as the ``brisandel`` command-line host, without files:

- :func:`transform` applies any of the kernel's transforms, or a chain of them,
  to profile lines (``transforms()`` lists them).
- :func:`pseudo_magnetic` runs the plug-in's own pseudo-magnetic filter, as
  ``brisandel filter`` does, so results equal the command's bit for bit.
- :func:`igrf` evaluates the IGRF-14 reference field.

Units throughout: distances in metres (or the coordinates' unit), angles in
degrees (azimuths and declinations clockwise from north, inclinations positive
down), gravity in mGal, magnetic fields in nT, density in kg/m^3,
susceptibility in CGS units (the induced magnetization is k F / 100 A/m).

Every line is prepared as the command-line host prepares it: its linear trend
is removed, it is extended at both ends (``pad="odd"``, point-symmetric
through the end sample, by default; ``"mirror"``; both fading to zero under a
half cosine over ``taper`` times the line's length; ``"zero"`` or ``"none"``)
and padded to a fast FFT length; gaps (NaN) are filled by linear interpolation for the transform
and are NaN again in the result. Lines run on several threads with the
interpreter's lock released. Bad settings raise ValueError with the command's
message (naming its option, e.g. ``--height``); an array of the wrong dtype or
shape raises TypeError.
"""

import datetime as _datetime
import numbers as _numbers
import os as _os

import numpy as _np

from . import _brisandel

__version__ = _brisandel.__version__
__all__ = ["transform", "pseudo_magnetic", "igrf", "transforms", "__version__"]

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


def _lines(values, azimuth, what):
    """values as a C-ordered float64 (lines, samples) array, and one azimuth per line."""
    a = _np.asarray(values)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be an array of real numbers, not of dtype {a.dtype}")
    if a.ndim not in (1, 2):
        raise TypeError(f"{what} must be 1-D (one line) or 2-D (lines x samples), not {a.ndim}-D")
    lines = _np.ascontiguousarray(a.reshape(1, -1) if a.ndim == 1 else a, dtype=_np.float64)
    az = _np.asarray(azimuth)
    if az.dtype.kind not in "fiu":
        raise TypeError(f"azimuth must be a real number or an array of them, not of dtype {az.dtype}")
    if az.ndim == 0:
        az = _np.full(lines.shape[0], float(az))
    elif a.ndim == 2 and az.shape == (lines.shape[0],):
        az = az.astype(_np.float64)
    else:
        raise TypeError(f"azimuth must be a scalar or one per line, shape ({lines.shape[0]},), not {az.shape}")
    return a.shape, lines, az.tolist()


def _interval(interval):
    if isinstance(interval, bool) or not isinstance(interval, _numbers.Real):
        raise TypeError(f"interval must be a real number, not {type(interval).__name__}")
    return float(interval)


def _pad(pad):
    if pad is not None and not isinstance(pad, str):
        raise TypeError(f"pad must be 'odd', 'mirror', 'zero' or 'none', not {pad!r}")
    return pad


def _taper(taper):
    return None if taper is None else float(taper)


def _threads(threads):
    if threads is None:
        return None
    if isinstance(threads, bool) or not isinstance(threads, _numbers.Integral):
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}")
    return int(threads)


def _max_gap(max_gap):
    if max_gap is None:
        return -1
    if isinstance(max_gap, bool) or not isinstance(max_gap, _numbers.Integral) or max_gap < 0:
        raise ValueError(f"max_gap must be a whole number from 0, or None, not {max_gap!r}")
    return int(max_gap)


def _on_long_gap(on_long_gap):
    if on_long_gap not in ("fail", "split"):
        raise ValueError(f"on_long_gap must be 'fail' or 'split', not {on_long_gap!r}")
    return on_long_gap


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


def transforms():
    """The transforms :func:`transform` knows: name, code, arbitrary_code, inputs, unit.

    The same list as ``brisandel transform --list``; ``inputs`` names the
    command's options, whose keyword arguments here use underscores.
    """
    return _brisandel.transforms()


def transform(
    values,
    interval,
    type,
    *,
    azimuth=0.0,
    density=None,
    susceptibility=None,
    field_declination=None,
    field_inclination=None,
    field_intensity=None,
    mag_type=None,
    mag_declination=None,
    mag_inclination=None,
    aux_declination=None,
    aux_inclination=None,
    height=None,
    order=None,
    cutoff=None,
    top=None,
    bottom=None,
    max_gain=None,
    pad=None,
    taper=None,
    threads=None,
    max_gap=_brisandel.default_max_gap,
    on_long_gap="fail",
):
    """Apply a kernel transform, or a chain of them, to profile lines.

    values: 1-D array (one line) or 2-D array (lines x samples), real numbers;
        NaN marks a gap. Each line needs at least two values.
    interval: sample spacing in metres (every line the same), positive.
    type: a name from :func:`transforms` (``"continuation"``,
        ``"vertical-derivative"``, ``"pseudo-magnetic"``, ``"lowpass"``, ...)
        or its code (11, 22, 62, 81, ...); or a list of them, a chain applied
        in the order given as one product of factors in one spectrum pass.
        A step may be a pair ``(type, {"order": 8})`` whose settings override
        the keyword arguments for that step only.
    azimuth: line direction in degrees clockwise from north; a scalar or one
        per line.

    Settings, as the command-line options of the same names:
        height: continuation height in metres, positive up (negative
            continues down).
        order: derivative order [1], or Butterworth order [4].
        cutoff: Butterworth cut-off wavelength in metres.
        top, bottom: layer depths in metres, positive down.
        field_declination, field_inclination (degrees, inclination positive
            down), field_intensity (nT): the geomagnetic field; directions
            default to vertical, the intensity to 50000 nT.
        mag_type: "induced" (default) or "arbitrary"; with "arbitrary",
            mag_declination and mag_inclination (degrees) give the
            magnetization's own direction.
        aux_declination, aux_inclination: the auxiliary (equatorial) field of
            reduction to the equator, degrees [the field's declination, 0].
        density: density contrast in kg/m^3; susceptibility: contrast in CGS
            units (pseudo-gravity and pseudo-magnetic transforms).
        max_gain: cap on the magnitude of the (chain's) factor, keeping its
            phase; off by default.
        pad: the extension, "odd" [default], "mirror", "zero" or "none";
            taper: length of each extension as a fraction of the line [0.5].
        threads: threads for the lines [as many as the machine has, at most 8].
        max_gap: the most NaN in a row that are filled for the transform
            [10, as on the command line]; None: any. NaN before a line's
            first and after its last value are no gap: their results are NaN.
        on_long_gap: a longer gap "fail"s [default] with ValueError, or
            "split"s the line there, its parts transformed separately and
            the gap's results NaN.

    A line whose every result overflows (an extreme height or order) raises
    ValueError, as on the command line.

    Output units are those of ``transforms()``: continuation and filters keep
    the input's unit, derivatives are per metre^order, pseudo-magnetic is nT
    from mGal, pseudo-gravity mGal from nT.

    Returns a new float64 array of the shape of ``values``, NaN where
    ``values`` had a gap.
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
        aux_declination=aux_declination,
        aux_inclination=aux_inclination,
        height=height,
        order=order,
        cutoff=cutoff,
        top=top,
        bottom=bottom,
    )
    shape, lines, azimuths = _lines(values, azimuth, "values")
    steps = _steps(type, settings)
    if max_gain is not None:
        max_gain = float(max_gain)
    result = _brisandel.transform(
        lines,
        _interval(interval),
        azimuths,
        steps,
        max_gain,
        _pad(pad),
        _taper(taper),
        _threads(threads),
        _max_gap(max_gap),
        _on_long_gap(on_long_gap),
    )
    return result.reshape(shape)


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


def pseudo_magnetic(
    gravity,
    interval,
    azimuth,
    *,
    density,
    susceptibility,
    field_declination,
    field_inclination,
    field_intensity,
    mag_type="induced",
    mag_declination=None,
    mag_inclination=None,
    pad=None,
    taper=None,
    threads=None,
    plugin=None,
    max_gap=_brisandel.default_max_gap,
    on_long_gap="fail",
):
    """The pseudo-magnetic anomaly (nT) of gravity profiles (mGal), through the plug-in.

    Poisson's relation: the magnetic anomaly that bodies with this density
    and susceptibility contrast would cause in this field. The settings are
    typed into the plug-in's panel and every line goes through its
    RunFilter2, exactly as ``brisandel filter`` runs it, so the result equals
    the command's output bit for bit.

    gravity: 1-D array (one line) or 2-D array (lines x samples), mGal; NaN
        marks a gap.
    interval: sample spacing in metres, positive.
    azimuth: line direction in degrees clockwise from north; a scalar or one
        per line.
    density: density contrast, kg/m^3 (non-zero).
    susceptibility: susceptibility contrast, CGS units (non-zero); the
        magnetization is k F / 100 A/m.
    field_declination, field_inclination: the geomagnetic field's direction,
        degrees (declination east of north, inclination positive down);
        field_intensity: nT. :func:`igrf` gives them for a place and date.
    mag_type: "induced" (along the field) or "arbitrary", which needs
        mag_declination and mag_inclination (degrees).
    pad, taper, threads, max_gap, on_long_gap: as for :func:`transform`.
    plugin: path of brisandel.so; by default the one built or installed
        beside this module, else the environment variable BRISANDEL_PLUGIN.

    The plug-in is loaded once per process and runs on a thread of its own;
    the panel's saved location is read from the command-line host's profile
    (``$XDG_CONFIG_HOME/brisandel/profile.ini``) and never written.

    Returns a new float64 array of the shape of ``gravity``, NaN at its gaps.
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
    shape, lines, azimuths = _lines(gravity, azimuth, "gravity")
    path = _plugin_path(plugin)
    result = _brisandel.pseudo_magnetic(
        lines,
        _interval(interval),
        azimuths,
        settings,
        _pad(pad),
        _taper(taper),
        _threads(threads),
        path,
        _max_gap(max_gap),
        _on_long_gap(on_long_gap),
    )
    return result.reshape(shape)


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


def igrf(longitude, latitude, altitude, date=None):
    """The IGRF-14 main field: (declination, inclination, intensity).

    longitude: degrees, east positive; latitude: degrees, geodetic (WGS-84),
    north positive, -90 to 90; altitude: metres above the WGS-84 ellipsoid,
    not below -100 km. Scalars or arrays, broadcast together.

    date: a datetime.date (a datetime counts by its day), an ISO string
    "YYYY-MM-DD" (a day is taken at 00:00 UT), or a decimal year; None uses
    the environment variable VELMORA_DATE, else today (UTC). The model covers
    1900.0 to 2030.0.

    Returns declination (degrees east of true north), inclination (degrees,
    positive down) and intensity (nT): floats for scalar inputs, else arrays
    of the broadcast shape. A place or date outside the model raises
    ValueError.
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
