// Grid files through GDAL: what is written reads back with its values,
// holes, georeferencing, unit and history, in each format; geographic grids
// get their metric cell sizes; and the `grid` command runs on them.
#include "grid/GridFile.h"
#include "grid/GridTransform.h"

#include "../ProgramRun.h"
#include "../ScratchFolder.h"
#include "core/Errors.h"
#include "core/TransformSettings.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <cpl_conv.h>
#include <gdal.h>
#include <netcdf.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using brisandel::GridFile;
using brisandel::testing_support::ScratchFolder;

std::string wktOf(int epsg)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    char* text = nullptr;
    OSRExportToWkt(srs, &text);
    std::string wkt = text;
    CPLFree(text);
    OSRDestroySpatialReference(srs);
    return wkt;
}

// A 40 x 30 grid of UTM cells 50 m by 80 m, with a hole, values unlike any
// neighbour's so that a flipped or shifted row shows.
GridFile utmGrid()
{
    GridFile g;
    g.values = {40, 30, 50.0, 80.0, std::vector<double>(40 * 30)};
    for (std::size_t r = 0; r < 30; ++r)
        for (std::size_t c = 0; c < 40; ++c) g.values.z[r * 40 + c] = 1000.0 * r + c + 0.125;
    g.values.z[5 * 40 + 7] = NAN;
    g.geoTransform = {400000.0, 50.0, 0.0, 5002400.0, 0.0, -80.0};
    g.projection = wktOf(32633);
    g.nodata = -99999.0;
    g.dataType = "Float64";
    return g;
}

struct Format {
    const char* file;
    const char* inputDriver;  // the driver of the grid it came from
    const char* driver;       // the one expected
    bool keepsUnit;
};

class GridFormats : public ::testing::TestWithParam<Format> {};

TEST_P(GridFormats, WriteAndReadBack)
{
    const Format& f = GetParam();
    ScratchFolder dir;
    const std::string path = dir / f.file;
    GridFile like = utmGrid();
    const std::string driver = brisandel::outputDriver(path, f.inputDriver);
    EXPECT_EQ(driver, f.driver);
    brisandel::writeGridFile(path, like, like.values.z, "mGal", "brisandel grid test", driver);
    const GridFile back = brisandel::readGridFile(path);
    EXPECT_EQ(back.driver, f.driver);
    ASSERT_EQ(back.values.nx, 40u);
    ASSERT_EQ(back.values.ny, 30u);
    EXPECT_DOUBLE_EQ(back.values.dx, 50.0);
    EXPECT_DOUBLE_EQ(back.values.dy, 80.0);
    EXPECT_FALSE(back.geographic);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.geoTransform[i], like.geoTransform[i], 1e-6) << i;
    for (std::size_t i = 0; i < like.values.z.size(); ++i) {
        if (std::isnan(like.values.z[i]))
            EXPECT_TRUE(std::isnan(back.values.z[i])) << i;
        else
            EXPECT_NEAR(back.values.z[i], like.values.z[i], 1e-9 * std::fabs(like.values.z[i])) << i;
    }
    if (f.keepsUnit) {
        EXPECT_EQ(back.units, "mGal");
    }
}

