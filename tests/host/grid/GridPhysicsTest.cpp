// Grid transforms against exact fields of 3-D bodies: the error over the
// grid's central quarter, in % of the exact field's peak there.
#include "grid/GridPoisson.h"
#include "grid/GridTransform.h"

#include "Bodies3D.h"
#include "core/Errors.h"
#include "core/TransformSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using brisandel::GridValues;
using brisandel::KernelSettings;
using gridtest::Prism;
using gridtest::Sphere;
using gridtest::Unit;
using gridtest::unitOf;

constexpr std::size_t kN = 256;
constexpr double kCell = 100.0;
// The body under the grid's centre, a kilometre down and 800 m across: its
// gravity at the grid's edges is 0.05% of its peak, so what lies beyond
// them matters as little as on a survey that covers its anomalies.
const Sphere kSphere{0.5 * (kN - 1) * kCell, 0.5 * (kN - 1) * kCell, 1000.0, 400.0};
constexpr double kRho = 300.0;
constexpr double kMag = 2.0;

GridValues sample(const std::function<double(double, double)>& f)
{
    GridValues g{kN, kN, kCell, kCell, std::vector<double>(kN * kN)};
    for (std::size_t r = 0; r < kN; ++r)
        for (std::size_t c = 0; c < kN; ++c) g.z[r * kN + c] = f(c * kCell, r * kCell);
    return g;
}

// Largest |got - want| over the central quarter in % of want's peak there.
double centralError(const std::vector<double>& got, const GridValues& want)
{
    double err = 0, peak = 0;
    for (std::size_t r = kN / 4; r < 3 * kN / 4; ++r)
        for (std::size_t c = kN / 4; c < 3 * kN / 4; ++c) {
            const std::size_t i = r * kN + c;
            err = std::max(err, std::fabs(got[i] - want.z[i]));
            peak = std::max(peak, std::fabs(want.z[i]));
        }
    const double percent = 100.0 * err / peak;
    ::testing::Test::RecordProperty("error_percent_of_peak", std::to_string(percent));
    return percent;
}

KernelSettings magneticSettings(TransformType code, double fd, double fi, bool remanent, double md, double mi)
{
    KernelSettings k;
    k.code = code;
    k.fieldDeclination = fd;
    k.fieldInclination = fi;
    k.magMode = remanent ? 2 : 1;
    k.magDeclination = remanent ? md : fd;
    k.magInclination = remanent ? mi : fi;
    k.density = kRho;
    k.magnetization = kMag;
    return k;
}

struct Directions {
    const char* name;
    double fieldDeclination, fieldInclination;
    bool remanent;
    double magDeclination, magInclination;
};

const Directions kDirections[] = {
    {"north", 10.0, 60.0, false, 0, 0}, {"south", -20.0, -45.0, false, 0, 0},
    {"low", 5.0, 12.0, false, 0, 0},    {"remanent", 30.0, 50.0, true, -150.0, -25.0},
    {"pole", 0.0, 90.0, false, 0, 0},   {"southern_remanent", -5.0, -35.0, true, 60.0, 40.0},
};

class GridPseudoMagnetic : public ::testing::TestWithParam<Directions> {};

// Poisson's relation is exact for a sphere: its gravity through the
// pseudo-magnetic transform is its dipole's total-field anomaly.
TEST_P(GridPseudoMagnetic, SphereGravityGivesItsDipole)
{
    const Directions& d = GetParam();
    const Unit f = unitOf(d.fieldDeclination, d.fieldInclination);
    const Unit m = d.remanent ? unitOf(d.magDeclination, d.magInclination) : f;
    const GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    const GridValues exact = sample([&](double x, double y) { return kSphere.totalField(kMag, m, f, x, y); });
    const KernelSettings k = magneticSettings(PseudoMagnetic, d.fieldDeclination, d.fieldInclination, d.remanent,
                                              d.magDeclination, d.magInclination);
    const std::vector<double> got = brisandel::transformGrid(gravity, std::vector<KernelSettings>{k}, {});
    EXPECT_LE(centralError(got, exact), 0.5);
}

