"""`import brisandel` against exact fields of a buried cylinder, the command-line host and the model's fixture.

Run from CTest (python_module_tests) with the package on PYTHONPATH and the
built program in BRISANDEL_EXE.
"""

import concurrent.futures
import csv
import datetime
import math
import os
import re
import subprocess
import typing

import numpy as np
import pytest

import brisandel

EXE = os.environ.get("BRISANDEL_EXE", "")
SAMPLE = os.path.join(os.environ.get("BRISANDEL_DATA", ""), "sample_line.csv")
VELMORA_FIXTURE = os.environ.get("BRISANDEL_VELMORA_FIXTURE", "")

# --- Exact fields of a horizontal circular cylinder (axis across the line) --
# s along the line, z down, observation at z = 0; G in SI, gravity in mGal,
# fields in nT.
G = 6.6726e-11


def project(declination, inclination, azimuth):
    """A direction's part in the line's vertical plane: (along the line, down)."""
    d, i, a = (math.radians(v) for v in (declination, inclination, azimuth))
    return math.cos(i) * math.cos(d - a), math.sin(i)


def cylinder_gravity(s, position, depth, radius, density):
    rs, rz = s - position, -depth
    return 2.0 * G * density * math.pi * radius**2 * depth / (rs**2 + rz**2) * 1e5


def cylinder_gravity_down_derivative(s, position, depth, radius, density):
    """d g_z / dz (z down) at the surface, mGal/m."""
    rs = s - position
    return 2.0 * G * density * math.pi * radius**2 * (depth**2 - rs**2) / (rs**2 + depth**2) ** 2 * 1e5


def cylinder_total_field(s, position, depth, radius, magnetization, mag, field):
    """Total-field anomaly of a line dipole J pi R^2 along mag, seen along field."""
    p = magnetization * math.pi * radius**2
    ps, pz = p * mag[0], p * mag[1]
    rs, rz = s - position, -depth
    r2 = rs**2 + rz**2
    pr = ps * rs + pz * rz
    bs = -2e-7 * (ps * r2 - 2.0 * rs * pr) / r2**2
    bz = -2e-7 * (pz * r2 - 2.0 * rz * pr) / r2**2
    return (field[0] * bs + field[1] * bz) * 1e9


