// The line-end fixture: 2,048 samples 20 m apart over two buried cylinders,
// each transform's result compared with the exact field over the middle
// half of the line, as a fraction of the exact field's peak. Shared by the
// accuracy test and the program that prints the table for every extension.
#pragma once

#include "Bodies.h"
#include "core/Fft.h"
#include "io/Numbers.h"
#include "core/Pipeline.h"
#include "core/TransformSettings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lineends {

inline constexpr int kCount = 2048;
inline constexpr double kInterval = 20.0;
inline constexpr double kFirst = -0.5 * kCount * kInterval;

// Two cylinders off the middle, one shallow and one deep, of opposite sign,
// so that neither end of the line sees a symmetric or a vanishing field.
inline const bodies::Cylinder kShallow{-3000.0, 600.0, 250.0, 300.0, 0.0};
inline const bodies::Cylinder kDeep{5500.0, 1500.0, 600.0, -200.0, 0.0};

inline double position(int j) { return kFirst + j * kInterval; }

template <class Field>
std::vector<double> sample(Field f, int count = kCount, double first = kFirst)
{
    std::vector<double> v(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) v[static_cast<std::size_t>(j)] = f(first + j * kInterval);
    return v;
}

inline bodies::Cylinder deeper(bodies::Cylinder c, double change)
{
    c.depth += change;
    return c;
}

inline double gravity(double s) { return bodies::Gravity(kShallow, s) + bodies::Gravity(kDeep, s); }

// One transform through the pipeline as the transform command runs it.
inline std::vector<double> transformLine(const std::vector<double>& v, const std::string& type,
                                         const brisandel::TransformInputs& inputs, brisandel::PadOptions pad,
                                         std::optional<double> maxGain = {})
{
    using namespace brisandel;
    const KernelSettings settings = kernelSettings(resolveTransform(type, false), inputs);
    PipelineOptions options;
    options.pad = pad;
    const TrendRule trend = chainTrend(std::span(&settings, 1), maxGain);
    options.trendGain = trend.gain;
    options.trendSlopeGain = [&](std::size_t) { return trend.slopePerInterval / kInterval; };
    FftPlans plans;
    std::vector<double> out;
    runPipeline(
        1, [&](std::size_t) { return v; },
        [&](std::size_t, SpectrumBin* bins, std::int32_t n) {
            applyTransform(settings, bins, n, kInterval, 0.0, maxGain);
        },
        [&](std::size_t, std::vector<double>&& r) { out = std::move(r); }, options, plans);
    return out;
}

// Largest |got - want| over the middle half relative to the largest |want|.
inline double middleHalfError(const std::vector<double>& got, const std::vector<double>& want)
{
    double peak = 0.0, worst = 0.0;
    for (double w : want) peak = std::max(peak, std::fabs(w));
    for (std::size_t j = got.size() / 4; j < 3 * got.size() / 4; ++j)
        worst = std::max(worst, std::fabs(got[j] - want[j]));
    return worst / peak;
}

struct Case {
    const char* name;
    double bound;  // what the default extension must stay below, fraction of the peak
    std::vector<double> exact;
    std::string type;
    brisandel::TransformInputs inputs;
    std::optional<double> maxGain;
};

// The low-pass of the exact field, taken on a line 64 times as long, whose
// ends are so far out that what they leak is far below any figure here.
inline std::vector<double> farLowPass(double cutoff)
{
    const int wide = 64 * kCount;
    const double first = kFirst - 0.5 * (wide - kCount) * kInterval;
    brisandel::TransformInputs in;
    in.cutoff = cutoff;
    brisandel::PadOptions pad{brisandel::PadMode::Zero, 0.5};
    std::vector<double> all = transformLine(sample(gravity, wide, first), "lowpass", in, pad);
    const auto from = all.begin() + (wide - kCount) / 2;
    return std::vector<double>(from, from + kCount);
}

// The two cylinders' total-field anomaly when each is magnetized as the
// pseudo-magnetic case assumes: J = k F / 100 per unit of density contrast
// in the cylinder's density (both cylinders' ratio J / rho is the same).
inline std::vector<double> pseudoMagnetic()
{
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(10.0, 60.0, 0.0);
    const double perDensity = bodies::InducedMagnetization(0.01, 50000.0) / kShallow.density;
    bodies::Cylinder shallow = kShallow, deep = kDeep;
    shallow.magnetization = perDensity * shallow.density;
    deep.magnetization = perDensity * deep.density;
    return sample([&](double s) {
        return bodies::TotalFieldAnomaly(shallow, field, field, s) + bodies::TotalFieldAnomaly(deep, field, field, s);
    });
}

inline std::vector<Case> cases()
{
    using bodies::Gravity;
    std::vector<Case> c;
    brisandel::TransformInputs up, derivative, down, low;
    up.height = 250.0;
    down.height = -100.0;
    low.cutoff = 5000.0;
    c.push_back(
        {"upward 250 m",
         0.005e-2,
         sample([](double s) { return Gravity(deeper(kShallow, 250.0), s) + Gravity(deeper(kDeep, 250.0), s); }),
         "continuation",
         up,
         {}});
    c.push_back({"first vertical derivative",
                 0.012e-2,
                 sample([](double s) {
                     return bodies::GravityVerticalDerivative(kShallow, s) +
                            bodies::GravityVerticalDerivative(kDeep, s);
                 }),
                 "vertical-derivative",
                 derivative,
                 {}});
    c.push_back({"downward 100 m, --max-gain 1000", 0.02e-2, sample([](double s) {
                     return Gravity(deeper(kShallow, -100.0), s) + Gravity(deeper(kDeep, -100.0), s);
                 }),
                 "continuation", down, 1000.0});
    // Field inclination 60 degrees, declination 10 on a line at azimuth 0;
    // magnetization induced, from 0.01 CGS in 50,000 nT, density as the
    // cylinders'.
    brisandel::TransformInputs magnetic;
    magnetic.fieldDeclination = 10.0;
    magnetic.fieldInclination = 60.0;
    magnetic.fieldIntensity = 50000.0;
    magnetic.susceptibility = 0.01;
    magnetic.density = kShallow.density;
    c.push_back({"pseudo-magnetic", 0.03e-2, pseudoMagnetic(), "pseudo-magnetic", magnetic, {}});
    c.push_back({"Butterworth low-pass 5 km", 1.5e-5 * 1e-2, farLowPass(5000.0), "lowpass", low, {}});
    return c;
}

inline double caseError(const Case& c, brisandel::PadOptions pad)
{
    return middleHalfError(transformLine(sample(gravity), c.type, c.inputs, pad, c.maxGain), c.exact);
}

}  // namespace lineends