INSTANTIATE_TEST_SUITE_P(Gdal, GridFormats,
                         ::testing::Values(Format{"out.nc", "GTiff", "netCDF", true},
                                           Format{"out.grd", "GTiff", "netCDF", true},
                                           Format{"out.tif", "netCDF", "GTiff", true},
                                           Format{"out.ers", "netCDF", "ERS", false},
                                           Format{"out.grd", "GSBG", "GSBG", false}),
                         [](const ::testing::TestParamInfo<Format>& i) {
                             std::string n = std::string(i.param.driver) + "_" + i.param.file;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// Longitude and latitude: the cells in metres at the centre latitude,
// against the geodesic between neighbouring cells there; a warning when the
// grid spans enough latitude for the east size to change by over 0.1%.
TEST(GridGeographic, MetricCellsAtTheCentreLatitude)
{
    ScratchFolder dir;
    const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
    for (const double rows : {6.0, 400.0}) {
        GridFile g;
        const auto ny = static_cast<std::size_t>(rows);
        g.values = {30, ny, 1.0, 1.0, std::vector<double>(30 * ny, 1.0)};
        const double cell = 0.01, north = 46.0 + 0.5 * rows * cell;
        g.geoTransform = {10.0, cell, 0.0, north, 0.0, -cell};
        g.projection = wktOf(4326);
        g.dataType = "Float32";
        const std::string path = dir / (rows < 100 ? "small.tif" : "tall.tif");
        brisandel::writeGridFile(path, g, g.values.z, "", "test", "GTiff");
        const GridFile back = brisandel::readGridFile(path);
        EXPECT_TRUE(back.geographic);
        EXPECT_NEAR(back.centreLatitude, 46.0, 1e-9);
        double east = 0, northward = 0;
        wgs84.Inverse(46.0, 10.0, 46.0, 10.0 + cell, east);
        wgs84.Inverse(46.0 - 0.5 * cell, 10.0, 46.0 + 0.5 * cell, 10.0, northward);
        EXPECT_NEAR(back.values.dx, east, 1e-6 * east);
        EXPECT_NEAR(back.values.dy, northward, 1e-6 * northward);
        // 4 degrees of latitude at 46 change cos(latitude) by about 3.6%.
        EXPECT_EQ(back.warnings.size(), rows < 100 ? 0u : 1u);
    }
}

TEST(GridFiles, WhatCannotBeReadIsNamed)
{
    ScratchFolder dir;
    try {
        brisandel::readGridFile(dir / "absent.nc");
        FAIL();
    } catch (const brisandel::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("absent.nc"), std::string::npos);
    }
    // An extension no driver claims falls back on the input's format; a
    // format GDAL cannot write is an error.
    EXPECT_EQ(brisandel::outputDriver(dir / "out.unknownext", "GTiff"), "GTiff");
    EXPECT_THROW(brisandel::outputDriver(dir / "out.unknownext", "NoSuchFormat"), brisandel::InputError);
}

// A grid read a block of rows at a time into rows the caller gives: every
// row lands south first where it belongs, across the blocks' seams, with
// its nodata cells NaN, and the rows written back from there read the same.
TEST(GridFiles, RowsIntoTheCallersPlaces)
{
    ScratchFolder dir;
    GridFile like = utmGrid();
    const std::size_t nx = 400, ny = 700;  // more rows than one read block holds
    like.values = {nx, ny, 50.0, 80.0, std::vector<double>(nx * ny)};
    for (std::size_t i = 0; i < nx * ny; ++i) like.values.z[i] = i % 997 == 0 ? NAN : 0.5 * static_cast<double>(i);
    const std::string path = dir / "rows.nc";
    brisandel::writeGridFile(path, like, like.values.z, "nT", "test", "netCDF");
    const std::size_t stride = nx + 13;
    std::vector<double> rows(stride * ny, -1.0);
    const GridFile g = brisandel::readGridFile(path, [&](const GridFile& f) -> brisandel::RowPlace {
        EXPECT_EQ(f.values.nx, nx);
        EXPECT_EQ(f.values.ny, ny);
        EXPECT_TRUE(f.values.z.empty());
        return [&](std::size_t r) { return rows.data() + r * stride; };
    });
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < stride; ++c) {
            const double got = rows[r * stride + c], want = c < nx ? like.values.z[r * nx + c] : -1.0;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << r << " " << c;
            else
                ASSERT_EQ(got, want) << r << " " << c;
        }
    const std::string back = dir / "back.nc";
    brisandel::writeGridFile(
        back, g, [&](std::size_t r) { return static_cast<const double*>(rows.data() + r * stride); }, "nT", "test",
        "netCDF");
    const GridFile again = brisandel::readGridFile(back);
    for (std::size_t i = 0; i < nx * ny; ++i)
        if (std::isnan(like.values.z[i]))
            EXPECT_TRUE(std::isnan(again.values.z[i])) << i;
        else
            ASSERT_EQ(again.values.z[i], like.values.z[i]) << i;
}

