/*
 * Wraps the run's per-line callback so that the overlay column's values of one transformed line
 * are gathered while that line is written. The callback and the caller share one curve, which
 * stays empty until that line comes.
 */
#include "PlotOverlay.h"

#include "Options.h"

#include <CLI/CLI.hpp>

namespace brisandel {

void addOverlayOption(CLI::App* cmd, std::string& column) { addSettingOption(cmd, "overlay", column); }

std::shared_ptr<const OverlayCurve> watchOverlay(SurveyRun& run, const std::string& plot, const std::string& column)
{
    if (plot.empty() || column.empty()) return nullptr;
    const long channel = run.survey().namedColumn(column, "--overlay");
    auto curve = std::make_shared<OverlayCurve>();
    curve->column = column;
    const FormatReader& format = run.survey().format();
    const std::string plotLine = run.settings().plotLine;
    // The earlier callback is moved into the new one and called first, for skipped lines too;
    // found is kept between calls, hence mutable.
    run.onLine = [before = std::move(run.onLine), curve, channel, &format, plotLine,
                  found = false](const SurveyStream::WrittenLine& w) mutable {
        if (before) before(w);
        // Lines come in order: the plot's is the first one transformed.
        if (found || w.skipped || (!plotLine.empty() && w.line.name != plotLine)) return;
        found = true;
        std::vector<double> all;
        format.values(w.rows, static_cast<std::size_t>(channel), all);
        for (std::uint32_t r : w.line.rows) curve->values.push_back(all[r]);
    };
    return curve;
}

}  // namespace brisandel
