#include "Precondition.h"

#include "Errors.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace brisandel {

PadMode padModeNamed(std::string_view name)
{
    if (name == "odd") return PadMode::Odd;
    if (name == "none") return PadMode::None;
    if (name == "zero") return PadMode::Zero;
    if (name == "mirror") return PadMode::Mirror;
    throw InputError("`pad`: '" + std::string(name) + "' is not odd, mirror, zero or none");
}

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
    // A reflection about the end sample has count - 1 samples to offer.
    if (options.mode == PadMode::Mirror || options.mode == PadMode::Odd) extension = std::min(extension, count - 1);
    layout.offset = extension;
    // The odd extension is followed by zeros over twice the extended line's
    // length. What is left once the end line is out has a net area, and each
    // periodic copy of it shifts the result on the line by an amount that
    // falls off as the square of the period: three extended lines instead of
    // two take over a third off the error at a quarter of the line from its
    // ends for continuation and vertical derivatives (bench/host/LineEnds.cpp).
    const std::size_t factor = options.mode == PadMode::Odd ? 3 : 1;
    layout.length = fastLength(factor * (count + 2 * extension));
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

namespace {

// The value at the end sample of a straight line fitted to the last m
// samples before it (end at v[m - 1], or at v[0] when backwards): the end
// value with its noise averaged down, and exact for a straight line.
double endLevel(const double* v, std::size_t m, bool backwards)
{
    double mean = 0.0, slope = 0.0;
    linearTrend(v, m, mean, slope);
    const double half = 0.5 * static_cast<double>(m - 1);
    return backwards ? mean - slope * half : mean + slope * half;
}

}  // namespace

void endTrend(const double* v, std::size_t n, double& mean, double& slope)
{
    const std::size_t m = std::clamp<std::size_t>(n / 16, 1, kEndSamples);
    const double first = endLevel(v, m, true), last = endLevel(v + n - m, m, false);
    mean = 0.5 * (first + last);
    slope = n > 1 ? (last - first) / static_cast<double>(n - 1) : 0.0;
}

void precondition(const double* v, PaddedLayout& layout, const PadOptions& options, double* out)
{
    const std::size_t n = layout.count;
    if (options.mode == PadMode::Odd)
        endTrend(v, n, layout.trendMean, layout.trendSlope);
    else
        linearTrend(v, n, layout.trendMean, layout.trendSlope);
    const double centre = 0.5 * static_cast<double>(n - 1);
    std::fill(out, out + layout.length, 0.0);
    double* line = out + layout.offset;
    for (std::size_t i = 0; i < n; ++i)
        line[i] = v[i] - (layout.trendMean + layout.trendSlope * (static_cast<double>(i) - centre));
    if (options.mode != PadMode::Mirror && options.mode != PadMode::Odd) return;
    // The reflection faded from nearly 1 beside the line to nearly 0 at the
    // extension's far end; the zeros after it close the period without a
    // jump. The mirror fades by a raised cosine; the odd reflection by its
    // square, which keeps less of the image of the line's far side (an
    // inverted copy of its anomalies) at no cost near the end, where both
    // are flat.
    const std::size_t e = layout.offset;
    const double first = 2.0 * line[0], last = 2.0 * line[n - 1];
    // The weights depend on the extension's length alone, and a survey's
    // lines mostly share it: kept per thread for the next line.
    thread_local std::vector<double> fade;
    if (fade.size() != e) {
        fade.resize(e);
        for (std::size_t j = 0; j < e; ++j)
            fade[j] =
                0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(j + 1) / static_cast<double>(e + 1)));
    }
    for (std::size_t j = 0; j < e; ++j) {
        double w = fade[j];
        if (options.mode == PadMode::Odd) {
            w *= w;
            line[n + j] = w * (last - line[n - 2 - j]);
            out[e - 1 - j] = w * (first - line[1 + j]);
        } else {
            line[n + j] = w * line[n - 2 - j];
            out[e - 1 - j] = w * line[1 + j];
        }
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
