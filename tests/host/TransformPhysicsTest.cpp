// `brisandel transform` end to end against the exact fields of 2D bodies.
//
// Each case writes a CSV line sampled from an exact model (x/y coordinates,
// so the program derives the interval and the azimuth itself), runs the
// built program with the options a user would give, reads the output
// column back and compares it with the exact field of the transformed
// problem. This covers what the kernel's own physics tests cannot: the
// option conversions, the trend removed and put back, the extension
// with its taper and the padding.
//
// The line: 4096 samples 10 m apart (41 km) at azimuth 40 degrees, a
// cylinder 200 m deep 1.5 km off the middle (asymmetric, so that the
// removed trend has a slope) and, where the exact answer for a straight
// line is known, a regional trend on top.
//
// Tolerance: 0.5% of the exact field's peak over the middle half of the
// line. Beyond the ends the program sees a tapered reflection instead of
// the true field, and every transform here is non-local (continuation and
// pseudo-gravity most of all), so the samples near the ends carry the
// extension's error; a quarter of the line (10 km, fifty depths) away it has
// decayed far below the tolerance. A wrong sign, a misprojected direction, a
// wrong unit or a trend put back wrongly shows as several per cent.
#include "Bodies.h"
#include "StreamedSurvey.h"
#include "io/Numbers.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bodies::Cylinder;
using bodies::PlaneDirection;
using bodies::Prism;
using Field = std::function<double(double)>;

constexpr double kTolerance = 0.005;
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29577951308232;

constexpr int kCount = 4096;
constexpr double kInterval = 10.0;
constexpr double kFirst = -0.5 * kCount * kInterval;
constexpr double kAzimuth = 40.0;

constexpr double kFieldIntensity = 50000.0;  // nT
constexpr double kSusceptibility = 0.01;     // CGS
constexpr double kDensity = 300.0;           // kg/m^3
const double kMagnetization = bodies::InducedMagnetization(kSusceptibility, kFieldIntensity);

const Cylinder kCylinder{1500.0, 200.0, 80.0, kDensity, kMagnetization};
const PlaneDirection kField = bodies::ProjectOntoLine(10.0, 60.0, kAzimuth);
const PlaneDirection kMag = bodies::ProjectOntoLine(150.0, -40.0, kAzimuth);
const PlaneDirection kPole{0.0, 1.0};

const std::vector<std::string> kFieldArgs = {"--field-declination", "10",   "--field-inclination", "60",
                                             "--field-intensity",   "50000"};
const std::vector<std::string> kMagArgs = {"--mag-type", "arbitrary",         "--mag-declination",
                                           "150",        "--mag-inclination", "-40"};

// A regional gravity trend (mGal), and its slope (mGal/m).
constexpr double kRegionalSlope = 2e-5;
double regionalGravity(double s) { return 0.5 + kRegionalSlope * s; }

Cylinder moved(double depthChange)
{
    Cylinder c = kCylinder;
    c.depth += depthChange;
    return c;
}

double gravity(const Cylinder& c, double s) { return bodies::Gravity(c, s); }
double anomaly(PlaneDirection f, PlaneDirection m, double s) { return bodies::TotalFieldAnomaly(kCylinder, f, m, s); }

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct PhysicsCase {
    const char* name;
    std::vector<std::string> args;  // after "transform"
    Field input;
    Field exact;              // the transformed body's field; the tolerance is relative to its peak
    Field regional;           // a straight line added to the input, or none
    Field exactRegional;      // what the transform makes of it
    bool removeLine = false;  // compare after a fitted line is taken out of the difference
};

void PrintTo(const PhysicsCase& c, std::ostream* os) { *os << c.name; }

// The field and magnetization for the reduction with a capped gain: nearly
// across the line and shallow, |theta| = 0.244.
const PlaneDirection kLowField = bodies::ProjectOntoLine(120.0, 10.0, kAzimuth);
constexpr double kMaxGain = 4.0;

