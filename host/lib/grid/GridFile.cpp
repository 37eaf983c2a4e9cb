/*
 * Reads a raster grid through GDAL into rows of doubles and writes one back in a chosen format.
 * Reading settles the geometry first, then the cell size in metres, then hands the header to a
 * callback that says where rows go, and fills them with row 0 in the south and NaN where there is
 * no data. Writing turns the rows north-up again, builds the output in a temporary folder and
 * moves it into place once GDAL has closed it. The GridFile from reading serves as the template
 * for writing, and outputDriver picks the format name that writing takes.
 */
#include "GridFile.h"

#include "core/Errors.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <netcdf.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <tuple>

namespace brisandel {

namespace {

// In bytes: 32 << 20 is 33554432, or 32 MiB.
constexpr GIntBig kGdalCache = 32 << 20;

// Each entry point that opens, creates or looks up a driver calls this first. call_once makes
// repeated calls cheap and holds back concurrent callers until the first has finished registering.
void registerDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GDALAllRegister();
        // Rows are read and written once each, in order: GDAL's block cache
        // (5% of the memory by default) would only hold a copy of the grid.
        // A GDAL_CACHEMAX the user sets stands.
        if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) GDALSetCacheMax64(kGdalCache);
    });
}

// GDAL's messages are kept for the exception instead of going to stderr.
class ErrorCapture {
public:
    // The handler goes on this thread's stack of handlers with this object's address, so captures
    // must end in the reverse order of their creation, on the same thread. The registered address
    // is also why copying is deleted.
    ErrorCapture() { CPLPushErrorHandlerEx(&ErrorCapture::handle, this); }
    ~ErrorCapture() { CPLPopErrorHandler(); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    std::string message() const { return last_.empty() ? std::string("GDAL gave no reason") : last_; }
    // Stays true once a failure has been caught; nothing resets it. writeGridFile relies on this
    // to notice errors from GDAL calls whose results it does not check.
    bool failed() const { return !last_.empty(); }

private:
    // Keeps CE_Failure and worse, so warnings are dropped without a trace, and a later failure
    // replaces an earlier one.
    static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* text)
    {
        auto* self = static_cast<ErrorCapture*>(CPLGetErrorHandlerUserData());
        if (self && level >= CE_Failure && text) self->last_ = text;
    }
    std::string last_;
};

// Lets a unique_ptr own a GDAL handle, which is an untyped pointer. For a dataset being written,
// closing also completes the file, so the point where a Dataset goes out of scope matters in
// writeGridFile.
struct CloseDataset {
    void operator()(void* d) const
    {
        if (d) GDALClose(static_cast<GDALDatasetH>(d));
    }
};
using Dataset = std::unique_ptr<void, CloseDataset>;

// WGS-84.
constexpr double kA = 6378137.0;
// The square of the ellipsoid's first eccentricity.
constexpr double kE2 = 6.69437999014e-3;

// Radius of curvature east-west, in metres, for phi in radians; times cos(phi) it is the radius of
// the circle of latitude. At the equator it equals kA.
double primeVertical(double phi) { return kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi)); }
// Radius of curvature north-south, in metres, for phi in radians. At the equator it is 6378137 *
// (1 - 0.00669438), about 6335439 m, so a degree of latitude there is about 110574 m.
double meridian(double phi)
{
    const double s = 1.0 - kE2 * std::sin(phi) * std::sin(phi);
    return kA * (1.0 - kE2) / (s * std::sqrt(s));
}

// Goes through unsigned char because std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Either capability will do, since writeGridFile has a path for each. A null driver, as from an
// unknown name, gives false.
bool canWrite(GDALDriverH d)
{
    return d &&
           (GDALGetMetadataItem(d, GDAL_DCAP_CREATECOPY, nullptr) || GDALGetMetadataItem(d, GDAL_DCAP_CREATE, nullptr));
}

