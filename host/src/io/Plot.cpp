/*
 * Draws two profile panels, one above the other, into an SVG or PNG through PLplot. plotProfiles()
 * checks the name and the sample count, takes a path from an OutputFile and lets the library write
 * there by name. Both panels share the distance axis, while each is scaled to the finite values of
 * its own curves. The inner block destroys the plot stream before the file's size is checked and
 * the result committed.
 */
#include "io/Plot.h"

#include "Errors.h"
#include "io/OutputFile.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace brisandel {

namespace fs = std::filesystem;

namespace {

std::string deviceFor(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".svg") return "svgcairo";
    if (ext == ".png") return "pngcairo";
    return "";
}

// Widens lo and hi in place. Starting from +infinity and -infinity, they stay crossed when no
// value is finite.
void range(const std::vector<double>& v, double& lo, double& hi)
{
    for (double x : v)
        if (std::isfinite(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
}

void drawPanel(plstream& pls, const std::vector<double>& distance, const PlotPanel& panel, double ymin, double ymax,
               const std::string& xLabel, const std::string& title)
{
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& c : panel.curves) range(c.values, lo, hi);
    if (!(lo <= hi)) lo = -1, hi = 1;
    // A flat curve would give a window of no height: all values at 5 become 4 to 6, then 3.9 to
    // 6.1 with the margin.
    if (hi - lo < 1e-300) lo -= 1, hi += 1;
    double margin = 0.05 * (hi - lo);
    pls.vpor(0.12, 0.95, ymin, ymax);
    pls.wind(distance.front(), distance.back(), lo - margin, hi + margin);
    pls.col0(1);
    pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    pls.lab(xLabel.c_str(), panel.yLabel.c_str(), title.c_str());
    const PLINT colours[] = {9, 3, 13, 8};
    PLFLT ly = 0.0;
    for (std::size_t k = 0; k < panel.curves.size(); ++k) {
        const auto& c = panel.curves[k];
        pls.col0(colours[k % 4]);
        pls.lsty(c.dashed ? 2 : 1);
        // Runs of finite values, so that gaps stay gaps.
        std::size_t i = 0;
        while (i < c.values.size()) {
            while (i < c.values.size() && !std::isfinite(c.values[i])) ++i;
            std::size_t j = i;
            while (j < c.values.size() && std::isfinite(c.values[j])) ++j;
            // A line needs two points, so a lone finite sample between gaps is not drawn. distance
            // must be at least as long as values.
            if (j > i + 1) pls.line(static_cast<PLINT>(j - i), &distance[i], &c.values[i]);
            i = j;
        }
        if (panel.curves.size() > 1) {
            // A small legend in the upper right corner of the panel.
            pls.mtex("rv", -1.0, 0.97 - ly, 1.0, c.legend.c_str());
            ly += 0.08;
        }
    }
    // Back to solid, or a dashed last curve would carry over to the next panel's box.
    pls.lsty(1);
}

}  // namespace

void checkPlotPath(const std::string& path)
{
    if (deviceFor(path).empty()) throw InputError("cannot plot to '" + path + "': the name must end in .svg or .png");
    checkOutputTarget(path, kCannotPlot);
}

void plotProfiles(const std::string& path, const std::string& title, const std::string& xLabel,
                  const std::vector<double>& distance, const PlotPanel& top, const PlotPanel& bottom)
{
    checkPlotPath(path);
    if (distance.size() < 2) throw InputError("cannot plot to '" + path + "': fewer than 2 samples");
    OutputFile out(path, kCannotPlot, OutputFile::Access::ByName);
    {
        plstream pls;
        // Chosen from the requested path, because the temporary name ends in mkstemp's letters
        // instead of the extension.
        pls.sdev(deviceFor(path).c_str());
        pls.sfnam(out.path().c_str());
        pls.setopt("geometry", "900x700");
        // White background, black axes.
        pls.scolbg(255, 255, 255);
        pls.scol0(1, 0, 0, 0);
        pls.init();
        pls.adv(0);
        pls.schr(0.0, 0.8);
        drawPanel(pls, distance, top, 0.57, 0.92, xLabel, title);
        drawPanel(pls, distance, bottom, 0.09, 0.44, xLabel, "");
    }
    std::error_code ec;
    // mkstemp already created the file, so its existence proves nothing and the size is tested. A
    // target written in place is exempt.
    if (!out.inPlace() && (fs::file_size(out.path(), ec) == 0 || ec)) out.fail("the plotting library wrote nothing");
    out.commit();
}

}  // namespace brisandel
