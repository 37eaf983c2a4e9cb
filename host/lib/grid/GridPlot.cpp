#include "GridPlot.h"

#include "core/Errors.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace brisandel {

void plotGridMap(const std::string& path, const std::string& title, const GridFile& like,
                 const std::vector<double>& values, const std::string& valueLabel)
{
    checkPlotPath(path);
    const GridValues& g = like.values;
    const auto& gt = like.geoTransform;
    // Cell edges in the file's coordinates: km for metres, degrees as they are.
    const double scale = like.geographic ? 1.0 : 1e-3;
    const double west = gt[0] * scale, east = (gt[0] + gt[1] * static_cast<double>(g.nx)) * scale;
    const double top = gt[3] * scale, bottom = (gt[3] + gt[5] * static_cast<double>(g.ny)) * scale;
    const double south = std::min(top, bottom), north = std::max(top, bottom);
    // The colour scale spans the values but their extreme 0.2% at each end,
    // so that a few cells beside a hole do not wash out the map; cells
    // beyond take the end colours.
    std::vector<double> sorted;
    for (double v : values)
        if (std::isfinite(v)) sorted.push_back(v);
    if (sorted.empty()) throw InputError("cannot plot to '" + path + "': the grid has no value");
    std::sort(sorted.begin(), sorted.end());
    const std::size_t cut = sorted.size() / 500;
    double lo = sorted[cut], hi = sorted[sorted.size() - 1 - cut];
    if (lo == hi) lo -= 0.5, hi += 0.5;
    // Columns of rows: the plotting library indexes [x][y], y upward.
    std::vector<std::vector<double>> columns(g.nx, std::vector<double>(g.ny));
    std::vector<const double*> pointers(g.nx);
    for (std::size_t c = 0; c < g.nx; ++c) {
        for (std::size_t r = 0; r < g.ny; ++r) {
            const double v = values[r * g.nx + c];
            // Blank cells fall outside the colour range and are not drawn.
            columns[c][r] = std::isfinite(v) ? std::clamp(v, lo, hi) : hi + (hi - lo) * 10.0 + 1.0;
        }
        pointers[c] = columns[c].data();
    }
    const bool svg = std::filesystem::path(path).extension() == ".svg";
    OutputFile out(path, kCannotPlot, OutputFile::Access::ByName);
    {
        plstream pls;
        pls.sdev(svg ? "svgcairo" : "pngcairo");
        pls.sfnam(out.path().c_str());
        pls.setopt("geometry", "900x800");
        pls.scolbg(255, 255, 255);
        pls.scol0(1, 0, 0, 0);
        pls.init();
        pls.adv(0);
        pls.schr(0.0, 0.8);
        // Blue through white to red, as anomaly maps are read.
        const PLFLT at[] = {0.0, 0.5, 1.0}, red[] = {0.1, 1.0, 0.75}, green[] = {0.2, 1.0, 0.1},
                    blue[] = {0.7, 1.0, 0.1};
        pls.scmap1n(256);
        pls.scmap1l(true, 3, at, red, green, blue);
        pls.vpor(0.1, 0.8, 0.1, 0.9);
        pls.wind(west, east, south, north);
        pls.col0(1);
        // The colours span [lo, hi] whatever the blank cells hold.
        pls.imagefr(pointers.data(), static_cast<PLINT>(g.nx), static_cast<PLINT>(g.ny), west, east, south, north, lo,
                    hi, lo, hi, nullptr, nullptr);
        pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
        const char* unit = like.geographic ? "degrees" : "km";
        pls.lab((std::string(like.geographic ? "longitude (" : "east (") + unit + ")").c_str(),
                (std::string(like.geographic ? "latitude (" : "north (") + unit + ")").c_str(), title.c_str());
        PLFLT width = 0, height = 0;
        const char* axis[] = {"bcvtm"};
        PLFLT ticks[] = {0.0};
        PLINT subTicks[] = {0};
        PLINT counts[] = {256};
        std::vector<PLFLT> levels(256);
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(levels.size() - 1);
        const PLFLT* valueSets[] = {levels.data()};
        PLINT labelOpts[] = {PL_COLORBAR_LABEL_RIGHT};
        const char* labels[] = {valueLabel.c_str()};
        pls.colorbar(&width, &height, PL_COLORBAR_IMAGE, PL_POSITION_RIGHT, 0.03, 0.0, 0.04, 0.8, 0, 1, 1, 0.0, 0.0, 0,
                     0.0, 1, labelOpts, labels, 1, axis, ticks, subTicks, counts, valueSets);
    }
    out.commit();
}

}  // namespace brisandel