// The coordinates of a netCDF variable's two dimensions (y, then x) in file
// order, from their coordinate variables through GDAL's multidimensional
// view; false when either has none. xarray writes coordinate variables
// without the attributes GDAL's raster view looks for.
bool coordinateVariables(const std::string& path, const std::string& variable, std::vector<double>& y,
                         std::vector<double>& x)
{
    Dataset md(GDALOpenEx(path.c_str(), GDAL_OF_MULTIDIM_RASTER, nullptr, nullptr, nullptr));
    if (!md) return false;
    GDALGroupH root = GDALDatasetGetRootGroup(static_cast<GDALDatasetH>(md.get()));
    if (!root) return false;
    bool ok = false;
    if (GDALMDArrayH array = GDALGroupOpenMDArray(root, variable.c_str(), nullptr)) {
        std::size_t count = 0;
        GDALDimensionH* dims = GDALMDArrayGetDimensions(array, &count);
        if (dims && count == 2) {
            ok = true;
            for (std::size_t d = 0; d < 2 && ok; ++d) {
                std::vector<double>& out = d == 0 ? y : x;
                // A dimension without a coordinate variable ends the loop with ok false; the
                // array, dimensions and group are still released below.
                GDALMDArrayH index = GDALDimensionGetIndexingVariable(dims[d]);
                if (!index) {
                    ok = false;
                    break;
                }
                const auto n = static_cast<std::size_t>(GDALDimensionGetSize(dims[d]));
                out.resize(n);
                const GUInt64 start = 0;
                GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float64);
                // The null step and stride mean consecutive elements packed in order. The repeated
                // out.data() and the byte count give GDAL the buffer's bounds to check against.
                ok = GDALMDArrayRead(index, &start, &n, nullptr, nullptr, type, out.data(), out.data(),
                                     n * sizeof(double)) != 0;
                GDALExtendedDataTypeRelease(type);
                GDALMDArrayRelease(index);
            }
        }
        if (dims) GDALReleaseDimensions(dims, count);
        GDALMDArrayRelease(array);
    }
    GDALGroupRelease(root);
    return ok;
}

// GDAL's netCDF writer names the axes of a grid without a geographic
// system longitude and latitude; a grid in metres gets x and y (CF's
// projection coordinates) instead, so that GMT, xarray and this reader
// take it for what it is.
bool renameToCartesian(const std::string& path)
{
    // GDAL must have closed the file before this runs, since the netCDF library opens it again for
    // writing. Renaming and adding attributes need define mode, hence nc_redef.
    int id = 0;
    if (nc_open(path.c_str(), NC_WRITE, &id) != NC_NOERR) return false;
    bool ok = nc_redef(id) == NC_NOERR;
    for (const auto& [from, to, standard] :
         {std::tuple{"lon", "x", "projection_x_coordinate"}, std::tuple{"lat", "y", "projection_y_coordinate"}}) {
        int dim = 0, var = 0;
        // A missing axis is skipped and does not count as a failure; after a real failure the
        // remaining axis is skipped too.
        if (!ok || nc_inq_dimid(id, from, &dim) != NC_NOERR || nc_inq_varid(id, from, &var) != NC_NOERR) continue;
        ok = nc_rename_dim(id, dim, to) == NC_NOERR && nc_rename_var(id, var, to) == NC_NOERR;
        const std::string longName = std::string(to) + " coordinate";
        ok = ok && nc_put_att_text(id, var, "standard_name", std::strlen(standard), standard) == NC_NOERR &&
             nc_put_att_text(id, var, "long_name", longName.size(), longName.c_str()) == NC_NOERR &&
             nc_put_att_text(id, var, "units", 1, "m") == NC_NOERR;
    }
    // nc_close comes first in the condition so that the file is closed even when an earlier step
    // failed.
    return nc_close(id) == NC_NOERR && ok;
}

// A regular step along coordinates (to a part in 10^6 of it), or NaN.
double regularStep(const std::vector<double>& v)
{
    // One coordinate gives no spacing, so a grid of a single row or column is refused by the
    // caller's isfinite test.
    if (v.size() < 2) return NAN;
    // The mean step from the two ends: 0, 10, 20, 30 gives 10, and each gap must match it within
    // 0.00001. With 0, 10, 21, 30 the gap of 11 is off by 1 and the result is NaN. The negated
    // comparison below also rejects NaN coordinates. Equal coordinates give 0, which the caller
    // refuses.
    const double step = (v.back() - v.front()) / static_cast<double>(v.size() - 1);
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(std::fabs(v[i] - v[i - 1] - step) <= 1e-6 * std::fabs(step))) return NAN;
    return step;
}

}  // namespace

