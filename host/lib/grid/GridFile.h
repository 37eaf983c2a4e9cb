// Grids on disk through GDAL: netCDF (COARDS/CF, as GMT and xarray write
// them), GeoTIFF, ER Mapper, Surfer and every other raster GDAL reads.
// Band 1 is read; its nodata value becomes NaN. Rows come south first, as
// GridValues wants them, whichever way the file stores them.
//
// Geographic grids (longitude, latitude) are given a metric cell size at
// the grid's centre latitude on the WGS-84 ellipsoid: dx = N cos(phi0) dlon,
// dy = M dlat (N, M the prime-vertical and meridian radii). Where the east
// cell size at the grid's north or south edge differs from the centre's by
// more than 0.1%, a warning says so.
#pragma once

#include "GridTransform.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

struct GridFile {
    GridValues values;
    std::string path;
    std::string driver;                    // GDAL's short name, e.g. "netCDF", "GTiff"
    std::string projection;                // WKT; empty when the file has none
    std::array<double, 6> geoTransform{};  // as the file has it
    bool geographic = false;
    double centreLatitude = 0.0;
    std::optional<double> nodata;
    std::string units;
    std::string dataType;  // GDAL's name of band 1's type
    std::vector<std::string> warnings;
};

// Throws InputError naming the file for what cannot be read as a grid
// (no such file, no raster, a rotated geotransform).
GridFile readGridFile(const std::string& path);

// Where row r (south first) of nx values goes.
using RowPlace = std::function<double*(std::size_t row)>;

// The same with the values read into rows the caller gives: place is called
// once the file's description (values' nx, ny, dx, dy, the rest of the
// GridFile) is known, with values.z empty, and its answer is given each
// row in turn; nodata is NaN there. Reads a few rows at a time, so that no
// second copy of the grid is held.
GridFile readGridFile(const std::string& path, const std::function<RowPlace(const GridFile&)>& place);

// Longitude and latitude (WGS-84 degrees) of the grid's centre, when its
// reference system is known.
std::optional<std::array<double, 2>> centreLongitudeLatitude(const GridFile& grid);

// The GDAL driver for an output path: the one its extension names (".nc"
// and GMT's ".grd": netCDF; ".tif": GTiff; ".ers": ERS; ...), else the
// input's. Throws InputError when that driver cannot write.
std::string outputDriver(const std::string& path, const std::string& inputDriver);

// Writes values (south row first, NaN for nodata) with like's size,
// georeferencing and nodata value (NaN, or -99999 for a format without NaN,
// when the input had none), the given unit and a history attribute.
// Throws WriteError when GDAL fails.
void writeGridFile(const std::string& path, const GridFile& like, const std::vector<double>& values,
                   const std::string& units, const std::string& history, const std::string& driver);

// The same with row r (south first, nx values) at row(r).
void writeGridFile(const std::string& path, const GridFile& like, const std::function<const double*(std::size_t)>& row,
                   const std::string& units, const std::string& history, const std::string& driver);

}  // namespace brisandel