// The transform's buffer in a scratch file gives the very values it gives
// in memory, and leaves no file behind; a folder it cannot write in is
// named.
TEST(GridFiles, ScratchFileBufferGivesTheSameValues)
{
    ScratchFolder dir;
    GridFile like = utmGrid();
    brisandel::KernelSettings k;
    k.code = Continuation;
    k.continuationBase = 150.0;
    const std::vector<brisandel::KernelSettings> chain{k};
    brisandel::GridTransformOptions memory, scratch;
    scratch.scratchFolder = dir / "";
    scratch.threads = 3;
    const std::vector<double> a = brisandel::transformGrid(like.values, chain, memory);
    const std::vector<double> b = brisandel::transformGrid(like.values, chain, scratch);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::isnan(a[i]))
            EXPECT_TRUE(std::isnan(b[i])) << i;
        else
            ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_TRUE(std::filesystem::is_empty(dir / ""));
    scratch.scratchFolder = dir / "absent";
    try {
        brisandel::transformGrid(like.values, chain, scratch);
        FAIL();
    } catch (const brisandel::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("absent"), std::string::npos) << e.what();
    }
}

class GridCommandTest : public hosttest::ProgramFolderTest {
protected:
    GridCommandTest() : ProgramFolderTest("brisandel-grid-") {}
};

// The command's output is the library's transform of the file's values, in
// the format the output's extension names, with the history of the run.
TEST_F(GridCommandTest, ContinuationIntoAnotherFormat)
{
    GridFile like = utmGrid();
    for (std::size_t i = 0; i < like.values.z.size(); ++i)
        if (!std::isnan(like.values.z[i])) like.values.z[i] = std::sin(0.3 * static_cast<double>(i % 40)) + 0.01 * i;
    const std::string in = (dir_ / "in.nc").string();
    brisandel::writeGridFile(in, like, like.values.z, "mGal", "input", "netCDF");
    const hosttest::Result r = hosttest::runProgram(
        dir_, {"-q", "grid", "in.nc", "-t", "continuation:height=200", "-o", "up.tif", "--plot", "up.svg"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const hosttest::Result scratch = hosttest::runProgram(
        dir_, {"-q", "grid", "in.nc", "-t", "continuation:height=200", "-o", "up_scratch.tif", "--scratch", "."});
    ASSERT_EQ(scratch.rc, 0) << scratch.err;
    {
        const std::vector<double> a = brisandel::readGridFile((dir_ / "up.tif").string()).values.z;
        const std::vector<double> b = brisandel::readGridFile((dir_ / "up_scratch.tif").string()).values.z;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])));
    }
    const std::string svg = hosttest::slurp(dir_ / "up.svg");
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const GridFile out = brisandel::readGridFile((dir_ / "up.tif").string());
    EXPECT_EQ(out.driver, "GTiff");
    EXPECT_EQ(out.units, "mGal");
    brisandel::KernelSettings k;
    k.code = Continuation;
    k.continuationBase = 200.0;
    const std::vector<double> want =
        brisandel::transformGrid(brisandel::readGridFile(in).values, std::vector<brisandel::KernelSettings>{k}, {});
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(out.values.z[i]));
        else
            EXPECT_NEAR(out.values.z[i], want[i], 1e-9);
    }
    GDALDatasetH h = GDALOpen((dir_ / "up.tif").string().c_str(), GA_ReadOnly);
    ASSERT_NE(h, nullptr);
    const char* history = GDALGetMetadataItem(h, "history", nullptr);
    ASSERT_NE(history, nullptr);
    EXPECT_NE(std::string(history).find("continuation:height=200"), std::string::npos);
    GDALClose(h);
}

