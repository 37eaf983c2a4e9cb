/*
 * Draws one line of a survey run as two panels over a shared distance axis, input values above and
 * result below, and does nothing when the plot path is empty.
 */
#include "RunFace.h"

#include "core/Errors.h"
#include "io/Plot.h"

namespace brisandel {

void plotRun(const SurveyRun& run, const RunPlot& plot)
{
    if (plot.path.empty()) return;
    const SurveyLine& line = run.plottedLine();
    const std::string& plotLine = run.settings().plotLine;
    // Only a line asked for by name is an error when it has no rows; with plotLine empty, plotting
    // goes on.
    if (!plotLine.empty() && line.rows.empty())
        throw InputError("--plot-line: '" + run.survey().source() + "' has no line '" + plotLine + "' to plot");
    const std::string& valueName = run.survey().valueName();
    PlotPanel top{plot.valueLabel, {{run.plottedValues(), valueName, false}}};
    PlotPanel bottom{plot.resultLabel, {{run.plottedResult(), plot.resultName, false}}};
    if (plot.overlay && !plot.overlay->values.empty())
        bottom.curves.push_back({plot.overlay->values, plot.overlay->column, true});
    const PlotDistances axis = plotDistances(run.plottedDistances());
    plotProfiles(plot.path, plot.title, axis.label, axis.values, top, bottom);
}

}  // namespace brisandel
