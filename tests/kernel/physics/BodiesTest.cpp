// The exact models checked against each other by independent routes: the
// prism's closed forms against quadrature and against a cylinder of equal
// cross-section, the cylinder's magnetic field against Poisson's relation
// applied to its gravity gradients, and the derivatives against differences.
#include "Bodies.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using bodies::Cylinder;
using bodies::PlaneDirection;
using bodies::Prism;

constexpr double kPi = 3.141592653589793;

TEST(Bodies, ProjectionKeepsOnlyTheInPlanePart)
{
    const PlaneDirection along = bodies::ProjectOntoLine(10.0, 60.0, 10.0);
    EXPECT_NEAR(along.s, 0.5, 1e-15);
    EXPECT_NEAR(along.z, std::sqrt(3.0) / 2.0, 1e-15);
    const PlaneDirection against = bodies::ProjectOntoLine(10.0, 60.0, 190.0);
    EXPECT_NEAR(against.s, -0.5, 1e-15);
    EXPECT_NEAR(against.z, std::sqrt(3.0) / 2.0, 1e-15);
    const PlaneDirection across = bodies::ProjectOntoLine(0.0, 30.0, 90.0);
    EXPECT_NEAR(across.s, 0.0, 1e-15);
    EXPECT_NEAR(across.z, 0.5, 1e-15);
}

TEST(Bodies, InducedMagnetizationIsKFOver100) { EXPECT_DOUBLE_EQ(bodies::InducedMagnetization(0.01, 50000.0), 5.0); }

// A 2D square's second moments are isotropic, so outside it its field equals
// that of a circle of equal area up to terms of order (side / distance)^4.
TEST(Bodies, SquarePrismMatchesCylinderOfEqualArea)
{
    const double side = 10.0;
    const Prism square{-side / 2, side / 2, 300.0 - side / 2, 300.0 + side / 2, 400.0, 3.0};
    const Cylinder circle{0.0, 300.0, side / std::sqrt(kPi), 400.0, 3.0};
    const PlaneDirection m = bodies::ProjectOntoLine(40.0, 55.0, 10.0);
    const PlaneDirection f = bodies::ProjectOntoLine(-5.0, 62.0, 10.0);
    const double gPeak = bodies::Gravity(circle, 0.0);
    const double bPeak = std::abs(bodies::AnomalousField(circle, {0.0, 1.0}, 0.0).z);
    for (double s = -1500.0; s <= 1500.0; s += 37.5) {
        EXPECT_NEAR(bodies::Gravity(square, s), bodies::Gravity(circle, s), 1e-6 * gPeak) << s;
        const auto bs = bodies::AnomalousField(square, m, s);
        const auto bc = bodies::AnomalousField(circle, m, s);
        EXPECT_NEAR(bs.s, bc.s, 1e-6 * bPeak) << s;
        EXPECT_NEAR(bs.z, bc.z, 1e-6 * bPeak) << s;
        EXPECT_NEAR(bodies::TotalFieldAnomaly(square, f, m, s), bodies::TotalFieldAnomaly(circle, f, m, s),
                    1e-6 * bPeak)
            << s;
    }
}

// Midpoint quadrature of line masses: a buried prism observed above it, and
// one reaching the surface (where the closed form takes its limits at zero
// depth) observed beside it, clear of the integrand's singularity.
TEST(Bodies, PrismGravityMatchesQuadrature)
{
    struct Case {
        Prism prism;
        double s[4];
    };
    const Case cases[] = {
        {{-150.0, 250.0, 30.0, 150.0, 250.0, 0.0}, {-600.0, -150.0, 40.0, 2000.0}},
        {{-150.0, 250.0, 0.0, 120.0, -250.0, 0.0}, {-600.0, -250.0, 350.0, 2000.0}},
    };
    for (const Case& c : cases) {
        const Prism& prism = c.prism;
        const int nx = 400, nz = 120;
        const double dx = (prism.right - prism.left) / nx, dz = (prism.bottom - prism.top) / nz;
        for (double s : c.s) {
            double sum = 0.0;
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < nz; ++j) {
                    const double x = prism.left + (i + 0.5) * dx - s;
                    const double z = prism.top + (j + 0.5) * dz;
                    sum += z / (x * x + z * z);
                }
            }
            const double expected = 2.0 * bodies::kGravitationalConstant * prism.density * sum * dx * dz * 1e5;
            EXPECT_NEAR(bodies::Gravity(prism, s), expected, 1e-4 * std::abs(expected)) << prism.top << " " << s;
        }
    }
}

// Poisson: for vertical magnetization B = (mu0/4pi) J / (G rho) grad g_z.
TEST(Bodies, CylinderMagneticFieldFollowsPoissonsRelation)
{
    const Cylinder body{25.0, 180.0, 40.0, 300.0, 4.0};
    const double scale =
        bodies::kMu0Over4Pi * body.magnetization / (bodies::kGravitationalConstant * body.density) * 1e9 / 1e5;
    for (double s = -900.0; s <= 900.0; s += 45.0) {
        const auto b = bodies::AnomalousField(body, {0.0, 1.0}, s);
        const double peak = 1e-12 + std::abs(scale * bodies::GravityVerticalDerivative(body, 25.0));
        EXPECT_NEAR(b.z, scale * bodies::GravityVerticalDerivative(body, s), 1e-12 * peak) << s;
        EXPECT_NEAR(b.s, scale * bodies::GravityAlongLineDerivative(body, s), 1e-12 * peak) << s;
    }
}

TEST(Bodies, CylinderGravityDerivativesMatchDifferences)
{
    const Cylinder body{-10.0, 150.0, 30.0, 500.0, 0.0};
    const double h = 1e-3;
    const double peak = std::abs(bodies::GravityVerticalDerivative(body, -10.0));
    for (double s = -700.0; s <= 700.0; s += 35.0) {
        const double ds = (bodies::Gravity(body, s + h) - bodies::Gravity(body, s - h)) / (2 * h);
        EXPECT_NEAR(bodies::GravityAlongLineDerivative(body, s), ds, 1e-7 * peak) << s;
        // Moving the observation down by h is moving the body up by h.
        Cylinder up = body, down = body;
        up.depth -= h;
        down.depth += h;
        const double dz = (bodies::Gravity(up, s) - bodies::Gravity(down, s)) / (2 * h);
        EXPECT_NEAR(bodies::GravityVerticalDerivative(body, s), dz, 1e-7 * peak) << s;
    }
}

TEST(Bodies, LayerPropertyIsABoxcarWithHalfValuesOnTheSides)
{
    const Prism prism{-5.0, 5.0, 10.0, 20.0, 300.0, 2.0};
    EXPECT_EQ(bodies::LayerDensity(prism, 0.0), 300.0);
    EXPECT_EQ(bodies::LayerDensity(prism, 5.0), 150.0);
    EXPECT_EQ(bodies::LayerDensity(prism, -5.0), 150.0);
    EXPECT_EQ(bodies::LayerDensity(prism, 5.5), 0.0);
    EXPECT_EQ(bodies::LayerMagnetization(prism, 1.0), 2.0);
    EXPECT_EQ(bodies::LayerMagnetization(prism, -7.0), 0.0);
}

}  // namespace