// Thin slab and a wide, thick prism, sides on samples or midway between.
const Prism kSlab{-300.0, 300.0, 100.0, 110.0, kDensity, kMagnetization};
const Prism kBlock{-505.0, 695.0, 50.0, 400.0, kDensity, kMagnetization};
// A regional density trend in the block's layer (kg/m^3) becomes the
// gravity of an infinite slab of that density: 2 pi G t rho, in mGal.
double regionalDensity(double s) { return 20.0 + 0.002 * s; }
double slabGravity(double s)
{
    return 2.0 * kPi * bodies::kGravitationalConstant * (kBlock.bottom - kBlock.top) * regionalDensity(s) *
           bodies::kMilligalPerSI;
}

std::vector<PhysicsCase> physicsCases()
{
    const auto field = [](PlaneDirection f, PlaneDirection m) { return [=](double s) { return anomaly(f, m, s); }; };
    const auto g = [](double depthChange) {
        Cylinder c = moved(depthChange);
        return [c](double s) { return gravity(c, s); };
    };
    const PlaneDirection along = bodies::ProjectOntoLine(kAzimuth, 0.0, kAzimuth);
    const PlaneDirection oblique = bodies::ProjectOntoLine(70.0, 0.0, kAzimuth);
    const double lowTheta2 = kLowField.s * kLowField.s + kLowField.z * kLowField.z;
    return {
        {"ContinuationUp",
         {"--type", "continuation", "--height", "100"},
         g(0),
         g(100),
         regionalGravity,
         regionalGravity,
         false},
        {"ContinuationDown",
         {"--type", "11", "--height", "-20"},
         g(0),
         g(-20),
         regionalGravity,
         regionalGravity,
         false},
        {"VerticalDerivative",
         {"--type", "vertical-derivative"},
         g(0),
         [](double s) { return bodies::GravityVerticalDerivative(kCylinder, s); },
         regionalGravity,
         [](double) { return 0.0; },
         false},
        {"AlongLineDerivative",
         {"--type", "along-line-derivative", "--order", "1"},
         g(0),
         [](double s) { return bodies::GravityAlongLineDerivative(kCylinder, s); },
         regionalGravity,
         [](double) { return kRegionalSlope; },
         false},
        {"HorizontalComponent",
         join({"--type", "horizontal-component"}, kFieldArgs),
         field(kField, kField),
         [](double s) { return bodies::AnomalousField(kCylinder, kField, s).s; },
         {},
         {},
         false},
        {"VerticalComponent",
         join({"--type", "32"}, kFieldArgs),
         field(kField, kField),
         [](double s) { return bodies::AnomalousField(kCylinder, kField, s).z; },
         {},
         {},
         false},
        {"ReduceToPoleInduced",
         join({"--type", "reduce-to-pole"}, kFieldArgs),
         field(kField, kField),
         field(kPole, kPole),
         {},
         {},
         false},
        {"ReduceToPoleArbitrary",
         join(join({"--type", "reduce-to-pole"}, kFieldArgs), kMagArgs),
         field(kField, kMag),
         field(kPole, kPole),
         {},
         {},
         false},
        // Capped at G, the factor 1 / theta^2 of magnitude 1 / |theta|^2 at
        // every wavenumber becomes G |theta|^2 / theta^2: the exact reduction
        // scaled by G |theta|^2.
        {"ReduceToPoleCapped",
         {"--type", "41", "--field-declination", "120", "--field-inclination", "10", "--max-gain", "4"},
         field(kLowField, kLowField),
         [=](double s) { return kMaxGain * lowTheta2 * anomaly(kPole, kPole, s); },
         {},
         {},
         false},
        // The equatorial field along the line, then oblique to it (horizontal,
        // so its projection is (cos(D - az), 0)).
        {"ReduceToEquatorInduced",
         join({"--type", "reduce-to-equator", "--aux-declination", "40"}, kFieldArgs),
         field(kField, kField),
         field(along, along),
         {},
         {},
         false},
        {"ReduceToEquatorArbitrary",
         join(join({"--type", "52", "--aux-declination", "70"}, kFieldArgs), kMagArgs),
         field(kField, kMag),
         field(oblique, oblique),
         {},
         {},
         false},
        {"PseudoGravity",
         join({"--type", "pseudo-gravity", "--density", "300", "--susceptibility", "0.01"}, kFieldArgs),
         field(kField, kField),
         g(0),
         {},
         {},
         true},
        {"PseudoMagnetic",
         join({"--type", "pseudo-magnetic", "--density", "300", "--susceptibility", "0.01"}, kFieldArgs),
         g(0),
         field(kField, kField),
         {},
         {},
         false},
        // A magnetization profile (A/m) across a thin slab: its anomaly in nT.
        {"MagneticLayer",
         join({"--type", "magnetic-layer", "--top", "100", "--bottom", "110"}, kFieldArgs),
         [](double s) { return bodies::LayerMagnetization(kSlab, s); },
         [](double s) { return bodies::TotalFieldAnomaly(kSlab, kField, kField, s); },
         {},
         {},
         false},
        {"MagneticLayerArbitrary",
         join(join({"--type", "71", "--top", "100", "--bottom", "110"}, kFieldArgs), kMagArgs),
         [](double s) { return bodies::LayerMagnetization(kSlab, s); },
         [](double s) { return bodies::TotalFieldAnomaly(kSlab, kField, kMag, s); },
         {},
         {},
         false},
        // A density profile (kg/m^3) across a prism, with a regional trend.
        {"GravityLayer",
         {"--type", "gravity-layer", "--top", "50", "--bottom", "400"},
         [](double s) { return bodies::LayerDensity(kBlock, s); },
         [](double s) { return bodies::Gravity(kBlock, s); },
         regionalDensity,
         slabGravity,
         false},
    };
}

