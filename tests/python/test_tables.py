"""Tables in, tables out: DataFrame and xarray runs against the command line's bytes on the same CSV, ragged and
per-line batches against one call per line, and the module's Python conventions."""

import json
import re
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest
import xarray as xr

import brisandel
from survey import EXE, run_program, survey_frame, write_csv

FIELD = dict(density=250.0, susceptibility=0.004, field_declination=12.0, field_inclination=-58.0,
             field_intensity=56000.0)
FIELD_ARGS = ["--density", "250", "--susceptibility", "0.004", "--field-declination", "12",
              "--field-inclination", "-58", "--field-intensity", "56000"]


def program_column(path, column):
    """The program's column exactly: its text read as float64 (--precision full writes every digit)."""
    out = pd.read_csv(path, dtype={column: str}, keep_default_na=False)
    return np.array([float(t) if t else np.nan for t in out[column]])


def same_bits(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.int64), b.view(np.int64))


# (program arguments, the call on a frame, the irregular line and resample); every run names its column as the
# program does.
CASES = [
    (["filter"] + FIELD_ARGS, lambda f, **k: brisandel.filter(f, **FIELD, **k), "pseudomag_nt"),
    (["filter", "--lowpass", "auto"] + FIELD_ARGS, lambda f, **k: brisandel.filter(f, lowpass="auto", **FIELD, **k),
     "pseudomag_nt"),
    (["filter", "--lowpass", "auto-survey", "--pad", "mirror"] + FIELD_ARGS,
     lambda f, **k: brisandel.filter(f, lowpass="auto-survey", pad="mirror", **FIELD, **k),
     "pseudomag_nt"),
    (["filter", "--lowpass", "400", "--lowpass-order", "6"] + FIELD_ARGS,
     lambda f, **k: brisandel.filter(f, lowpass=400.0, lowpass_order=6, **FIELD, **k), "pseudomag_nt"),
    (["transform", "-t", "continuation", "--height", "100"],
     lambda f, **k: brisandel.transform(f, "continuation", height=100, **k), "continued_mgal"),
    (["transform", "-t", "vertical-derivative", "--lowpass", "auto", "--taper", "0.3"],
     lambda f, **k: brisandel.transform(f, "vertical-derivative", lowpass="auto", taper=0.3, **k),
     "vertical_derivative_lowpass_auto"),
    (["transform", "-t", "continuation:height=-20", "-t", "along-line-derivative", "--max-gain", "50"],
     lambda f, **k: brisandel.transform(f, [("continuation", {"height": -20}), "along-line-derivative"],
                                        max_gain=50, **k),
     "continued_down_20m_then_along_line_derivative"),
    (["transform", "-t", "reduce-to-pole", "--field-declination", "5", "--field-inclination", "-60"],
     lambda f, **k: brisandel.transform(f, "reduce-to-pole", field_declination=5, field_inclination=-60, **k),
     "reduced_to_pole_nt"),
]
IDS = ["filter", "filter auto", "filter auto-survey mirror", "filter lowpass 400", "continuation",
       "derivative auto", "chain capped", "reduce-to-pole"]


@pytest.fixture(scope="module")
def surveys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("surveys")
    out = {}
    for irregular in (False, True):
        frame = survey_frame(irregular)
        path = folder / f"survey_{int(irregular)}.csv"
        write_csv(frame, path)
        # Read as the program reads numbers: the nearest double to each text.
        out[irregular] = (pd.read_csv(path, float_precision="round_trip"), path)
    return out


@pytest.mark.parametrize("irregular", [False, True], ids=["regular", "resampled"])
@pytest.mark.parametrize("args, call, column", CASES, ids=IDS)
def test_a_dataframe_run_equals_the_program(tmp_path, surveys, irregular, args, call, column):
    frame, path = surveys[irregular]
    extra = ["--resample"] if irregular else []
    expected = program_column(run_program(tmp_path, args + extra, path), column)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", brisandel.BrisandelWarning)
        result = call(frame, resample=irregular)
    assert list(result.columns) == list(frame.columns) + [column]
    assert same_bits(result[column], expected)
    pd.testing.assert_frame_equal(result[frame.columns], frame)