# The line: 4096 samples 10 m apart at azimuth 40, the cylinder 200 m deep
# 1.5 km off the middle; the error over the middle half, as a fraction of the
# exact peak, within the command-line host's physics tolerance.
COUNT, INTERVAL, AZIMUTH = 4096, 10.0, 40.0
S = -0.5 * COUNT * INTERVAL + INTERVAL * np.arange(COUNT)
MIDDLE = slice(COUNT // 4, 3 * COUNT // 4)
TOLERANCE = 0.005
BODY = dict(position=1500.0, depth=200.0, radius=80.0)
DENSITY, SUSCEPTIBILITY = 300.0, 0.01
FIELD = dict(field_declination=10.0, field_inclination=60.0, field_intensity=50000.0)
POISSON = dict(density=DENSITY, susceptibility=SUSCEPTIBILITY, **FIELD)
J = SUSCEPTIBILITY * FIELD["field_intensity"] / 100.0
FIELD_DIR = project(FIELD["field_declination"], FIELD["field_inclination"], AZIMUTH)
REGIONAL = 0.5 + 2e-5 * S

GRAVITY = cylinder_gravity(S, density=DENSITY, **BODY)
DEEPER = dict(BODY, depth=BODY["depth"] + 100.0)
EXACT_PSEUDO_MAGNETIC = cylinder_total_field(S, magnetization=J, mag=FIELD_DIR, field=FIELD_DIR, **BODY)


def relative_error(result, exact):
    return np.max(np.abs(result[MIDDLE] - exact[MIDDLE])) / np.max(np.abs(exact))


PHYSICS = {
    "pseudo-magnetic transform": (
        lambda: brisandel.transform(GRAVITY, INTERVAL, "pseudo-magnetic", azimuth=AZIMUTH, **POISSON),
        EXACT_PSEUDO_MAGNETIC,
    ),
    "pseudo-magnetic through the plug-in, with a regional": (
        lambda: brisandel.pseudo_magnetic(GRAVITY + REGIONAL, INTERVAL, AZIMUTH, **POISSON),
        EXACT_PSEUDO_MAGNETIC,
    ),
    "upward continuation, the regional put back": (
        lambda: brisandel.transform(GRAVITY + REGIONAL, INTERVAL, "continuation", azimuth=AZIMUTH, height=100.0),
        cylinder_gravity(S, density=DENSITY, **DEEPER) + REGIONAL,
    ),
    "chain: up 100 m, then the vertical derivative": (
        lambda: brisandel.transform(GRAVITY, INTERVAL, ["continuation", "vertical-derivative"], height=100.0),
        cylinder_gravity_down_derivative(S, density=DENSITY, **DEEPER),
    ),
}


@pytest.mark.parametrize("case", PHYSICS)
def test_exact_fields_of_a_buried_cylinder(case):
    run, exact = PHYSICS[case]
    result = run()
    assert result.shape == exact.shape and result.dtype == np.float64
    assert relative_error(result, exact) < TOLERANCE


def test_chain_by_codes_with_a_step_of_its_own_order():
    # Up 100 m, then d2/ds2, which by Laplace's equation is -d2/dz2 of the
    # cylinder's g_z at depth z0 + 100: central differences over the depth
    # of the exact first derivative (moving the body down is moving the
    # observation up).
    result = brisandel.transform(GRAVITY, INTERVAL, [11, (21, {"order": 2})], height=100.0, order=1)
    dz = 0.01
    shallower = cylinder_gravity_down_derivative(S, density=DENSITY, **dict(DEEPER, depth=DEEPER["depth"] - dz))
    deeper = cylinder_gravity_down_derivative(S, density=DENSITY, **dict(DEEPER, depth=DEEPER["depth"] + dz))
    assert relative_error(result, -(shallower - deeper) / (2 * dz)) < TOLERANCE


# --- The command-line host, bit for bit ------------------------------------


def read_sample():
    with open(SAMPLE, newline="") as f:
        rows = list(csv.DictReader(f))
    x = [float(r["x"]) for r in rows]
    y = [float(r["y"]) for r in rows]
    g = np.array([float(r["gravity_mgal"]) if r["gravity_mgal"] else np.nan for r in rows])
    # The line's mean spacing and its chord's azimuth, given to the program
    # too, so that both see the same numbers.
    total = 0.0
    for i in range(1, len(x)):
        total += float(np.hypot(x[i] - x[i - 1], y[i] - y[i - 1]))
    azimuth = math.degrees(math.atan2(x[-1] - x[0], y[-1] - y[0])) % 360.0
    return g, total / (len(x) - 1), azimuth


def run_program(tmp_path, args, column):
    out = tmp_path / "out.csv"
    # Every digit: the program writes 8 significant ones unless told.
    cmd = [EXE, "-q", "--profile", str(tmp_path / "profile.ini")] + args + [SAMPLE, "-o", str(out), "--precision", "full"]
    subprocess.run(cmd, check=True, capture_output=True)
    with open(out, newline="") as f:
        return np.array([float(r[column]) if r[column] else np.nan for r in csv.DictReader(f)])


def as_keywords(message):
    """The program's message as Python's, by the table of settings: options named by their keywords
    (--field-declination: field_declination), an option's word or number given as its value (--mag-type
    arbitrary: mag_type='arbitrary', --max-gap 10: max_gap=10)."""
    table = {s["name"]: s for s in brisandel._brisandel.settings()}

    def keyword(m):
        name, value = m.group(1).replace("-", "_"), m.group(2)
        if name in table and value is not None:
            if value in table[name]["choices"]:
                return f"{name}='{value}'"
            if re.fullmatch(r"-?[0-9.]+(e-?[0-9]+)?", value):
                return f"{name}={value}"
        return name + (" " + value if value is not None else "")

    return re.sub(r"--([a-z0-9-]+)(?: ([^\s,;:)]+))?", keyword, message)


def program_error(tmp_path, args):
    cmd = [EXE, "-q", "--profile", str(tmp_path / "profile.ini")] + args + [SAMPLE, "-o", str(tmp_path / "x.csv")]
    run = subprocess.run(cmd, capture_output=True, text=True)
    assert run.returncode == 2, run.stderr
    return run.stderr.strip().removeprefix("brisandel: ")


SAMPLE_FIELD = ["--density", "250", "--susceptibility", "0.004", "--field-declination", "12"]
SAMPLE_FIELD += ["--field-inclination", "-58", "--field-intensity", "56000"]
SAMPLE_SETTINGS = dict(
    density=250.0, susceptibility=0.004, field_declination=12.0, field_inclination=-58.0, field_intensity=56000.0
)


@pytest.mark.parametrize(
    "args, column, call",
    [
        (
            ["filter"] + SAMPLE_FIELD,
            "pseudomag_nt",
            lambda g, dx, az: brisandel.pseudo_magnetic(g, dx, az, **SAMPLE_SETTINGS),
        ),
        (
            ["filter", "--mag-type", "arbitrary", "--mag-declination", "40", "--mag-inclination", "30", "--pad", "zero"]
            + SAMPLE_FIELD,
            "pseudomag_nt",
            lambda g, dx, az: brisandel.pseudo_magnetic(
                g, dx, az, mag_type="arbitrary", mag_declination=40, mag_inclination=30, pad="zero", **SAMPLE_SETTINGS
            ),
        ),
        (
            ["transform", "--type", "along-line-derivative", "--taper", "0.3"],
            "along_line_derivative_mgal_per_m",
            lambda g, dx, az: brisandel.transform(g, dx, "along-line-derivative", azimuth=az, taper=0.3),
        ),
        (
            ["transform", "--type", "51", "--max-gain", "20", "--aux-inclination", "5"] + SAMPLE_FIELD[4:],
            "reduced_to_equator_nt",
            lambda g, dx, az: brisandel.transform(
                g,
                dx,
                51,
                azimuth=az,
                max_gain=20,
                aux_inclination=5,
                field_declination=12,
                field_inclination=-58,
                field_intensity=56000,
            ),
        ),
    ],
    ids=["filter", "filter, arbitrary magnetization, zero pad", "transform, derivative", "transform, capped"],
)
def test_equal_to_the_program_bit_for_bit(tmp_path, args, column, call):
    g, dx, az = read_sample()
    expected = run_program(tmp_path, args + ["--interval", repr(dx), "--azimuth", repr(az)], column)
    result = call(g, dx, az)
    assert np.array_equal(result, expected, equal_nan=True)


# --- Lines, gaps, threads ---------------------------------------------------


def survey():
    """Three lines of the cylinder at different azimuths, the second with gaps."""
    lines = np.vstack([GRAVITY, GRAVITY[::-1] + REGIONAL, np.roll(GRAVITY, 700)])
    lines[1, :5] = np.nan
    lines[1, 1000:1008] = np.nan
    lines[1, -3:] = np.nan
    return lines, np.array([40.0, 220.0, 95.0])


@pytest.mark.parametrize(
    "call",
    [
        lambda v, az, threads: brisandel.transform(
            v, INTERVAL, ["continuation", "lowpass"], azimuth=az, height=-20.0, cutoff=300.0, threads=threads
        ),
        lambda v, az, threads: brisandel.transform(
            v, INTERVAL, "reduce-to-pole", azimuth=az, max_gain=50, threads=threads, **FIELD
        ),
        lambda v, az, threads: brisandel.pseudo_magnetic(v, INTERVAL, az, threads=threads, **POISSON),
    ],
    ids=["chain", "reduce to the pole", "plug-in"],
)
def test_lines_equal_line_by_line_calls(call):
    lines, azimuths = survey()
    together = call(lines, azimuths, 3)
    one_by_one = np.vstack([call(line, az, 1) for line, az in zip(lines, azimuths)])
    assert together.shape == lines.shape
    assert np.array_equal(together, one_by_one, equal_nan=True)
    # One azimuth for every line is the same as that azimuth repeated.
    assert np.array_equal(call(lines, 40.0, 2), call(lines, np.full(3, 40.0), 2), equal_nan=True)


def test_calls_from_several_python_threads_equal_calls_one_after_another():
    # The interpreter's lock is released during a run; the plug-in keeps to
    # its own thread whichever thread calls.
    lines, azimuths = survey()
    calls = [
        lambda: brisandel.transform(lines, INTERVAL, "continuation", azimuth=azimuths, height=30.0, threads=2),
        lambda: brisandel.pseudo_magnetic(lines, INTERVAL, azimuths, threads=2, **POISSON),
    ]
    expected = [call() for call in calls]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = [pool.submit(calls[k % 2]) for k in range(8)]
        for k, run in enumerate(runs):
            assert np.array_equal(run.result(), expected[k % 2], equal_nan=True)


@pytest.mark.parametrize(
    "call",
    [
        lambda v: brisandel.transform(v, INTERVAL, "continuation", azimuth=AZIMUTH, height=50.0),
        lambda v: brisandel.pseudo_magnetic(v, INTERVAL, AZIMUTH, **POISSON),
    ],
    ids=["transform", "plug-in"],
)
def test_gaps_are_filled_for_the_transform_and_restored(call):
    gappy = GRAVITY + REGIONAL
    gaps = np.zeros(COUNT, bool)
    gaps[:7] = gaps[2000:2009] = gaps[3100] = gaps[-12:] = True
    gappy[gaps] = np.nan
    # The host fills a gap inside the line by the polynomial through the
    # three known samples on either side, and leaves the empty ends out.
    known = np.flatnonzero(~gaps)
    filled = np.interp(np.arange(COUNT), known, gappy[known])
    for k in np.flatnonzero(np.diff(known) > 1):
        xs = known[max(k - 2, 0) : k + 4]
        for j in range(known[k] + 1, known[k + 1]):
            weights = [np.prod([(j - b) / (a - b) for b in xs if b != a]) for a in xs]
            filled[j] = np.dot(weights, gappy[xs])
    result, reference = call(gappy), np.full(COUNT, np.nan)
    reference[7:-12] = call(filled[7:-12])
    assert np.array_equal(np.isnan(result), gaps)
    np.testing.assert_allclose(result[~gaps], reference[~gaps], rtol=0, atol=1e-9 * np.nanmax(np.abs(reference)))
    # The input is left as it was.
    assert np.array_equal(np.isnan(gappy), gaps)


def test_returns_a_new_array_of_the_input_shape_from_other_real_dtypes():
    ints = np.round(GRAVITY * 1000).astype(np.int32)
    result = brisandel.transform(ints, INTERVAL, "lowpass", cutoff=200.0)
    assert result.dtype == np.float64 and result.shape == ints.shape
    assert np.array_equal(result, brisandel.transform(ints.astype(float), INTERVAL, "lowpass", cutoff=200.0))
    strided = np.vstack([GRAVITY, GRAVITY])[:, ::2]
    assert np.array_equal(
        brisandel.transform(strided, 20.0, 11, height=10.0)[1],
        brisandel.transform(GRAVITY[::2].copy(), 20.0, 11, height=10.0),
    )
    assert brisandel.transform(np.empty((0, 16)), INTERVAL, 11, height=1.0).shape == (0, 16)


# --- The reference field ----------------------------------------------------


def fixture_points():
    """Three rows of the model's own fixture: lon, lat, alt (km), year, ..., D, I, F."""
    rows = []
    with open(VELMORA_FIXTURE) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            v = [float(t) for t in line.split()]
            rows.append(v)
    picked = [r for r in rows if (r[0], r[1]) in {(151.25, -33.9), (-47.9, -15.8), (-149.9, 61.2)}]
    assert len(picked) == 3
    return picked


def test_igrf_against_the_model_fixture():
    points = fixture_points()
    for lon, lat, alt_km, year, *_, d, i, f in points:
        got = brisandel.igrf(lon, lat, alt_km * 1000.0, date=year)
        assert all(isinstance(v, float) for v in got)
        np.testing.assert_allclose(got[:2], (d, i), rtol=0, atol=1e-3)
        assert abs(got[2] - f) < 0.1
    # Arrays of places on one date broadcast; each element as the scalar call.
    lon, lat, alt = np.array([[p[0] for p in points]]), np.array([[p[1]] for p in points]), 1000.0
    d, i, f = brisandel.igrf(lon, lat, alt, date=2022.5)
    assert d.shape == i.shape == f.shape == (3, 3)
    assert d[2, 1] == brisandel.igrf(lon[0, 1], lat[2, 0], alt, date=2022.5)[0]


def test_igrf_dates_in_every_form_mean_the_same_day():
    place = (151.25, -33.9, 50.0)
    as_date = brisandel.igrf(*place, date=datetime.date(2024, 6, 1))
    assert brisandel.igrf(*place, date="2024-06-01") == as_date
    assert brisandel.igrf(*place, date=datetime.datetime(2024, 6, 1, 18, 30)) == as_date
    # 2024 is a leap year: 1 June is day 153, 00:00 UT.
    assert brisandel.igrf(*place, date=2024 + 152 / 366) == as_date
    assert brisandel.igrf(*place, date="2025-06-01") != as_date


# --- Errors -----------------------------------------------------------------


def line():
    return GRAVITY[:256].copy()


# A bad setting gives the command-line host's own message.
@pytest.mark.parametrize(
    "call, args",
    [
        (lambda: brisandel.transform(line(), 10.0, "continuation"), ["transform", "-t", "continuation"]),
        (lambda: brisandel.transform(line(), 10.0, "reduce-to-moon"), ["transform", "-t", "reduce-to-moon"]),
        (lambda: brisandel.transform(line(), 10.0, 81, cutoff=0), ["transform", "-t", "81", "--cutoff", "0"]),
        (
            lambda: brisandel.transform(line(), 10.0, 11, height=5, max_gain=-1),
            ["transform", "-t", "11", "--height", "5", "--max-gain", "-1"],
        ),
        (
            lambda: brisandel.transform(line(), 10.0, "pseudo-gravity", field_declination=1, field_inclination=40),
            ["transform", "-t", "pseudo-gravity", "--field-declination", "1", "--field-inclination", "40"],
        ),
        (
            lambda: brisandel.transform(line(), 10.0, "reduce-to-pole", mag_inclination=3, **FIELD),
            ["transform", "-t", "reduce-to-pole", "--mag-inclination", "3"] + SAMPLE_FIELD[4:],
        ),
        (
            lambda: brisandel.transform(line(), 10.0, 11, height=1, pad="even"),
            ["transform", "-t", "11", "--height", "1", "--pad", "even"],
        ),
        (
            lambda: brisandel.transform(line(), 10.0, 11, height=1, taper=1.5),
            ["transform", "-t", "11", "--height", "1", "--taper", "1.5"],
        ),
        (
            lambda: brisandel.pseudo_magnetic(line(), 10.0, 0.0, **dict(SAMPLE_SETTINGS, density=0.0)),
            ["filter", "--density", "0"] + SAMPLE_FIELD[2:],
        ),
        (
            lambda: brisandel.pseudo_magnetic(line(), 10.0, 0.0, mag_declination=3, **SAMPLE_SETTINGS),
            ["filter", "--mag-declination", "3"] + SAMPLE_FIELD,
        ),
    ],
)
def test_bad_settings_raise_value_error_with_the_program_message(tmp_path, call, args):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == as_keywords(program_error(tmp_path, args))


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: brisandel.transform(line(), 10.0, 11, height=math.nan), "height"),
        (lambda: brisandel.transform(line(), 0.0, 11, height=1), "interval"),
        (lambda: brisandel.transform(line(), 10.0, 11, height=1, azimuth=math.inf), "azimuth"),
        (lambda: brisandel.transform(line(), 10.0, 11, height=1, mag_type="remanent"), "mag_type"),
        (lambda: brisandel.transform(line(), 10.0, 11, height=1, threads=0), "threads"),
        (lambda: brisandel.transform([1.0, np.nan, np.nan], 10.0, 11, height=1), "fewer than 2 values"),
        (lambda: brisandel.transform([1.0, np.inf, 2.0], 10.0, 11, height=1), "infinite"),
        (lambda: brisandel.transform(np.vstack([line(), np.nan * line()]), 10.0, 11, height=1), "line '1'"),
        (lambda: brisandel.transform(line(), 10.0, [], height=1), "type"),
        (
            lambda: brisandel.pseudo_magnetic(line(), 10.0, 0.0, plugin="no/such/brisandel.so", **POISSON),
            "cannot load the plug-in 'no/such/brisandel.so'",
        ),
        (lambda: brisandel.igrf(0.0, 95.0, 0.0), "latitude -90 to 90"),
        (lambda: brisandel.igrf(0.0, 0.0, 0.0, date=1850.0), "decimal year 1850"),
        (lambda: brisandel.igrf(0.0, 0.0, 0.0, date="2023-02-30"), "date"),
    ],
)
def test_bad_values_raise_value_error(call, words):
    with pytest.raises(ValueError, match=words.replace("(", r"\(")):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: brisandel.transform(line().astype(complex), 10.0, 11, height=1),
        lambda: brisandel.transform(np.array(["1", "2"]), 10.0, 11, height=1),
        lambda: brisandel.transform(line() > 0, 10.0, 11, height=1),
        lambda: brisandel.transform(np.zeros((2, 3, 4)), 10.0, 11, height=1),
        lambda: brisandel.transform(np.float64(3.0), 10.0, 11, height=1),
        lambda: brisandel.transform(np.zeros((2, 64)), 10.0, 11, height=1, azimuth=[1.0, 2.0, 3.0]),
        lambda: brisandel.transform(line(), 10.0, 11, height=1, azimuth=[1.0]),
        lambda: brisandel.transform(line(), "10", 11, height=1),
        lambda: brisandel.transform(line(), 10.0, 11, height="1"),
        lambda: brisandel.transform(line(), 10.0, 11, heigth=1),
        lambda: brisandel.transform(line(), 10.0, [("lowpass", {"cut_off": 5})]),
        lambda: brisandel.transform(line(), 10.0, [1.5]),
        lambda: brisandel.pseudo_magnetic(line().astype(np.complex64), 10.0, 0.0, **POISSON),
        lambda: brisandel.igrf([0.0, 1.0], [0.0, 1.0, 2.0], 0.0),
        lambda: brisandel.igrf(0.0, 0.0, 0.0, date=[2020]),
    ],
)
def test_wrong_dtypes_and_shapes_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_help_is_enough_to_use_it():
    assert brisandel.__version__.count(".") == 2
    for f, words in [
        (brisandel.transform, ["positive up", "degrees clockwise from north", "NaN"]),
        (brisandel.pseudo_magnetic, ["mGal", "nT", "bit for bit"]),
        (brisandel.igrf, ["east positive", "positive down", "decimal year"]),
    ]:
        assert all(w in f.__doc__ for w in words)
    names = {t["name"] for t in brisandel.transforms()}
    assert {"continuation", "pseudo-magnetic", "lowpass"} <= names


