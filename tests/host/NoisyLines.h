// Noisy gravity lines over a buried cylinder, for the automatic cut-off:
// the exact field plus seeded white noise, and the pseudo-magnetic anomaly
// of the same cylinder to compare with (middle half, fraction of its peak).
#pragma once

#include "Bodies.h"
#include "core/Fft.h"
#include "core/Pipeline.h"
#include "core/TransformSettings.h"
#include "analysis/LinePower.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace noisylines {

// Induced magnetization from 0.01 CGS in a field of 50,000 nT at
// inclination 60 degrees, declination 10, on a line at azimuth 0; the
// cylinder's density contrast is 300 kg/m^3 and its radius makes a peak of
// 2 mGal at any depth (0.89 of the depth at 200 m, 0.33 at 1.5 km).
inline constexpr double kDensity = 300.0, kSusceptibility = 0.01, kIntensity = 50000.0;
inline constexpr double kPeak = 2.0;  // mGal

// g = 2 pi G rho R^2 / z * 1e5 at the peak.
inline double radiusFor(double depth)
{
    return std::sqrt(kPeak * depth / (2.0 * 3.141592653589793 * bodies::kGravitationalConstant * kDensity * 1e5));
}

struct Line {
    double depth, noise, interval;
    std::vector<double> gravity;  // mGal, with noise
    std::vector<double> exact;    // nT, the cylinder's anomaly
};

// A line of at least 2,048 samples and 20 depths, the cylinder a tenth of
// the line off its middle.
inline Line makeLine(double depth, double noise, double interval, unsigned seed)
{
    const auto count = static_cast<std::size_t>(std::max(2048.0, std::ceil(20.0 * depth / interval)));
    const double first = -0.5 * static_cast<double>(count) * interval;
    const bodies::Cylinder body{0.1 * static_cast<double>(count) * interval, depth, radiusFor(depth), kDensity,
                                bodies::InducedMagnetization(kSusceptibility, kIntensity)};
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(10.0, 60.0, 0.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, noise);
    Line line{depth, noise, interval, {}, {}};
    for (std::size_t j = 0; j < count; ++j) {
        const double s = first + static_cast<double>(j) * interval;
        line.gravity.push_back(bodies::Gravity(body, s) + white(rng));
        line.exact.push_back(bodies::TotalFieldAnomaly(body, field, field, s));
    }
    return line;
}

inline brisandel::KernelSettings pseudoMagnetic()
{
    brisandel::TransformInputs in;
    in.fieldDeclination = 10.0;
    in.fieldInclination = 60.0;
    in.fieldIntensity = kIntensity;
    in.density = kDensity;
    in.susceptibility = kSusceptibility;
    return brisandel::kernelSettings(brisandel::resolveTransform("pseudo-magnetic", false), in);
}

inline brisandel::KernelSettings lowPass(double wavelength)
{
    brisandel::TransformInputs in;
    in.cutoff = wavelength;
    return brisandel::kernelSettings(brisandel::resolveTransform("lowpass", false), in);
}

// The pseudo-magnetic anomaly of the line, low-passed at `cutoff` (m) in
// the same pass when given.
inline std::vector<double> pseudoMagneticOf(const Line& line, std::optional<double> cutoff)
{
    using namespace brisandel;
    std::vector<KernelSettings> chain{pseudoMagnetic()};
    if (cutoff) chain.push_back(lowPass(*cutoff));
    PipelineOptions options;
    const TrendRule trend = chainTrend(chain, std::nullopt);
    options.trendGain = trend.gain;
    options.trendSlopeGain = [&](std::size_t) { return trend.slopePerInterval / line.interval; };
    FftPlans plans;
    std::vector<double> out;
    runPipeline(
        1, [&](std::size_t) { return line.gravity; },
        [&](std::size_t, SpectrumBin* bins, std::int32_t n) {
            applyTransforms(chain, bins, n, line.interval, 0.0, std::nullopt);
        },
        [&](std::size_t, std::vector<double>&& r) { out = std::move(r); }, options, plans);
    return out;
}

inline double middleHalfError(const std::vector<double>& got, const std::vector<double>& want)
{
    double peak = 0.0, worst = 0.0;
    for (double w : want) peak = std::max(peak, std::fabs(w));
    for (std::size_t j = got.size() / 4; j < 3 * got.size() / 4; ++j)
        worst = std::max(worst, std::fabs(got[j] - want[j]));
    return worst / peak;
}

inline brisandel::NoiseCutoff automaticCutoff(const Line& line)
{
    return brisandel::estimateCutoff(brisandel::powerSpectrum(line.gravity, line.interval));
}

// The best fixed cut-off's error, over wavelengths from 2 intervals to 20
// depths in steps of 5%.
inline double bestFixedError(const Line& line, double* bestWavelength = nullptr)
{
    double best = INFINITY;
    for (double w = 2.0 * line.interval; w <= 20.0 * line.depth; w *= 1.05) {
        const double e = middleHalfError(pseudoMagneticOf(line, w), line.exact);
        if (e < best) {
            best = e;
            if (bestWavelength) *bestWavelength = w;
        }
    }
    return best;
}

}  // namespace noisylines