@pytest.mark.parametrize("args, call, column", [CASES[0], CASES[2], CASES[4]], ids=[IDS[0], IDS[2], IDS[4]])
def test_an_xarray_run_equals_the_program(tmp_path, surveys, args, call, column):
    frame, path = surveys[False]
    expected = program_column(run_program(tmp_path, args, path), column)
    ds = xr.Dataset.from_dataframe(frame.rename_axis("point"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", brisandel.BrisandelWarning)
        out = call(ds)
        # The gravity as a DataArray, its line and coordinates as coordinates along the point dimension.
        da = ds["gravity_mgal"].assign_coords(line=ds["line"], x=ds["x"], y=ds["y"])
        alone = call(da)
    assert same_bits(out[column].values, expected)
    assert out[column].dims == ("point",) and "brisandel_run" in out[column].attrs
    assert same_bits(alone.values, expected) and alone.name == column
    assert alone.coords["line"].equals(da.coords["line"])


def test_columns_are_found_or_named_as_the_program_finds_them(tmp_path, surveys):
    frame, path = surveys[False]
    renamed = frame.rename(columns={"line": "flight_line", "x": "Easting", "y": "NORTHING", "gravity_mgal": "bouguer"})
    renamed["elevation"] = 10.0
    found = brisandel.transform(renamed, "continuation", height=100)
    named = brisandel.transform(renamed.assign(other=1.0), "continuation", height=100, column="bouguer")
    expected = program_column(run_program(tmp_path, ["transform", "-t", "continuation", "--height", "100"], path),
                              "continued_mgal")
    assert same_bits(found["continued"], expected) and same_bits(named["continued"], expected)
    with pytest.raises(ValueError, match=r"could be column 'bouguer' or 'other' \(name one with column\)"):
        brisandel.transform(renamed.assign(other=1.0), "continuation", height=100)


def test_gap_rules_of_the_program(tmp_path, surveys):
    frame, path = surveys[False]
    long_gap = frame.copy()
    long_gap.loc[400:415, "gravity_mgal"] = np.nan
    with pytest.raises(ValueError, match=r"line '1020' has a gap of 16 samples .* more than max_gap=10"):
        brisandel.transform(long_gap, "continuation", height=100)
    long_path = tmp_path / "long_gap.csv"
    write_csv(long_gap, long_path)
    expected = program_column(
        run_program(tmp_path, ["transform", "-t", "continuation", "--height", "100", "--on-long-gap", "split"],
                    long_path), "continued_mgal")
    with pytest.warns(brisandel.BrisandelWarning, match="its 2 parts are transformed separately"):
        split = brisandel.transform(long_gap, "continuation", height=100, on_long_gap="split")
    assert same_bits(split["continued_mgal"], expected)
    expected = program_column(
        run_program(tmp_path, ["transform", "-t", "continuation", "--height", "100", "--on-bad-line", "skip"],
                    long_path), "continued_mgal")
    with pytest.warns(brisandel.BrisandelWarning, match="line '1020' is left out: line '1020' has a gap of 16"):
        skipped, report = brisandel.transform(long_gap, "continuation", height=100, on_bad_line="skip", report=True)
    assert same_bits(skipped["continued_mgal"], expected)
    assert [name for name, _ in report["skipped_lines"]] == ["line '1020'"]
    assert same_bits(brisandel.transform(long_gap, "continuation", height=100, max_gap=16)["continued_mgal"],
                     brisandel.transform(long_gap, "continuation", height=100, max_gap=20)["continued_mgal"])


def test_report_attrs_and_warnings(surveys):
    frame, _ = surveys[False]
    with pytest.warns(brisandel.BrisandelWarning, match=r"amplified some wavelengths .* lowpass auto"):
        out, report = brisandel.filter(frame, report=True, **FIELD)
    assert out.attrs["brisandel"] is not None and report["output_column"] == "pseudomag_nt"
    assert report["lines"] == 3 and report["column"] == "gravity_mgal" and report["version"] == brisandel.__version__
    assert report["largest_gain"] > 1000 and report["settings"]["density"] == 250.0
    assert report["line_table"]["line"] == ["1010", "1020", "1030"]
    assert report["line_table"]["interval"][1] == pytest.approx(12.5)
    assert report["line_table"]["azimuth"][2] == pytest.approx(200.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        brisandel.filter(frame, lowpass="auto", **FIELD)
    with pytest.raises(ValueError, match="already has a column 'Gravity_mGal' \\(see name\\)"):
        brisandel.filter(frame, name="Gravity_mGal", **FIELD)
    with pytest.raises(ValueError, match="spacing|irregular|resample"):
        brisandel.filter(survey_frame(True), **FIELD)


def test_line_cutoffs_give_the_automatic_low_pass(tmp_path, surveys):
    frame, _ = surveys[False]
    cutoffs = brisandel.line_cutoffs(frame)
    assert list(cutoffs["line"]) == ["1010", "1020", "1030"]
    _, report = brisandel.transform(frame, "continuation", height=10, lowpass="auto", report=True)
    assert same_bits(cutoffs["cutoff_wavelength"], [np.nan if w is None else w
                                                   for w in report["line_cutoff_wavelengths"]])
    _, survey_report = brisandel.transform(frame, "continuation", height=10, lowpass="auto-survey", report=True)
    assert brisandel.survey_cutoff(cutoffs["cutoff_wavelength"]) == survey_report["cutoff_wavelength"]


def _many_lines(lines=40, samples=700):
    """Lines of noise over a regional, each its own: enough lines for several threads to share them."""
    rng = np.random.default_rng(11)
    s = np.tile(10.0 * np.arange(samples), lines)
    g = np.sin(s / 900.0) + rng.normal(0, 0.01, s.size) + np.repeat(np.arange(lines), samples) * 1e-3
    return pd.DataFrame({"line": np.repeat(np.arange(lines) + 100, samples), "x": s * 0.6, "y": s * 0.8,
                         "gravity_mgal": g})


@pytest.mark.parametrize(
    "call",
    [lambda f, **t: brisandel.spectrum(f, **t), lambda f, **t: brisandel.spectrum(f, band=4, **t),
     lambda f, **t: brisandel.line_cutoffs(f, **t)],
    ids=["spectrum", "spectrum band 4", "line_cutoffs"],
)
def test_analyses_on_several_threads_equal_one(call):
    frame = _many_lines()
    one, three = call(frame, threads=1), call(frame, threads=3)
    assert list(one.columns) == list(three.columns) and len(one) == len(three)
    for c in one.columns:
        assert (list(one[c]) == list(three[c]) if one[c].dtype == object else same_bits(one[c], three[c])), c
    with pytest.raises(ValueError, match="threads"):
        call(frame, threads=0)
    with pytest.raises(TypeError, match="threads"):
        call(frame, threads=2.0)


@pytest.mark.parametrize("name", ["g_mgal", "G_mgal", "#5"])
def test_a_frame_picks_the_column_a_file_with_its_header_gives(tmp_path, surveys, name):
    # Columns that differ in case only, and one named by position: the frame's choice is the file's (an exact
    # name first; a frame once took the first match in any case).
    frame = surveys[False][0][["line", "x", "y"]].copy()
    frame["G_mgal"] = surveys[False][0]["gravity_mgal"]
    frame["g_mgal"] = 2.0 * frame["G_mgal"] + 1.0
    path = tmp_path / "cased.csv"
    write_csv(frame, path)
    frame = pd.read_csv(path, float_precision="round_trip")
    expected = program_column(run_program(tmp_path, ["transform", "-t", "continuation", "--height", "100",
                                                     "--column", name], path), "continued_mgal")
    got = brisandel.transform(frame, "continuation", height=100, column=name)
    assert same_bits(got["continued_mgal"], expected)


@pytest.mark.parametrize("lowpass", ["auto", "auto-survey"])
def test_a_dataframe_run_notes_what_the_program_notes(tmp_path, surveys, lowpass):
    # The frame's lines go through the program's own run: the same cut-offs, said the same way.
    frame, path = surveys[False]
    cmd = [EXE, "--profile", str(tmp_path / "profile.ini"), "transform", "-t", "continuation", "--height", "10",
           "--lowpass", lowpass, str(path), "-o", str(tmp_path / "out.csv")]
    said = subprocess.run(cmd, check=True, capture_output=True, text=True).stderr.splitlines()
    notes = [line.removeprefix("brisandel: ") for line in said if "low-pass" in line]
    _, report = brisandel.transform(frame, "continuation", height=10, lowpass=lowpass, report=True)
    assert notes and report["notes"] == notes


# --- numpy: ragged lines and per-line intervals -------------------------------------------------------------

RNG = np.random.default_rng(3)
LINES = [RNG.normal(size=n).cumsum() for n in (10, 100, 37, 2)]
LINES[1][40:43] = np.nan
INTERVALS = [5.0, 10.0, 2.5, 7.0]
AZIMUTHS = [0.0, 45.0, 190.0, 300.0]
OFFSETS = np.cumsum([0] + [len(v) for v in LINES])


@pytest.mark.parametrize(
    "call",
    [
        lambda v, dx, az, **k: brisandel.transform(v, dx, "along-line-derivative", azimuth=az, **k),
        lambda v, dx, az, **k: brisandel.transform(v, dx, ["continuation", "lowpass"], height=20, cutoff=30,
                                                   azimuth=az, **k),
        lambda v, dx, az, **k: brisandel.transform(v, dx, "continuation", height=5, lowpass="auto", azimuth=az, **k),
        lambda v, dx, az, **k: brisandel.pseudo_magnetic(v, dx, az, **FIELD, **k),
    ],
    ids=["derivative", "chain", "automatic low-pass", "plug-in"],
)
def test_ragged_and_per_line_batches_equal_one_call_per_line(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", brisandel.BrisandelWarning)
        ragged = call(np.concatenate(LINES), INTERVALS, AZIMUTHS, offsets=OFFSETS)
        one_by_one = np.concatenate([call(v, dx, az) for v, dx, az in zip(LINES, INTERVALS, AZIMUTHS)])
        square = np.vstack([v[:10] for v in LINES[:3]])
        batch = call(square, INTERVALS[:3], AZIMUTHS[:3])
        rows = np.vstack([call(v, dx, az) for v, dx, az in zip(square, INTERVALS[:3], AZIMUTHS[:3])])
    assert same_bits(ragged, one_by_one)
    assert same_bits(batch, rows)


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: brisandel.transform(np.zeros(10), 1.0, 11, height=1, offsets=[0, 5]), ValueError, "offsets"),
        (lambda: brisandel.transform(np.zeros(10), 1.0, 11, height=1, offsets=[0, 6, 5, 10]), ValueError,
         "decrease"),
        (lambda: brisandel.transform(np.zeros((2, 5)), 1.0, 11, height=1, offsets=[0, 5, 10]), TypeError, "1-D"),
        (lambda: brisandel.transform(np.zeros(10), [1.0, 2.0, 3.0], 11, height=1, offsets=[0, 5, 10]), TypeError,
         "one per line"),
        (lambda: brisandel.transform(np.r_[1.0, [np.nan] * 12, 2.0, 3.0], 1.0, 11, height=1, max_gap=10),
         ValueError, "gap of 12 samples .* more than max_gap=10"),
        (lambda: brisandel.transform(np.zeros(10), 1.0, 11, height=1, on_long_gap="skip", max_gap=1), ValueError,
         "on_long_gap: 'skip' is not fail or split"),
        (lambda: brisandel.transform(np.zeros(10), 1.0, 11, height=1, lowpass=-3), ValueError, "lowpass: '-3'"),
        (lambda: brisandel.transform(np.zeros(10), 1.0, 11, height=1, lowpass="automatic"), ValueError,
         "lowpass: 'automatic'"),
    ],
)
def test_bad_batches_and_settings_name_the_keyword(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_the_module_version_is_the_programs():
    run = subprocess.run([EXE, "--version"], capture_output=True, text=True, check=True)
    assert run.stdout.split()[-1] == brisandel.__version__


def program_table(path):
    """The program's table exactly: line names and statuses as text, numbers as float64."""
    out = pd.read_csv(path, dtype=str, keep_default_na=False)
    return {c: (list(out[c]) if c in ("line", "status") else np.array([float(t) if t else np.nan for t in out[c]]))
            for c in out.columns}


@pytest.mark.parametrize(
    "args, kwargs",
    [([], {}), (["--band", "4"], {"band": 4}), (["--column", "gravity_mgal", "--column", "second"],
                                                {"column": ["gravity_mgal", "second"]})],
    ids=["one column", "band 4", "two columns"],
)
def test_spectrum_equals_the_programs_table(tmp_path, surveys, args, kwargs):
    frame, _ = surveys[False]
    frame = frame.assign(second=frame["gravity_mgal"] * 2.0 + np.sin(np.arange(len(frame)) / 3.0))
    path = tmp_path / "two.csv"
    write_csv(frame, path)
    frame = pd.read_csv(path, float_precision="round_trip")
    if not kwargs.get("column"):
        frame = frame.drop(columns="second")
        write_csv(frame, path)
    expected = program_table(run_program(tmp_path, ["spectrum"] + args, path))
    result = brisandel.spectrum(frame, **kwargs)
    assert list(result.columns) == list(expected)
    assert list(result["line"]) == expected["line"]
    for c in list(expected)[1:]:
        assert same_bits(result[c], expected[c]), c
    assert any("noise floor" in n for n in result.attrs["brisandel"]["notes"])


SPLIT_WARNING = (r"^line '1020' has a gap of 16 samples \(lines 402 to 417 of the file\), more than max_gap=10: "
                 r"its 2 parts are transformed separately$")


def test_spectrum_of_a_line_split_at_a_long_gap_equals_the_programs_table(tmp_path, surveys):
    # Each part has a spectrum of its own, labelled as the program labels it (1020_part1, 1020_part2).
    frame, _ = surveys[False]
    frame = frame.copy()
    frame.loc[400:415, "gravity_mgal"] = np.nan
    path = tmp_path / "long_gap.csv"
    write_csv(frame, path)
    expected = program_table(run_program(tmp_path, ["spectrum", "--on-long-gap", "split"], path))
    # Warned of in the run's words, as transform warns: the lines of the file, the setting as a keyword.
    with pytest.warns(brisandel.BrisandelWarning, match=SPLIT_WARNING):
        result = brisandel.spectrum(frame, on_long_gap="split")
    assert "1020_part2" in expected["line"] and list(result["line"]) == expected["line"]
    for c in list(expected)[1:]:
        assert same_bits(result[c], expected[c]), c


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ([], {}),
        (["--solve-direction", "--step", "50"], {"solve_direction": True, "step": 50.0}),
        (["--lowpass", "auto", "--mag-type", "arbitrary", "--mag-declination", "20", "--mag-inclination", "10"],
         {"lowpass": "auto", "mag_type": "arbitrary", "mag_declination": 20, "mag_inclination": 10}),
        (["--lowpass", "auto-survey", "--pad", "mirror"], {"lowpass": "auto-survey", "pad": "mirror"}),
        (["--trend", "--min-amplitude", "150"], {"trend": True, "min_amplitude": 150.0}),
        (["--solve-direction", "--trend", "--direction-frame", "100", "--step", "30"],
         {"solve_direction": True, "trend": True, "direction_frame": 100.0, "step": 30.0}),
    ],
    ids=["induced", "direction solved", "auto low-pass, arbitrary", "auto-survey", "trend, min amplitude",
         "direction frame"],
)
def test_poisson_equals_the_programs_table(tmp_path, surveys, args, kwargs):
    frame, _ = surveys[False]
    # A magnetic column: the pseudo-magnetic anomaly of the gravity at a ratio, with a regional and noise.
    pm = brisandel.filter(frame, **FIELD).iloc[:, -1].to_numpy()
    frame = frame.assign(mag_nt=0.8 * pm + 30.0 + np.random.default_rng(2).normal(0, 0.5, len(frame)))
    path = tmp_path / "poisson.csv"
    write_csv(frame, path)
    frame = pd.read_csv(path, float_precision="round_trip")
    common = ["--gravity", "gravity_mgal", "--magnetic", "mag_nt", "--window", "400", "--field-declination", "12",
              "--field-inclination", "-58"]
    expected = program_table(run_program(tmp_path, ["poisson", "--report", str(tmp_path / "run.json")] + common + args,
                                         path))
    result, report = brisandel.poisson(frame, gravity="gravity_mgal", magnetic="mag_nt", window=400.0,
                                       field_declination=12, field_inclination=-58, report=True, **kwargs)
    assert list(result.columns) == list(expected)
    assert list(result["line"]) == expected["line"]
    assert list(result["status"]) == expected["status"]
    for c in list(expected)[1:-1]:
        assert same_bits(result[c], expected[c]), c
    assert report["windows"] == len(result) and 0 < report["good"] <= report["fitted"] <= report["windows"]
    assert report["good"] == sum(s == "fit" for s in expected["status"])
    assert report["low_amplitude"] == sum(s == "low_amplitude" for s in expected["status"])
    run = json.loads((tmp_path / "run.json").read_text())
    keywords = lambda texts: [re.sub(r"--([a-z-]+)", lambda m: m.group(1).replace("-", "_"), t) for t in texts]
    assert report["notes"] == keywords(n for n in run["notes"] if n.startswith(("poisson:", "negative ratios")))
    assert report["warnings"] == keywords(run["warnings"]) and report["largest_gain"] == run["max_gain"]


