// Before a line is transformed: its linear trend is removed, it is extended
// at both ends and padded to a length whose only prime factors are 2, 3, 5
// and 7, so that the FFT is fast and the periodic continuation has no jump.
//
// Extensions: Odd (the default) reflects the line through its end sample,
// 2 f(end) - f(end - j), which continues both the value and the slope; Mirror
// reflects it about the end sample, f(end - j), which keeps the value but
// reverses the slope, so a kink is left at each end; both fade to zero under
// a half cosine over the whole extension. Zero pads with zeros, None pads
// nothing (the line is taken as periodic as it is). The kink is what leaks:
// on clean 2D bodies the odd extension's error at a quarter of the line from
// its ends is several times smaller for continuation and derivatives.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace brisandel {

enum class PadMode { None, Mirror, Zero, Odd };

struct PadOptions {
    PadMode mode = PadMode::Odd;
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

// The extension by its name ("odd", "mirror", "zero", "none"), as the
// hosts' users type it; throws InputError naming --pad.
PadMode padModeNamed(std::string_view name);

// Smallest n >= m with no prime factor above 7 (1 for m <= 1).
std::size_t fastLength(std::size_t m);

// The layout for a line of `count` samples; count >= 2.
PaddedLayout padLayout(std::size_t count, const PadOptions& options);

// Least-squares straight line through v against the sample index.
void linearTrend(const double* v, std::size_t n, double& mean, double& slope);

// The straight line through the line's two end levels (mean at the middle
// sample, slope per sample), each end level taken from a line fitted to the
// kEndSamples samples at that end (fewer on short lines). The odd extension
// removes this line instead of the least-squares one: what is left is
// nearly zero at both ends, so the taper has no level to bring down.
inline constexpr std::size_t kEndSamples = 8;
void endTrend(const double* v, std::size_t n, double& mean, double& slope);

// Fills out[0, layout.length) from the line's samples; sets the trend in layout.
void precondition(const double* v, PaddedLayout& layout, const PadOptions& options, double* out);

// The line's part of a transformed series, the trend added back times
// trendGain (0 for transforms that take a straight line to zero), plus
// slopeGain times the trend's slope per sample as a constant (what a first
// derivative along the line makes of a straight line).
void cutBack(const double* series, const PaddedLayout& layout, double trendGain, double slopeGain, double* out);

}  // namespace brisandel
