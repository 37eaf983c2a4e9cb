// Profile plots: the input above, the output below, against distance along
// the line. SVG or PNG by the file's extension, drawn with PLplot.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brisandel {

struct PlotCurve {
    PlotCurve(std::vector<double> v = {}, std::string name = {}, bool dash = false)
        : values(std::move(v)), legend(std::move(name)), dashed(dash)
    {
    }
    std::vector<double> values;  // NaN leaves a gap
    std::string legend;
    bool dashed = false;
    std::vector<double> at;   // the values' distances; empty: the plot's
    std::vector<bool> muted;  // per value: drawn in grey; empty: none
};

struct PlotPanel {
    std::string yLabel;  // with its unit, e.g. "gravity (mGal)"
    std::vector<PlotCurve> curves;
};

// A plot's distance axis: kilometres for a line longer than 2 km (metres'
// labels grow long and crowd), else metres; scale turns metres into the
// axis' unit, and the label names it ("distance along the line (km)").
struct PlotDistances {
    std::vector<double> values;
    std::string label;
    double scale = 1.0;
};
PlotDistances plotDistances(const std::vector<double>& metres, const std::string& what = "distance along the line");

// Throws InputError for an extension other than .svg or .png, or when the
// file cannot be written. Written through an OutputFile.
void plotProfiles(const std::string& path, const std::string& title, const std::string& xLabel,
                  const std::vector<double>& distance, const PlotPanel& top, const PlotPanel& bottom);

// The same with any number of panels, top to bottom.
void plotPanels(const std::string& path, const std::string& title, const std::string& xLabel,
                const std::vector<double>& distance, const std::vector<PlotPanel>& panels);

// How the horizontal axis is drawn.
struct PlotAxes {
    // The x values are log10 of the quantity; the axis is labelled in
    // powers of ten.
    bool logX = false;
    // Labels along the top frame of every panel at these x values (the
    // plot's units), e.g. wavelengths above a wavenumber axis.
    std::vector<double> topAt;
    std::vector<std::string> topLabels;
};
void plotPanels(const std::string& path, const std::string& title, const std::string& xLabel,
                const std::vector<double>& x, const std::vector<PlotPanel>& panels, const PlotAxes& axes);

// Checked before any work, so that a bad name fails early.
void checkPlotPath(const std::string& path);

}  // namespace brisandel
