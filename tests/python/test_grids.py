"""2-D grids as xarray DataArrays: against `brisandel grid` on the same netCDF grid and exact fields of a sphere.

Run from CTest (python_module_tests) with the package on PYTHONPATH and the
built program in BRISANDEL_EXE.
"""

import json
import os
import subprocess
import warnings

import numpy as np
import pytest

import brisandel

xr = pytest.importorskip("xarray")

EXE = os.environ.get("BRISANDEL_EXE", "")
G = 6.6726e-11
CM = 1e-7  # mu0 / 4 pi


def unit(declination, inclination):
    d, i = np.radians(declination), np.radians(inclination)
    return np.array([np.cos(i) * np.sin(d), np.cos(i) * np.cos(d), np.sin(i)])


class Sphere:
    """A buried sphere; x east, y north, z down, observed on the plane `height` above z = 0. mGal and nT."""

    def __init__(self, x0, y0, depth, radius):
        self.x0, self.y0, self.depth, self.radius = x0, y0, depth, radius
        self.volume = 4.0 / 3.0 * np.pi * radius**3

    def gravity(self, rho, x, y, height=0.0):
        dx, dy, dz = self.x0 - x, self.y0 - y, self.depth + height
        r2 = dx * dx + dy * dy + dz * dz
        return G * rho * self.volume * dz / (r2 * np.sqrt(r2)) * 1e5

    def total_field(self, m, mag, f, x, y):
        r = np.stack([x - self.x0, y - self.y0, np.full_like(x, -self.depth)])
        r2 = (r * r).sum(axis=0)
        rn = np.sqrt(r2)
        mr = np.tensordot(mag, r, axes=1) / rn
        b = CM * m * self.volume * (3.0 * mr * r / rn - mag[:, None, None]) / (r2 * rn)
        return np.tensordot(f, b, axes=1) * 1e9