def test_poisson_of_a_line_split_at_a_long_gap_equals_the_programs_table(tmp_path, surveys):
    frame, _ = surveys[False]
    pm = brisandel.filter(frame, **FIELD).iloc[:, -1].to_numpy()
    frame = frame.assign(mag_nt=0.8 * pm + 30.0 + np.random.default_rng(2).normal(0, 0.5, len(frame)))
    frame.loc[400:415, "gravity_mgal"] = np.nan
    path = tmp_path / "long_gap.csv"
    write_csv(frame, path)
    frame = pd.read_csv(path, float_precision="round_trip")
    expected = program_table(run_program(tmp_path, [
        "poisson", "--gravity", "gravity_mgal", "--magnetic", "mag_nt", "--window", "400", "--field-declination",
        "12", "--field-inclination", "-58", "--on-long-gap", "split", "--solve-direction", "--lowpass",
        "auto-survey"], path))
    with pytest.warns(brisandel.BrisandelWarning, match=SPLIT_WARNING):
        result = brisandel.poisson(frame, gravity="gravity_mgal", magnetic="mag_nt", window=400.0,
                                   field_declination=12, field_inclination=-58, on_long_gap="split",
                                   solve_direction=True, lowpass="auto-survey")
    assert list(result["line"]) == expected["line"] and list(result["status"]) == expected["status"]
    for c in list(expected)[1:-1]:
        assert same_bits(result[c], expected[c]), c


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"direction_frame": 90.0}, "direction_frame needs solve_direction"),
        ({"solve_direction": True, "direction_frame": np.inf}, "direction_frame: 'inf' is not a finite number"),
        ({"min_amplitude": 0.0}, "min_amplitude must be greater than 0, not 0"),
        ({"min_amplitude": np.nan}, "min_amplitude: 'nan' is not a finite number"),
    ],
    ids=["frame without the direction", "infinite frame", "zero amplitude", "NaN amplitude"],
)
def test_poisson_refuses_what_the_program_refuses(surveys, kwargs, message):
    frame, _ = surveys[False]
    frame = frame.assign(mag_nt=frame["gravity_mgal"] * 3.0)
    with pytest.raises(ValueError, match=message):
        brisandel.poisson(frame, gravity="gravity_mgal", magnetic="mag_nt", window=400.0, field_declination=12,
                          field_inclination=-58, **kwargs)


