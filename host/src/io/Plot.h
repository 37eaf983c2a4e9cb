// Profile plots: the input above, the output below, against distance along
// the line. SVG or PNG by the file's extension, drawn with PLplot.
#pragma once

#include <string>
#include <vector>

namespace brisandel {

struct PlotCurve {
    std::vector<double> values;  // NaN leaves a gap
    std::string legend;
    bool dashed = false;
};

struct PlotPanel {
    std::string yLabel;  // with its unit, e.g. "gravity (mGal)"
    std::vector<PlotCurve> curves;
};

// Throws InputError for an extension other than .svg or .png, or when the
// file cannot be written. Written through an OutputFile.
void plotProfiles(const std::string& path, const std::string& title, const std::string& xLabel,
                  const std::vector<double>& distance, const PlotPanel& top, const PlotPanel& bottom);

// Checked before any work, so that a bad name fails early.
void checkPlotPath(const std::string& path);

}  // namespace brisandel