def smooth_grid(ny=40, nx=56, cell=100.0):
    """Two bodies' worth of smooth field on a metric grid, a trend and a level."""
    x = 400000.0 + cell * np.arange(nx)
    y = 5000000.0 + cell * np.arange(ny)
    xx, yy = np.meshgrid(x, y)
    s = Sphere(x[nx // 3], y[ny // 2], 500.0, 250.0)
    z = s.gravity(400.0, xx, yy) - 0.7 * s.gravity(-300.0, xx + 900.0, yy - 600.0) + 1e-4 * (xx - x[0]) + 3.0
    return x, y, z


def metric_grid(**kwargs):
    x, y, z = smooth_grid(**kwargs)
    # GDAL takes metric axes for what they are from their CF names.
    yattrs = {"units": "m", "standard_name": "projection_y_coordinate", "axis": "Y"}
    xattrs = {"units": "m", "standard_name": "projection_x_coordinate", "axis": "X"}
    return xr.DataArray(z, coords={"y": ("y", y, yattrs), "x": ("x", x, xattrs)}, dims=("y", "x"),
                        name="gravity", attrs={"units": "mGal", "long_name": "Bouguer anomaly", "source": "test"})


def geographic_grid():
    """lon/lat in eighths of a degree, rows north first, with holes."""
    _, _, z = smooth_grid(ny=36, nx=48)
    lon = 10.0 + 0.125 * np.arange(48)
    lat = (46.0 + 0.125 * np.arange(36))[::-1]
    z = z[::-1].copy()
    z[5, 7] = z[20:23, 30:32] = np.nan
    return xr.DataArray(z, coords={"lat": ("lat", lat, {"units": "degrees_north"}),
                                   "lon": ("lon", lon, {"units": "degrees_east"})},
                        dims=("lat", "lon"), name="gravity", attrs={"units": "mGal"})


def run_program(tmp_path, grid, args):
    """`brisandel grid ARGS` on the grid written as netCDF: the result in the grid's own row order."""
    source, out = tmp_path / "in.nc", tmp_path / "out.nc"
    grid.to_dataset(name="z").to_netcdf(source)
    cmd = [EXE, "-q", "--profile", str(tmp_path / "profile.ini"), "--threads", "2", "grid"] + args
    cmd += [str(source), "-o", str(out)]
    subprocess.run(cmd, check=True, capture_output=True)
    with xr.open_dataset(out) as ds:
        (name,) = list(ds.data_vars)
        # GDAL writes its own coordinate names and row order: rows and
        # columns by their coordinates' order.
        got = ds[name].load()
    ydim, xdim = got.dims
    values = got.values
    for axis, dim in ((0, ydim), (1, xdim)):
        if (np.diff(got[dim].values)[0] > 0) != (np.diff(grid[grid.dims[axis]].values)[0] > 0):
            values = np.flip(values, axis=axis)
    np.testing.assert_allclose(np.sort(got[xdim].values), np.sort(grid[grid.dims[1]].values), rtol=0, atol=1e-9)
    return values, got.attrs


FIELD = ["--density", "300", "--susceptibility", "0.005", "--field-declination", "8", "--field-inclination", "-55",
         "--field-intensity", "52000"]
FIELD_SETTINGS = dict(density=300.0, susceptibility=0.005, field_declination=8.0, field_inclination=-55.0,
                      field_intensity=52000.0)


@pytest.mark.parametrize(
    "grid, args, call",
    [
        (metric_grid, ["-t", "continuation:height=300"],
         lambda g: brisandel.transform(g, "continuation", height=300, threads=2)),
        (metric_grid, ["-t", "vertical-derivative", "-t", "continuation:height=100", "--lowpass", "900",
                       "--taper", "0.25", "--zeros", "0.5"],
         lambda g: brisandel.transform(g, ["vertical-derivative", ("continuation", {"height": 100})], lowpass=900,
                                       taper=0.25, zeros=0.5, threads=2)),
        (metric_grid, ["-t", "along-line-derivative", "--direction", "30", "--lowpass", "auto"],
         lambda g: brisandel.transform(g, "along-line-derivative", direction=30, lowpass="auto", threads=2)),
        (metric_grid, ["-t", "reduce-to-pole", "--max-gain", "5"] + FIELD[4:],
         lambda g: brisandel.transform(g, "reduce-to-pole", max_gain=5, threads=2, field_declination=8,
                                       field_inclination=-55, field_intensity=52000)),
        (geographic_grid, ["-t", "vertical-derivative"],
         lambda g: brisandel.transform(g, "vertical-derivative", threads=2)),
        (metric_grid, ["filter"] + FIELD, lambda g: brisandel.filter(g, threads=2, **FIELD_SETTINGS)),
        (geographic_grid, ["filter", "--mag-type", "arbitrary", "--mag-declination", "40", "--mag-inclination", "30",
                           "--lowpass", "30000"] + FIELD,
         lambda g: brisandel.filter(g, mag_type="arbitrary", mag_declination=40, mag_inclination=30, lowpass=30000,
                                    threads=2, **FIELD_SETTINGS)),
    ],
    ids=["continuation", "chain, low-pass, taper, zeros", "along-grid derivative, auto low-pass",
         "reduction to the pole, capped", "geographic with holes", "filter", "filter, geographic, arbitrary"],
)
def test_equal_to_the_program_bit_for_bit(tmp_path, grid, args, call):
    g = grid()
    expected, _ = run_program(tmp_path, g, args)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", brisandel.BrisandelWarning)
        result = call(g)
    assert result.dims == g.dims and result.shape == g.shape
    assert np.array_equal(result.values, expected, equal_nan=True)


CELL = 100.0
N = 256
# A kilometre down, 800 m across, under the centre: at the grid's edges its
# gravity is 0.05% of its peak.
SPHERE = Sphere(0.5 * (N - 1) * CELL, 0.5 * (N - 1) * CELL, 1000.0, 400.0)


def sphere_grid(f):
    x = y = CELL * np.arange(N)
    xx, yy = np.meshgrid(x, y)
    return xr.DataArray(f(xx, yy), coords={"y": y, "x": x}, dims=("y", "x"), name="gravity",
                        attrs={"units": "mGal"}), xx, yy


def central_error(got, want):
    """Largest |got - want| over the central quarter, in % of want's peak there."""
    q = slice(N // 4, 3 * N // 4)
    return 100.0 * np.max(np.abs(got[q, q] - want[q, q])) / np.max(np.abs(want[q, q]))


def test_sphere_gravity_continued_up_ten_cells_is_its_gravity_there():
    gravity, xx, yy = sphere_grid(lambda x, y: SPHERE.gravity(300.0, x, y))
    got = brisandel.transform(gravity, "continuation", height=10 * CELL)
    assert central_error(got.values, SPHERE.gravity(300.0, xx, yy, 10 * CELL)) <= 0.05


@pytest.mark.parametrize("declination, inclination, mag", [(10.0, 60.0, None), (-5.0, -35.0, (60.0, 40.0))])
def test_sphere_gravity_filtered_is_its_dipole(declination, inclination, mag):
    """Poisson's relation, exact for a sphere: magnetization k F / 100 A/m along the field or its own direction."""
    rho, k, intensity = 300.0, 0.004, 50000.0
    gravity, xx, yy = sphere_grid(lambda x, y: SPHERE.gravity(rho, x, y))
    f = unit(declination, inclination)
    m = f if mag is None else unit(*mag)
    settings = dict(density=rho, susceptibility=k, field_declination=declination, field_inclination=inclination,
                    field_intensity=intensity)
    if mag is not None:
        settings.update(mag_type="arbitrary", mag_declination=mag[0], mag_inclination=mag[1])
    got = brisandel.filter(gravity, **settings)
    assert got.name == "pseudomag_nt" and got.attrs["units"] == "nT"
    assert central_error(got.values, SPHERE.total_field(k * intensity / 100.0, m, f, xx, yy)) <= 0.5


def test_any_axis_order_and_direction_gives_the_same_cells():
    g = metric_grid()
    want = brisandel.transform(g, "vertical-derivative", threads=1)
    flipped = g.isel(y=slice(None, None, -1), x=slice(None, None, -1)).transpose("x", "y")
    got = brisandel.transform(flipped, "vertical-derivative", threads=1)
    assert got.dims == ("x", "y")
    assert np.array_equal(got.transpose("y", "x").sortby("y").sortby("x").values, want.values)
    renamed = g.rename(y="northing", x="easting").transpose("easting", "northing")
    got = brisandel.transform(renamed, "vertical-derivative", threads=1)
    assert np.array_equal(got.transpose().values, want.values)


def test_holes_are_restored_and_attributes_kept_with_the_runs_provenance():
    g = metric_grid()
    g[3, 4] = g[10:14, 20:25] = np.nan
    out, report = brisandel.transform(g, "continuation", height=200, report=True)
    assert np.array_equal(np.isnan(out.values), np.isnan(g.values))
    assert report["holes_filled"] == 21
    assert out.attrs["long_name"] == "Bouguer anomaly" and out.attrs["source"] == "test"
    assert out.attrs["units"] == "mGal"
    assert out.attrs["brisandel_version"] == brisandel.__version__
    run = json.loads(out.attrs["brisandel_run"])
    assert run["settings"]["height"] == 200 and run["types"] == ["continuation"]
    assert run["cell_x_m"] == 100.0 and run["grid_columns"] == 56
    assert "brisandel" in out.attrs["history"]
    assert out.coords["x"].attrs["units"] == "m"
    # A derivative's unit is no longer the input's.
    assert "units" not in brisandel.transform(g, "vertical-derivative").attrs


def test_coordinates_stored_as_float32_are_even_enough():
    g = geographic_grid()
    lon = (150.0 + 0.001 * np.arange(48)).astype(np.float32)
    lat = (-33.0 - 0.001 * np.arange(36)).astype(np.float32)
    narrow = g.assign_coords(lon=lon.astype(np.float64), lat=lat.astype(np.float64))
    want = brisandel.transform(narrow.assign_coords(lon=150.0 + 0.001 * np.arange(48),
                                                    lat=-33.0 - 0.001 * np.arange(36)), "vertical-derivative")
    got = brisandel.transform(narrow, "vertical-derivative")
    np.testing.assert_allclose(got.values, want.values, rtol=1e-4, atol=1e-4 * np.nanmax(np.abs(want.values)))


def test_geographic_cells_are_metres_at_the_centre_latitude():
    g = geographic_grid()
    with pytest.warns(brisandel.BrisandelWarning, match="as at latitude 48.1"):
        _, report = brisandel.transform(g, "vertical-derivative", report=True)
    phi = np.radians(46.0 + 0.125 * 35 / 2)
    a, e2 = 6378137.0, 6.69437999014e-3
    n = a / np.sqrt(1 - e2 * np.sin(phi) ** 2)
    mer = a * (1 - e2) / (1 - e2 * np.sin(phi) ** 2) ** 1.5
    assert report["cell_x_m"] == pytest.approx(n * np.cos(phi) * np.radians(0.125), rel=1e-12)
    assert report["cell_y_m"] == pytest.approx(mer * np.radians(0.125), rel=1e-12)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(taper=1.5), ValueError, "taper must be a fraction"),
        (dict(zeros=-1), ValueError, "zeros must be a finite number from 0"),
        (dict(lowpass=150), ValueError, "lowpass: a cut-off of 150 m is shorter than two cells"),
        (dict(lowpass="auto-survey"), ValueError, "lowpass: 'auto-survey'"),
        (dict(max_gain=-2), ValueError, "max_gain must be positive"),
        (dict(threads=0), ValueError, "threads:"),
        (dict(pad="odd"), TypeError, "pad is for lines"),
        (dict(interval=100), TypeError, "interval is for lines"),
        (dict(line_column="line"), TypeError, "line_column is for line tables"),
        (dict(height="high"), TypeError, "height must be a real number"),
    ],
)
def test_bad_settings_name_the_keyword(kwargs, error, message):
    settings = dict(height=100.0)
    settings.update(kwargs)
    with pytest.raises(error, match=message):
        brisandel.transform(metric_grid(), "continuation", **settings)


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda g: g.assign_coords(x=g.x.values + 5.0 * (np.arange(56) == 20)), "'x' is not evenly spaced"),
        (lambda g: g.drop_vars("x"), "'x' has none"),
        (lambda g: g.isel(y=slice(0, 1)), "at least 2 x 2 cells"),
        (lambda g: g.rename(y="lat", x="lon").assign_coords(lat=89.0 + 0.025 * np.arange(40),
                                                            lon=0.05 * np.arange(56)), "the grid: .* on a pole"),
    ],
    ids=["uneven", "no coordinate", "one row", "on a pole"],
)
def test_grids_without_even_cells_are_refused(change, message):
    with pytest.raises((ValueError, TypeError), match=message):
        brisandel.transform(change(metric_grid()), "continuation", height=100)