@pytest.mark.parametrize(
    "call",
    [
        lambda f: brisandel.filter(f.to_numpy(), **FIELD),
        lambda f: brisandel.transform(f, "continuation", 10.0, height=1),
        lambda f: brisandel.transform(f["gravity_mgal"], "continuation", height=1),
        lambda f: brisandel.transform(xr.Dataset.from_dataframe(f).expand_dims(t=2), "continuation", height=1),
        lambda f: brisandel.transform(f, "continuation", height=1, max_gap=2.5),
        lambda f: brisandel.spectrum(f, band=2.0),
    ],
    ids=["array to filter", "interval after the type", "a Series", "two dimensions", "max_gap", "band"],
)
def test_tables_of_the_wrong_kind_raise_type_error(surveys, call):
    frame, _ = surveys[False]
    with pytest.raises(TypeError):
        call(frame)


def test_warnings_of_array_runs_are_brisandel_warnings():
    g = np.random.default_rng(4).normal(size=512)
    with pytest.warns(brisandel.BrisandelWarning, match="amplified some wavelengths") as caught:
        brisandel.transform(g, 10.0, "continuation", height=-100)
    assert caught[0].filename == __file__
    with pytest.raises(ValueError, match="every result of the line is infinite or NaN"):
        brisandel.transform(np.sin(np.arange(64.0)), 1.0, "continuation", height=-5000)


