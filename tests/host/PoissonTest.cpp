// Poisson analysis: the window fits on arrays, and the ratio and direction
// found from the exact gravity and magnetic fields of 2D bodies through the
// kernel's unit pseudo-magnetic anomaly and the host's line pipeline.
#include "analysis/Poisson.h"
#include "analysis/SpilledValues.h"

#include "Bodies.h"
#include "core/Fft.h"
#include "core/KernelCall.h"
#include "core/LowPass.h"
#include "core/Pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using brisandel::PoissonDirections;
using brisandel::PoissonFit;
using brisandel::UnitMagnetization;

constexpr double kDegreesPerRadian = 57.29577951308232;

std::vector<double> evenDistances(std::size_t n, double interval)
{
    std::vector<double> d(n);
    for (std::size_t j = 0; j < n; ++j) d[j] = interval * static_cast<double>(j);
    return d;
}

TEST(PoissonWindows, CentresEveryStepUpToTheLength)
{
    EXPECT_EQ(brisandel::windowCentres(10.0, 2.5), (std::vector<double>{0.0, 2.5, 5.0, 7.5, 10.0}));
    EXPECT_EQ(brisandel::windowCentres(10.0, 3.0), (std::vector<double>{0.0, 3.0, 6.0, 9.0}));
    // Rounding of the steps must not lose the last one.
    EXPECT_EQ(brisandel::windowCentres(0.3, 0.1).size(), 4u);
    EXPECT_EQ(brisandel::windowCentres(0.0, 1.0), (std::vector<double>{0.0}));
}

TEST(PoissonWindows, ExactLinearRelationGivesSlopeInterceptAndFullCorrelation)
{
    const std::size_t n = 50;
    std::vector<double> d = evenDistances(n, 10.0), pm(n), mag(n);
    for (std::size_t j = 0; j < n; ++j) {
        pm[j] = std::sin(0.3 * static_cast<double>(j)) + 100.0;
        mag[j] = -2.5 * pm[j] + 48000.0;
    }
    auto fits = brisandel::fitPoissonWindows(d, mag, pm, brisandel::windowCentres(490.0, 10.0), 100.0);
    ASSERT_EQ(fits.size(), n);
    for (std::size_t c = 5; c + 5 < n; ++c) {
        ASSERT_TRUE(fits[c].fitted()) << c;
        EXPECT_NEAR(fits[c].ratio, -2.5, 1e-9);
        EXPECT_NEAR(fits[c].intercept, 48000.0, 1e-6);
        EXPECT_NEAR(fits[c].correlation, -1.0, 1e-12);
        EXPECT_TRUE(std::isnan(fits[c].direction));
    }
    // Windows reaching beyond either end are empty.
    for (std::size_t c : {0u, 4u, 46u, 49u}) EXPECT_FALSE(fits[c].fitted()) << c;
}

// The running sums against a direct fit of each window's own samples, on
// irregular distances with repeats, centres between the samples and a
// large regional level on the magnetic values.
TEST(PoissonWindows, RunningSumsAgreeWithDirectFitsOfEachWindow)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> gap(0.0, 20.0), value(-50.0, 50.0);
    const std::size_t n = 400;
    std::vector<double> d(n), pm(n), mag(n);
    for (std::size_t j = 0; j < n; ++j) {
        d[j] = j == 0 ? 0.0 : d[j - 1] + (j % 37 == 0 ? 0.0 : gap(random));
        pm[j] = value(random);
        mag[j] = 51000.0 + 0.7 * pm[j] + value(random);
    }
    const double window = 230.0;
    std::vector<double> centres = brisandel::windowCentres(d.back(), 7.3);
    auto fits = brisandel::fitPoissonWindows(d, mag, pm, centres, window);
    std::size_t fitted = 0;
    for (std::size_t c = 0; c < centres.size(); ++c) {
        double from = centres[c] - window / 2, to = centres[c] + window / 2;
        bool inside = from >= d.front() && to <= d.back();
        double m = 0, sx = 0, sy = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (d[j] >= from && d[j] <= to) m += 1, sx += pm[j], sy += mag[j];
        double mx = sx / m, my = sy / m, xx = 0, xy = 0, yy = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (d[j] >= from && d[j] <= to) {
                xx += (pm[j] - mx) * (pm[j] - mx);
                xy += (pm[j] - mx) * (mag[j] - my);
                yy += (mag[j] - my) * (mag[j] - my);
            }
        ASSERT_EQ(fits[c].fitted(), inside && m >= 3) << c;
        if (!fits[c].fitted()) continue;
        ++fitted;
        EXPECT_NEAR(fits[c].ratio, xy / xx, 1e-9) << c;
        EXPECT_NEAR(fits[c].intercept, my - xy / xx * mx, 1e-6) << c;
        EXPECT_NEAR(fits[c].correlation, xy / std::sqrt(xx * yy), 1e-9) << c;
        // The residuals, the ranges and the ratio's standard error.
        const double b = xy / xx, a = my - b * mx;
        double squares = 0, magLo = INFINITY, magHi = -INFINITY, pmLo = INFINITY, pmHi = -INFINITY;
        for (std::size_t j = 0; j < n; ++j)
            if (d[j] >= from && d[j] <= to) {
                squares += (mag[j] - a - b * pm[j]) * (mag[j] - a - b * pm[j]);
                magLo = std::min(magLo, mag[j]), magHi = std::max(magHi, mag[j]);
                pmLo = std::min(pmLo, b * pm[j]), pmHi = std::max(pmHi, b * pm[j]);
            }
        EXPECT_EQ(fits[c].samples, static_cast<std::size_t>(m)) << c;
        EXPECT_NEAR(fits[c].misfit, std::sqrt(squares / m), 1e-9) << c;
        EXPECT_NEAR(fits[c].ratioError, std::sqrt(squares / (m - 2) / xx), 1e-9) << c;
        EXPECT_NEAR(fits[c].magneticRange, magHi - magLo, 1e-9) << c;
        EXPECT_NEAR(fits[c].pseudoRange, pmHi - pmLo, 1e-9) << c;
        EXPECT_TRUE(std::isnan(fits[c].trend)) << c;
    }
    EXPECT_GT(fitted, centres.size() / 2);
}