class TransformPhysics : public hosttest::ProgramFolderTest {
protected:
    TransformPhysics() : ProgramFolderTest("brisandel_physics_") {}

    static double position(int j) { return kFirst + j * kInterval; }

    // The line as CSV: x east, y north, the value column.
    void writeLine(const std::vector<double>& v, const std::string& name)
    {
        const double a = kAzimuth / kDegreesPerRadian;
        std::string text = "x,y,value\n";
        for (int j = 0; j < kCount; ++j) {
            const double d = j * kInterval;
            text += brisandel::formatNumber(1000.0 + d * std::sin(a)) + "," +
                    brisandel::formatNumber(2000.0 + d * std::cos(a)) + "," + brisandel::formatNumber(v[j]) + "\n";
        }
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Runs transform on the values and returns the output column; err gets
    // what the program printed on standard error.
    std::vector<double> transform(const std::vector<double>& v, const std::vector<std::string>& args, std::string& err)
    {
        writeLine(v, "in.csv");
        hosttest::Result r =
            hosttest::runProgram(dir_, join({"-q", "transform", "in.csv", "-o", "out.csv", "--name", "result"}, args));
        err = r.err;
        EXPECT_EQ(r.rc, 0) << r.err;
        if (r.rc != 0) return {};
        return brisandel::testing_support::channelOf((dir_ / "out.csv").string(), "result");
    }

    static std::vector<double> sample(const Field& f)
    {
        std::vector<double> v(kCount);
        for (int j = 0; j < kCount; ++j) v[j] = f(position(j));
        return v;
    }
};

// Largest |got - want| over the middle half, relative to the largest |peak|
// on the line; with removeLine, a least-squares line through the difference
// over the middle half is taken out first.
double middleHalfError(const std::vector<double>& got, const std::vector<double>& want,
                       const std::vector<double>& peakOf, bool removeLine)
{
    const int lo = kCount / 4, hi = 3 * kCount / 4;
    double peak = 0.0;
    for (double v : peakOf) peak = std::max(peak, std::fabs(v));
    double a = 0.0, b = 0.0;
    if (removeLine) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double m = hi - lo;
        for (int j = lo; j < hi; ++j) {
            double d = got[j] - want[j];
            sx += j;
            sy += d;
            sxx += double(j) * j;
            sxy += j * d;
        }
        b = (m * sxy - sx * sy) / (m * sxx - sx * sx);
        a = (sy - b * sx) / m;
    }
    double worst = 0.0;
    for (int j = lo; j < hi; ++j) worst = std::max(worst, std::fabs(got[j] - want[j] - (a + b * j)));
    return worst / peak;
}

class TransformPhysicsCases : public TransformPhysics, public testing::WithParamInterface<PhysicsCase> {};