// Reduction to the pole of the dipole's anomaly: the anomaly with field and
// magnetization vertical (inclinations of 30 degrees and more).
TEST_P(GridPseudoMagnetic, DipoleReducedToThePole)
{
    const Directions& d = GetParam();
    if (std::fabs(d.fieldInclination) < 30.0 || (d.remanent && std::fabs(d.magInclination) < 30.0)) GTEST_SKIP();
    const Unit f = unitOf(d.fieldDeclination, d.fieldInclination);
    const Unit m = d.remanent ? unitOf(d.magDeclination, d.magInclination) : f;
    const Unit down{0, 0, 1};
    const GridValues anomaly = sample([&](double x, double y) { return kSphere.totalField(kMag, m, f, x, y); });
    const GridValues exact = sample([&](double x, double y) { return kSphere.totalField(kMag, down, down, x, y); });
    const KernelSettings k =
        magneticSettings(d.remanent ? ReduceToPoleArbitrary : ReduceToPoleInduced, d.fieldDeclination,
                         d.fieldInclination, d.remanent, d.magDeclination, d.magInclination);
    const std::vector<double> got = brisandel::transformGrid(anomaly, std::vector<KernelSettings>{k}, {});
    EXPECT_LE(centralError(got, exact), 1.0);
}

INSTANTIATE_TEST_SUITE_P(FieldAndMagnetization, GridPseudoMagnetic, ::testing::ValuesIn(kDirections),
                         [](const ::testing::TestParamInfo<Directions>& i) { return std::string(i.param.name); });

TEST(GridPhysics, SphereGravityContinuedUpTenCells)
{
    const GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    const double up = 10 * kCell;
    const GridValues exact = sample([&](double x, double y) { return kSphere.gravity(kRho, x, y, up); });
    KernelSettings k;
    k.code = Continuation;
    k.continuationBase = up;
    const std::vector<double> got = brisandel::transformGrid(gravity, std::vector<KernelSettings>{k}, {});
    EXPECT_LE(centralError(got, exact), 0.05);
}

TEST(GridPhysics, SphereGravityFirstVerticalDerivative)
{
    const GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    const GridValues exact = sample([](double x, double y) { return kSphere.gravityDerivative(kRho, x, y); });
    KernelSettings k;
    k.code = VerticalDerivative;
    k.derivativeOrder = 1.0;
    const std::vector<double> got = brisandel::transformGrid(gravity, std::vector<KernelSettings>{k}, {});
    EXPECT_LE(centralError(got, exact), 0.5);
}

// A prism's gravity continued upward: the exact field at the new height is
// the prism's with its top and bottom that much deeper.
TEST(GridPhysics, PrismGravityContinuedUp)
{
    const double c = 0.5 * (kN - 1) * kCell;
    const Prism prism{c - 700, c + 500, c - 300, c + 600, 600, 1400};
    const double up = 10 * kCell;
    const Prism higher{prism.x1, prism.x2, prism.y1, prism.y2, prism.z1 + up, prism.z2 + up};
    const GridValues gravity = sample([&](double x, double y) { return prism.gravity(kRho, x, y); });
    const GridValues exact = sample([&](double x, double y) { return higher.gravity(kRho, x, y); });
    KernelSettings k;
    k.code = Continuation;
    k.continuationBase = up;
    const std::vector<double> got = brisandel::transformGrid(gravity, std::vector<KernelSettings>{k}, {});
    EXPECT_LE(centralError(got, exact), 0.05);
}

// The prism formula against the Bouguer slab: a prism 20,000 km wide and 100 m
// thick gives 2 pi G rho t at its centre.
TEST(GridPhysics, PrismFormulaIsTheSlabWhenWide)
{
    const Prism slab{-1e7, 1e7, -1e7, 1e7, 1000, 1100};
    const double want = 2 * std::numbers::pi * gridtest::kG * kRho * 100.0 * 1e5;
    EXPECT_NEAR(slab.gravity(kRho, 0, 0), want, 2e-3 * want);
}