# --- Long gaps and overflow, as on the command line ---------------------------


def hole_over_the_peak():
    """The cylinder's gravity with 100 samples missing over its peak."""
    g = GRAVITY + REGIONAL
    peak = int(np.argmax(GRAVITY))
    g[peak - 50 : peak + 50] = np.nan
    return g, slice(peak - 50, peak + 50)


@pytest.mark.parametrize(
    "call",
    [
        lambda v, **gap: brisandel.transform(v, INTERVAL, "continuation", azimuth=AZIMUTH, height=100.0, **gap),
        lambda v, **gap: brisandel.pseudo_magnetic(v, INTERVAL, AZIMUTH, **POISSON, **gap),
    ],
    ids=["transform", "plug-in"],
)
def test_a_long_gap_fails_or_splits_the_line(call):
    g, hole = hole_over_the_peak()
    with pytest.raises(ValueError, match="has a gap of 100 samples .* more than max_gap=10"):
        call(g)
    with pytest.raises(ValueError, match="more than max_gap=99"):
        call(g, max_gap=99)
    # Split: each part on its own, the hole NaN; the same as the parts
    # transformed one by one.
    split = call(g, on_long_gap="split")
    assert np.all(np.isnan(split[hole]))
    assert np.array_equal(split[: hole.start], call(g[: hole.start]), equal_nan=True)
    assert np.array_equal(split[hole.stop :], call(g[hole.stop :]), equal_nan=True)
    # None bridges any gap, as the module once did by default.
    assert np.all(np.isfinite(np.delete(call(g, max_gap=None), np.arange(hole.start, hole.stop))))


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: brisandel.transform(line(), 10.0, 11, height=-1e6), "every result of the line is infinite or NaN"),
        (lambda: brisandel.transform(line(), 10.0, 11, height=1, max_gap=-1), "max_gap: '-1' is not a whole number from 0 to 100000000"),
        (lambda: brisandel.transform(line(), 10.0, 11, height=1, on_long_gap="bridge"), "on_long_gap: 'bridge' is not fail or split"),
    ],
)
def test_overflow_and_bad_gap_settings_raise_value_error(call, words):
    with pytest.raises(ValueError, match=words):
        call()


