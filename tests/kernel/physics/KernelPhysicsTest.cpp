// Every transform of the kernel against the exact fields of 2D bodies.
//
// A line of 16384 samples 10 m apart (164 km) crosses a horizontal cylinder
// with its axis 100 m deep under the middle of the line, or a prism of
// similar depth. The profile is sampled from the exact model, transformed
// as a host would (FFT, FilterSpectrum, inverse FFT, 1/n) and compared with
// the exact field of the transformed problem over the middle half of the
// line.
//
// Tolerance: 0.5% of the exact field's peak. The exact fields are those of
// an infinite line, the FFT sees a finite periodic one: the tails cut off at
// the ends and the periodic images of a layer leave about 1e-5 to 1e-4 of
// the peak, and the sampling of a prism's sides (second order in
// interval / depth) up to 0.2% for a top five to ten samples deep. A wrong
// sign of a component, a misprojected direction or a wrong constant shows
// as an error of several per cent or more.
#include "Bodies.h"
#include "FilterSpectrum.h"
#include "ProfileFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using bodies::Cylinder;
using bodies::PlaneDirection;
using bodies::PlaneField;
using bodies::Prism;
using kerneltest::KernelArguments;
using physics::middleHalfError;
using physics::middleHalfErrorAfterLine;
using physics::ProfileFilter;

constexpr double kTolerance = 0.005;
constexpr double kPi = 3.141592653589793;

constexpr int kCount = 16384;
constexpr double kInterval = 10.0;
constexpr double kFirst = -0.5 * kCount * kInterval;

constexpr double kFieldIntensity = 50000.0;  // nT
constexpr double kSusceptibility = 0.01;     // CGS
constexpr double kDensity = 300.0;           // kg/m^3

const double kMagnetization = bodies::InducedMagnetization(kSusceptibility, kFieldIntensity);
const Cylinder kCylinder{0.0, 100.0, 40.0, kDensity, kMagnetization};

template <class Field>
std::vector<double> sampled(Field field)
{
    return bodies::SampleProfile(kFirst, kInterval, kCount, field);
}

// Field, magnetization and auxiliary directions on one line. With magMode 2
// the magnetization keeps the induced magnitude k F / 100 and takes its own
// direction.
struct DirectionCase {
    const char* name;
    double fieldDeclination, fieldInclination, lineAzimuth;
    int magMode;
    double magDeclination, magInclination;
    double auxDeclination, auxInclination;

    PlaneDirection Field() const { return bodies::ProjectOntoLine(fieldDeclination, fieldInclination, lineAzimuth); }
    PlaneDirection Magnetization() const
    {
        return magMode == 2 ? bodies::ProjectOntoLine(magDeclination, magInclination, lineAzimuth) : Field();
    }
    PlaneDirection Auxiliary() const { return bodies::ProjectOntoLine(auxDeclination, auxInclination, lineAzimuth); }
    KernelArguments Arguments() const
    {
        KernelArguments a;
        a.fieldVector = {kFieldIntensity, fieldDeclination, fieldInclination};
        a.magVector = {kMagnetization, magDeclination, magInclination};
        a.auxVector = {0.0, auxDeclination, auxInclination};
        a.magMode = magMode;
        a.lineAzimuth = lineAzimuth;
        a.density = kDensity;
        a.magnetization = kMagnetization;
        return a;
    }
};

const DirectionCase kDirections[] = {
    {"AlongDeclination", 0.0, 60.0, 0.0, 1, 0.0, 0.0, 0.0, 0.0},
    {"ReversedLine", 0.0, 60.0, 180.0, 1, 0.0, 0.0, 0.0, 0.0},
    {"ObliqueLine", 10.0, 60.0, 55.0, 1, 0.0, 0.0, 30.0, 0.0},
    {"NegativeInclination", -5.0, -35.0, 30.0, 1, 0.0, 0.0, -5.0, 0.0},
    {"VerticalField", 0.0, 90.0, 0.0, 1, 0.0, 0.0, 45.0, 0.0},
    {"LowInclinationNearlyAcross", 0.0, 5.0, 80.0, 1, 0.0, 0.0, 80.0, 0.0},
    {"AcrossDeclinationInclinedAux", 20.0, 60.0, 110.0, 1, 0.0, 0.0, 110.0, 20.0},
    {"ArbitraryMagnetization", 3.0, 62.0, 20.0, 2, 150.0, -40.0, 20.0, 0.0},
    {"ArbitraryOnReversedLine", 3.0, 62.0, 200.0, 2, 150.0, -40.0, 200.0, 0.0},
    {"ArbitrarySouthern", -12.0, -50.0, 300.0, 2, 70.0, 25.0, -30.0, 15.0},
};

