// --overlay COLUMN: a measured channel drawn over a profile plot's result
// (the magnetic over the pseudo-magnetic anomaly), for filter and transform.
#pragma once

#include "run/SurveyRun.h"

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brisandel {

void addOverlayOption(CLI::App* cmd, std::string& column);

// The plotted line's values of another column, in the line's row order
// (gaps NaN), kept as the run writes that line: the file is read once.
struct OverlayCurve {
    std::string column;
    std::vector<double> values;  // empty until the plotted line is written
};

// Set before the run: keeps the overlay of the line the run plots (the
// first transformed one of plotLine's name, as SurveyStream picks it),
// after whatever run.onLine did already. Null when plot or column is
// empty; throws InputError naming --overlay when the input has no such
// column.
std::shared_ptr<const OverlayCurve> watchOverlay(SurveyRun& run, const std::string& plot, const std::string& column);

}  // namespace brisandel