def _bad_value(setting):
    """A value the table's rule refuses, as Python gives it; None for a setting that takes any value of its kind."""
    if setting["kind"] == "choice":
        return "bogus"
    if setting["kind"] == "whole":
        return int(setting["low"]) - 1
    if setting["kind"] != "number":
        return None
    return {"finite": math.nan, "positive": -1.0, "non_negative": -1.0, "between": setting["high"] + 1.0}[setting["rule"]]


# The settings transform() takes as keywords, checked by the table: each bad value is refused naming the keyword,
# with the program's message for the same value.
TRANSFORM_KEYWORDS = ("max_gain", "lowpass_order", "pad", "taper", "max_gap", "on_long_gap", "threads", "azimuth",
                      "density", "susceptibility", "field_declination", "field_inclination", "field_intensity",
                      "mag_type", "mag_declination", "mag_inclination", "aux_declination", "aux_inclination",
                      "height", "order", "cutoff", "top", "bottom")


@pytest.mark.parametrize("name", TRANSFORM_KEYWORDS)
def test_every_bad_setting_names_its_keyword_as_the_program_names_its_option(tmp_path, name):
    setting = {s["name"]: s for s in brisandel._brisandel.settings()}[name]
    bad = _bad_value(setting)
    assert bad is not None
    # What the setting needs besides, so that its value is the one thing wrong.
    needs = {"lowpass_order": {"lowpass": 500}, "mag_declination": {"mag_type": "arbitrary"},
             "mag_inclination": {"mag_type": "arbitrary"}}.get(name, {})
    with pytest.raises(ValueError) as raised:
        brisandel.transform(line(), 10.0, "vertical-derivative", **{name: bad}, **needs)
    message = str(raised.value)
    assert message.startswith(name) and "--" not in message and "`" not in message, message
    shown = "nan" if isinstance(bad, float) and math.isnan(bad) else str(int(bad)) if isinstance(bad, float) and bad.is_integer() else str(bad)
    option = "--" + name.replace("_", "-")
    args = [option, shown] if name == "threads" else []
    args += ["transform", "-t", "vertical-derivative"] + ([] if name == "threads" else [f"{option}={shown}"])
    for key, value in needs.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    assert message == as_keywords(program_error(tmp_path, args))


def test_docstrings_and_type_hints_of_the_settings_come_from_the_table():
    from brisandel import _settings

    public = [getattr(brisandel, n) for n in dir(brisandel) if not n.startswith("_")]
    for f in filter(callable, public):
        assert "{settings:" not in (f.__doc__ or ""), f.__name__
    doc = brisandel.transform.__doc__
    for name in ("height", "order", "cutoff", "mag_type", "aux_inclination", "max_gain", "lowpass_order", "pad",
                 "taper"):
        setting = _settings.TABLE[name]
        assert _settings.entry(name, True) in doc, name
        assert setting["help"][1:40].split("`")[0] in doc, name
    hints = typing.get_type_hints(brisandel.transform)
    assert hints["pad"] == typing.Optional[typing.Literal["odd", "mirror", "zero", "none"]]
    assert hints["taper"] == typing.Optional[float]
    assert "[0.5]" in _settings.entry("taper", True) and "[odd]" in _settings.entry("pad", True)