TEST_P(TransformPhysicsCases, MatchesTheExactField)
{
    const PhysicsCase& c = GetParam();
    std::vector<double> in = sample(c.input);
    const std::vector<double> body = sample(c.exact);
    std::vector<double> want = body;
    if (c.regional) {
        const auto r = sample(c.regional), out = sample(c.exactRegional);
        for (int j = 0; j < kCount; ++j) {
            in[j] += r[j];
            want[j] += out[j];
        }
    }
    std::string err;
    const auto got = transform(in, c.args, err);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    const double error = middleHalfError(got, want, body, c.removeLine);
    RecordProperty("relative_error", brisandel::formatNumber(error));
    EXPECT_LT(error, kTolerance);
    if (std::string(c.name) == "PseudoMagnetic") {
        // Its factor reaches 7e4 nT per mGal at the Nyquist wavenumber:
        // harmless on clean data, ruinous on field data, which the warning
        // says.
        EXPECT_NE(err.find("pseudo-magnetic amplified some wavelengths by 7.36e+04"), std::string::npos) << err;
        EXPECT_NE(err.find("--lowpass auto"), std::string::npos) << err;
    } else if (std::string(c.name) == "ReduceToPoleCapped") {
        char theta[32];
        std::snprintf(theta, sizeof theta, "%.3g", std::hypot(kLowField.s, kLowField.z));
        EXPECT_NE(err.find(std::string("smallest |theta| ") + theta), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cylinder, TransformPhysicsCases, testing::ValuesIn(physicsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct ButterworthCase {
    const char* name;
    std::vector<std::string> args;
    double cutoff;  // wavelength (m)
    double order;
    bool high;
};

void PrintTo(const ButterworthCase& c, std::ostream* os) { *os << c.name; }

class TransformButterworth : public TransformPhysics, public testing::WithParamInterface<ButterworthCase> {};

// A sum of sinusoids, each a whole number of cycles over the middle half of
// the line, so that projections over that half separate them exactly: each
// one's gain must be the formula's, 1 / (1 + (k / kc)^order) or its
// complement, with no phase shift.
TEST_P(TransformButterworth, EachWavelengthHasTheFormulasGain)
{
    const ButterworthCase& c = GetParam();
    const int lo = kCount / 4, window = kCount / 2;
    const int cycles[] = {2, 5, 12, 30, 80, 200};
    const auto k = [&](int m) { return 2.0 * kPi * m / (window * kInterval); };
    const auto phase = [&](int m, int j) { return k(m) * position(j) + 0.1 * m; };
    std::vector<double> in(kCount, 0.0);
    for (int m : cycles)
        for (int j = 0; j < kCount; ++j) in[j] += (1.0 + 0.01 * m) * std::cos(phase(m, j));
    std::string err;
    const auto got = transform(in, c.args, err);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(err, "");
    const double kc = 2.0 * kPi / c.cutoff;
    for (int m : cycles) {
        double inPhase = 0.0, quadrature = 0.0;
        for (int j = lo; j < lo + window; ++j) {
            inPhase += got[j] * std::cos(phase(m, j));
            quadrature += got[j] * std::sin(phase(m, j));
        }
        const double amplitude = (1.0 + 0.01 * m) * window / 2.0;
        const double low = 1.0 / (1.0 + std::pow(k(m) / kc, c.order));
        EXPECT_NEAR(inPhase / amplitude, c.high ? 1.0 - low : low, kTolerance) << "wavelength " << 2 * kPi / k(m);
        EXPECT_NEAR(quadrature / amplitude, 0.0, kTolerance) << "wavelength " << 2 * kPi / k(m);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sinusoids, TransformButterworth,
    testing::Values(
        ButterworthCase{"LowPassDefaultOrder", {"--type", "lowpass", "--cutoff", "800"}, 800.0, 4.0, false},
        ButterworthCase{"HighPass", {"--type", "highpass", "--cutoff", "800", "--order", "4"}, 800.0, 4.0, true},
        ButterworthCase{"LowPassOrder2", {"--type", "81", "--cutoff", "2500", "--order", "2"}, 2500.0, 2.0, false},
        ButterworthCase{"HighPassOrder8", {"--type", "82", "--cutoff", "300", "--order", "8"}, 300.0, 8.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