TEST_F(GridCommandTest, FilterWritesNanotesla)
{
    GridFile like = utmGrid();
    const std::string in = (dir_ / "g.tif").string();
    brisandel::writeGridFile(in, like, like.values.z, "mGal", "input", "GTiff");
    const hosttest::Result r =
        hosttest::runProgram(dir_, {"-q", "grid", "filter", "g.tif", "--field-inclination", "60", "--field-declination",
                                    "5", "--field-intensity", "50000", "--density", "300", "--susceptibility", "0.01"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const GridFile out = brisandel::readGridFile((dir_ / "g_pseudomag.tif").string());
    EXPECT_EQ(out.units, "nT");
}

TEST_F(GridCommandTest, MistakesAreTheUsers)
{
    GridFile like = utmGrid();
    brisandel::writeGridFile((dir_ / "g.nc").string(), like, like.values.z, "", "input", "netCDF");
    const std::vector<std::vector<std::string>> runs = {
        {"grid", "missing.nc", "-t", "continuation:height=10"},
        {"grid", "g.nc", "-t", "no-such-transform"},
        {"grid", "g.nc"},
        {"grid", "g.nc", "-t", "vertical-derivative", "--lowpass", "10"},
    };
    for (const auto& args : runs) {
        const hosttest::Result r = hosttest::runProgram(dir_, args);
        EXPECT_EQ(r.rc, 2) << args[1] << " " << r.err;
        EXPECT_NE(r.err.find("brisandel"), std::string::npos);
    }
}

}  // namespace

namespace {

// grid poisson writes one grid per quantity beside the output's name.
TEST_F(GridCommandTest, PoissonWritesEachQuantity)
{
    GridFile like = utmGrid();
    for (std::size_t i = 0; i < like.values.z.size(); ++i) like.values.z[i] = std::cos(0.2 * (i % 40)) + 0.1 * (i / 40);
    brisandel::writeGridFile((dir_ / "g.nc").string(), like, like.values.z, "mGal", "input", "netCDF");
    for (double& v : like.values.z) v = 3.0 * v + 7.0;
    brisandel::writeGridFile((dir_ / "m.nc").string(), like, like.values.z, "nT", "input", "netCDF");
    const hosttest::Result r = hosttest::runProgram(
        dir_, {"-q", "grid", "poisson", "--gravity", "g.nc", "--magnetic", "m.nc", "--window", "500",
               "--field-declination", "0", "--field-inclination", "90", "--solve-direction", "-o", "p.tif"});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* what : {"ratio", "intercept", "correlation", "ratio_error", "misfit", "magnetic_range",
                             "pseudomag_range", "depth_scale", "window_short", "status", "declination", "inclination",
                             "declination_error", "inclination_error"}) {
        const GridFile g = brisandel::readGridFile((dir_ / ("p_" + std::string(what) + ".tif")).string());
        EXPECT_EQ(g.values.nx, 40u) << what;
        std::size_t fitted = 0;
        for (double v : g.values.z) fitted += std::isnan(v) ? 0 : 1;
        // 11 x 7-cell windows (500 m over 50 m and 80 m cells): 30 x 24 centres.
        EXPECT_EQ(fitted, 30u * 24u) << what;
    }
    // Without a reference system the grid tells no place to take the field from.
    like.projection.clear();
    brisandel::writeGridFile((dir_ / "nowhere.nc").string(), like, like.values.z, "nT", "input", "netCDF");
    const hosttest::Result missing = hosttest::runProgram(
        dir_, {"grid", "poisson", "--gravity", "nowhere.nc", "--magnetic", "nowhere.nc", "--window", "500"});
    EXPECT_EQ(missing.rc, 2);
    EXPECT_NE(missing.err.find("field"), std::string::npos);
}

}  // namespace