void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class Directions : public testing::TestWithParam<DirectionCase> {
protected:
    ProfileFilter line_{kCount, kInterval, kFirst};

    std::vector<double> Gravity() const
    {
        return sampled([](double s) { return bodies::Gravity(kCylinder, s); });
    }
    std::vector<double> Anomaly(PlaneDirection f, PlaneDirection m) const
    {
        return sampled([&](double s) { return bodies::TotalFieldAnomaly(kCylinder, f, m, s); });
    }
    std::vector<double> Anomaly() const { return Anomaly(GetParam().Field(), GetParam().Magnetization()); }
};

// Poisson's relation: gravity of a body becomes the total-field anomaly of
// the same body magnetized with J = k F / 100.
TEST_P(Directions, PseudoMagneticOfGravityIsTheTotalFieldAnomaly)
{
    const auto out = line_.Apply(Gravity(), PseudoMagnetic, GetParam().Arguments());
    EXPECT_LT(middleHalfError(out, Anomaly()), kTolerance);
}

// The inverse recovers gravity up to its longest wavelengths, which a finite
// line cannot fix (the k = 0 bin is zero and the next ones are divided by a
// small |k|): a fitted line is removed from the difference.
TEST_P(Directions, PseudoGravityOfTheAnomalyIsTheGravity)
{
    const auto out = line_.Apply(Anomaly(), PseudoGravity, GetParam().Arguments());
    EXPECT_LT(middleHalfErrorAfterLine(out, Gravity()), kTolerance);
}

// Whatever the magnetization, the along-line and vertical components of the
// anomalous field follow from its projection on the field direction alone.
TEST_P(Directions, ComponentsOfTheAnomalousFieldFromTheTotalField)
{
    const PlaneDirection m = GetParam().Magnetization();
    const auto field = [&](double s) { return bodies::AnomalousField(kCylinder, m, s); };
    const auto along = line_.Apply(Anomaly(), HorizontalComponent, GetParam().Arguments());
    EXPECT_LT(middleHalfError(along, sampled([&](double s) { return field(s).s; })), kTolerance);
    const auto down = line_.Apply(Anomaly(), VerticalComponent, GetParam().Arguments());
    EXPECT_LT(middleHalfError(down, sampled([&](double s) { return field(s).z; })), kTolerance);
}

// Reduced to the pole: field and magnetization vertical, magnitude unchanged.
// Code 41 assumes the magnetization along the field, so it applies only to
// induced cases; code 42 applies to all.
TEST_P(Directions, ReductionToThePoleIsTheAnomalyUnderAVerticalField)
{
    const auto pole = Anomaly({0.0, 1.0}, {0.0, 1.0});
    if (GetParam().magMode != 2) {
        const auto out = line_.Apply(Anomaly(), ReduceToPoleInduced, GetParam().Arguments());
        EXPECT_LT(middleHalfError(out, pole), kTolerance) << "code 41";
    }
    const auto out = line_.Apply(Anomaly(), ReduceToPoleArbitrary, GetParam().Arguments());
    EXPECT_LT(middleHalfError(out, pole), kTolerance) << "code 42";
}

