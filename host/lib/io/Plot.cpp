/*
 * Draws panels of curves one above another over a shared horizontal axis and puts the finished
 * picture in place only after its end has been checked. The plotting entry points lead to the
 * plotPanels overload that takes PlotAxes: it checks the name and sample count, opens an
 * OutputFile by name, sets up a PLplot stream and hands the panels to drawPanel from the top down.
 * drawPanel leaves character size and line style as the next panel expects them. The stream must
 * be destroyed before the file's tail is read, and the tail must be right before commit() is
 * reached.
 */
#include "Plot.h"

#include "core/Errors.h"
#include "OutputFile.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace brisandel {

namespace fs = std::filesystem;

namespace {

// An empty result means the extension is not supported, which checkPlotPath turns into an error.
// Case is ignored, so "A.SVG" gives svgcairo.
std::string deviceFor(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".svg") return "svgcairo";
    if (ext == ".png") return "pngcairo";
    return "";
}

// Widens lo and hi, so several curves can share one range. Callers start from +INFINITY and
// -INFINITY; if no value is finite, lo stays above hi.
void range(const std::vector<double>& v, double& lo, double& hi)
{
    for (double x : v)
        if (std::isfinite(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
}

void drawPanel(plstream& pls, const std::vector<double>& distance, const PlotPanel& panel, double ymin, double ymax,
               const std::string& xLabel, const std::string& title, bool legendColumn, const PlotAxes& axes)
{
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& c : panel.curves) range(c.values, lo, hi);
    // With no finite value the range is still inverted and becomes -1 to 1. A flat curve at 5
    // would give a window of no height, so it becomes 4 to 6, and 3.9 to 6.1 with the margin.
    if (!(lo <= hi)) lo = -1, hi = 1;
    if (hi - lo < 1e-300) lo -= 1, hi += 1;
    double margin = 0.05 * (hi - lo);
    // Legends go in a column to the right of the frames, off the data; the
    // frames keep one width so that their distances line up.
    const bool legend = panel.curves.size() > 1;
    pls.vpor(0.10, legendColumn ? 0.70 : 0.95, ymin, ymax);
    pls.wind(distance.front(), distance.back(), lo - margin, hi + margin);
    pls.col0(1);
    pls.box(axes.logX ? "bcnstl" : "bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    const double x0 = distance.front(), x1 = distance.back();
    // mtex takes a fraction of the frame's width: on an axis from 10 to 20 a label at 15 lands at
    // 0.5. The min and max let the axis run downwards too. Labels outside the axis, or without a
    // partner in the other list, are dropped.
    for (std::size_t t = 0; t < axes.topAt.size() && t < axes.topLabels.size(); ++t)
        if (axes.topAt[t] >= std::min(x0, x1) && axes.topAt[t] <= std::max(x0, x1)) {
            pls.schr(0.0, 0.65);
            pls.mtex("t", 0.5, (axes.topAt[t] - x0) / (x1 - x0), 0.5, axes.topLabels[t].c_str());
            pls.schr(0.0, 0.8);
        }
    pls.lab(xLabel.c_str(), panel.yLabel.c_str(), title.c_str());
    const PLINT colours[] = {9, 3, 13, 8};
    const PLINT grey = 7;
    PLFLT ly = 0.0;
    for (std::size_t k = 0; k < panel.curves.size(); ++k) {
        const auto& c = panel.curves[k];
        // x is read alongside the values, so it must have at least as many entries as c.values.
        const std::vector<double>& x = c.at.empty() ? distance : c.at;
        auto muted = [&](std::size_t i) { return i < c.muted.size() && c.muted[i]; };
        pls.lsty(c.dashed ? 2 : 1);
        // Runs of finite values, so that gaps stay gaps, split where the
        // colour changes; a run ends on the next one's first point, so that
        // the line stays whole.
        std::size_t i = 0;
        // With four finite values, the last two muted, the first pass draws points 0 to 2 in the
        // curve's colour and the second 2 to 3 in grey. At a gap the run stops before it, and a
        // lone value between gaps draws nothing.
        while (i < c.values.size()) {
            while (i < c.values.size() && !std::isfinite(c.values[i])) ++i;
            std::size_t j = i;
            while (j < c.values.size() && std::isfinite(c.values[j]) && muted(j) == muted(i)) ++j;
            const std::size_t end = j < c.values.size() && std::isfinite(c.values[j]) ? j + 1 : j;
            pls.col0(muted(i) ? grey : colours[k % 4]);
            if (end > i + 1) pls.line(static_cast<PLINT>(end - i), &x[i], &c.values[i]);
            i = j;
        }
        // The last run may have left grey selected; the legend entry needs the curve's own colour.
        pls.col0(colours[k % 4]);
        if (legend) {
            // One entry per curve from the top, dashed curves marked so; a
            // long one on several lines, broken after its commas.
            std::string entry = (c.dashed ? "- - " : "--- ") + c.legend;
            pls.schr(0.0, 0.65);
            // "--- a, b" becomes "--- a," and an indented "b": the comma stays with its part and
            // the space after it is skipped.
            for (std::size_t from = 0; from < entry.size();) {
                const std::size_t comma = entry.find(", ", from);
                const std::string part = entry.substr(from, comma == std::string::npos ? comma : comma + 1 - from);
                pls.mtex("rv", 1.0, 0.95 - ly, 0.0, (from == 0 ? part : "    " + part).c_str());
                ly += 0.13;
                from = comma == std::string::npos ? entry.size() : comma + 2;
            }
            pls.schr(0.0, 0.8);
            ly += 0.05;
        }
    }
    // The next panel's frame is drawn before a style is chosen, so a dashed last curve must not
    // leave its style behind.
    pls.lsty(1);
}

}  // namespace

PlotDistances plotDistances(const std::vector<double>& metres, const std::string& what)
{
    PlotDistances d;
    double lo = INFINITY, hi = -INFINITY;
    range(metres, lo, hi);
    // The span decides, not the largest value: 10000 to 11500 m stays in metres, 0 to 2500 m
    // becomes 0 to 2.5 km. Empty input gives metres.
    const bool km = hi - lo > 2000.0;
    d.scale = km ? 1e-3 : 1.0;
    d.label = what + (km ? " (km)" : " (m)");
    d.values.reserve(metres.size());
    for (double v : metres) d.values.push_back(v * d.scale);
    return d;
}

void checkPlotPath(const std::string& path)
{
    if (deviceFor(path).empty()) throw InputError("cannot plot to '" + path + "': the name must end in .svg or .png");
    checkOutputTarget(path, kCannotPlot);
}

void plotProfiles(const std::string& path, const std::string& title, const std::string& xLabel,
                  const std::vector<double>& distance, const PlotPanel& top, const PlotPanel& bottom)
{
    plotPanels(path, title, xLabel, distance, {top, bottom});
}

void plotPanels(const std::string& path, const std::string& title, const std::string& xLabel,
                const std::vector<double>& distance, const std::vector<PlotPanel>& panels)
{
    plotPanels(path, title, xLabel, distance, panels, PlotAxes{});
}

void plotPanels(const std::string& path, const std::string& title, const std::string& xLabel,
                const std::vector<double>& distance, const std::vector<PlotPanel>& panels, const PlotAxes& axes)
{
    checkPlotPath(path);
    if (distance.size() < 2) throw InputError("cannot plot to '" + path + "': fewer than 2 samples");
    // Declared outside the block below so that it outlives the stream; if anything throws before
    // commit(), its destructor removes the temporary file.
    OutputFile out(path, kCannotPlot, OutputFile::Access::ByName);
    {
        plstream pls;
        // The device follows the requested name, since out.path() may be a temporary file. Device,
        // file name, size and colours are set before init(), which starts the output with them.
        pls.sdev(deviceFor(path).c_str());
        pls.sfnam(out.path().c_str());
        // Taller with more panels, so that each keeps room for its labels.
        const std::string geometry = "900x" + std::to_string(300 + 200 * std::max<std::size_t>(2, panels.size()));
        pls.setopt("geometry", geometry.c_str());
        // White background, black axes.
        pls.scolbg(255, 255, 255);
        pls.scol0(1, 0, 0, 0);
        pls.init();
        pls.adv(0);
        pls.schr(0.0, 0.8);
        // Panels from 0.92 down to 0.09 of the page, 0.13 apart for the
        // axis labels.
        const double gap = 0.13, count = static_cast<double>(panels.size());
        // Two panels get (0.83 - 0.13) / 2 = 0.35 each: 0.92 to 0.57, then 0.44 to 0.09.
        const double height = (0.83 - gap * (count - 1.0)) / count;
        const bool legendColumn =
            std::any_of(panels.begin(), panels.end(), [](const PlotPanel& p) { return p.curves.size() > 1; });
        for (std::size_t p = 0; p < panels.size(); ++p) {
            const double top = 0.92 - static_cast<double>(p) * (height + gap);
            drawPanel(pls, distance, panels[p], top - height, top, xLabel, p == 0 ? title : "", legendColumn, axes);
        }
    }
    // The plotting library reports no failed write: a full disk leaves a
    // file cut short. A whole SVG ends with its closing tag, a whole PNG
    // with its IEND chunk.
    std::string tail;
    if (FILE* f = std::fopen(out.path().c_str(), "rb")) {
        // In a file shorter than 64 bytes this seek fails and leaves the position at the start, so
        // the whole file is read.
        std::fseek(f, -64, SEEK_END);
        char buffer[64];
        tail.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
    const std::string end = deviceFor(path) == "svgcairo" ? "</svg>" : std::string("IEND\xAE\x42\x60\x82", 8);
    // The size test comes first because the subtraction would wrap around for a tail shorter than
    // the ending. writeFailed() throws, so a cut-off plot is never committed.
    if (tail.size() < end.size() || tail.compare(tail.size() - end.size(), end.size(), end) != 0)
        out.writeFailed(tail.empty() ? "the plotting library wrote nothing"
                                     : "the plot was cut short (is the disk full?)");
    out.commit();
}

}  // namespace brisandel