// Holes come back as holes; the cells beside them stay close to the
// transform of the whole grid.
TEST(GridPhysics, HolesAreFilledAndRestored)
{
    GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    const GridValues whole = gravity;
    for (std::size_t r = 100; r < 110; ++r)
        for (std::size_t c = 140; c < 152; ++c) gravity.z[r * kN + c] = NAN;
    KernelSettings k;
    k.code = Continuation;
    k.continuationBase = 500.0;
    brisandel::GridRunInfo info;
    const std::vector<double> got = brisandel::transformGrid(gravity, std::vector<KernelSettings>{k}, {}, &info);
    const std::vector<double> ref = brisandel::transformGrid(whole, std::vector<KernelSettings>{k}, {});
    EXPECT_EQ(info.holes, 120u);
    double peak = 0, err = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(gravity.z[i])) {
            EXPECT_TRUE(std::isnan(got[i]));
            continue;
        }
        peak = std::max(peak, std::fabs(ref[i]));
        err = std::max(err, std::fabs(got[i] - ref[i]));
    }
    EXPECT_LE(err, 0.01 * peak);
}

// A plane is the trend: continuation keeps it, a derivative along the grid
// gives its gradient, the vertical derivative takes it to zero.
TEST(GridPhysics, TrendPlaneThroughTheChain)
{
    const GridValues plane = sample([](double x, double y) { return 5.0 + 0.002 * x - 0.003 * y; });
    KernelSettings up;
    up.code = Continuation;
    up.continuationBase = 300.0;
    std::vector<double> got = brisandel::transformGrid(plane, std::vector<KernelSettings>{up}, {});
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], plane.z[i], 1e-9);
    KernelSettings dx;
    dx.code = AlongLineDerivative;
    brisandel::GridTransformOptions east;
    got = brisandel::transformGrid(plane, std::vector<KernelSettings>{dx}, east);
    for (double v : got) EXPECT_NEAR(v, 0.002, 1e-9);
    brisandel::GridTransformOptions north;
    north.direction = 0.0;
    got = brisandel::transformGrid(plane, std::vector<KernelSettings>{dx}, north);
    for (double v : got) EXPECT_NEAR(v, -0.003, 1e-9);
}

// The strips of columns and the rows are shared out among the threads,
// each computed whole by one: any thread count gives the same values, also
// with strips that do not fill the half spectrum and with holes.
TEST(GridPhysics, ThreadsGiveTheSameValues)
{
    GridValues g{203, 151, 40.0, 60.0, std::vector<double>(203 * 151)};
    for (std::size_t r = 0; r < g.ny; ++r)
        for (std::size_t c = 0; c < g.nx; ++c)
            g.z[r * g.nx + c] = kSphere.gravity(kRho, c * 40.0 + 2000.0, r * 60.0) + 1e-4 * static_cast<double>(c);
    g.z[70 * g.nx + 90] = NAN;
    KernelSettings up;
    up.code = Continuation;
    up.continuationBase = 300.0;
    KernelSettings dz;
    dz.code = VerticalDerivative;
    dz.derivativeOrder = 1.0;
    const std::vector<KernelSettings> chain{up, dz};
    brisandel::GridTransformOptions one, four;
    four.threads = 4;
    const std::vector<double> a = brisandel::transformGrid(g, chain, one), b = brisandel::transformGrid(g, chain, four);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::isnan(a[i]))
            EXPECT_TRUE(std::isnan(b[i])) << i;
        else
            ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_TRUE(std::isnan(a[70 * g.nx + 90]));
}

