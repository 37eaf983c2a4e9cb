// --overlay COLUMN: a measured channel drawn over a profile plot's result
// (the magnetic over the pseudo-magnetic anomaly), for filter and transform.
#pragma once

#include "LineInput.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brisandel {

void addOverlayOption(CLI::App* cmd, std::string& column);

// The plotted line's values of another column, read from the input once
// more (a streamed run keeps no other column), in the line's row order;
// matched by the line's name, part and length. Gaps are NaN; empty when
// the column has no such line.
std::vector<double> overlayValues(const InputOptions& input, const std::string& column, const ProfileLine& line);

}  // namespace brisandel
