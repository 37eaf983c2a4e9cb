// Before a line is transformed: its linear trend is removed, it is extended
// at both ends (a mirror image fading to zero under a cosine taper, or
// zeros) and padded to a length whose only prime factors are 2, 3, 5 and 7,
// so that the FFT is fast and the periodic continuation has no jump.
#pragma once

#include <cstddef>
#include <vector>

namespace brisandel {

enum class PadMode { None, Mirror, Zero };

struct PadOptions {
    PadMode mode = PadMode::Mirror;
    double taper = 0.5;  // length of each extension as a fraction of the line's length
};

// Where the line sits in the padded series, and the trend taken out.
struct PaddedLayout {
    std::size_t offset = 0;   // first sample of the line
    std::size_t count = 0;    // samples of the line
    std::size_t length = 0;   // the padded length, the FFT length
    double trendMean = 0.0;   // trend: mean + slope * (i - (count - 1) / 2)
    double trendSlope = 0.0;  // per sample
};

// Smallest n >= m with no prime factor above 7 (1 for m <= 1).
std::size_t fastLength(std::size_t m);

// The layout for a line of `count` samples; count >= 2.
PaddedLayout padLayout(std::size_t count, const PadOptions& options);

// Least-squares straight line through v against the sample index.
void linearTrend(const double* v, std::size_t n, double& mean, double& slope);

// Fills out[0, layout.length) from the line's samples; sets the trend in layout.
void precondition(const double* v, PaddedLayout& layout, const PadOptions& options, double* out);

// The line's part of a transformed series, the trend added back times
// trendGain (0 for transforms that take a straight line to zero), plus
// slopeGain times the trend's slope per sample as a constant (what a first
// derivative along the line makes of a straight line).
void cutBack(const double* series, const PaddedLayout& layout, double trendGain, double slopeGain, double* out);

}  // namespace brisandel