// Holds all values in memory. The callback can size z because it runs once nx and ny are known and
// before any row is stored; z is a separate vector because the callback sees the GridFile as
// const.
GridFile readGridFile(const std::string& path)
{
    std::vector<double> z;
    GridFile f = readGridFile(path, [&](const GridFile& g) -> RowPlace {
        z.resize(g.values.nx * g.values.ny);
        return [&, nx = g.values.nx](std::size_t r) { return z.data() + r * nx; };
    });
    f.values.z = std::move(z);
    return f;
}

// place is called once, with all but the values filled in. The function it returns is asked for
// each row by index, 0 being the southernmost, and must give room for nx doubles. For a north-up
// file the indices come in descending order. The returned values.z stays empty.
GridFile readGridFile(const std::string& path, const std::function<RowPlace(const GridFile&)>& place)
{
    registerDrivers();
    ErrorCapture errors;
    Dataset ds(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!ds) throw InputError(path + ": cannot be read as a grid (" + errors.message() + ")");
    auto* h = static_cast<GDALDatasetH>(ds.get());
    if (GDALGetRasterCount(h) < 1) throw InputError(path + ": holds no raster band");
    GridFile f;
    f.path = path;
    f.driver = GDALGetDriverShortName(GDALGetDatasetDriver(h));
    const std::size_t nx = static_cast<std::size_t>(GDALGetRasterXSize(h));
    const std::size_t ny = static_cast<std::size_t>(GDALGetRasterYSize(h));
    if (GDALGetGeoTransform(h, f.geoTransform.data()) != CE_None) {
        // netCDF whose coordinate variables GDAL's raster view passed over:
        // reopened in file order, the cells placed from those variables.
        const char* variable = GDALGetMetadataItem(GDALGetRasterBand(h, 1), "NETCDF_VARNAME", nullptr);
        std::vector<double> ys, xs;
        // The sizes must match the raster's, or the coordinates would not describe its columns and
        // rows.
        if (f.driver != "netCDF" || !variable || !coordinateVariables(path, variable, ys, xs) || xs.size() != nx ||
            ys.size() != ny)
            throw InputError(path + ": has no georeferencing (cell size and origin)");
        const double stepX = regularStep(xs), stepY = regularStep(ys);
        if (!std::isfinite(stepX) || !std::isfinite(stepY) || stepX == 0.0 || stepY == 0.0)
            throw InputError(path + ": its x and y coordinates are not evenly spaced");
        // GDAL flips such a file to put its last row first unless told not to.
        const std::string previous = CPLGetThreadLocalConfigOption("GDAL_NETCDF_BOTTOMUP", "");
        CPLSetThreadLocalConfigOption("GDAL_NETCDF_BOTTOMUP", "NO");
        // The new dataset is opened before reset closes the old one, after which h points to a
        // closed dataset until it is set again below.
        ds.reset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        // A null value removes the thread's setting, which restores the state where none was set
        // before.
        CPLSetThreadLocalConfigOption("GDAL_NETCDF_BOTTOMUP", previous.empty() ? nullptr : previous.c_str());
        if (!ds) throw InputError(path + ": cannot be read as a grid (" + errors.message() + ")");
        h = static_cast<GDALDatasetH>(ds.get());
        // Coordinates are cell centres; row 0 is the file's first y.
        f.geoTransform = {xs.front() - 0.5 * stepX, stepX, 0.0, ys.front() - 0.5 * stepY, 0.0, stepY};
        if (stepX < 0) throw InputError(path + ": x runs westward, which is not supported");
    }
    const auto& gt = f.geoTransform;
    // With both terms zero, x depends on the column alone and y on the row alone, as the extents,
    // cell sizes and row flip below assume.
    if (gt[2] != 0.0 || gt[4] != 0.0) throw InputError(path + ": a rotated grid is not supported");
    if (const char* wkt = GDALGetProjectionRef(h)) f.projection = wkt;
    if (!f.projection.empty()) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(f.projection.c_str());
        if (srs) {
            f.geographic = OSRIsGeographic(srs) != 0;
            OSRDestroySpatialReference(srs);
        }
    } else {
        // netCDF written without a grid mapping: longitude and latitude when
        // its axes say so and its extent fits; else metres.
        const double west = gt[0], east = gt[0] + gt[1] * static_cast<double>(nx);
        // gt[5] may have either sign, so the two edges are sorted here.
        const double south = std::min(gt[3], gt[3] + gt[5] * static_cast<double>(ny));
        const double north = std::max(gt[3], gt[3] + gt[5] * static_cast<double>(ny));
        const bool inDegrees = west >= -360 && east <= 360 && south >= -90.0001 && north <= 90.0001;
        // An x axis in degrees, or one named lon or longitude (xarray writes
        // coordinates without units).
        bool degrees = false;
        for (char** item = GDALGetMetadata(h, nullptr); item && *item; ++item) {
            const std::string entry = *item;
            // Items have the form NAME=VALUE: "x#units=degrees_east" has the key "x#units". The
            // rfind calls at position 0 test whether the key starts with the given text.
            const std::string key = entry.substr(0, entry.find('='));
            if (key.rfind("lon#", 0) == 0 || key.rfind("longitude#", 0) == 0) degrees = true;
            if (key == "x#units" && entry.find("degree") != std::string::npos) degrees = true;
        }
        // Both signs are needed: a local grid of 100 m by 80 m from the origin also fits inside
        // the range of degrees.
        f.geographic = inDegrees && degrees;
    }
    GDALRasterBandH band = GDALGetRasterBand(h, 1);
    int hasNodata = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &hasNodata);
    if (hasNodata) f.nodata = nodata;
    if (const char* u = GDALGetRasterUnitType(band)) f.units = u;
    f.dataType = GDALGetDataTypeName(GDALGetRasterDataType(band));

    GridValues& g = f.values;
    g.nx = nx;
    g.ny = ny;
    const double cellX = std::fabs(gt[1]), cellY = std::fabs(gt[5]);
    if (f.geographic) {
        // Half the height from the first edge, right for either sign of gt[5]: 60 with a step of
        // -0.1 and 200 rows gives 50.
        f.centreLatitude = gt[3] + gt[5] * 0.5 * static_cast<double>(ny);
        const double rad = std::numbers::pi / 180.0;
        const double phi0 = f.centreLatitude * rad;
        // The cells' east size shrinks with cos(latitude) towards zero at the pole, where one size
        // could not stand for the whole grid.
        if (std::fabs(f.centreLatitude) >= 89.0) throw InputError(path + ": a geographic grid centred on a pole");
        // Degrees become metres at the centre latitude. A cell of 0.01 degrees at latitude 60 is
        // about 558 m east by 1114 m north.
        g.dx = primeVertical(phi0) * std::cos(phi0) * cellX * rad;
        g.dy = meridian(phi0) * cellY * rad;
        // From the centre to the centres of the outermost rows, hence ny - 1.
        const double half = 0.5 * cellY * static_cast<double>(ny - 1) * rad;
        double worst = 0;
        for (const double phi : {phi0 - half, phi0 + half}) {
            const double east = primeVertical(phi) * std::cos(phi) * cellX * rad;
            worst = std::max(worst, std::fabs(east / g.dx - 1.0));
        }
        // Warns above 0.1 percent. A grid reaching one degree either side of latitude 60 differs
        // by about 3 percent at its edges.
        if (worst > 1e-3) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "geographic grid: its cells are taken %.1f m by %.1f m, as at latitude %.3f; at its "
                          "north or south edge the east size differs by %.2f%%",
                          g.dx, g.dy, f.centreLatitude, 100.0 * worst);
            f.warnings.emplace_back(text);
        }
    } else {
        g.dx = cellX;
        g.dy = cellY;
    }
    const RowPlace at = place(f);
    // A block of rows at a time through a small buffer: GDAL's row 0 is at
    // gt[3], and a negative gt[5] puts it north.
    const std::size_t block = std::clamp<std::size_t>((std::size_t{1} << 17) / std::max<std::size_t>(nx, 1), 1, ny);
    std::vector<double> rows(block * nx);
    for (std::size_t first = 0; first < ny; first += block) {
        const std::size_t count = std::min(block, ny - first);
        if (GDALRasterIO(band, GF_Read, 0, static_cast<int>(first), static_cast<int>(nx), static_cast<int>(count),
                         rows.data(), static_cast<int>(nx), static_cast<int>(count), GDT_Float64, 0, 0) != CE_None)
            throw InputError(path + ": its values cannot be read (" + errors.message() + ")");
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t fileRow = first + i;
            // In a north-up file of 100 rows, file row 0 goes to row 99, so row 0 is the south in
            // both cases.
            double* out = at(gt[5] < 0 ? ny - 1 - fileRow : fileRow);
            const double* in = rows.data() + i * nx;
            for (std::size_t col = 0; col < nx; ++col) {
                const double v = in[col];
                // NaN equals nothing, itself included, so a NaN nodata value needs its own test.
                out[col] = hasNodata && (v == nodata || (std::isnan(nodata) && std::isnan(v))) ? NAN : v;
            }
        }
    }
    return f;
}

