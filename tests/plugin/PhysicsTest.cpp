// End to end: the gravity spectrum of a buried horizontal cylinder, filtered
// by the module as a host runs it, against the spectrum of the cylinder's
// exact total-field anomaly.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <string>

#include "Bodies.h"
#include "ModuleHost.h"

namespace {

// Forward DFT with e^(-i k s), unnormalised (FFTW_FORWARD). Plain O(n^2)
// with a twiddle table: the profile is short enough.
std::vector<SpectrumBin> dft(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> c(n), s(n);
    for (std::size_t m = 0; m < n; ++m) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n);
        c[m] = std::cos(a);
        s[m] = std::sin(a);
    }
    std::vector<SpectrumBin> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t m = (j * k) % n;
            re += x[j] * c[m];
            im -= x[j] * s[m];
        }
        out[k] = {re, im};
    }
    return out;
}

struct Geometry {
    const char* name;
    double fieldDeclination, fieldInclination;
    int magType;  // 0 induced, 1 arbitrary direction
    double magDeclination, magInclination;
    double azimuth;
};

void PrintTo(const Geometry& row, std::ostream* os) { *os << row.name; }

class CylinderTest : public ModuleTest, public ::testing::WithParamInterface<Geometry> {};

std::string cNotation(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

TEST_P(CylinderTest, FilteredGravityIsTheSpectrumOfTheMagneticAnomaly)
{
    const Geometry& g = GetParam();
    const double intensity = 50000.0;    // nT
    const double susceptibility = 0.01;  // CGS: J = 5 A/m
    const bodies::Cylinder cylinder{0.0, 100.0, 30.0, 300.0, bodies::InducedMagnetization(susceptibility, intensity)};
    const std::size_t n = 2048;
    const double interval = 10.0;  // m; the line is 200 depths long

    initialisePanel();
    fillPanel(cNotation(g.fieldDeclination).c_str(), cNotation(g.fieldInclination).c_str(), "300",
              cNotation(intensity).c_str(), cNotation(susceptibility).c_str());
    if (g.magType == 1) {
        ASSERT_NO_FATAL_FAILURE(
            chooseArbitraryDirection(cNotation(g.magDeclination).c_str(), cNotation(g.magInclination).c_str()));
    }
    ASSERT_NE(x.DataLoaded(interval), 0);

    const bodies::PlaneDirection field = bodies::ProjectOntoLine(g.fieldDeclination, g.fieldInclination, g.azimuth);
    const bodies::PlaneDirection magnetization =
        g.magType == 1 ? bodies::ProjectOntoLine(g.magDeclination, g.magInclination, g.azimuth) : field;
    const double first = -0.5 * static_cast<double>(n) * interval;
    const std::vector<double> gravity =
        bodies::SampleProfile(first, interval, n, [&](double s) { return bodies::Gravity(cylinder, s); });
    const std::vector<double> anomaly = bodies::SampleProfile(
        first, interval, n, [&](double s) { return bodies::TotalFieldAnomaly(cylinder, field, magnetization, s); });

    const std::vector<SpectrumBin> in = dft(gravity);
    std::vector<SpectrumBin> out(n);
    ASSERT_EQ(run(in, out, g.azimuth), 0);
    EXPECT_TRUE(prompts.prompts.empty());

    // The module divides by n; the exact spectrum is unnormalised. The
    // anomaly of the infinite line has zero mean, so bin 0 is 0; the sum of
    // the truncated profile is just its missing tails and is left out. The
    // tails cut off at the ends (gravity is down to 1e-4 of its peak there)
    // cost up to 0.2% of the peak at bins 1 and n - 1; aliasing is negligible
    // (exp(-pi depth / interval)). A wrong magnetization or direction is off
    // by far more than the 0.5% allowed.
    EXPECT_EQ(out[0].re, 0.0);
    EXPECT_EQ(out[0].im, 0.0);
    const std::vector<SpectrumBin> exact = dft(anomaly);
    double peak = 0.0, worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t k = 1; k < n; ++k) {
        peak = std::max(peak, std::hypot(exact[k].re, exact[k].im));
        const double nn = static_cast<double>(n);
        const double e = std::hypot(out[k].re * nn - exact[k].re, out[k].im * nn - exact[k].im);
        if (e > worst) {
            worst = e;
            worstAt = k;
        }
    }
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(worst, 0.005 * peak) << "worst " << worst << " at bin " << worstAt << " of peak " << peak;
}

INSTANTIATE_TEST_SUITE_P(Module, CylinderTest,
                         ::testing::Values(Geometry{"AtThePole", 0.0, 90.0, 0, 0.0, 0.0, 0.0},
                                           Geometry{"InducedObliqueLine", 10.0, 60.0, 0, 0.0, 0.0, 30.0},
                                           Geometry{"InducedSouthern", -15.0, -40.0, 0, 0.0, 0.0, 120.0},
                                           Geometry{"ArbitraryDirection", 10.0, 60.0, 1, -20.0, 30.0, 45.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
