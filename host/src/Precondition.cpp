#include "Precondition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brisandel {

std::size_t fastLength(std::size_t m)
{
    if (m <= 1) return 1;
    for (std::size_t n = m;; ++n) {
        std::size_t r = n;
        for (std::size_t p : {2u, 3u, 5u, 7u})
            while (r % p == 0) r /= p;
        if (r == 1) return n;
    }
}

PaddedLayout padLayout(std::size_t count, const PadOptions& options)
{
    PaddedLayout layout;
    layout.count = count;
    if (options.mode == PadMode::None) {
        layout.length = count;
        return layout;
    }
    auto extension = static_cast<std::size_t>(std::llround(options.taper * static_cast<double>(count)));
    // A mirror image about the end sample has count - 1 samples to offer.
    if (options.mode == PadMode::Mirror) extension = std::min(extension, count - 1);
    layout.offset = extension;
    layout.length = fastLength(count + 2 * extension);
    return layout;
}

void linearTrend(const double* v, std::size_t n, double& mean, double& slope)
{
    // Centred index c = i - (n - 1) / 2 makes the two sums independent.
    const double centre = 0.5 * static_cast<double>(n - 1);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += v[i];
    mean = sum / static_cast<double>(n);
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double c = static_cast<double>(i) - centre;
        sxy += c * (v[i] - mean);
        sxx += c * c;
    }
    slope = sxx > 0.0 ? sxy / sxx : 0.0;
}

void precondition(const double* v, PaddedLayout& layout, const PadOptions& options, double* out)
{
    const std::size_t n = layout.count;
    linearTrend(v, n, layout.trendMean, layout.trendSlope);
    const double centre = 0.5 * static_cast<double>(n - 1);
    std::fill(out, out + layout.length, 0.0);
    double* line = out + layout.offset;
    for (std::size_t i = 0; i < n; ++i)
        line[i] = v[i] - (layout.trendMean + layout.trendSlope * (static_cast<double>(i) - centre));
    if (options.mode != PadMode::Mirror) return;
    // Even reflection about the end samples, faded by a raised cosine from
    // nearly 1 beside the line to nearly 0 at the extension's far end; the
    // zeros after it close the period without a jump.
    const std::size_t e = layout.offset;
    for (std::size_t j = 0; j < e; ++j) {
        double w = 0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(j + 1) / static_cast<double>(e + 1)));
        line[n + j] = w * line[n - 2 - j];
        out[e - 1 - j] = w * line[1 + j];
    }
}

void cutBack(const double* series, const PaddedLayout& layout, double trendGain, double slopeGain, double* out)
{
    const double centre = 0.5 * static_cast<double>(layout.count - 1);
    const double* line = series + layout.offset;
    const double constant = slopeGain * layout.trendSlope;
    for (std::size_t i = 0; i < layout.count; ++i) {
        double trend = layout.trendMean + layout.trendSlope * (static_cast<double>(i) - centre);
        double v = trendGain == 0.0 ? line[i] : line[i] + trendGain * trend;
        out[i] = slopeGain == 0.0 ? v : v + constant;
    }
}

}  // namespace brisandel