// Reduced to the equator: the factor -(A.x)^2 / (theta_F theta_M) is
// theta_A^2 / (theta_F theta_M) for the auxiliary direction laid horizontal,
// theta_A = j s A.x. So the result is the anomaly with field and
// magnetization both equal to (A.x, 0) in the plane of the line: horizontal,
// along the line, scaled by A.x = cos(I_A) cos(D_A - az) each (A's own
// inclination enters only through that cosine), with the magnitude J
// unchanged. For an auxiliary direction horizontal and along the line it is
// the anomaly at the magnetic equator for a line running north-south.
TEST_P(Directions, ReductionToTheEquatorIsTheAnomalyUnderAHorizontalField)
{
    const PlaneDirection a = GetParam().Auxiliary();
    const auto equator = Anomaly({a.s, 0.0}, {a.s, 0.0});
    if (GetParam().magMode != 2) {
        const auto out = line_.Apply(Anomaly(), ReduceToEquatorInduced, GetParam().Arguments());
        EXPECT_LT(middleHalfError(out, equator), kTolerance) << "code 51";
    }
    const auto out = line_.Apply(Anomaly(), ReduceToEquatorArbitrary, GetParam().Arguments());
    EXPECT_LT(middleHalfError(out, equator), kTolerance) << "code 52";
}

// Prisms as layers, each side on a sample (where the boxcar takes half its
// value) or midway between two.
const Prism kPrisms[] = {
    {-200.0, 200.0, 100.0, 110.0, kDensity, kMagnetization},   // thin slab
    {-1005.0, 1995.0, 50.0, 400.0, kDensity, kMagnetization},  // wide and thick
    {-25.0, 35.0, 80.0, 300.0, kDensity, kMagnetization},      // narrow and deep
};

// Code 71 on a profile of magnetization (A/m) across a layer between
// depthTop and depthBottom. It carries no constant: its factor is
// 2 pi theta_F theta_M (e^(-k top) - e^(-k bottom)), the layer's anomaly
// without mu0/4pi: for magnetization in A/m the output times mu0/4pi is
// tesla, times 100 nanotesla (mu0/4pi * 1e9 = 100 nT m/A). With
// magnetization in emu/cm^3 it would be gauss.
TEST_P(Directions, MagneticLayerIsThePrismsAnomaly)
{
    constexpr double kNanoteslaPerOutput = bodies::kMu0Over4Pi * bodies::kNanoteslaPerTesla;
    const PlaneDirection f = GetParam().Field();
    const PlaneDirection m = GetParam().Magnetization();
    for (const Prism& prism : kPrisms) {
        KernelArguments a = GetParam().Arguments();
        a.depthTop = prism.top;
        a.depthBottom = prism.bottom;
        auto out =
            line_.Apply(sampled([&](double s) { return bodies::LayerMagnetization(prism, s); }), MagneticLayer, a);
        for (double& v : out) v *= kNanoteslaPerOutput;
        const auto want = sampled([&](double s) { return bodies::TotalFieldAnomaly(prism, f, m, s); });
        EXPECT_LT(middleHalfError(out, want), kTolerance) << prism.left << " " << prism.top;
    }
}

std::string directionName(const testing::TestParamInfo<DirectionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cylinder, Directions, testing::ValuesIn(kDirections), directionName);

// Code 72 on a profile of density contrast (kg/m^3): gravity in mGal.
TEST(Layers, GravityLayerIsThePrismsGravity)
{
    ProfileFilter line(kCount, kInterval, kFirst);
    for (const Prism& prism : kPrisms) {
        KernelArguments a;
        a.depthTop = prism.top;
        a.depthBottom = prism.bottom;
        const auto out = line.Apply(sampled([&](double s) { return bodies::LayerDensity(prism, s); }), GravityLayer, a);
        const auto want = sampled([&](double s) { return bodies::Gravity(prism, s); });
        EXPECT_LT(middleHalfError(out, want), kTolerance) << prism.left << " " << prism.top;
    }
}

struct ContinuationCase {
    const char* name;
    double height;  // m, positive upward
    double base;    // level of the data (m, positive down)
};
void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.name; }

const ContinuationCase kContinuations[] = {
    {"Up50", 50.0, 0.0},
    {"Up250FromRaisedBase", 250.0, -30.0},
    {"Up1000", 1000.0, 0.0},
    {"Down20", -20.0, 0.0},
};

class Continuations : public testing::TestWithParam<ContinuationCase> {};