def test_auto_lowpass_without_a_cutoff_warns_and_runs_without():
    g = metric_grid()
    with pytest.warns(brisandel.BrisandelWarning, match="lowpass='auto': no cut-off"):
        out, report = brisandel.transform(g, "continuation", height=100, lowpass="auto", report=True)
    assert report["cutoff_wavelength"] is None
    assert np.array_equal(out.values, brisandel.transform(g, "continuation", height=100).values)


def test_grid_keywords_on_lines_are_refused():
    with pytest.raises(TypeError, match="zeros is for grids"):
        brisandel.transform(np.zeros(16), 10.0, "continuation", height=10, zeros=0.5)


def test_a_grid_run_leaves_later_line_runs_as_the_program_makes_them():
    """FFTW's thread count is one for the process: the grid's threads must not reach the lines' plans."""
    # 881 samples: a length whose plan FFTW splits over 8 threads otherwise.
    s = np.arange(881) * 10.0
    line = np.sin(s / 700.0) + 0.3 * np.cos(s / 90.0) + 1e-4 * s
    before = brisandel.transform(line, 10.0, "continuation", height=50, threads=1)
    brisandel.transform(metric_grid(), "continuation", height=100, threads=8)
    after = brisandel.transform(line, 10.0, "continuation", height=50, threads=1)
    assert np.array_equal(after, before)