TEST(GridPhysics, RejectsWhatIsNoGrid)
{
    GridValues g{1, 5, 10, 10, std::vector<double>(5, 1.0)};
    EXPECT_THROW(brisandel::transformGrid(g, {}, {}), brisandel::InputError);
    GridValues h{4, 4, 0.0, 10, std::vector<double>(16, 1.0)};
    EXPECT_THROW(brisandel::transformGrid(h, {}, {}), brisandel::InputError);
    GridValues empty{4, 4, 10, 10, std::vector<double>(16, NAN)};
    EXPECT_THROW(brisandel::transformGrid(empty, {}, {}), brisandel::InputError);
}

}  // namespace

namespace {

struct PoissonCase {
    const char* name;
    double fieldDeclination, fieldInclination;
    double magDeclination, magInclination;
};

class GridPoissonBodies : public ::testing::TestWithParam<PoissonCase> {};

// Over a sphere, Poisson's relation is exact: in windows around it the ratio
// is the body's magnetization over its density, and with the direction free
// the magnetization's declination and inclination come back.
TEST_P(GridPoissonBodies, SphereRatioAndDirection)
{
    const PoissonCase& p = GetParam();
    const Unit f = unitOf(p.fieldDeclination, p.fieldInclination);
    const Unit m = unitOf(p.magDeclination, p.magInclination);
    const GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    GridValues magnetic = sample([&](double x, double y) { return kSphere.totalField(kMag, m, f, x, y); });
    for (double& v : magnetic.z) v += 120.0;  // a regional level: the intercept
    brisandel::GridPoissonSettings s;
    s.fieldDeclination = p.fieldDeclination;
    s.fieldInclination = p.fieldInclination;
    s.window = 3000.0;
    for (const bool free : {false, true}) {
        s.solveDirection = free;
        s.arbitrary = !free;
        s.magDeclination = p.magDeclination;
        s.magInclination = p.magInclination;
        const brisandel::GridPoissonResult r = brisandel::gridPoisson(gravity, magnetic, s);
        // Window centres within 1 km of the body's centre.
        std::size_t windows = 0;
        for (std::size_t row = kN / 2 - 10; row <= kN / 2 + 10; ++row)
            for (std::size_t col = kN / 2 - 10; col <= kN / 2 + 10; ++col) {
                const std::size_t i = row * kN + col;
                ASSERT_FALSE(std::isnan(r.ratio[i]));
                ++windows;
                EXPECT_NEAR(r.ratio[i], kMag / kRho, 0.01 * kMag / kRho) << free;
                EXPECT_NEAR(r.intercept[i], 120.0, 1.0) << free;
                EXPECT_GT(r.correlation[i], 0.999) << free;
                if (free) {
                    double dd = std::remainder(r.declination[i] - p.magDeclination, 360.0);
                    EXPECT_NEAR(dd, 0.0, 1.0);
                    EXPECT_NEAR(r.inclination[i], p.magInclination, 1.0);
                }
            }
        EXPECT_EQ(windows, 441u);
        // Windows reaching beyond the grid are empty.
        EXPECT_TRUE(std::isnan(r.ratio[0]));
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, GridPoissonBodies,
                         ::testing::Values(PoissonCase{"north_remanent", 10.0, 60.0, -150.0, -25.0},
                                           PoissonCase{"south_induced", -20.0, -45.0, -20.0, -45.0},
                                           PoissonCase{"low_latitude", 3.0, 15.0, 40.0, 30.0}),
                         [](const ::testing::TestParamInfo<PoissonCase>& i) { return std::string(i.param.name); });

// Each window's reliability tells the truth of its fit: with white noise
// on the magnetic grid (the pseudo-magnetic anomaly from exact gravity),
// the misfit and the noise level find the noise, the ratio and the
// direction lie within a few of their standard errors of the body's, the
// windows over the body fit, and those far from it, where the noise is
// all there is, do not.
TEST(GridPoisson, ReliabilityOfEachWindow)
{
    const double sigma = 0.5;  // nT, against a peak of about 200
    const Unit f = unitOf(10.0, 60.0), m = unitOf(-30.0, 40.0);
    const GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    GridValues magnetic = sample([&](double x, double y) { return kSphere.totalField(kMag, m, f, x, y); });
    std::mt19937 random(26);
    std::normal_distribution<double> noise(0.0, sigma);
    for (double& v : magnetic.z) v += noise(random);
    brisandel::GridPoissonSettings s;
    s.fieldDeclination = 10.0;
    s.fieldInclination = 60.0;
    s.window = 3000.0;
    for (const bool free : {false, true}) {
        s.solveDirection = free;
        s.arbitrary = true;
        s.magDeclination = -30.0;
        s.magInclination = 40.0;
        const brisandel::GridPoissonResult r = brisandel::gridPoisson(gravity, magnetic, s);
        EXPECT_NEAR(r.noise, sigma, 0.1 * sigma) << free;
        const double ratio = kMag / kRho;
        for (std::size_t row = kN / 2 - 10; row <= kN / 2 + 10; ++row)
            for (std::size_t col = kN / 2 - 10; col <= kN / 2 + 10; ++col) {
                const std::size_t i = row * kN + col;
                ASSERT_EQ(r.status[i], 1.0) << free << " " << row << " " << col;
                EXPECT_NEAR(r.misfit[i], sigma, 0.1 * sigma) << free;
                EXPECT_LT(r.ratioError[i], 0.01 * ratio) << free;
                EXPECT_LE(std::fabs(r.ratio[i] - ratio), 4.0 * r.ratioError[i]) << free;
                EXPECT_GT(r.pseudoRange[i], 0.9 * r.magneticRange[i] - 8.0 * sigma) << free;
                EXPECT_LE(r.pseudoRange[i], r.magneticRange[i] + 8.0 * sigma) << free;
                if (!free) continue;
                EXPECT_LT(r.declinationError[i], 1.0);
                EXPECT_LT(r.inclinationError[i], 1.0);
                EXPECT_LE(std::fabs(std::remainder(r.declination[i] + 30.0, 360.0)), 4.0 * r.declinationError[i]);
                EXPECT_LE(std::fabs(r.inclination[i] - 40.0), 4.0 * r.inclinationError[i]);
            }
        // Ten kilometres from the body its field is a few hundredths of a
        // nanotesla: no window there fits.
        for (std::size_t row = 16; row < 40; ++row)
            for (std::size_t col = 16; col < 40; ++col) {
                const std::size_t i = row * kN + col;
                ASSERT_FALSE(std::isnan(r.status[i]));
                EXPECT_NE(r.status[i], 1.0) << free << " " << row << " " << col;
            }
        EXPECT_TRUE(std::isnan(r.status[0]));
        EXPECT_TRUE(std::isnan(r.ratioError[0]));
    }
}

// The depth scale of a sphere's gravity: half its peak at a distance of
// z sqrt(2^(2/3) - 1) = 0.766 z from the point over its centre, whichever
// window looks, since the peak is followed beyond the window (the running
// mean against the noise lowers the peak a little: 784 m for 766); a window
// shorter than two of them is short.
TEST(GridPoisson, DepthScaleOfASphere)
{
    const GridValues gravity = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    const Unit f = unitOf(10.0, 60.0);
    const GridValues magnetic = sample([&](double x, double y) { return kSphere.totalField(kMag, f, f, x, y); });
    brisandel::GridPoissonSettings s;
    s.fieldDeclination = 10.0;
    s.fieldInclination = 60.0;
    const double want = kSphere.depth * std::sqrt(std::cbrt(4.0) - 1.0);
    for (const double window : {3000.0, 1000.0}) {
        s.window = window;
        const brisandel::GridPoissonResult r = brisandel::gridPoisson(gravity, magnetic, s);
        for (const std::size_t i : {(kN / 2) * kN + kN / 2, (kN / 2 + 30) * kN + kN / 2 - 20, 40 * kN + 60}) {
            EXPECT_NEAR(r.depthScale[i], want, 0.03 * want) << window << " " << i;
            EXPECT_EQ(r.windowShort[i], window < 2.0 * want ? 1.0 : 0.0) << window << " " << i;
        }
        EXPECT_TRUE(std::isnan(r.depthScale[0]));
        EXPECT_TRUE(std::isnan(r.windowShort[0]));
    }
}

TEST(GridPoisson, GridsMustMatch)
{
    const GridValues a = sample([](double, double) { return 1.0; });
    GridValues b{10, 10, kCell, kCell, std::vector<double>(100, 1.0)};
    brisandel::GridPoissonSettings s;
    s.window = 1000.0;
    EXPECT_THROW(brisandel::gridPoisson(a, b, s), brisandel::InputError);
    s.window = 50.0;
    EXPECT_THROW(brisandel::gridPoisson(a, a, s), brisandel::InputError);
}

}  // namespace

namespace {

// Harmonica's published upward-continuation case (its transformation
// tests): point masses of 8e8 kg at (-50, -50) km, 30 km down, and -3e8 kg
// at (50, 50) km, 20 km down, on a 41 x 41 grid over +-150 km, continued
// up 10 km and compared six cells in from the edges, where Harmonica
// allows 1e-8 mGal.
TEST(GridPhysics, HarmonicaPointMassesContinuedUp)
{
    const std::size_t n = 41;
    const double cell = 7500.0;
    // A sphere of radius 1 m is its point mass outside it.
    const Sphere one{100e3, 100e3, 30e3, 1.0}, two{200e3, 200e3, 20e3, 1.0};
    const double rho1 = 8e8 / one.volume(), rho2 = -3e8 / two.volume();
    auto field = [&](double height) {
        GridValues g{n, n, cell, cell, std::vector<double>(n * n)};
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c)
                g.z[r * n + c] =
                    one.gravity(rho1, c * cell, r * cell, height) + two.gravity(rho2, c * cell, r * cell, height);
        return g;
    };
    const GridValues at0 = field(0.0), exact = field(10e3);
    KernelSettings k;
    k.code = Continuation;
    k.continuationBase = 10e3;
    // The sources' fields still reach a percent of their peaks at the
    // edges: an extension of 0.4 of the grid, 16 cells, fades them too
    // steeply (1.7e-8 mGal, 0.5% of the peak; GMT's grdfft 0.28%); the
    // default's at least 64 cells, here the grid's 40, meets Harmonica's
    // figure (3.7e-9 mGal, 0.11%).
    const std::vector<double> got = brisandel::transformGrid(at0, std::vector<KernelSettings>{k}, {});
    double err = 0, peak = 0;
    for (std::size_t r = 6; r < n - 6; ++r)
        for (std::size_t c = 6; c < n - 6; ++c) {
            err = std::max(err, std::fabs(got[r * n + c] - exact.z[r * n + c]));
            peak = std::max(peak, std::fabs(exact.z[r * n + c]));
        }
    ::testing::Test::RecordProperty("error_percent_of_peak", std::to_string(100.0 * err / peak));
    EXPECT_LE(err, 1e-8);
}

}  // namespace

