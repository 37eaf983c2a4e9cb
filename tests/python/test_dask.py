"""brisandel.dask under a LocalCluster of two worker processes: dask DataFrames partitioned by line and zarr /
netCDF surveys read lazily and written chunk by chunk, against the program's bytes on the same CSV."""

import os
import warnings

import numpy as np
import pandas as pd
import pytest
import xarray as xr

import brisandel
import brisandel.dask as bd
from survey import run_program, survey_frame, write_csv
from test_tables import FIELD, FIELD_ARGS, program_column, same_bits

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as c:
        with distributed.Client(c) as client:
            yield client


@pytest.fixture(scope="module")
def survey(tmp_path_factory):
    path = tmp_path_factory.mktemp("dask") / "survey.csv"
    write_csv(survey_frame(), path)
    return pd.read_csv(path, float_precision="round_trip"), path


RUNS = [
    (["transform", "-t", "continuation", "--height", "100"],
     lambda d, **k: bd.transform(d, "continuation", height=100, **k), "continued_mgal"),
    (["filter", "--lowpass", "auto-survey"] + FIELD_ARGS, lambda d, **k: bd.filter(d, lowpass="auto-survey",
                                                                                  **FIELD, **k),
     "pseudomag_nt"),
    (["transform", "-t", "vertical-derivative", "--lowpass", "auto"],
     lambda d, **k: bd.transform(d, "vertical-derivative", lowpass="auto", **k), "vertical_derivative_lowpass_auto"),
]
RUN_IDS = ["continuation", "filter auto-survey", "derivative auto"]