def magnetic_of(grid, level=0.0):
    """A total-field anomaly grid on the grid's cells: a dipole off its centre."""
    ydim, xdim = grid.dims
    yy, xx = np.meshgrid(grid[ydim].values, grid[xdim].values, indexing="ij")
    s = Sphere(grid[xdim].values.mean() + 300.0, grid[ydim].values.mean() - 200.0, 600.0, 300.0)
    z = s.total_field(1.5, unit(20.0, 50.0), unit(8.0, 55.0), xx, yy) + level
    return grid.copy(data=z).rename("magnetic").assign_attrs(units="nT")


@pytest.mark.parametrize("solve", [False, True], ids=["induced", "direction solved"])
def test_grid_poisson_equals_the_program_bit_for_bit(tmp_path, solve):
    g = metric_grid()
    g[12, 30] = np.nan
    m = magnetic_of(g, level=35.0)
    g.to_dataset(name="z").to_netcdf(tmp_path / "g.nc")
    m.to_dataset(name="z").to_netcdf(tmp_path / "m.nc")
    cmd = [EXE, "-q", "--profile", str(tmp_path / "profile.ini"), "--threads", "2", "grid", "poisson", "--gravity",
           str(tmp_path / "g.nc"), "--magnetic", str(tmp_path / "m.nc"), "--window", "900", "--field-declination",
           "8", "--field-inclination", "55", "--taper", "0.3", "-o", str(tmp_path / "p.nc")]
    subprocess.run(cmd + (["--solve-direction"] if solve else []), check=True, capture_output=True)
    out = brisandel.poisson(g, magnetic=m, window=900, field_declination=8, field_inclination=55, taper=0.3,
                            solve_direction=solve, threads=2)
    names = (["ratio", "intercept", "correlation"] + (["declination", "inclination"] if solve else []) +
             ["ratio_error"] + (["declination_error", "inclination_error"] if solve else []) +
             ["misfit", "magnetic_range", "pseudomag_range", "depth_scale", "window_short", "status"])
    assert list(out.data_vars) == names
    for name in names:
        with xr.open_dataset(tmp_path / f"p_{name}.nc") as ds:
            (var,) = list(ds.data_vars)
            want = ds[var].values
            if np.diff(ds[ds[var].dims[0]].values)[0] < 0:
                want = want[::-1]
        assert np.array_equal(out[name].values, want, equal_nan=True), name
    assert np.isnan(out["ratio"].values[12, 30]) and np.isnan(out["ratio"].values[0, 0])
    assert np.count_nonzero(np.isfinite(out["ratio"].values)) > 1000


