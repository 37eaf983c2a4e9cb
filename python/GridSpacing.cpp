#include "GridSpacing.h"

#include "core/Errors.h"
#include "grid/GridFile.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace brisandel::python {

// The spacing comes from readGridFile itself, so that arrays get the
// command's cell sizes and warnings to the last bit: it reads an empty
// (sparse) GeoTIFF in GDAL's memory file system with the grid's rows and
// georeferencing on WGS-84. One column: the cell sizes do not depend on the
// columns, and the read costs a column, not the grid.
GridSpacing geographicSpacing(std::size_t rows, double west, double north, double cellX, double cellY)
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
    static std::atomic<unsigned long> serial{0};
    const std::string path = "/vsimem/brisandel_spacing_" + std::to_string(++serial) + ".tif";
    struct Unlink {
        std::string path;
        ~Unlink() { VSIUnlink(path.c_str()); }
    } unlink{path};
    {
        // GDAL's own messages stay off stderr; a failure throws below.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        struct Pop {
            ~Pop() { CPLPopErrorHandler(); }
        } pop;
        GDALDriverH driver = GDALGetDriverByName("GTiff");
        if (!driver) throw InputError("GDAL has no GeoTIFF driver for the grid's spacing");
        const char* options[] = {"SPARSE_OK=TRUE", nullptr};
        GDALDatasetH ds =
            GDALCreate(driver, path.c_str(), 1, static_cast<int>(rows), 1, GDT_Float64, const_cast<char**>(options));
        if (!ds) throw InputError("cannot describe the grid to GDAL for its spacing");
        double gt[6] = {west, cellX, 0.0, north, 0.0, -cellY};
        GDALSetGeoTransform(ds, gt);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRSetWellKnownGeogCS(srs, "WGS84");
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        GDALSetProjection(ds, wkt);
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
        GDALClose(ds);
    }
    GridFile f;
    try {
        f = readGridFile(path);
    } catch (const InputError& e) {
        // Its message names the memory file: the grid's own words follow it.
        const std::string text = e.what();
        throw InputError("the grid" + text.substr(std::min(text.size(), path.size())));
    }
    if (!f.geographic) throw InputError("GDAL did not take the grid as geographic");
    GridSpacing s;
    s.dx = f.values.dx;
    s.dy = f.values.dy;
    for (const std::string& w : f.warnings) s.warnings.push_back(w);
    return s;
}

}  // namespace brisandel::python