namespace {

// The automatic low-pass of a grid: on a body's gravity with white noise
// the radially averaged spectrum levels onto the noise, and the cut-off
// falls where the body's power meets it; without noise there is none.
TEST(GridSpectrum, AutomaticCutoffFindsTheNoise)
{
    GridValues clean = sample([](double x, double y) { return kSphere.gravity(kRho, x, y); });
    GridValues noisy = clean;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 2e-3 * *std::max_element(clean.z.begin(), clean.z.end()));
    for (double& v : noisy.z) v += noise(random);
    const brisandel::RadialSpectrum withNoise = brisandel::radialSpectrum(noisy, 1);
    ASSERT_TRUE(withNoise.cutoffWavelength) << withNoise.reason;
    ::testing::Test::RecordProperty("cutoff_m", std::to_string(*withNoise.cutoffWavelength));
    // The sphere's power falls as exp(-2 k depth) from its depth of 1 km:
    // with the noise 2e-3 of its peak it meets the floor near 600 m (the
    // estimate gives 615 m), well above the two cells' 200 m.
    EXPECT_GT(*withNoise.cutoffWavelength, 400.0);
    EXPECT_LT(*withNoise.cutoffWavelength, 1500.0);
    const brisandel::RadialSpectrum without = brisandel::radialSpectrum(clean, 1);
    EXPECT_FALSE(without.cutoffWavelength) << *without.cutoffWavelength;
    EXPECT_FALSE(without.reason.empty());
}

}  // namespace