// The field continued up by h is the field of the same body h deeper; a
// short way down, h shallower. Only depthTop - continuationBase matters.
TEST_P(Continuations, IsTheFieldOfTheBodyMovedByTheHeight)
{
    ProfileFilter line(kCount, kInterval, kFirst);
    KernelArguments a;
    a.continuationBase = GetParam().base;
    a.depthTop = GetParam().base - GetParam().height;
    Cylinder moved = kCylinder;
    moved.depth += GetParam().height;

    const auto gravity = line.Apply(sampled([](double s) { return bodies::Gravity(kCylinder, s); }), Continuation, a);
    EXPECT_LT(middleHalfError(gravity, sampled([&](double s) { return bodies::Gravity(moved, s); })), kTolerance);

    const PlaneDirection f = bodies::ProjectOntoLine(5.0, 55.0, 40.0);
    const PlaneDirection m = bodies::ProjectOntoLine(120.0, -20.0, 40.0);
    const auto anomaly =
        line.Apply(sampled([&](double s) { return bodies::TotalFieldAnomaly(kCylinder, f, m, s); }), Continuation, a);
    EXPECT_LT(middleHalfError(anomaly, sampled([&](double s) { return bodies::TotalFieldAnomaly(moved, f, m, s); })),
              kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cylinder, Continuations, testing::ValuesIn(kContinuations),
                         [](const auto& info) { return std::string(info.param.name); });

// First derivatives of gravity along the line and downward (mGal/m).
TEST(Derivatives, FirstOrderAreTheExactGradients)
{
    ProfileFilter line(kCount, kInterval, kFirst);
    const auto gravity = sampled([](double s) { return bodies::Gravity(kCylinder, s); });
    KernelArguments a;
    a.derivativeOrder = 1.0;
    EXPECT_LT(middleHalfError(line.Apply(gravity, AlongLineDerivative, a),
                              sampled([](double s) { return bodies::GravityAlongLineDerivative(kCylinder, s); })),
              kTolerance);
    EXPECT_LT(middleHalfError(line.Apply(gravity, VerticalDerivative, a),
                              sampled([](double s) { return bodies::GravityVerticalDerivative(kCylinder, s); })),
              kTolerance);
}

struct ButterworthCase {
    double order;
    double cutoffWavelength;  // m
};
void PrintTo(const ButterworthCase& c, std::ostream* os)
{
    *os << "order " << c.order << ", cut-off " << c.cutoffWavelength << " m";
}

class Butterworth : public testing::TestWithParam<ButterworthCase> {};

// Sinusoids at exact bin wavenumbers pass through the FFT without leakage,
// so each one's gain and phase can be read off by projection: the low-pass
// gain is 1 / (1 + (k / kc)^order), the high-pass gain its complement, and
// neither shifts the phase.
TEST_P(Butterworth, EachWavelengthHasTheFormulasGain)
{
    const int bins[] = {1, 7, 40, 120, 410, 1000, 2047};
    const double length = kCount * kInterval;
    ProfileFilter line(kCount, kInterval, 0.0);
    std::vector<double> profile(kCount, 0.0);
    for (int b : bins) {
        const double k = 2.0 * kPi * b / length;
        for (int j = 0; j < kCount; ++j) profile[j] += (1.0 + 0.01 * b) * std::cos(k * line.Position(j) + 0.3 * b);
    }
    KernelArguments a;
    a.butterworthOrder = GetParam().order;
    a.butterworthCutoff = 2.0 * kPi / GetParam().cutoffWavelength;
    for (int type : {ButterworthLowPass, ButterworthHighPass}) {
        const auto out = line.Apply(profile, type, a);
        for (int b : bins) {
            const double k = 2.0 * kPi * b / length;
            double inPhase = 0.0, quadrature = 0.0;
            for (int j = 0; j < kCount; ++j) {
                inPhase += out[j] * std::cos(k * line.Position(j) + 0.3 * b);
                quadrature += out[j] * std::sin(k * line.Position(j) + 0.3 * b);
            }
            const double amplitude = (1.0 + 0.01 * b) * kCount / 2.0;
            const double lowPass = 1.0 / (1.0 + std::pow(k / a.butterworthCutoff, GetParam().order));
            const double gain = type == ButterworthLowPass ? lowPass : 1.0 - lowPass;
            EXPECT_NEAR(inPhase / amplitude, gain, 1e-12) << type << " bin " << b;
            EXPECT_NEAR(quadrature / amplitude, 0.0, 1e-12) << type << " bin " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, Butterworth,
                         testing::Values(ButterworthCase{4.0, 300.0}, ButterworthCase{2.0, 1000.0},
                                         ButterworthCase{8.0, 120.0}, ButterworthCase{1.5, 2000.0}));

struct ReversalCase {
    int type;
    int magMode;
    double sign;  // -1 where the output is a component or derivative along the line
};
void PrintTo(const ReversalCase& c, std::ostream* os) { *os << "code " << c.type << ", magMode " << c.magMode; }

const ReversalCase kReversals[] = {
    {Continuation, 1, 1.0},          {AlongLineDerivative, 1, -1.0},   {VerticalDerivative, 1, 1.0},
    {HorizontalComponent, 1, -1.0},  {VerticalComponent, 1, 1.0},      {ReduceToPoleInduced, 1, 1.0},
    {ReduceToPoleArbitrary, 2, 1.0}, {ReduceToEquatorInduced, 1, 1.0}, {ReduceToEquatorArbitrary, 2, 1.0},
    {PseudoGravity, 1, 1.0},         {PseudoGravity, 2, 1.0},          {PseudoMagnetic, 1, 1.0},
    {PseudoMagnetic, 2, 1.0},        {MagneticLayer, 1, 1.0},          {MagneticLayer, 2, 1.0},
    {GravityLayer, 1, 1.0},          {ButterworthLowPass, 1, 1.0},     {ButterworthHighPass, 1, 1.0},
};

class Reversal : public testing::TestWithParam<ReversalCase> {};

// The same profile run the other way (azimuth + 180 degrees, samples in
// reverse order) gives the reversed output, negated for quantities measured
// along the line. This holds to rounding for any profile, so the input is a
// deliberately lopsided one.
TEST_P(Reversal, OppositeDirectionGivesTheReversedOutput)
{
    ProfileFilter line(kCount, kInterval, kFirst);
    const Cylinder left{-800.0, 150.0, 50.0, kDensity, kMagnetization};
    const Cylinder right{1300.0, 60.0, 20.0, -kDensity, 2.0 * kMagnetization};
    const PlaneDirection f = bodies::ProjectOntoLine(8.0, 57.0, 25.0);
    const PlaneDirection m = bodies::ProjectOntoLine(140.0, -30.0, 25.0);
    const auto profile = sampled(
        [&](double s) { return bodies::TotalFieldAnomaly(left, f, m, s) + bodies::TotalFieldAnomaly(right, f, f, s); });
    std::vector<double> reversed(profile.rbegin(), profile.rend());

    const int code = GetParam().type;
    KernelArguments a;
    a.magMode = GetParam().magMode;
    a.fieldVector = {kFieldIntensity, 8.0, 57.0};
    a.magVector = {kMagnetization, 140.0, -30.0};
    a.auxVector = {0.0, 35.0, 10.0};
    a.density = kDensity;
    a.magnetization = kMagnetization;
    a.continuationBase = 0.0;
    a.depthTop = -40.0;
    a.derivativeOrder = 1.0;  // the sign flip of a reversed line holds for integer orders
    a.butterworthOrder = 3.0;
    a.butterworthCutoff = 2.0 * kPi / 500.0;
    if (code == MagneticLayer || code == GravityLayer) {
        a.depthTop = 40.0;
        a.depthBottom = 90.0;
    }
    a.lineAzimuth = 25.0;
    const auto forward = line.Apply(profile, code, a);
    a.lineAzimuth = 205.0;
    const auto backward = line.Apply(reversed, code, a);

    double peak = 0.0;
    for (double v : forward) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.0);
    for (int j = 0; j < kCount; ++j) {
        ASSERT_NEAR(backward[j], GetParam().sign * forward[kCount - 1 - j], 1e-9 * peak) << "sample " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, Reversal, testing::ValuesIn(kReversals), [](const auto& info) {
    return std::to_string(info.param.type) + "_magMode" + std::to_string(info.param.magMode);
});

}  // namespace
