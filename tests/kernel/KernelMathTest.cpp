// The shared routines and the per-code evaluations, called directly.
#include "KernelTestSupport.h"

#include <complex>
#include <numbers>

using namespace kerneltest;

namespace {

// ---------------------------------------------------------------------------
// Grid

struct IndexRow {
    // The indices are listed by bin, bin 1 first, so there must be n of them: the test reads
    // indices[i - 1] without a bounds check.
    std::int32_t n;
    std::vector<std::int32_t> indices;
};

TEST(WavenumberIndex, MapsDiscreteFourierOrder)
{
    // The even row shows the Nyquist index 4 kept positive, so there is no -4. The odd row has no
    // Nyquist bin, and its negative half starts at -3 right after 3.
    const IndexRow rows[] = {
        {8, {0, 1, 2, 3, 4, -3, -2, -1}},
        {7, {0, 1, 2, 3, -3, -2, -1}},
        {2, {0, 1}},
        {1, {0}},
    };
    for (const IndexRow& row : rows) {
        // The last bin whose index is not negative, counted from 1. For n = 8 it is 5: bin 5 gives
        // 4, and bin 6 wraps to 6 - 1 - 8 = -3. For n = 7 it is 4.
        const std::int32_t nyq = row.n / 2 + 1;
        for (std::int32_t i = 1; i <= row.n; ++i)
            EXPECT_EQ(WavenumberIndex(i, row.n, nyq), row.indices[i - 1]) << "n = " << row.n << ", bin " << i;
    }
}

// ---------------------------------------------------------------------------
// SignOf, ComplexSquare, ComplexDivide, ComplexRealPower

TEST(SignOf, ZerosArePositiveNaNIsNegative)
{
    // These are the results of testing x >= 0: true for both zeros, false for any NaN whatever its
    // sign bit. The smallest subnormals show that there is no threshold around zero.
    const struct {
        double x;
        double sign;
    } rows[] = {
        {0.0, 1.0},        {-0.0, 1.0}, {kNaN, -1.0},  {-kNaN, -1.0}, {4.9e-324, 1.0},
        {-4.9e-324, -1.0}, {kInf, 1.0}, {-kInf, -1.0}, {-2.5, -1.0},
    };
    for (const auto& row : rows) EXPECT_EQ(bits(SignOf(row.x)), bits(row.sign)) << row.x;
}

// Shared by the square and divide tests; the square rows leave w empty because only z is read
// there.
struct ComplexRow {
    ComplexValue z;
    ComplexValue w;
    ComplexValue expected;
};

TEST(ComplexSquare, InfinitePartOfTheSquareMakesTheOtherNaN)
{
    // (3, 4) gives 9 - 16 = -7 and 2 * 3 * 4 = 24. The square of 1e200 passes the largest double,
    // about 1.8e308, and so becomes infinite although the input is finite.
    const ComplexRow rows[] = {
        {{3.0, 4.0}, {}, {-7.0, 24.0}},
        {{-0.0, 0.0}, {}, {0.0, 0.0}},
        // s = (inf, 0): 0 * inf turns the imaginary part into NaN.
        {{1e200, 0.0}, {}, {kInf, kNaN}},
        {{kInf, 1.0}, {}, {kNaN, kNaN}},
        {{0.0, kInf}, {}, {kNaN, kNaN}},
        {{kNaN, 1.0}, {}, {kNaN, kNaN}},
    };
    for (const ComplexRow& row : rows) {
        const ComplexValue s = ComplexSquare(row.z);
        EXPECT_TRUE(sameComplex(s.re, s.im, row.expected.re, row.expected.im)) << row.z.re << ", " << row.z.im;
    }
}

TEST(ComplexDivide, SmithsMethodWithItsRules)
{
    // Smith's method scales by the ratio of the divisor's smaller part to its larger. For (2, -1)
    // / (1, -2): r = 1 / -2 = -0.5, den = 1 * r - 2 = -2.5, real part (2r - 1) / den = 0.8,
    // imaginary part (-r - 2) / den = 0.6. In the last row inf * 0 spoils only the imaginary part.
    const ComplexRow rows[] = {
        {{3.0, 4.0}, {2.0, 0.0}, {1.5, 2.0}},
        {{1.0, 0.0}, {0.0, 2.0}, {0.0, -0.5}},
        {{1.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}},  // |c| = |d| takes the second branch
        {{2.0, -1.0}, {1.0, -2.0}, {0.8, 0.6}},
        {{1.0, 2.0}, {kInf, 0.0}, {0.0, 0.0}},    // infinite divisor, finite dividend: zero
        {{1.0, 0.0}, {0.0, -kInf}, {-0.0, 0.0}},  // r = -0, den = -inf: signs of zero follow
        {{2.0, 0.0}, {1e-320, 0.0}, {kInf, 0.0}},
        {{kNaN, 1.0}, {2.0, 0.0}, {kNaN, kNaN}},  // the dividend is not tested
        {{kInf, 0.0}, {2.0, 0.0}, {kInf, kNaN}},
    };
    for (const ComplexRow& row : rows) {
        const ComplexValue q = ComplexDivide(row.z, row.w);
        EXPECT_TRUE(sameComplex(q.re, q.im, row.expected.re, row.expected.im))
            << "(" << row.z.re << ", " << row.z.im << ") / (" << row.w.re << ", " << row.w.im << ")";
    }
}

TEST(ComplexDivide, ZeroNaNAndDegenerateDivisorsGiveTheOneNaN)
{
    // Both zero divisors, a NaN in either part, and a pair of infinities whose ratio is itself
    // NaN: each must end in the same result, whatever the dividend would have given.
    const ComplexValue divisors[] = {
        {0.0, 0.0},   {-0.0, 0.0}, {kNaN, 1.0}, {1.0, kNaN}, {kNaN, kNaN}, {kInf, kInf},  // r = inf / inf is NaN
        {kInf, kNaN},
    };
    for (const ComplexValue& w : divisors) {
        const ComplexValue q = ComplexDivide({1.0, 1.0}, w);
        // Compared as bits because NaN equals nothing, and because this exact quiet NaN with a
        // clear sign bit is required. On x86 an invalid operation such as inf / inf yields one
        // with the sign bit set, which would not pass.
        EXPECT_EQ(bits(q.re), 0x7FF8000000000000u) << w.re << ", " << w.im;
        EXPECT_EQ(bits(q.im), 0x7FF8000000000000u) << w.re << ", " << w.im;
    }
}

TEST(ComplexRealPower, PositiveRealAxisUsesTheRealPower)
{
    // The result must be exactly (2, +0). A polar evaluation through logarithm and exponential
    // could miss it by a rounding error, so bits are compared here and a tolerance is used off the
    // axis.
    const ComplexValue r = ComplexRealPower({4.0, 0.0}, 0.5);
    EXPECT_EQ(bits(r.re), bits(2.0));
    EXPECT_EQ(bits(r.im), bits(0.0));
    // A negative zero in the imaginary part with exponent 0: only the real part is checked.
    const ComplexValue one = ComplexRealPower({4.0, -0.0}, 0.0);
    EXPECT_EQ(one.re, 1.0);
}

TEST(ComplexRealPower, PolarFormElsewhere)
{
    const struct {
        ComplexValue z;
        double y;
    } rows[] = {
        {{-4.0, 0.0}, 0.5},  {{0.0, 3.0}, 1.5},     {{0.0, -3.0}, 1.5},
        {{1.0, -1.0}, -2.0}, {{1e300, 1e300}, 0.5},  // no overflow: the magnitude is not formed by squaring
    };
    for (const auto& row : rows) {
        const std::complex<double> expected = std::pow(std::complex<double>(row.z.re, row.z.im), row.y);
        const ComplexValue r = ComplexRealPower(row.z, row.y);
        // The tolerance follows the modulus of the whole result, not the part under test. The root
        // of (-4, 0) is (0, 2), but the cosine of a rounded pi / 2 leaves about 1.2e-16 in the
        // real part, which no tolerance relative to that part would accept.
        EXPECT_NEAR(r.re, expected.real(), 1e-14 * std::abs(expected)) << row.z.re << ", " << row.z.im;
        EXPECT_NEAR(r.im, expected.imag(), 1e-14 * std::abs(expected)) << row.z.re << ", " << row.z.im;
    }
}

TEST(ComplexRealPower, DegenerateBases)
{
    // atan2 of a NaN part is NaN.
    const ComplexValue nan = ComplexRealPower({kNaN, 1.0}, 2.0);
    EXPECT_TRUE(std::isnan(nan.re) && std::isnan(nan.im));
    // Zero: ln 0 = -inf, and 0 * -inf in y L makes the angle NaN.
    const ComplexValue zero = ComplexRealPower({0.0, 0.0}, 2.0);
    EXPECT_TRUE(std::isnan(zero.re) && std::isnan(zero.im));
}

// ---------------------------------------------------------------------------
// Directions

TEST(ProjectDirection, ProjectsIntoTheVerticalPlaneOfTheLine)
{
    const double sqrt3Over2 = std::numbers::sqrt3 / 2.0;
    const struct {
        double declination, inclination, azimuth;
        double x, z;
    } rows[] = {
        {30.0, 60.0, 30.0, 0.5, sqrt3Over2},  // D = az: (cos I, 0, sin I)
        {-10.0, -25.0, -10.0, std::cos(25.0 * std::numbers::pi / 180.0), -std::sin(25.0 * std::numbers::pi / 180.0)},
        {200.0, 60.0, 20.0, -0.5, sqrt3Over2},  // reversed line: x flips, z stays down
        {0.0, 90.0, 0.0, 0.0, 1.0},
        {45.0, 60.0, 0.0, 0.5 * std::numbers::sqrt2 / 2.0, sqrt3Over2},
        {90.0, 30.0, 0.0, 0.0, 0.5},  // across the line: no special case needed
    };
    for (const auto& row : rows) {
        const ProfileDirection d = ProjectDirection(row.declination, row.inclination, row.azimuth);
        EXPECT_NEAR(d.x, row.x, 1e-15) << row.declination << " " << row.inclination << " " << row.azimuth;
        // The result lies in the plane of the line, so y must be exactly +0, not merely small.
        EXPECT_EQ(bits(d.y), bits(0.0));
        EXPECT_NEAR(d.z, row.z, 1e-15) << row.declination << " " << row.inclination << " " << row.azimuth;
    }
}

TEST(ProjectDirection, ReversedLineMirrorsTheAlongLineComponent)
{
    for (const double inclination : {-70.0, 5.0, 60.0})
        for (const double offset : {-80.0, -45.0, 0.0, 30.0}) {
            // The two azimuths differ by 180 degrees, which changes the sign of cos(D - az). That
            // cosine is rounded separately for each angle, hence the tolerance on x; z depends on
            // the inclination alone and must agree in every bit.
            const ProfileDirection forward = ProjectDirection(10.0, inclination, 10.0 - offset);
            const ProfileDirection reversed = ProjectDirection(10.0, inclination, 190.0 - offset);
            EXPECT_NEAR(reversed.x, -forward.x, 1e-15);
            EXPECT_EQ(bits(reversed.z), bits(forward.z));
        }
}

// ---------------------------------------------------------------------------
// Evaluations at bins 2 to n against closed forms written independently
// (std::complex is fine here: only finite values).

using Cx = std::complex<double>;

// Theta is z + j sign(k) x, with k = 0 counted as positive. Opposite wavenumbers therefore give
// conjugate values.
Cx thetaOf(const ProfileDirection& v, double k) { return {v.z, (k < 0.0 ? -1.0 : 1.0) * v.x}; }

void expectNear(const ComplexValue& got, Cx expected, const char* what)
{
    // Relative to the modulus, so that a part near zero is not held to its own size. An expected
    // value of exactly zero would leave no tolerance at all.
    const double tolerance = 1e-14 * std::abs(expected);
    EXPECT_NEAR(got.re, expected.real(), tolerance) << what;
    EXPECT_NEAR(got.im, expected.imag(), tolerance) << what;
}

TEST(Evaluations, MatchClosedFormsAtPositiveAndNegativeWavenumbers)
{
    // The same angles as the defaults of KernelArguments. The auxiliary direction is horizontal,
    // so its z is 0 and only a.x enters the expected values of codes 51 and 52.
    const ProfileDirection f = ProjectDirection(10.0, 60.0, 30.0);
    const ProfileDirection m = ProjectDirection(-20.0, 45.0, 30.0);
    const ProfileDirection a = ProjectDirection(100.0, 0.0, 30.0);
    const double top = -5.0, bottom = 50.0, order = 1.5;
    const double density = 2700.0, magnetization = 75.39822368615496;
    // The ratio S worked out independently of the kernel: 2700 * 6.6726e-11 * 1e5 = 0.01801602,
    // divided by 7539.822, is about 2.38945e-6.
    const double s0 = density * 6.6726e-11 * 1e5 / (magnetization * 1e-7 * 1e9);
    for (const double k : {0.0785, -0.0785, 0.6, -2.0}) {
        const double kappa = std::abs(k);
        const Cx tf = thetaOf(f, k), tm = thetaOf(m, k);
        expectNear(ContinuationFactor(kappa, top - 3.0), std::exp(kappa * (top - 3.0)), "11");
        // The 2 passed here and below is the bin number. Bin 1 has its own branch for k = 0, and 2
        // stands for any later bin.
        expectNear(AlongLineDerivativeFactor(2, k, order), std::pow(Cx(0.0, k), order), "21");
        expectNear(VerticalDerivativeFactor(kappa, order), std::pow(kappa, order), "22");
        expectNear(FieldComponentFactor(f, 2, k, 1), Cx(0.0, k < 0 ? -1.0 : 1.0) / tf, "31");
        expectNear(FieldComponentFactor(f, 2, k, 2), 1.0 / tf, "32");
        expectNear(ReduceToPoleFactor(f, m, 2, k, 1), 1.0 / (tf * tf), "41");
        expectNear(ReduceToPoleFactor(f, m, 2, k, 2), 1.0 / (tf * tm), "42");
        expectNear(ReduceToEquatorFactor(f, m, a, 2, k, 1), -(a.x * a.x) / (tf * tf), "51");
        expectNear(ReduceToEquatorFactor(f, m, a, 2, k, 2), -(a.x * a.x) / (tf * tm), "52");
        // The top is above zero depth, so the first exponential grows with kappa: at 0.0785 the
        // difference is 1.481 - 0.020 = 1.461.
        const double layer = std::exp(-kappa * top) - std::exp(-kappa * bottom);
        expectNear(MagneticLayerFactor(m, f, 2, k, kappa, top, bottom), 2.0 * std::numbers::pi * tf * tm * layer, "71");
        expectNear(GravityLayerFactor(2, kappa, top, bottom), 2.0 * std::numbers::pi * 6.6726e-11 * layer / kappa * 1e5,
                   "72");
        // At kappa = 0.0785 the ratio is 1.57 and p is about 6.08, so the low pass gives 0.141 and
        // the high pass 0.859.
        const double p = std::pow(kappa / 0.05, 4.0);
        expectNear(ButterworthFactor(kappa, 0.05, 4.0, 0), 1.0 / (1.0 + p), "81");
        expectNear(ButterworthFactor(kappa, 0.05, 4.0, 1), p / (1.0 + p), "82");

        // The call for bin 1 stores S in scale, and the calls for later bins read it from there.
        // Without that first call they would work with the zeros set here.
        ComplexValue scale{};
        PseudoMagneticFactor(f, m, 1, 1, 0.0, 0.0, density, magnetization, scale);
        expectNear(PseudoMagneticFactor(f, m, 1, 2, k, kappa, density, magnetization, scale), tf * tf * kappa / s0,
                   "62");
        expectNear(PseudoMagneticFactor(f, m, 2, 2, k, kappa, density, magnetization, scale), tf * tm * kappa / s0,
                   "62 arbitrary");
        // The gravity evaluation is given its own bin-1 call before scale is used again, so the
        // check does not lean on what the magnetic one left behind.
        PseudoGravityFactor(f, m, 1, 1, 0.0, 0.0, density, magnetization, scale);
        expectNear(PseudoGravityFactor(f, m, 1, 2, k, kappa, density, magnetization, scale), s0 / (tf * tf * kappa),
                   "61");
        expectNear(PseudoGravityFactor(f, m, 2, 2, k, kappa, density, magnetization, scale), s0 / (tf * tm * kappa),
                   "61 arbitrary");
    }
}

TEST(PseudoMagneticFactor, PoissonRatioOfTheReferenceBody)
{
    // Starts at (7, 7) so that the checks show both parts being overwritten by the bin-1 call.
    ComplexValue scale{7.0, 7.0};
    const ProfileDirection f = ProjectDirection(0.0, 60.0, 0.0);
    const ComplexValue first = PseudoMagneticFactor(f, f, 1, 1, 0.0, 0.0, 2700.0, 75.39822368615496, scale);
    EXPECT_EQ(bits(scale.re), bits(2.3894488648687095e-06));
    EXPECT_EQ(bits(scale.im), bits(0.0));
    EXPECT_TRUE(sameComplex(first.re, first.im, 0.0, 0.0));
}

TEST(PseudoMagneticFactor, HorizontalAndFortyFiveDegreeFields)
{
    ComplexValue scale{};
    const double density = 2700.0, magnetization = 75.39822368615496;
    const double s = 2.3894488648687095e-06;
    const ProfileDirection horizontal = ProjectDirection(30.0, 0.0, 30.0);
    const ProfileDirection diagonal = ProjectDirection(30.0, 45.0, 30.0);
    // One bin-1 call serves both directions, because S depends on density and magnetization and
    // not on the field.
    PseudoMagneticFactor(horizontal, horizontal, 1, 1, 0.0, 0.0, density, magnetization, scale);
    for (const double k : {0.3, -0.3}) {
        const ComplexValue h =
            PseudoMagneticFactor(horizontal, horizontal, 1, 2, k, std::abs(k), density, magnetization, scale);
        // A horizontal field along the line has theta = (0, sign k), whose square is -1, so the
        // factor is the real number -|k| / S.
        EXPECT_DOUBLE_EQ(h.re, -std::abs(k) / s);
        EXPECT_EQ(h.im, 0.0);
        const ComplexValue d =
            PseudoMagneticFactor(diagonal, diagonal, 1, 2, k, std::abs(k), density, magnetization, scale);
        // At 45 degrees theta has parts of equal size and its square is (0, sign k). The sine and
        // cosine are rounded separately, so the real part only nearly cancels, while the imaginary
        // part is sign(k) |k| / S = k / S.
        EXPECT_NEAR(d.re, 0.0, 1e-10 * std::abs(k) / s);
        EXPECT_DOUBLE_EQ(d.im, k / s);
    }
}

}  // namespace
