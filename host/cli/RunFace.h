// What filter and transform show of their survey run besides the output
// and its diagnostics: the plot of one line.
#pragma once

#include "run/SurveyRun.h"
#include "PlotOverlay.h"

#include <memory>
#include <string>

namespace brisandel {

// The plotted line's values over its result, with the overlay column
// (--overlay, see watchOverlay) drawn over the result where given; throws InputError when
// --plot-line named no line of the survey.
struct RunPlot {
    std::string path;  // --plot; empty: none
    std::string title;
    std::string valueLabel, resultLabel;          // the panels' axes
    std::string resultName;                       // the result's curve
    std::shared_ptr<const OverlayCurve> overlay;  // null: none
};
void plotRun(const SurveyRun& run, const RunPlot& plot);

}  // namespace brisandel