def by_line(frame, npartitions=2):
    """A dask DataFrame whose partitions end at line boundaries."""
    starts = frame.index[frame["line"].ne(frame["line"].shift())].tolist()
    divisions = starts[:: max(1, len(starts) // npartitions)] + [frame.index[-1]]
    return dd.from_pandas(frame, npartitions=1).repartition(divisions=sorted(set(divisions)))


@pytest.mark.parametrize("args, call, column", RUNS, ids=RUN_IDS)
def test_a_dask_dataframe_run_equals_the_program(client, tmp_path, survey, args, call, column):
    frame, path = survey
    expected = program_column(run_program(tmp_path, args, path), column)
    ddf = by_line(frame)
    assert ddf.npartitions >= 2
    result = call(ddf, check_lines=True).compute()
    assert same_bits(result[column], expected)


@pytest.mark.parametrize("store", ["survey.zarr", "survey.nc"])
@pytest.mark.parametrize("args, call, column", RUNS, ids=RUN_IDS)
def test_a_stored_survey_run_equals_the_program(client, tmp_path, survey, store, args, call, column):
    frame, path = survey
    expected = program_column(run_program(tmp_path, args, path), column)
    ds = xr.Dataset.from_dataframe(frame.rename_axis("point"))
    ds = ds.chunk({"point": bd.line_chunks(ds["line"].values, 400)})
    bd.write_survey(ds, tmp_path / store)
    # Stored in chunks of one size, which cut lines; read back in chunks of whole lines.
    stored = bd.by_line(bd.open_survey(tmp_path / store, chunks={"point": 200}), target=400)
    assert stored["gravity_mgal"].chunks == ds["gravity_mgal"].chunks
    out = call(stored, check_lines=True)
    assert out[column].chunks == stored["gravity_mgal"].chunks
    bd.write_survey(out[[column]], tmp_path / ("out_" + store))
    written = bd.open_survey(tmp_path / ("out_" + store))
    assert same_bits(written[column].values, expected)
    assert written[column].attrs["brisandel_version"] == brisandel.__version__


@pytest.mark.parametrize("chunk", [280, 300, 1000])
@pytest.mark.parametrize("args, call, column", RUNS, ids=RUN_IDS)
def test_stored_chunks_that_cut_lines_give_the_programs_bytes(client, tmp_path, survey, chunk, args, call, column):
    # Lines of 300, 517 and 64 points: chunks of 280 cut every line, and the
    # line of 517 fills one chunk of 300 and ends in the next.
    frame, path = survey
    expected = program_column(run_program(tmp_path, args, path), column)
    ds = xr.Dataset.from_dataframe(frame.rename_axis("point")).set_coords("line")
    bd.write_survey(ds.chunk({"point": chunk}), tmp_path / "survey.zarr")
    stored = bd.open_survey(tmp_path / "survey.zarr", points=chunk)
    assert stored["gravity_mgal"].chunks[0][0] == min(chunk, len(frame))
    out = call(stored, check_lines=True)
    assert out[column].chunks == stored["gravity_mgal"].chunks
    bd.write_survey(out[[column]], tmp_path / "out.zarr")
    assert same_bits(bd.open_survey(tmp_path / "out.zarr")[column].values, expected)


@pytest.mark.parametrize("lines, chunk, message", [
    ([1, 1, 1, 1, 1, 1, 1, 2, 2, 2], 3, "line '1' runs through a whole chunk of 3 points into both neighbours"),
    ([1, 1, 2, 2, 1, 1, 3, 3, 3, 3], 5, "line '1' is stored in 2 places"),
], ids=["longer than two chunks", "stored in two places"])
def test_stored_lines_that_cannot_run_chunk_by_chunk_are_refused(client, lines, chunk, message):
    count = len(lines)
    ds = xr.Dataset({"gravity_mgal": ("point", np.sin(np.arange(count) / 3.0))},
                    coords={"line": ("point", np.array(lines)), "x": ("point", 10.0 * np.arange(count)),
                            "y": ("point", np.zeros(count))}).chunk({"point": chunk})
    with pytest.raises(ValueError, match=message):
        bd.transform(ds, "continuation", height=10, check_lines="place" in message).compute()


@pytest.mark.parametrize("store, stored, points, chunk", [
    ("survey.zarr", 100, 350, 300),  # whole stored chunks, as many as fit
    ("survey.zarr", 100, 50, 100),  # never less than a stored chunk
    ("survey.nc", None, 200, 200),  # stored unchunked: cut into chunks of `points`
])
def test_stored_surveys_open_in_tasks_of_whole_stored_chunks(tmp_path, store, stored, points, chunk):
    ds = xr.Dataset({"gravity_mgal": ("point", np.arange(1000.0))}, coords={"line": ("point", np.arange(1000) // 90)})
    bd.write_survey(ds.chunk({"point": stored}) if stored else ds, tmp_path / store)
    opened = bd.open_survey(tmp_path / store, points=points)
    assert opened["gravity_mgal"].chunks[0][0] == chunk
    assert same_bits(opened["gravity_mgal"].values, ds["gravity_mgal"].values)


def test_tasks_of_a_stored_survey_read_their_own_chunks(tmp_path):
    # No chunk read is a task's output that a worker would hold for later tasks or send to another worker.
    ds = xr.Dataset({"gravity_mgal": ("point", np.sin(np.arange(1000.0)))},
                    coords={"line": ("point", np.arange(1000) // 90), "x": ("point", 10.0 * np.arange(1000)),
                            "y": ("point", np.zeros(1000))})
    bd.write_survey(ds.chunk({"point": 300}), tmp_path / "s.zarr")
    result = bd.transform(bd.open_survey(tmp_path / "s.zarr", points=300), "continuation", height=10)
    a = result["continued_mgal"].data
    tasks = dict(a.__dask_optimize__(a.__dask_graph__(), a.__dask_keys__()))
    assert {k[0].rsplit("-", 1)[0] for k in tasks} == {"brisandel", "brisandel-edges"}
    assert len(tasks) == 2 * a.numblocks[0]


def test_a_dataset_run_leaves_no_cycle_holding_its_data():
    # In a Dask worker such a cycle kept a few tasks' windows until the collector ran: the peak memory of a worker
    # rose with the length of the run.
    import gc
    import weakref

    values = np.sin(np.arange(300.0))
    held = weakref.ref(values)
    ds = xr.Dataset({"gravity_mgal": ("point", values)},
                    coords={"line": ("point", np.arange(300) // 100), "x": ("point", 10.0 * np.arange(300)),
                            "y": ("point", np.zeros(300))})
    del values
    gc.collect()
    gc.disable()
    try:
        out = brisandel.transform(ds, "continuation", height=10)
        del out, ds
        assert held() is None
    finally:
        gc.enable()


@pytest.mark.parametrize("encoding, compressor", [
    ({}, "Blosc(cname='lz4', clevel=1, shuffle=SHUFFLE, blocksize=0)"),  # fast: the default
    ({"gravity_mgal": {"compressor": None}}, "None"),  # as told
])
def test_zarr_stores_are_written_with_a_fast_compressor_unless_told(tmp_path, encoding, compressor):
    import zarr

    ds = xr.Dataset({"gravity_mgal": ("point", np.sin(np.arange(1000.0)))},
                    coords={"line": ("point", np.arange(1000) // 90)}).chunk({"point": 300})
    bd.write_survey(ds, tmp_path / "s.zarr", encoding=encoding)
    stored = zarr.open_group(str(tmp_path / "s.zarr"), mode="r")
    assert str(stored["gravity_mgal"].compressor) == compressor
    assert str(stored["line"].compressor) == "Blosc(cname='lz4', clevel=1, shuffle=SHUFFLE, blocksize=0)"
    assert same_bits(bd.open_survey(tmp_path / "s.zarr")["gravity_mgal"].values, ds["gravity_mgal"].values)


def test_lines_across_partitions_are_refused(client, survey):
    frame, _ = survey
    cut = dd.from_pandas(frame, npartitions=1).repartition(divisions=[0, 150, frame.index[-1]])
    with pytest.raises(ValueError, match="line '?1010'? lies in 2 partitions"):
        bd.transform(cut, "continuation", height=100, check_lines=True)


def test_line_chunks_end_at_line_boundaries():
    lines = np.repeat([1, 2, 3, 4], [5, 50, 5, 5])
    assert bd.line_chunks(lines, 10) == (5, 50, 10)
    assert bd.line_chunks(lines, 1000) == (65,)
    ds = xr.Dataset({"v": ("p", np.arange(65.0))}, coords={"line": ("p", lines)}).chunk({"p": 7})
    assert bd.by_line(ds, target=10).chunks["p"] == (5, 50, 10)
    assert sum(bd.line_chunks(lines, 1)) == 65 and bd.line_chunks(lines, 1) == (5, 50, 5, 5)


def _threads_asked(**threads):
    """The threads the host is asked for by a table's runs: making the lines, the transform (its report), the
    filter, the spectrum, the lines' cut-offs and a grid's transform."""
    from brisandel import _brisandel as core

    seen = []
    made, spectrum, cutoffs = core.Lines.__dict__["from_columns"], core.Lines.spectrum, core.Lines.cutoffs

    def from_columns(*args):
        seen.append(("lines", core.call_threads()))
        return made.__get__(None, core.Lines)(*args)

    def spectrum_of(lines, *args):
        seen.append(("spectrum", core.call_threads()))
        return spectrum(lines, *args)

    def cutoffs_of(lines, *args):
        seen.append(("cutoffs", core.call_threads()))
        return cutoffs(lines, *args)

    core.Lines.from_columns, core.Lines.spectrum, core.Lines.cutoffs = from_columns, spectrum_of, cutoffs_of
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", brisandel.BrisandelWarning)  # the filter's gain
            frame = survey_frame()
            _, report = brisandel.transform(frame, "continuation", height=100, report=True, **threads)
            seen.append(("transform", report["threads"]))
            _, report = brisandel.filter(frame, **FIELD, report=True, **threads)
            seen.append(("filter", report["threads"]))
            _, report = brisandel.spectrum(frame, report=True, **threads)
            seen.append(("spectrum report", report["threads"]))
            seen.append(("line_cutoffs", brisandel.line_cutoffs(frame, **threads).attrs["brisandel"]["threads"]))
            grid = xr.DataArray(np.outer(np.hanning(32), np.hanning(40)), dims=("y", "x"),
                                coords={"y": 50.0 * np.arange(32), "x": 50.0 * np.arange(40)})
            _, report = brisandel.transform(grid, "continuation", height=100, report=True, **threads)
            seen.append(("grid", report["threads"]))
    finally:
        core.Lines.from_columns, core.Lines.spectrum, core.Lines.cutoffs = made, spectrum, cutoffs
    return seen


def _asked(given, default):
    """What _threads_asked sees: the call's threads= else the default, for each part."""
    t = given or default
    return [("lines", t), ("transform", t), ("lines", t), ("filter", t), ("lines", t), ("spectrum", t),
            ("spectrum report", t), ("lines", t), ("cutoffs", t), ("line_cutoffs", t), ("grid", t)]


@pytest.mark.parametrize("given", [None, 3], ids=["unset", "threads= overrides"])
def test_calls_inside_a_worker_take_one_thread_unless_told(client, given):
    threads = {} if given is None else {"threads": given}
    assert client.submit(_threads_asked, **threads, pure=False).result() == _asked(given, 1)
    # Outside a worker: the machine's cores, at most 8.
    assert _threads_asked(**threads) == _asked(given, min(8, os.cpu_count()))


def test_a_dask_backed_grid_runs_whole_in_memory_as_the_grid_itself():
    from test_grids import metric_grid

    grid = metric_grid()
    lazy = grid.chunk({"y": 16, "x": 20})
    for run in (lambda g: brisandel.transform(g, "continuation", height=300, lowpass="auto", threads=2),
                lambda g: brisandel.filter(g, density=250, susceptibility=0.004, field_declination=12,
                                           field_inclination=-58, field_intensity=56000, threads=2)):
        expected, got = run(grid), run(lazy)
        assert isinstance(got.data, np.ndarray)
        assert same_bits(got.values.ravel(), expected.values.ravel())
        assert got.attrs == expected.attrs and got.dims == expected.dims
        assert all(np.array_equal(got[d].values, expected[d].values) for d in got.dims)


def test_a_survey_without_lines_runs_as_one_line_whatever_its_chunks(client):
    count = 300
    s = 10.0 * np.arange(count)
    ds = xr.Dataset({"gravity_mgal": ("point", np.exp(-((s - 1200.0) / 300.0) ** 2))},
                    coords={"x": ("point", s * 0.6), "y": ("point", s * 0.8)})
    expected = brisandel.transform(ds, "continuation", height=50, threads=1)["continued_mgal"].values
    got = bd.transform(ds.chunk({"point": 70}), "continuation", height=50).compute()["continued_mgal"].values
    assert same_bits(got, expected)