// Uses only the geotransform, the size and the projection, not the values. Gives nothing for a
// grid in metres without a projection, or when the conversion fails.
std::optional<std::array<double, 2>> centreLongitudeLatitude(const GridFile& grid)
{
    const auto& gt = grid.geoTransform;
    const double x = gt[0] + gt[1] * 0.5 * static_cast<double>(grid.values.nx);
    const double y = gt[3] + gt[5] * 0.5 * static_cast<double>(grid.values.ny);
    if (grid.projection.empty()) {
        if (grid.geographic) return std::array<double, 2>{x, y};
        return std::nullopt;
    }
    // The messages are not read here; the capture keeps them off stderr, and failure shows as an
    // empty result.
    ErrorCapture errors;
    OGRSpatialReferenceH from = OSRNewSpatialReference(grid.projection.c_str());
    OGRSpatialReferenceH to = OSRNewSpatialReference(nullptr);
    std::optional<std::array<double, 2>> out;
    if (from && to && OSRImportFromEPSG(to, 4326) == OGRERR_NONE) {
        // Longitude first, whatever the systems' own axis orders.
        OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
        // EPSG defines 4326 with latitude first, so without this the two results would be swapped.
        OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
        if (OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(from, to)) {
            double lon = x, lat = y, z = 0.0;
            if (OCTTransform(t, 1, &lon, &lat, &z) && std::isfinite(lon) && std::isfinite(lat))
                out = std::array<double, 2>{lon, lat};
            OCTDestroyCoordinateTransformation(t);
        }
    }
    if (from) OSRDestroySpatialReference(from);
    if (to) OSRDestroySpatialReference(to);
    return out;
}