namespace {

// The prism's magnetic formula against the dipole: a 10 m cube 2 km away
// is its moment's dipole to a part in 10^5.
TEST(GridPhysics, PrismFieldIsTheDipoleWhenSmall)
{
    const Prism cube{-5, 5, -5, 5, 1995, 2005};
    const Sphere point{0, 0, 2000, std::cbrt(1000.0 * 3.0 / (4.0 * std::numbers::pi))};
    const Unit f = unitOf(10, 60), m = unitOf(-40, 20);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{700.0, -300.0}, std::pair{-1500.0, 900.0}}) {
        const double want = point.totalField(kMag, m, f, x, y);
        EXPECT_NEAR(cube.totalField(kMag, m, f, x, y), want, 1e-5 * std::fabs(point.totalField(kMag, m, f, 0, 0)));
    }
}

struct PrismCase {
    const char* name;
    double fieldDeclination, fieldInclination, magDeclination, magInclination;
};

class GridPrism : public ::testing::TestWithParam<PrismCase> {};

// Poisson's relation holds for any uniform body: the pseudo-magnetic
// transform of a prism's gravity is its total-field anomaly; that anomaly
// reduced to the pole is the one under a vertical field and magnetization.
TEST_P(GridPrism, PseudoMagneticAndReductionToThePole)
{
    const PrismCase& p = GetParam();
    const double c = 0.5 * (kN - 1) * kCell;
    const Prism prism{c - 700, c + 500, c - 300, c + 600, 600, 1400};
    const Unit f = unitOf(p.fieldDeclination, p.fieldInclination), m = unitOf(p.magDeclination, p.magInclination);
    const Unit down{0, 0, 1};
    const GridValues gravity = sample([&](double x, double y) { return prism.gravity(kRho, x, y); });
    const GridValues magnetic = sample([&](double x, double y) { return prism.totalField(kMag, m, f, x, y); });
    const KernelSettings pm = magneticSettings(PseudoMagnetic, p.fieldDeclination, p.fieldInclination, true,
                                               p.magDeclination, p.magInclination);
    const double pmError =
        centralError(brisandel::transformGrid(gravity, std::vector<KernelSettings>{pm}, {}), magnetic);
    ::testing::Test::RecordProperty("pseudo_magnetic_percent", std::to_string(pmError));
    EXPECT_LE(pmError, 0.5);
    if (std::fabs(p.fieldInclination) < 30.0 || std::fabs(p.magInclination) < 30.0) return;
    const GridValues pole = sample([&](double x, double y) { return prism.totalField(kMag, down, down, x, y); });
    const KernelSettings rtp = magneticSettings(ReduceToPoleArbitrary, p.fieldDeclination, p.fieldInclination, true,
                                                p.magDeclination, p.magInclination);
    EXPECT_LE(centralError(brisandel::transformGrid(magnetic, std::vector<KernelSettings>{rtp}, {}), pole), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Directions, GridPrism,
                         ::testing::Values(PrismCase{"north_induced", 10.0, 60.0, 10.0, 60.0},
                                           PrismCase{"south_induced", -20.0, -45.0, -20.0, -45.0},
                                           PrismCase{"low_latitude", 3.0, 10.0, 3.0, 10.0},
                                           PrismCase{"remanent", 25.0, 50.0, -140.0, -35.0}),
                         [](const ::testing::TestParamInfo<PrismCase>& i) { return std::string(i.param.name); });

}  // namespace