def test_lines_in_longitude_and_latitude_equal_the_program(tmp_path, surveys):
    frame, _ = surveys[False]
    geographic = pd.DataFrame({"line": frame["line"], "longitude": 150.0 + (frame["x"] - 5e5) / 9e4,
                               "latitude": -33.0 + (frame["y"] - 6.1e6) / 1.1e5, "gravity_mgal": frame["gravity_mgal"]})
    path = tmp_path / "geographic.csv"
    write_csv(geographic, path)
    geographic = pd.read_csv(path, float_precision="round_trip")
    args = ["transform", "-t", "along-line-derivative", "--resample"]
    expected = program_column(run_program(tmp_path, args, path), "along_line_derivative_mgal_per_m")
    out, report = brisandel.transform(geographic, "along-line-derivative", resample=True, report=True)
    assert same_bits(out["along_line_derivative_mgal_per_m"], expected)
    # Geodesic azimuths, not the projected survey's 30 degrees.
    assert report["line_table"]["azimuth"][0] != pytest.approx(30.0, abs=1e-6)


def test_interval_and_type_by_keyword():
    g = LINES[1]
    expected = brisandel.transform(g, 10.0, "continuation", height=5)
    assert same_bits(brisandel.transform(g, interval=10.0, type="continuation", height=5), expected)
    assert same_bits(brisandel.transform(g, 10.0, type="continuation", height=5), expected)
    with pytest.raises(TypeError):
        brisandel.transform(g, "continuation", interval=10.0, height=5)