// The extension decides, in any letter case: "a.GRD" stays in a Surfer format when the input was
// in one, and is netCDF otherwise. A path with no extension, or one no writing driver lists, keeps
// the input's format.
std::string outputDriver(const std::string& path, const std::string& inputDriver)
{
    registerDrivers();
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    const std::string bare = ext.empty() ? ext : ext.substr(1);
    std::string name;
    if (bare == "nc" || bare == "cdf" || bare == "nc4")
        name = "netCDF";
    else if (bare == "grd")
        name = (inputDriver == "GSBG" || inputDriver == "GS7BG" || inputDriver == "GSAG") ? inputDriver : "netCDF";
    else if (bare == "tif" || bare == "tiff")
        name = "GTiff";
    else if (bare == "ers")
        name = "ERS";
    else if (bare == "img")
        name = "HFA";
    else if (!bare.empty()) {
        // Any other writing raster driver that lists the extension.
        for (int i = 0; i < GDALGetDriverCount() && name.empty(); ++i) {
            GDALDriverH d = GDALGetDriver(i);
            const char* exts = GDALGetMetadataItem(d, GDAL_DMD_EXTENSIONS, nullptr);
            if (!exts || !GDALGetMetadataItem(d, GDAL_DCAP_RASTER, nullptr) || !canWrite(d)) continue;
            char** list = CSLTokenizeString(exts);
            for (char** e = list; e && *e; ++e)
                if (lower(*e) == bare) name = GDALGetDriverShortName(d);
            CSLDestroy(list);
        }
    }
    if (name.empty()) name = inputDriver;
    // Checked for every choice, the fixed names included, because a GDAL build may lack a driver
    // or only read its format.
    if (!canWrite(GDALGetDriverByName(name.c_str())))
        throw InputError(path + ": GDAL cannot write the " + name + " format; name an output such as .nc or .tif");
    return name;
}