namespace {

// Warnings as on lines: a field nearly horizontal for a reduction to the
// pole, and a pseudo-magnetic gain that makes noise of the short
// wavelengths.
TEST_F(GridCommandTest, WarnsOfLargeGains)
{
    GridFile like = utmGrid();
    for (std::size_t i = 0; i < like.values.z.size(); ++i) like.values.z[i] = std::cos(0.2 * (i % 40)) + 0.1 * (i / 40);
    brisandel::writeGridFile((dir_ / "m.nc").string(), like, like.values.z, "nT", "input", "netCDF");
    hosttest::Result r = hosttest::runProgram(
        dir_, {"-q", "grid", "m.nc", "-t", "reduce-to-pole", "--field-declination", "5", "--field-inclination", "12"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("nearly horizontal"), std::string::npos) << r.err;
    r = hosttest::runProgram(
        dir_, {"-q", "grid", "m.nc", "-t", "reduce-to-pole", "--field-declination", "5", "--field-inclination", "60"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// netCDF as xarray writes it: coordinate variables without attributes,
// which GDAL's raster view passes over, y running north. The cells are
// placed from the coordinates, the south row first, and a grid written
// back keeps each value at its coordinates.
TEST(GridFiles, XarrayCoordinatesAndRowOrder)
{
    ScratchFolder dir;
    const std::string path = dir / "xa.nc";
    const std::size_t nx = 6, ny = 4;
    {
        int id = 0, dims[2], vy = 0, vx = 0, vv = 0;
        ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4, &id), NC_NOERR);
        nc_def_dim(id, "y", ny, &dims[0]);
        nc_def_dim(id, "x", nx, &dims[1]);
        nc_def_var(id, "y", NC_DOUBLE, 1, &dims[0], &vy);
        nc_def_var(id, "x", NC_DOUBLE, 1, &dims[1], &vx);
        nc_def_var(id, "v", NC_DOUBLE, 2, dims, &vv);
        nc_enddef(id);
        std::vector<double> y(ny), x(nx), v(nx * ny);
        for (std::size_t r = 0; r < ny; ++r) y[r] = 1000.0 + 50.0 * r;
        for (std::size_t c = 0; c < nx; ++c) x[c] = 200.0 + 25.0 * c;
        for (std::size_t r = 0; r < ny; ++r)
            for (std::size_t c = 0; c < nx; ++c) v[r * nx + c] = y[r] + x[c] / 1000.0;
        nc_put_var_double(id, vy, y.data());
        nc_put_var_double(id, vx, x.data());
        nc_put_var_double(id, vv, v.data());
        nc_close(id);
    }
    const GridFile g = brisandel::readGridFile(path);
    ASSERT_EQ(g.values.nx, nx);
    EXPECT_DOUBLE_EQ(g.values.dx, 25.0);
    EXPECT_DOUBLE_EQ(g.values.dy, 50.0);
    EXPECT_FALSE(g.geographic);
    EXPECT_DOUBLE_EQ(g.values.z[0], 1000.2);              // south-west
    EXPECT_DOUBLE_EQ(g.values.z[(ny - 1) * nx], 1150.2);  // north-west
    const std::string out = dir / "back.nc";
    brisandel::writeGridFile(out, g, g.values.z, "", "test", "netCDF");
    int id = 0, vy = 0, vv = 0;
    ASSERT_EQ(nc_open(out.c_str(), NC_NOWRITE, &id), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(id, "y", &vy), NC_NOERR);  // x and y, not longitude and latitude
    ASSERT_EQ(nc_inq_varid(id, "Band1", &vv), NC_NOERR);
    std::vector<double> y(ny), v(nx * ny);
    nc_get_var_double(id, vy, y.data());
    nc_get_var_double(id, vv, v.data());
    nc_close(id);
    for (std::size_t r = 0; r < ny; ++r) EXPECT_DOUBLE_EQ(v[r * nx], y[r] + 0.2) << r;
    const GridFile again = brisandel::readGridFile(out);
    EXPECT_FALSE(again.geographic);
    EXPECT_EQ(again.values.z, g.values.z);
}

}  // namespace

namespace {

// grid filter as filter: the panel's start density and susceptibility, and
// the field from IGRF at the grid's centre, which its UTM system places.
TEST_F(GridCommandTest, FilterTakesTheFieldFromTheGridsPlace)
{
    GridFile like = utmGrid();
    brisandel::writeGridFile((dir_ / "g.tif").string(), like, like.values.z, "mGal", "input", "GTiff");
    const hosttest::Result r =
        hosttest::runProgram(dir_, {"-q", "--report", "r.json", "grid", "filter", "g.tif", "-o", "pm.tif"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string report = hosttest::slurp(dir_ / "r.json");
    for (const char* want : {"\"start-value\"", "\"reference-field\"", "\"field_inclination\""})
        EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
    // The centre, 401 km east and 5,001.2 km north in zone 33N, against
    // GeographicLib's UTM.
    double lat = 0, lon = 0;
    GeographicLib::UTMUPS::Reverse(33, true, 401000.0, 5001200.0, lat, lon);
    const auto centre = brisandel::centreLongitudeLatitude(like);
    ASSERT_TRUE(centre);
    EXPECT_NEAR((*centre)[0], lon, 1e-6);
    EXPECT_NEAR((*centre)[1], lat, 1e-6);
}

}  // namespace