def test_grid_poisson_over_a_sphere_gives_its_magnetization_over_its_density():
    """Poisson's relation, exact for a sphere: M / rho in every window around it, the intercept its level."""
    rho, m = 300.0, 2.0
    gravity, xx, yy = sphere_grid(lambda x, y: SPHERE.gravity(rho, x, y))
    f, mag = unit(-20.0, -45.0), unit(-20.0, -45.0)
    magnetic = gravity.copy(data=SPHERE.total_field(m, mag, f, xx, yy) + 120.0).rename("magnetic")
    out, report = brisandel.poisson(gravity, magnetic=magnetic, window=3000, field_declination=-20,
                                    field_inclination=-45, report=True)
    # Window centres within 1 km of the body's centre.
    near = (slice(N // 2 - 10, N // 2 + 11),) * 2
    assert np.allclose(out["ratio"].values[near], m / rho, rtol=0.01, atol=0)
    assert np.allclose(out["intercept"].values[near], 120.0, rtol=0, atol=1.0)
    assert np.all(out["correlation"].values[near] > 0.999)
    assert report["window_columns"] == 31 and out["ratio"].attrs["units"] == "A m2/kg"
    free = brisandel.poisson(gravity, magnetic=magnetic.copy(data=SPHERE.total_field(m, unit(60, 40), f, xx, yy)),
                             window=3000, field_declination=-20, field_inclination=-45, solve_direction=True)
    assert np.allclose(free["declination"].values[near], 60.0, atol=1.0)
    assert np.allclose(free["inclination"].values[near], 40.0, atol=1.0)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(window=90), ValueError, "window: the window must span at least 3 cells"),
        (dict(window=1e6), ValueError, "window: the window is larger than the grid"),
        (dict(gravity="g"), TypeError, "gravity is a table's column"),
        (dict(step=100), TypeError, "step is for lines"),
        (dict(solve_direction=True, mag_type="arbitrary"), ValueError, "solve_direction finds"),
    ],
)
def test_grid_poisson_errors_name_the_keyword(kwargs, error, message):
    g = metric_grid()
    settings = dict(magnetic=magnetic_of(g), window=900, field_declination=8, field_inclination=55)
    settings.update(kwargs)
    with pytest.raises(error, match=message):
        brisandel.poisson(g, **settings)


def test_grid_poisson_needs_grids_on_the_same_cells():
    g = metric_grid()
    m = magnetic_of(g).assign_coords(x=g.x.values + 50.0)
    with pytest.raises(ValueError, match="same dimensions and coordinates"):
        brisandel.poisson(g, magnetic=m, window=900, field_declination=8, field_inclination=55)