// values must hold ny rows of nx in the order readGridFile gives, the south row first.
void writeGridFile(const std::string& path, const GridFile& like, const std::vector<double>& values,
                   const std::string& units, const std::string& history, const std::string& driverName)
{
    const std::size_t nx = like.values.nx;
    writeGridFile(
        path, like, [&](std::size_t r) { return values.data() + r * nx; }, units, history, driverName);
}

// like gives the size, position, projection, nodata value and data type; its own values are not
// read. rowAt is asked for rows from ny - 1 down to 0, and its pointer need only last until the
// next call.
void writeGridFile(const std::string& path, const GridFile& like,
                   const std::function<const double*(std::size_t)>& rowAt, const std::string& units,
                   const std::string& history, const std::string& driverName)
{
    registerDrivers();
    ErrorCapture errors;
    const GridValues& g = like.values;
    GDALDriverH out = GDALGetDriverByName(driverName.c_str());
    if (!out) throw WriteError(path + ": no GDAL driver " + driverName);
    // Other input types, integers among them, are written as Float64 so that fractional results
    // are not cut off.
    const GDALDataType type = like.dataType == "Float32" ? GDT_Float32 : GDT_Float64;
    // Written north-up whichever way the input ran: GDAL's netCDF writer
    // takes every grid for north-up when it writes the y coordinates.
    std::array<double, 6> gt = like.geoTransform;
    // Moves the origin to the north edge: origin 0, step 10 and 100 rows become origin 1000, step
    // -10.
    if (gt[5] > 0) {
        gt[3] += gt[5] * static_cast<double>(g.ny);
        gt[5] = -gt[5];
    }
    // The input's nodata value where it had one; else NaN, which every
    // floating-point format here keeps.
    const double nodata = like.nodata ? *like.nodata : NAN;
    // GDAL's netCDF driver takes global attributes under the NC_GLOBAL prefix.
    const std::string key = driverName == "netCDF" ? "NC_GLOBAL#history" : "history";
    // Fills whichever dataset the output is built through. Only a failed row gives false; failures
    // of the other calls are left in errors and looked at after the flush.
    auto fill = [&](GDALDatasetH h) {
        std::array<double, 6> t = gt;
        GDALSetGeoTransform(h, t.data());
        if (!like.projection.empty()) GDALSetProjection(h, like.projection.c_str());

        GDALRasterBandH band = GDALGetRasterBand(h, 1);
        GDALSetRasterNoDataValue(band, nodata);
        if (!units.empty()) GDALSetRasterUnitType(band, units.c_str());
        GDALSetMetadataItem(h, key.c_str(), history.c_str(), nullptr);
        std::vector<double> row(g.nx);
        for (std::size_t r = 0; r < g.ny; ++r) {
            // GDAL's row 0 is at gt[3], the north row.
            const double* src = rowAt(g.ny - 1 - r);
            for (std::size_t c = 0; c < g.nx; ++c) {
                const double v = src[c];
                row[c] = std::isnan(v) ? nodata : v;
            }
            if (GDALRasterIO(band, GF_Write, 0, static_cast<int>(r), static_cast<int>(g.nx), 1, row.data(),
                             static_cast<int>(g.nx), 1, GDT_Float64, 0, 0) != CE_None)
                return false;
        }
        return true;
    };

    // Into a folder of its own beside the target first, so that a failure
    // keeps the old file; then every file of the format (ER Mapper's data
    // beside its header) moves in under the same name.
    const std::filesystem::path target(path);
    // For /data/out.grd this is /data/.brisandel-out.grd.part. Being beside the target it is
    // normally on the same file system, which the renames at the end need. The name is fixed by
    // the target, so two writes to one target at once would clash.
    const std::filesystem::path folder = target.parent_path() / (".brisandel-" + target.filename().string() + ".part");
    std::error_code ec;
    // Clears what an interrupted run left; create_directory gives false for a folder that already
    // exists.
    std::filesystem::remove_all(folder, ec);
    if (!std::filesystem::create_directory(folder, ec))
        throw WriteError(path + ": cannot make a folder beside it (" + ec.message() + ")");
    const std::string partial = (folder / target.filename()).string();
    // Always throws, so code after a call to it can count on the tested condition.
    auto fail = [&](const std::string& why) {
        std::filesystem::remove_all(folder, ec);
        throw WriteError(path + ": GDAL could not write it (" + why + ")");
    };
    {
        // Written directly where the format can be created row by row; else
        // through an in-memory copy.
        const char* types = GDALGetMetadataItem(out, GDAL_DMD_CREATIONDATATYPES, nullptr);
        // A driver that lists no creation types is taken to accept the type.
        const bool direct = GDALGetMetadataItem(out, GDAL_DCAP_CREATE, nullptr) != nullptr &&
                            (!types || std::string(types).find(GDALGetDataTypeName(type)) != std::string::npos);
        Dataset written;
        if (direct) {
            written.reset(
                GDALCreate(out, partial.c_str(), static_cast<int>(g.nx), static_cast<int>(g.ny), 1, type, nullptr));
            if (!written || !fill(static_cast<GDALDatasetH>(written.get()))) fail(errors.message());
        } else {
            Dataset tmp(GDALCreate(GDALGetDriverByName("MEM"), "", static_cast<int>(g.nx), static_cast<int>(g.ny), 1,
                                   type, nullptr));
            if (!tmp || !fill(static_cast<GDALDatasetH>(tmp.get()))) fail(errors.message());
            // FALSE asks for a copy that need not be strict, so a format that cannot hold
            // everything in the source may still be written.
            written.reset(GDALCreateCopy(out, partial.c_str(), static_cast<GDALDatasetH>(tmp.get()), FALSE, nullptr,
                                         nullptr, nullptr));
            if (!written) fail(errors.message());
            // Not every driver's copy carries the band's unit over.
            if (!units.empty())
                GDALSetRasterUnitType(GDALGetRasterBand(static_cast<GDALDatasetH>(written.get()), 1), units.c_str());
        }
        if (driverName == "netCDF") {
            // The driver may write a history of its own; ours goes first.
            auto* h = static_cast<GDALDatasetH>(written.get());
            const char* own = GDALGetMetadataItem(h, "NC_GLOBAL#history", nullptr);
            const std::string mine = own ? own : "";
            // A history that already contains ours is kept as it is, so the line is not doubled;
            // an empty one becomes ours.
            const std::string both = mine.find(history) != std::string::npos ? mine
                                     : mine.empty()                          ? history
                                                                             : history + "\n" + mine;
            GDALSetMetadataItem(h, "NC_GLOBAL#history", both.c_str(), nullptr);
        }
        // Pushes cached blocks out while the dataset is open and the capture active, so that a
        // late write error, a full disk for one, stops the run before the old file is replaced.
        GDALFlushCache(static_cast<GDALDatasetH>(written.get()));
        if (errors.failed()) fail(errors.message());
    }
    // Comes after the block above because its end closes the dataset, which the netCDF library
    // then opens itself.
    if (driverName == "netCDF" && like.projection.empty() && !like.geographic && !renameToCartesian(partial))
        fail("its axes could not be named x and y");
    // The names are collected before any file moves, since changing a folder while iterating over
    // it may or may not show in the iteration.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path().string());
    for (const std::string& f : files) {
        // rename replaces an existing file of the same name, so the old grid stays until this
        // point.
        std::filesystem::rename(f, target.parent_path() / std::filesystem::path(f).filename(), ec);
        if (ec) {
            std::filesystem::remove_all(folder, ec);
            throw WriteError(path + ": cannot move the written grid into place (" + ec.message() + ")");
        }
    }
    std::filesystem::remove_all(folder, ec);
}

}  // namespace brisandel
