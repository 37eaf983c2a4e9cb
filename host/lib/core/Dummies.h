// Dummy values that a file marks its gaps with but that no definition or
// option names: a value that repeats exactly far outside the column's
// spread, or one of the dummies surveys commonly use. Read as data they
// would be spikes of millions of units; the run refuses them instead.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace brisandel {

// Far outside: more than this many robust standard deviations (1.4826
// times the median absolute deviation) from the median.
inline constexpr double kDummyDeviations = 1000.0;

struct SuspectDummy {
    double value = 0.0;
    std::size_t count = 0;  // how often it occurs
    std::size_t first = 0;  // index of its first occurrence
};

// The first suspect dummy among the values (NaN gaps aside), or none.
std::optional<SuspectDummy> findSuspectDummy(std::span<const double> values);

// Throws InputError when the values hold a suspect dummy: "cannot
// <action> '<source>': column 'g' has -99999 12 times (first at line 14)
// ...; give --nodata -99999 ... (or --nodata none ...)". fileLine maps an
// index to the file's line.
void refuseSuspectDummies(std::span<const double> values, const std::string& action, const std::string& source,
                          const std::string& column, const std::function<std::size_t(std::size_t)>& fileLine);

}  // namespace brisandel
