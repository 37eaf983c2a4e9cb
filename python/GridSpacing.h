// The metric cell size of a longitude/latitude grid, as `brisandel grid`
// takes it from a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brisandel::python {

struct GridSpacing {
    double dx = 0.0, dy = 0.0;  // metres
    std::vector<std::string> warnings;
};

// rows of cells of cellX by cellY degrees, the grid's outer edges at west
// and north (degrees). Throws InputError as reading such a file does (a
// grid centred on a pole).
GridSpacing geographicSpacing(std::size_t rows, double west, double north, double cellX, double cellY);

}  // namespace brisandel::python