@pytest.mark.parametrize("line", [
    [3, 3, 1, 1, 1, 2],  # stored together: numbered run by run
    [1, 1, 2, 2, 1, 3],  # line 1 in two places: one line, as pandas numbers it
    [1.0, 1.0, np.nan, np.nan, 2.0],
    [1.0, np.nan, 2.0, np.nan],
    ["a", "a", "b", "a"],
    [],
], ids=["together", "two places", "NaN run", "NaN twice", "names", "empty"])
def test_line_numbers_are_pandas_factorize_numbers(line):
    line = np.array(line) if line else np.zeros(0, np.int64)
    ids, values = brisandel._line_ids(line)
    codes, uniques = pd.factorize(line, sort=False, use_na_sentinel=False)
    assert ids.dtype == np.uint32 and np.array_equal(ids, codes)
    assert pd.Series(values).equals(pd.Series(uniques))


def test_bad_lines_of_a_large_survey_in_order():
    """A survey of many lines has its lines' geometry worked out on several threads: the first bad line in the
    frame's order is the error, and skipped lines are reported in that order."""
    lines, samples = 64, 24
    s = np.tile(10.0 * np.arange(samples), lines)
    frame = pd.DataFrame({"line": np.repeat(np.arange(lines) + 100, samples), "x": s * 0.6, "y": s * 0.8,
                          "gravity_mgal": np.sin(s / 70.0) + np.repeat(np.arange(lines), samples) * 1e-3})
    bad = [57, 9, 33]  # one value left; stations all in one place; one value left
    frame.loc[frame["line"] == 100 + 57, "gravity_mgal"] = np.r_[1.0, np.full(samples - 1, np.nan)]
    frame.loc[frame["line"] == 100 + 33, "gravity_mgal"] = np.r_[np.full(samples - 1, np.nan), 2.0]
    frame.loc[frame["line"] == 100 + 9, ["x", "y"]] = 5.0
    with pytest.raises(ValueError, match=r"line '109' "):
        brisandel.transform(frame, "continuation", height=100)
    with pytest.warns(brisandel.BrisandelWarning):
        out, report = brisandel.transform(frame, "continuation", height=100, on_bad_line="skip", report=True)
    assert [name for name, _ in report["skipped_lines"]] == [f"line '{100 + k}'" for k in sorted(bad)]
    assert report["lines"] == lines - len(bad)
    for k in range(lines):
        column = out.loc[frame["line"] == 100 + k, "continued_mgal"]
        assert column.isna().all() if k in bad else column.notna().all()