struct EmptyCase {
    const char* what;
    std::function<void(std::vector<double>& pm, std::vector<double>& mag)> change;
    std::size_t firstEmpty, lastEmpty;  // window centres that must come out empty
};

class PoissonEmptyWindows : public testing::TestWithParam<EmptyCase> {};

// 101 samples 1 m apart, windows of 20 m: the window centred on sample c
// holds samples c - 10 .. c + 10, and centres 10 .. 90 lie on the line.
TEST_P(PoissonEmptyWindows, AreEmptyExactlyWhereTheFaultIs)
{
    const EmptyCase& e = GetParam();
    const std::size_t n = 101;
    std::vector<double> d = evenDistances(n, 1.0), pm(n), down(n), mag(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j);
        pm[j] = std::cos(0.2 * t);
        down[j] = std::sin(0.13 * t);
        mag[j] = 3.0 * pm[j] + 0.5 * down[j] + 0.1 * std::sin(0.7 * t);
    }
    e.change(pm, mag);
    for (bool direction : {false, true}) {
        auto fits = direction ? brisandel::fitPoissonWindowsWithDirection(d, mag, pm, down, d, 20.0)
                              : brisandel::fitPoissonWindows(d, mag, pm, d, 20.0);
        for (std::size_t c = 0; c < n; ++c) {
            bool empty = c < 10 || c > 90 || (c >= e.firstEmpty && c <= e.lastEmpty);
            EXPECT_EQ(fits[c].fitted(), !empty) << e.what << ", centre " << c << (direction ? ", direction" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PoissonEmptyWindows,
                         testing::Values(EmptyCase{"magnetic_gap", [](auto&, auto& mag) { mag[42] = NAN; }, 32, 52},
                                         EmptyCase{"gravity_gap", [](auto& pm, auto&) { pm[45] = NAN; }, 35, 55},
                                         EmptyCase{"infinite_value", [](auto& pm, auto&) { pm[40] = INFINITY; }, 30,
                                                   50},
                                         // Constant over samples 30..60: only the windows inside it.
                                         EmptyCase{"constant_magnetic",
                                                   [](auto&, auto& mag) {
                                                       for (std::size_t j = 30; j <= 60; ++j) mag[j] = 7.0;
                                                   },
                                                   40, 50},
                                         EmptyCase{"constant_gravity",
                                                   [](auto& pm, auto&) {
                                                       for (std::size_t j = 30; j <= 60; ++j) pm[j] = -1.5;
                                                   },
                                                   40, 50},
                                         EmptyCase{"no_fault", [](auto&, auto&) {}, 1, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(PoissonWindows, LinesShorterThanAWindowOrTooFewSamplesGiveOnlyEmptyFits)
{
    std::vector<double> d = evenDistances(5, 10.0), pm{1, 2, 4, 3, 5}, mag{2, 4, 8, 6, 10};
    for (const PoissonFit& f : brisandel::fitPoissonWindows(d, mag, pm, {0.0, 20.0, 40.0}, 41.0))
        EXPECT_FALSE(f.fitted());
    // Two samples in a window would fit any line exactly.
    for (const PoissonFit& f : brisandel::fitPoissonWindows(d, mag, pm, {5.0, 15.0}, 10.0)) EXPECT_FALSE(f.fitted());
    EXPECT_TRUE(brisandel::fitPoissonWindows(d, mag, pm, {20.0}, 20.0)[0].fitted());
    EXPECT_FALSE(brisandel::fitPoissonWindows({}, {}, {}, {0.0}, 10.0)[0].fitted());
}

struct DirectionCase {
    double angle;     // degrees
    double expected;  // what comes out, in (-180, 180]
};

class PoissonDirection : public testing::TestWithParam<DirectionCase> {};

// magnetic = r (cos a u + sin a v) + c with unrelated u and v: the closed
// form gives a, r and c back, with the angle in (-180, 180].
TEST_P(PoissonDirection, ClosedFormRecoversTheAngleAndTheRatio)
{
    const double a = GetParam().angle / kDegreesPerRadian, r = 0.04;
    std::mt19937 random(11);
    std::normal_distribution<double> value(0.0, 30.0);
    const std::size_t n = 200;
    std::vector<double> d = evenDistances(n, 5.0), u(n), v(n), mag(n);
    for (std::size_t j = 0; j < n; ++j) {
        u[j] = value(random);
        v[j] = value(random);
        mag[j] = r * (std::cos(a) * u[j] + std::sin(a) * v[j]) + 120.0;
    }
    auto fits = brisandel::fitPoissonWindowsWithDirection(d, mag, u, v, {300.0, 500.0}, 400.0);
    for (const PoissonFit& f : fits) {
        ASSERT_TRUE(f.fitted());
        EXPECT_NEAR(f.direction, GetParam().expected, 1e-9);
        EXPECT_NEAR(f.ratio, r, 1e-12);
        EXPECT_NEAR(f.intercept, 120.0, 1e-9);
        EXPECT_NEAR(f.correlation, 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, PoissonDirection,
                         testing::Values(DirectionCase{0, 0}, DirectionCase{30, 30}, DirectionCase{-75, -75},
                                         DirectionCase{135, 135}, DirectionCase{180, 180}, DirectionCase{-180, 180},
                                         DirectionCase{270, -90}));

TEST(PoissonWindows, ProportionalAnomaliesLeaveTheDirectionOpen)
{
    const std::size_t n = 60;
    std::vector<double> d = evenDistances(n, 1.0), u(n), v(n), mag(n);
    for (std::size_t j = 0; j < n; ++j) {
        u[j] = std::sin(0.3 * static_cast<double>(j));
        v[j] = -2.0 * u[j];
        mag[j] = u[j] + 0.01 * std::cos(1.1 * static_cast<double>(j));
    }
    EXPECT_FALSE(brisandel::fitPoissonWindowsWithDirection(d, mag, u, v, {30.0}, 20.0)[0].fitted());
    EXPECT_TRUE(brisandel::fitPoissonWindows(d, mag, u, {30.0}, 20.0)[0].fitted());
}

// Physics: a line of exact gravity and total-field anomaly over 2D bodies.
// 2,048 samples 10 m apart at azimuth 40 degrees, the field at declination
// 10 and inclination 60 (in the line's plane 63.4 degrees below the
// forward direction), 50,000 nT.
constexpr std::size_t kCount = 2048;
constexpr double kInterval = 10.0;
constexpr double kAzimuth = 40.0;
constexpr double kFieldDeclination = 10.0, kFieldInclination = 60.0, kFieldIntensity = 50000.0;

double stationS(std::size_t j) { return kInterval * (static_cast<double>(j) - 0.5 * static_cast<double>(kCount)); }

// The kernel's unit anomaly of one line through the host's pipeline (trend,
// mirror extension, padding, FFTs), as the command runs it.
// With a cut-off, a Butterworth low-pass (order 4) in the same pass.
std::vector<double> unitAnomaly(const std::vector<double>& gravity, UnitMagnetization magnetization,
                                const PoissonDirections& directions, double azimuth = kAzimuth, double cutoff = 0.0)
{
    brisandel::FftPlans plans;
    brisandel::PipelineOptions options;
    std::vector<double> out;
    brisandel::runPipeline(
        1, [&](std::size_t) { return gravity; },
        [&](std::size_t, SpectrumBin* bins, std::int32_t n) {
            brisandel::applyUnitPseudoMagnetic(directions, magnetization, bins, n, kInterval, azimuth);
            if (cutoff > 0.0)
                brisandel::callKernel(brisandel::butterworthLowPass(cutoff, 4.0), bins, bins, n, kInterval, azimuth);
        },
        [&](std::size_t, std::vector<double>&& v) { out = std::move(v); }, options, plans);
    return out;
}

// The magnetic line through the same low-pass, its trend kept, as the
// command filters it.
std::vector<double> lowPassed(const std::vector<double>& values, double cutoff)
{
    brisandel::FftPlans plans;
    brisandel::PipelineOptions options;
    options.trendGain = 1.0;
    std::vector<double> out;
    brisandel::runPipeline(
        1, [&](std::size_t) { return values; },
        [&](std::size_t, SpectrumBin* bins, std::int32_t n) {
            brisandel::callKernel(brisandel::butterworthLowPass(cutoff, 4.0), bins, bins, n, kInterval, kAzimuth);
            for (std::int32_t j = 0; j < n; ++j) {
                bins[j].re = bins[j].re / static_cast<double>(n);
                bins[j].im = bins[j].im / static_cast<double>(n);
            }
        },
        [&](std::size_t, std::vector<double>&& v) { out = std::move(v); }, options, plans);
    return out;
}

struct Body {
    bodies::Cylinder cylinder;
    bodies::PlaneDirection magnetization;  // projected onto the line
};

struct Survey {
    std::vector<double> distance, gravity, magnetic;
};

Survey survey(const std::vector<Body>& bodyList, std::uint32_t noiseSeed = 0, double gravityNoise = 0.0,
              double magneticNoise = 0.0)
{
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(kFieldDeclination, kFieldInclination, kAzimuth);
    Survey s;
    s.distance = evenDistances(kCount, kInterval);
    s.gravity.assign(kCount, 0.0);
    s.magnetic.assign(kCount, 0.0);
    std::mt19937 random(noiseSeed);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (std::size_t j = 0; j < kCount; ++j) {
        // A regional level on both: the intercept's to take up.
        s.gravity[j] = 2.0 + 1e-4 * s.distance[j];
        s.magnetic[j] = 120.0;
        for (const Body& b : bodyList) {
            s.gravity[j] += bodies::Gravity(b.cylinder, stationS(j));
            s.magnetic[j] += bodies::TotalFieldAnomaly(b.cylinder, field, b.magnetization, stationS(j));
        }
        if (noiseSeed != 0) {
            s.gravity[j] += gravityNoise * normal(random);
            s.magnetic[j] += magneticNoise * normal(random);
        }
    }
    return s;
}

PoissonDirections inducedDirections()
{
    PoissonDirections d;
    d.fieldDeclination = kFieldDeclination;
    d.fieldInclination = kFieldInclination;
    return d;
}

Body inducedBody(double position, double depth, double density, double susceptibility)
{
    bodies::Cylinder c{position, depth, 0.4 * depth, density,
                       bodies::InducedMagnetization(susceptibility, kFieldIntensity)};
    return {c, bodies::ProjectOntoLine(kFieldDeclination, kFieldInclination, kAzimuth)};
}

// Fits at every station with the windows centred within `reach` of the
// body's axis.
std::vector<PoissonFit> fitsOver(const std::vector<PoissonFit>& fits, const bodies::Cylinder& c, double reach)
{
    std::vector<PoissonFit> over;
    for (std::size_t j = 0; j < kCount; ++j)
        if (std::fabs(stationS(j) - c.position) <= reach) over.push_back(fits[j]);
    return over;
}

TEST(PoissonPhysics, InducedCylinderGivesItsRatioWithFullCorrelation)
{
    const Body body = inducedBody(700.0, 400.0, 300.0, 0.01);
    const double ratio = body.cylinder.magnetization / body.cylinder.density;
    const Survey s = survey({body});
    const auto pm = unitAnomaly(s.gravity, UnitMagnetization::Given, inducedDirections());
    const auto fits = brisandel::fitPoissonWindows(s.distance, s.magnetic, pm, s.distance, 2000.0);
    const auto over = fitsOver(fits, body.cylinder, 400.0);
    ASSERT_FALSE(over.empty());
    for (const PoissonFit& f : over) {
        ASSERT_TRUE(f.fitted());
        EXPECT_NEAR(f.ratio, ratio, 0.01 * ratio);
        EXPECT_GT(f.correlation, 0.99);
        EXPECT_NEAR(f.intercept, 120.0, 2.0);
    }
}

struct PairCase {
    const char* what;
    double density2, susceptibility2;
};

class PoissonTwoBodies : public testing::TestWithParam<PairCase> {};

// Two cylinders 8 km apart, each ratio from the windows over it.
TEST_P(PoissonTwoBodies, EachBodyGivesItsOwnRatio)
{
    const Body a = inducedBody(-4000.0, 300.0, 250.0, 0.008);
    const Body b = inducedBody(4000.0, 500.0, GetParam().density2, GetParam().susceptibility2);
    const Survey s = survey({a, b});
    const auto pm = unitAnomaly(s.gravity, UnitMagnetization::Given, inducedDirections());
    const auto fits = brisandel::fitPoissonWindows(s.distance, s.magnetic, pm, s.distance, 2500.0);
    for (const Body& body : {a, b}) {
        const double ratio = body.cylinder.magnetization / body.cylinder.density;
        for (const PoissonFit& f : fitsOver(fits, body.cylinder, body.cylinder.depth)) {
            ASSERT_TRUE(f.fitted());
            EXPECT_NEAR(f.ratio, ratio, 0.02 * std::fabs(ratio)) << GetParam().what << " at " << body.cylinder.position;
            EXPECT_GT(std::fabs(f.correlation), 0.99);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, PoissonTwoBodies,
                         testing::Values(
                             // Lighter and less magnetic than the host: a positive ratio.
                             PairCase{"lighter_less_magnetic", -180.0, -0.002},
                             // Denser but less magnetic: a negative ratio.
                             PairCase{"denser_less_magnetic", 220.0, -0.003},
                             PairCase{"lighter_more_magnetic", -150.0, 0.006}),
                         [](const auto& info) { return std::string(info.param.what); });

// Remanent magnetization at declination 250 and inclination 20: across the
// line in part, and in the line's plane 94 degrees from the field.
TEST(PoissonPhysics, RemanentCylinderDirectionAndInPlaneRatio)
{
    const double declination = 250.0, inclination = 20.0;
    const bodies::PlaneDirection m = bodies::ProjectOntoLine(declination, inclination, kAzimuth);
    const bodies::Cylinder c{-500.0, 350.0, 150.0, 280.0, 3.0};
    const Survey s = survey({{c, m}});
    const double inPlaneRatio = c.magnetization * std::hypot(m.s, m.z) / c.density;
    const double angle = std::atan2(m.z, m.s) * kDegreesPerRadian;

    const PoissonDirections directions = inducedDirections();
    const auto along = unitAnomaly(s.gravity, UnitMagnetization::AlongLine, directions);
    const auto down = unitAnomaly(s.gravity, UnitMagnetization::Down, directions);
    const auto solved =
        brisandel::fitPoissonWindowsWithDirection(s.distance, s.magnetic, along, down, s.distance, 2000.0);
    for (const PoissonFit& f : fitsOver(solved, c, 350.0)) {
        ASSERT_TRUE(f.fitted());
        EXPECT_NEAR(f.direction, angle, 0.5);
        EXPECT_NEAR(f.ratio, inPlaneRatio, 0.01 * inPlaneRatio);
        EXPECT_GT(f.correlation, 0.99);
    }

    // Taken along the field, the same body hardly correlates.
    const auto induced = unitAnomaly(s.gravity, UnitMagnetization::Given, directions);
    for (const PoissonFit& f :
         fitsOver(brisandel::fitPoissonWindows(s.distance, s.magnetic, induced, s.distance, 2000.0), c, 350.0)) {
        ASSERT_TRUE(f.fitted());
        EXPECT_LT(std::fabs(f.correlation), 0.3);
    }
}

// The unit anomalies for the two fixed magnetizations combine into the one
// for any direction in the plane: the premise of the direction fit.
TEST(PoissonPhysics, UnitAnomalyOfAnyDirectionIsTheCombinationOfTwo)
{
    const Survey s = survey({inducedBody(0.0, 300.0, 200.0, 0.01)});
    PoissonDirections directions = inducedDirections();
    const auto along = unitAnomaly(s.gravity, UnitMagnetization::AlongLine, directions);
    const auto down = unitAnomaly(s.gravity, UnitMagnetization::Down, directions);
    directions.arbitrary = true;
    directions.magDeclination = 100.0;
    directions.magInclination = -35.0;
    const auto given = unitAnomaly(s.gravity, UnitMagnetization::Given, directions);
    const bodies::PlaneDirection m = bodies::ProjectOntoLine(100.0, -35.0, kAzimuth);
    double peak = 0.0;
    for (double v : given) peak = std::max(peak, std::fabs(v));
    for (std::size_t j = 0; j < kCount; ++j) ASSERT_NEAR(given[j], m.s * along[j] + m.z * down[j], 1e-12 * peak) << j;
}

// Noise on both lines: the ratio found over the body scatters less from
// one noise sample to the next the longer the window. The windows stay
// within two depths of the axis: beyond, a window adds noise but hardly any
// signal, and the noise of the pseudo-magnetic anomaly starts to pull the
// slope down (as noise in a regressor does).
TEST(PoissonPhysics, RatioScatterShrinksWithALongerWindow)
{
    const Body body = inducedBody(0.0, 600.0, 300.0, 0.01);
    const std::vector<double> windows{300.0, 600.0, 1200.0};
    const std::size_t centre = kCount / 2;  // over the axis
    std::vector<std::vector<double>> ratios(windows.size());
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        const Survey s = survey({body}, seed, 0.001, 0.5);
        const auto pm = unitAnomaly(s.gravity, UnitMagnetization::Given, inducedDirections());
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const PoissonFit f =
                brisandel::fitPoissonWindows(s.distance, s.magnetic, pm, {s.distance[centre]}, windows[w])[0];
            ASSERT_TRUE(f.fitted());
            ratios[w].push_back(f.ratio);
        }
    }
    double previous = INFINITY;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        double mean = 0.0, sum = 0.0;
        for (double r : ratios[w]) mean += r / static_cast<double>(ratios[w].size());
        for (double r : ratios[w]) sum += (r - mean) * (r - mean);
        const double scatter = std::sqrt(sum / static_cast<double>(ratios[w].size() - 1));
        EXPECT_LT(scatter, previous) << "window " << windows[w];
        previous = scatter;
    }
}

// A regional trend on the magnetic values: with --trend the fit takes it up
// whole; without, the level alone cannot and the ratio is off.
TEST(PoissonWindows, TrendTakesUpALinearRegional)
{
    const std::size_t n = 120;
    std::vector<double> d = evenDistances(n, 10.0), u(n), v(n), mag(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j);
        u[j] = std::exp(-0.01 * (t - 60) * (t - 60)) + 0.2 * std::sin(0.05 * t);
        v[j] = std::cos(0.11 * t);
        mag[j] = 2.5 * u[j] + 0.8 * v[j] + 0.03 * d[j] + 40.0;
    }
    for (bool direction : {false, true}) {
        const std::vector<double> given = direction ? mag : [&] {
            std::vector<double> m(n);
            for (std::size_t j = 0; j < n; ++j) m[j] = 2.5 * u[j] + 0.03 * d[j] + 40.0;
            return m;
        }();
        auto fit = [&](bool trend) {
            return direction ? brisandel::fitPoissonWindowsWithDirection(d, given, u, v, {600.0}, 800.0, trend)[0]
                             : brisandel::fitPoissonWindows(d, given, u, {600.0}, 800.0, trend)[0];
        };
        const PoissonFit with = fit(true), without = fit(false);
        ASSERT_TRUE(with.fitted());
        const double ratio = direction ? std::hypot(2.5, 0.8) : 2.5;
        EXPECT_NEAR(with.ratio, ratio, 1e-9) << direction;
        EXPECT_NEAR(with.trend, 0.03, 1e-12) << direction;
        EXPECT_NEAR(with.intercept, 40.0, 1e-9) << direction;
        EXPECT_NEAR(with.correlation, 1.0, 1e-9) << direction;
        // Zero but for the rounding of sums at the values' scale.
        EXPECT_LT(with.misfit, 1e-5) << direction;
        EXPECT_LT(with.ratioError, 1e-5) << direction;
        if (direction) {
            EXPECT_NEAR(with.direction, std::atan2(0.8, 2.5) * kDegreesPerRadian, 1e-9);
        }
        ASSERT_TRUE(without.fitted());
        EXPECT_GT(std::fabs(without.ratio - ratio), 0.1) << direction;
        EXPECT_GT(without.misfit, 0.1) << direction;
        EXPECT_TRUE(std::isnan(without.trend));
    }
}

// Independent noise on the magnetic values alone: the ratio's standard
// error is the scatter of the ratio from one noise sample to the next.
TEST(PoissonPhysics, RatioErrorIsTheScatterOverNoiseSamples)
{
    const Body body = inducedBody(0.0, 600.0, 300.0, 0.01);
    for (bool direction : {false, true}) {
        std::vector<double> ratios, errors, angles, angleErrors, misfits;
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            const Survey s = survey({body}, seed, 0.0, 2.0);
            const std::vector<double> centre{s.distance[kCount / 2]};
            PoissonFit f;
            if (direction) {
                const auto along = unitAnomaly(s.gravity, UnitMagnetization::AlongLine, inducedDirections());
                const auto down = unitAnomaly(s.gravity, UnitMagnetization::Down, inducedDirections());
                f = brisandel::fitPoissonWindowsWithDirection(s.distance, s.magnetic, along, down, centre, 1200.0)[0];
            } else {
                const auto pm = unitAnomaly(s.gravity, UnitMagnetization::Given, inducedDirections());
                f = brisandel::fitPoissonWindows(s.distance, s.magnetic, pm, centre, 1200.0)[0];
            }
            ASSERT_TRUE(f.fitted());
            ratios.push_back(f.ratio);
            errors.push_back(f.ratioError);
            angles.push_back(f.direction);
            angleErrors.push_back(f.directionError);
            misfits.push_back(f.misfit);
            EXPECT_EQ(f.samples, 121u);
        }
        auto scatter = [](const std::vector<double>& v) {
            double mean = 0.0, sum = 0.0;
            for (double x : v) mean += x / static_cast<double>(v.size());
            for (double x : v) sum += (x - mean) * (x - mean);
            return std::sqrt(sum / static_cast<double>(v.size() - 1));
        };
        auto mean = [](const std::vector<double>& v) {
            double m = 0.0;
            for (double x : v) m += x / static_cast<double>(v.size());
            return m;
        };
        EXPECT_NEAR(mean(misfits), 2.0, 0.1) << direction;
        // 40 samples: the scatter itself is known to about 11%.
        EXPECT_NEAR(mean(errors) / scatter(ratios), 1.0, 0.3) << direction;
        if (direction) {
            EXPECT_NEAR(mean(angleErrors) / scatter(angles), 1.0, 0.3);
        }
    }
}

// A basin without magnetization under a magnetic line that holds only a
// regional trend (4 nT over the line) and noise, both lines low-passed: the
// pseudo-magnetic anomaly of the basin is smooth enough to follow the
// trend's window-long piece, so the correlation alone passes many windows,
// but the ratio is tiny and the part of the magnetic values it explains is
// within the noise. An induced body with the same noise does fit.
struct ReliabilityCase {
    const char* what;
    bool magnetized;
    bool direction;
};

class PoissonReliability : public testing::TestWithParam<ReliabilityCase> {};

TEST_P(PoissonReliability, NonMagneticBasinGivesNoFitAndABodyDoes)
{
    const ReliabilityCase& c = GetParam();
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(kFieldDeclination, kFieldInclination, kAzimuth);
    const bodies::Prism basin{-2500.0, 2500.0, 0.0, 1500.0, -350.0, 0.0};
    const Body body = inducedBody(0.0, 800.0, 300.0, 0.004);
    std::mt19937 random(23);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> distance = evenDistances(kCount, kInterval), gravity(kCount), magnetic(kCount);
    for (std::size_t j = 0; j < kCount; ++j) {
        const double s = stationS(j);
        gravity[j] =
            (c.magnetized ? bodies::Gravity(body.cylinder, s) : bodies::Gravity(basin, s)) + 0.05 * normal(random);
        magnetic[j] = 48000.0 + 4.0 * distance[j] / distance.back() + 0.5 * normal(random);
        if (c.magnetized) magnetic[j] += bodies::TotalFieldAnomaly(body.cylinder, field, body.magnetization, s);
    }
    const double cutoff = 500.0, window = 3000.0;
    const std::vector<double> filtered = lowPassed(magnetic, cutoff);
    std::vector<PoissonFit> fits;
    if (c.direction) {
        const auto along = unitAnomaly(gravity, UnitMagnetization::AlongLine, inducedDirections(), kAzimuth, cutoff);
        const auto down = unitAnomaly(gravity, UnitMagnetization::Down, inducedDirections(), kAzimuth, cutoff);
        fits = brisandel::fitPoissonWindowsWithDirection(distance, filtered, along, down, distance, window);
    } else {
        const auto pm = unitAnomaly(gravity, UnitMagnetization::Given, inducedDirections(), kAzimuth, cutoff);
        fits = brisandel::fitPoissonWindows(distance, filtered, pm, distance, window);
    }
    brisandel::WindowCriteria criteria;
    criteria.noise = brisandel::noiseLevel(magnetic);
    EXPECT_NEAR(criteria.noise, 0.5, 0.05);
    std::size_t over = 0, correlated = 0, fitting = 0;
    for (std::size_t j = 0; j < kCount; ++j) {
        if (std::fabs(stationS(j)) > 2000.0 || !fits[j].fitted()) continue;
        ++over;
        if (std::fabs(fits[j].correlation) >= criteria.minCorrelation) ++correlated;
        if (brisandel::windowStatus(fits[j], criteria) == brisandel::WindowStatus::Fit) ++fitting;
    }
    ASSERT_GT(over, 300u);
    if (c.magnetized) {
        EXPECT_EQ(fitting, over) << c.what;
    } else {
        // What the correlation alone would have passed.
        EXPECT_GT(correlated, over / 10) << c.what;
        EXPECT_EQ(fitting, 0u) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PoissonReliability,
                         testing::Values(ReliabilityCase{"basin", false, false},
                                         ReliabilityCase{"basin_direction", false, true},
                                         ReliabilityCase{"body", true, false},
                                         ReliabilityCase{"body_direction", true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

struct DepthCase {
    double depth, window;
    bool windowShort;
};

class PoissonDepthScale : public testing::TestWithParam<DepthCase> {};

// A cylinder's gravity falls to half at one depth from its axis: the
// windows over a deep one are short for it, over a shallow one they are not.
TEST_P(PoissonDepthScale, HalfWidthOfTheGravityFlagsShortWindows)
{
    const DepthCase& c = GetParam();
    const Survey s = survey({inducedBody(1000.0, c.depth, 250.0, 0.01)}, 31, 0.05, 0.5);
    const auto widths = brisandel::gravityHalfWidths(s.distance, s.gravity, s.distance, c.window);
    std::size_t over = 0;
    for (std::size_t j = 0; j < kCount; ++j) {
        if (std::fabs(stationS(j) - 1000.0) > 0.5 * c.depth || std::isnan(widths[j])) continue;
        ++over;
        // The line's ends still hold a little of the deep body's anomaly.
        EXPECT_NEAR(widths[j], c.depth, 0.1 * c.depth) << stationS(j);
        EXPECT_EQ(brisandel::windowShort(c.window, widths[j]), c.windowShort) << stationS(j);
    }
    EXPECT_GT(over, static_cast<std::size_t>(0.5 * c.depth / kInterval));
    // Off the line's ends: no depth scale.
    EXPECT_TRUE(std::isnan(widths.front()));
}

INSTANTIATE_TEST_SUITE_P(Depths, PoissonDepthScale,
                         testing::Values(DepthCase{2500.0, 3000.0, true}, DepthCase{2500.0, 6000.0, false},
                                         DepthCase{400.0, 3000.0, false}, DepthCase{1000.0, 1500.0, true}));

struct FrameCase {
    double direction, lineAzimuth, frame, expected;
};

class PoissonFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(PoissonFrame, DirectionSeenTowardTheFrameAzimuth)
{
    const FrameCase& c = GetParam();
    EXPECT_NEAR(brisandel::frameDirection(c.direction, c.lineAzimuth, c.frame), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PoissonFrame,
                         testing::Values(FrameCase{-86.7, 90.0, 90.0, -86.7}, FrameCase{-93.3, 270.0, 90.0, -86.7},
                                         FrameCase{30.0, 100.0, 80.0, 30.0}, FrameCase{30.0, 250.0, 80.0, 150.0},
                                         FrameCase{-170.0, 180.0, 0.0, -10.0}, FrameCase{10.0, 0.0, 180.0, 170.0},
                                         FrameCase{180.0, 270.0, 90.0, 0.0}, FrameCase{0.0, 270.0, 90.0, 180.0}));

TEST(PoissonFrame, PrincipalDirectionOfLinesFlownBothWays)
{
    EXPECT_NEAR(brisandel::principalAzimuth({90.0, 270.0, 88.0, 272.0}), 90.0, 1e-9);
    EXPECT_NEAR(brisandel::principalAzimuth({10.0, 190.0, 350.0, 170.0}), 0.0, 1e-9);
    EXPECT_NEAR(brisandel::principalAzimuth({135.0, 315.0}), 135.0, 1e-9);
    EXPECT_NEAR(brisandel::principalAzimuth({225.0}), 45.0, 1e-9);
}

// One induced cylinder under an east-flown and a west-flown line: the
// directions from the flight direction differ, the apparent inclination seen
// toward the survey's principal direction (east) is the same, the field's
// seen that way.
TEST(PoissonPhysics, EastAndWestFlownLinesGiveOneFixedFrameDirection)
{
    const double position = 600.0, depth = 400.0;
    const bodies::Cylinder c{position, depth, 160.0, 250.0, bodies::InducedMagnetization(0.01, kFieldIntensity)};
    const double frame = brisandel::principalAzimuth({90.0, 270.0});
    std::vector<double> seen[2];
    const double azimuths[2] = {90.0, 270.0};
    for (int way = 0; way < 2; ++way) {
        const double azimuth = azimuths[way];
        const bodies::PlaneDirection field = bodies::ProjectOntoLine(kFieldDeclination, kFieldInclination, azimuth);
        std::mt19937 random(40 + static_cast<unsigned>(way));
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> distance = evenDistances(kCount, kInterval), gravity(kCount), magnetic(kCount);
        // West-flown: s runs the other way over the same ground.
        const double axis = way == 0 ? position : -position;
        bodies::Cylinder body = c;
        body.position = axis;
        for (std::size_t j = 0; j < kCount; ++j) {
            gravity[j] = bodies::Gravity(body, stationS(j)) + 0.01 * normal(random);
            magnetic[j] = bodies::TotalFieldAnomaly(body, field, field, stationS(j)) + 0.2 * normal(random);
        }
        PoissonDirections directions = inducedDirections();
        const auto along = unitAnomaly(gravity, UnitMagnetization::AlongLine, directions, azimuth, 200.0);
        const auto down = unitAnomaly(gravity, UnitMagnetization::Down, directions, azimuth, 200.0);
        const std::vector<double> mag = lowPassed(magnetic, 200.0);
        const auto fits = brisandel::fitPoissonWindowsWithDirection(distance, mag, along, down, distance, 2000.0);
        for (std::size_t j = 0; j < kCount; ++j)
            if (std::fabs(stationS(j) - axis) <= 0.5 * depth) {
                ASSERT_TRUE(fits[j].fitted());
                seen[way].push_back(brisandel::frameDirection(fits[j].direction, azimuth, frame));
            }
    }
    const bodies::PlaneDirection east = bodies::ProjectOntoLine(kFieldDeclination, kFieldInclination, 90.0);
    const double expected = std::atan2(east.z, east.s) * kDegreesPerRadian;
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (std::size_t i = 0; i < seen[0].size(); ++i) {
        // The west line's windows run the other way along the ground.
        EXPECT_NEAR(seen[0][i], seen[1][seen[1].size() - 1 - i], 0.5) << i;
        EXPECT_NEAR(seen[0][i], expected, 0.5) << i;
    }
}

// The median of every window's fit, kept in a temporary file: the same
// order statistics as sorting in memory, across the spill's buffer, with
// values that share most of their bits (one narrow range of ratios), with
// ties, zeros and negatives.
TEST(SpilledValues, OrderStatisticsAsInMemory)
{
    struct Case {
        const char* label;
        std::size_t count;
        std::function<double(std::size_t, std::mt19937&)> value;
    };
    const std::vector<Case> cases = {
        {"a few", 7, [](std::size_t i, std::mt19937&) { return static_cast<double>((i * 5) % 7); }},
        {"one buffer and a bit", 65536 + 3,
         [](std::size_t, std::mt19937& g) { return std::uniform_real_distribution<>(0, 1)(g); }},
        {"a narrow range, spilled", 3000000,
         [](std::size_t, std::mt19937& g) { return 0.0019 + 1e-9 * std::uniform_real_distribution<>(0, 1)(g); }},
        {"ties", 2500000, [](std::size_t i, std::mt19937&) { return static_cast<double>(i % 3); }},
        {"signs and zeros", 1500001,
         [](std::size_t i, std::mt19937& g) { return i % 10 == 0 ? 0.0 : std::normal_distribution<>(0, 1e-3)(g); }},
    };
    for (const Case& c : cases) {
        std::mt19937 g(7);
        brisandel::SpilledValues spilled;
        std::vector<double> all;
        for (std::size_t i = 0; i < c.count; ++i) {
            all.push_back(c.value(i, g));
            spilled.push_back(all.back());
        }
        ASSERT_EQ(spilled.size(), c.count) << c.label;
        std::sort(all.begin(), all.end());
        for (std::size_t k : {std::size_t(0), c.count / 2, c.count - 1})
            EXPECT_EQ(spilled.nth(k), all[k]) << c.label << " k " << k;
    }
}

}  // namespace
