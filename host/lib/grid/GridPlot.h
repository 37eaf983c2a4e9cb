// A grid as a map: its cells in a colour scale with a colour bar, the axes
// in km (projected grids) or degrees (geographic ones).
#pragma once

#include "GridFile.h"

#include <string>
#include <vector>

namespace brisandel {

// values: one per cell of like's grid, south row first, NaN left blank.
// Throws InputError for a path that is no .svg or .png, WriteError when the
// plot cannot be written.
void plotGridMap(const std::string& path, const std::string& title, const GridFile& like,
                 const std::vector<double>& values, const std::string& valueLabel);

}  // namespace brisandel
