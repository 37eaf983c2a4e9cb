#include "core/Errors.h"
#include "FilterSpectrum.h"
#include "core/LineInput.h"
#include "core/TransformSettings.h"
#include "ScratchFolder.h"
#include "run/SurveyStream.h"
#include "StreamedSurvey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

using namespace brisandel;
using brisandel::testing_support::ScratchFolder;
const auto streamedChannel = [](const std::string& path, const std::string& name) {
    return brisandel::testing_support::channelOf(path, name);
};

// Every name and number, with the options each needs, mapped to the kernel's
// code and arguments.
struct TransformRow {
    const char* type;
    bool arbitrary;
    int code;
    int magMode;
    TransformInputs inputs;
    double KernelSettings::*member;  // the converted argument checked
    double expected;
};

class TransformMapping : public testing::TestWithParam<TransformRow> {};

TEST_P(TransformMapping, NamesNumbersAndConversions)
{
    const auto& row = GetParam();
    ResolvedTransform t = resolveTransform(row.type, row.arbitrary);
    KernelSettings k = kernelSettings(t, row.inputs);
    EXPECT_EQ(k.code, row.code);
    EXPECT_EQ(k.magMode, row.magMode);
    if (row.member) {
        EXPECT_DOUBLE_EQ(k.*row.member, row.expected);
    }
}

namespace {
TransformInputs with(std::initializer_list<std::pair<std::optional<double> TransformInputs::*, double>> values)
{
    TransformInputs in;
    for (auto [m, v] : values) in.*m = v;
    return in;
}
const TransformInputs kField =
    with({{&TransformInputs::fieldDeclination, 10}, {&TransformInputs::fieldInclination, 60}});
TransformInputs kPoisson = with({{&TransformInputs::fieldDeclination, 10},
                                 {&TransformInputs::fieldInclination, 60},
                                 {&TransformInputs::fieldIntensity, 50000},
                                 {&TransformInputs::density, 300},
                                 {&TransformInputs::susceptibility, 0.01}});
TransformInputs kArbitrary = with({{&TransformInputs::fieldDeclination, 10},
                                   {&TransformInputs::fieldInclination, 60},
                                   {&TransformInputs::magDeclination, 40},
                                   {&TransformInputs::magInclination, 20}});
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, TransformMapping,
    testing::Values(
        // 100 m up is h = depthTop - continuationBase = -100.
        TransformRow{"continuation", false, 11, 1, with({{&TransformInputs::height, 100}}), &KernelSettings::depthTop,
                     -100},
        TransformRow{"11", false, 11, 1, with({{&TransformInputs::height, -25}}), &KernelSettings::depthTop, 25},
        TransformRow{"along-line-derivative", false, 21, 1, {}, &KernelSettings::derivativeOrder, 1},
        TransformRow{"22", false, 22, 1, with({{&TransformInputs::order, 2}}), &KernelSettings::derivativeOrder, 2},
        TransformRow{"horizontal-component", false, 31, 1, kField, nullptr, 0},
        TransformRow{"32", false, 32, 1, kField, nullptr, 0},
        TransformRow{"reduce-to-pole", false, 41, 1, kField, &KernelSettings::fieldInclination, 60},
        TransformRow{"reduce-to-pole", true, 42, 2, kArbitrary, &KernelSettings::magDeclination, 40},
        TransformRow{"42", false, 42, 2, kArbitrary, &KernelSettings::magInclination, 20},
        TransformRow{"reduce-to-equator", false, 51, 1, kField, &KernelSettings::auxDeclination, 10},
        TransformRow{"52", false, 52, 2, kArbitrary, nullptr, 0},
        // J = k F / 100 A/m.
        TransformRow{"pseudo-gravity", false, 61, 1, kPoisson, &KernelSettings::magnetization, 5},
        TransformRow{"62", false, 62, 1, kPoisson, &KernelSettings::density, 300},
        TransformRow{"magnetic-layer", false, 71, 1,
                     with({{&TransformInputs::top, 100}, {&TransformInputs::bottom, 300}}),
                     &KernelSettings::depthBottom, 300},
        // The layer's anomaly in nT for a magnetization in A/m: mu0 / 4 pi * 1e9.
        TransformRow{"71", true, 71, 2, with({{&TransformInputs::top, 0}, {&TransformInputs::bottom, 50}}),
                     &KernelSettings::outputScale, 100},
        TransformRow{"72", false, 72, 1, with({{&TransformInputs::top, 0}, {&TransformInputs::bottom, 50}}),
                     &KernelSettings::depthTop, 0},
        // A 1000 m wavelength is 2 pi / 1000 radians per metre.
        TransformRow{"lowpass", false, 81, 1, with({{&TransformInputs::cutoff, 1000}}),
                     &KernelSettings::butterworthCutoff, 6.283185307179586 / 1000},
        TransformRow{"82", false, 82, 1, with({{&TransformInputs::cutoff, 500}, {&TransformInputs::order, 8}}),
                     &KernelSettings::butterworthOrder, 8}));

TEST(TransformMapping, RefusesUnknownTypesAndMissingInputs)
{
    EXPECT_THROW(resolveTransform("reduce-to-moon", false), InputError);
    EXPECT_THROW(resolveTransform("63", false), InputError);
    const std::pair<const char*, TransformInputs> missing[] = {
        {"continuation", {}},
        {"reduce-to-pole", {}},
        {"reduce-to-pole", kArbitrary},  // a magnetization direction without --mag-type arbitrary
        {"pseudo-gravity", kField},
        {"magnetic-layer", with({{&TransformInputs::top, 300}, {&TransformInputs::bottom, 100}})},
        {"lowpass", with({{&TransformInputs::cutoff, 0}})},
    };
    for (const auto& [type, in] : missing)
        EXPECT_THROW(kernelSettings(resolveTransform(type, false), in), InputError) << type;
    EXPECT_THROW(kernelSettings(resolveTransform("reduce-to-pole", true), kField), InputError);
}

TEST(TransformGain, CapKeepsPhaseAndThetaFindsTheHorizontalField)
{
    // Field horizontal and along the line: theta = i sign(k), |theta| = 1.
    ResolvedTransform t = resolveTransform("reduce-to-pole", false);
    TransformInputs in = with({{&TransformInputs::fieldDeclination, 0}, {&TransformInputs::fieldInclination, 0}});
    KernelSettings k = kernelSettings(t, in);
    EXPECT_NEAR(smallestTheta(k, 0.0), 1.0, 1e-12);
    // Across the line the horizontal field vanishes from the plane.
    EXPECT_LT(smallestTheta(k, 90.0), 1e-6);
    // Pseudo-gravity of a magnetization with its own direction divides by
    // its theta as well.
    TransformInputs poisson = kPoisson;
    poisson.fieldInclination = 90.0;
    EXPECT_NEAR(smallestTheta(kernelSettings(resolveTransform("pseudo-gravity", false), poisson), 0.0), 1.0, 1e-12);
    poisson.magDeclination = 90.0;
    poisson.magInclination = 0.0;
    EXPECT_LT(smallestTheta(kernelSettings(resolveTransform("pseudo-gravity", true), poisson), 0.0), 1e-6);

    // A nearly horizontal field across the line: 1/theta^2 is huge; capped
    // at 10, the factor keeps its phase.
    in = with({{&TransformInputs::fieldDeclination, 0}, {&TransformInputs::fieldInclination, 2}});
    k = kernelSettings(t, in);
    const std::int32_t n = 8;
    std::vector<SpectrumBin> plain(n, SpectrumBin{1.0, 0.0}), capped = plain;
    applyTransform(k, plain.data(), n, 10.0, 80.0, std::nullopt);
    applyTransform(k, capped.data(), n, 10.0, 80.0, 10.0);
    for (int j = 1; j < n; ++j) {
        double mp = std::hypot(plain[j].re, plain[j].im) * n, mc = std::hypot(capped[j].re, capped[j].im) * n;
        EXPECT_GT(mp, 10.0);
        EXPECT_NEAR(mc, 10.0, 1e-9);
        EXPECT_NEAR(std::atan2(plain[j].im, plain[j].re), std::atan2(capped[j].im, capped[j].re), 1e-12);
    }
}

// The largest gain is taken by squares and one hypot; squares that
// underflow or overflow, NaN and infinity must come out as hypot gives them.
TEST(TransformGain, LargestMagnitudeIsTheLargestHypotWithNaNLeftOut)
{
    const double nan = std::nan("");
    const struct {
        std::vector<SpectrumBin> bins;
        double want;
    } cases[] = {
        {{{3, 4}, {1, 1}, {-4, 3}}, 5.0},
        {{{nan, 0}, {0, 2}, {1, nan}}, 2.0},
        {{{1e-200, 1e-200}, {0, 0}}, std::hypot(1e-200, 1e-200)},
        {{{1e200, 1e200}, {1e200, 0}, {1, 0}}, std::hypot(1e200, 1e200)},
        {{{1, 0}, {-INFINITY, 0}}, INFINITY},
        {{{0, 0}}, 0.0},
        {{}, 0.0},
        // Past four bins, the largest at each place among them.
        {{{1, 0}, {0, 1}, {2, 2}, {-1, 0}, {0, -3}, {2, -2}, {1, 1}, {0, 0}, {0.5, 0}}, 3.0},
        {{{1, 0}, {0, 1}, {2, 2}, {-1, 0}, {0, -1}, {2, -2}, {1, 1}, {0, 0}, {0, 7}}, 7.0},
        {{{1, 0}, {1e-200, 0}, {0, 0}, {1, 1}, {1e200, 1e200}, {nan, 1}, {3, 0}, {2, 0}}, std::hypot(1e200, 1e200)},
        {{{6, 0}, {1e-200, 0}, {0, 0}, {1, 1}, {nan, 0}, {5, 0}}, 6.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(largestMagnitude(c.bins.data(), static_cast<std::int32_t>(c.bins.size())), c.want);
    // Bins of the same square but of other parts, whose hypots differ in
    // the last bit: the first of them counts, wherever it lies.
    const SpectrumBin one{0.02834747652200631, 0.8357651039198697}, other{0.36189960418791484, 0.7538803385445113};
    ASSERT_EQ(one.re * one.re + one.im * one.im, other.re * other.re + other.im * other.im);
    ASSERT_NE(std::hypot(one.re, one.im), std::hypot(other.re, other.im));
    for (std::size_t first = 0; first < 11; ++first)
        for (const auto& [a, b] : {std::pair(one, other), std::pair(other, one)}) {
            std::vector<SpectrumBin> bins(11, SpectrumBin{0.5, 0.5});
            bins[first] = a;
            for (std::size_t k = first + 1; k < bins.size(); k += 2) bins[k] = b;
            EXPECT_EQ(largestMagnitude(bins.data(), 11), std::hypot(a.re, a.im)) << first;
        }

    // A chain's largest gain, capped or not, is the largest magnitude of
    // its factor in the output's unit.
    const KernelSettings k =
        kernelSettings(resolveTransform("reduce-to-pole", false),
                       with({{&TransformInputs::fieldDeclination, 0}, {&TransformInputs::fieldInclination, 2}}));
    const std::int32_t n = 16;
    std::vector<SpectrumBin> factor(n, SpectrumBin{1.0, 0.0});
    applyTransform(k, factor.data(), n, 10.0, 80.0, std::nullopt);
    double want = 0.0;
    for (const SpectrumBin& f : factor) want = std::max(want, std::hypot(f.re, f.im) * n);
    for (const std::optional<double> cap : {std::optional<double>(), std::optional<double>(10.0)}) {
        std::vector<SpectrumBin> bins(n, SpectrumBin{0.5, -0.25});
        double largest = -1.0;
        applyTransforms(std::span(&k, 1), bins.data(), n, 10.0, 80.0, cap, &largest);
        EXPECT_DOUBLE_EQ(largest, cap ? *cap : want);
    }
}

namespace {
KernelSettings settingsOf(const char* type, const TransformInputs& in)
{
    return kernelSettings(resolveTransform(type, false), in);
}
}  // namespace

TEST(TransformChain, OnePassIsTheProductOfTheSeparateFactors)
{
    const KernelSettings up = settingsOf("continuation", with({{&TransformInputs::height, 50}}));
    const KernelSettings dz = settingsOf("vertical-derivative", {});
    const KernelSettings low =
        settingsOf("lowpass", with({{&TransformInputs::cutoff, 80}, {&TransformInputs::order, 6}}));
    const std::int32_t n = 16;
    std::vector<SpectrumBin> spectrum(n);
    for (int j = 0; j < n; ++j) spectrum[j] = {std::cos(0.7 * j) + 0.25, std::sin(1.3 * j)};
    for (std::optional<double> cap : {std::optional<double>{}, std::optional<double>{0.003}}) {
        std::vector<SpectrumBin> chained = spectrum, separate = spectrum, factor(n, SpectrumBin{1.0, 0.0});
        const KernelSettings chain[] = {up, dz, low};
        applyTransforms(chain, chained.data(), n, 10.0, 30.0, cap);
        for (const KernelSettings& k : chain) applyTransform(k, factor.data(), n, 10.0, 30.0, std::nullopt);
        for (int j = 0; j < n; ++j) {
            // Each separate run divides by n; the chain does once.
            double fr = factor[j].re * n * n * n, fi = factor[j].im * n * n * n;
            double m = std::hypot(fr, fi);
            if (cap && m > *cap) fr = fr / m * *cap, fi = fi / m * *cap;
            const SpectrumBin x = separate[j];
            const SpectrumBin expected{(fr * x.re - fi * x.im) / n, (fr * x.im + fi * x.re) / n};
            EXPECT_NEAR(chained[j].re, expected.re, 1e-12 * (1 + std::fabs(expected.re))) << j;
            EXPECT_NEAR(chained[j].im, expected.im, 1e-12 * (1 + std::fabs(expected.im))) << j;
        }
    }
}

TEST(TransformChain, TrendFollowsEveryStep)
{
    const KernelSettings up = settingsOf("continuation", with({{&TransformInputs::height, 50}}));
    const KernelSettings dx = settingsOf("along-line-derivative", {});
    const KernelSettings dx0 = settingsOf("along-line-derivative", with({{&TransformInputs::order, 0}}));
    const KernelSettings dz = settingsOf("vertical-derivative", {});
    const KernelSettings layer =
        settingsOf("gravity-layer", with({{&TransformInputs::top, 0}, {&TransformInputs::bottom, 10}}));
    const double layerGain = chainTrend(std::span(&layer, 1), std::nullopt).gain;
    ASSERT_NE(layerGain, 0.0);
    struct Row {
        std::vector<KernelSettings> chain;
        std::optional<double> cap;
        double gain, slopePerInterval;
    } rows[] = {
        {{up}, {}, 1.0, 0.0},
        {{dx}, {}, 0.0, 1.0},
        {{dx0}, {0.5}, 0.5, 0.0},  // the cap holds for the identity's trend as for its other bins
        {{up, dx}, {}, 0.0, 1.0},
        {{dx, layer}, {}, 0.0, layerGain},  // the derivative's constant through the layer's factor at k = 0
        {{dx, dx}, {}, 0.0, 0.0},           // a straight line's second derivative
        {{dz, up}, {}, 0.0, 0.0},
        {{layer, up}, {}, layerGain, 0.0},
    };
    for (const auto& row : rows) {
        TrendRule t = chainTrend(row.chain, row.cap);
        EXPECT_DOUBLE_EQ(t.gain, row.gain);
        EXPECT_DOUBLE_EQ(t.slopePerInterval, row.slopePerInterval);
    }
}

// A straight line's slope b through a factor whose imaginary part is c k
// near k = 0 leaves the constant c b: for the magnetic layer, a
// magnetization growing along the line, c = 2 pi (F.x M.z + F.z M.x)
// (bottom - top) times the layer's 100 nT per A/m; it turns with the line's
// direction. The pseudo-magnetic transform leaves a straight line out (a
// regional), and factors with a sign(k) part (the reduction to the pole) or
// no imaginary part leave nothing.
TEST(TransformChain, ASlopeLeavesTheConstantOfTheFactorsAlongLineDerivative)
{
    TransformInputs layerInputs = kField;
    layerInputs.top = 100.0;
    layerInputs.bottom = 300.0;
    const KernelSettings layer = settingsOf("magnetic-layer", layerInputs);
    const double azimuth = 30.0;
    const ProfileDirection f = ProjectDirection(10.0, 60.0, azimuth);
    const double c = 2.0 * 3.141592653589793 * 2.0 * f.x * f.z * 200.0 * 100.0;
    const KernelSettings pm = settingsOf("pseudo-magnetic", kPoisson);
    const KernelSettings up = settingsOf("continuation", with({{&TransformInputs::height, 50}}));
    const KernelSettings rtp = settingsOf("reduce-to-pole", kField);
    const KernelSettings dz = settingsOf("vertical-derivative", {});
    struct Row {
        std::vector<KernelSettings> chain;
        double azimuth, gain, slopePerInterval;
    } rows[] = {
        {{layer}, azimuth, 0.0, c},     {{layer}, azimuth + 180.0, 0.0, -c},  // the reversed line
        {{up, layer}, azimuth, 0.0, c}, {{layer, up}, azimuth, 0.0, c},      {{pm}, azimuth, 0.0, 0.0},
        {{rtp}, azimuth, 0.0, 0.0},     {{dz}, azimuth, 0.0, 0.0},
    };
    for (const auto& row : rows) {
        TrendRule t = chainTrend(row.chain, std::nullopt, row.azimuth);
        EXPECT_DOUBLE_EQ(t.gain, row.gain);
        EXPECT_NEAR(t.slopePerInterval, row.slopePerInterval, 1e-6 * std::fabs(c));
    }
}

// Results that overflow become gaps with a warning of their count; a line
// with none left fails the run (std::runtime_error, exit 1, not the input's
// fault), naming the line. The trend put back at a gain near the largest
// double overflows where the trend passes 1.8 (line A: 1 + i).
TEST(FiniteResults, GapsWithACountAndALineWithNoneFails)
{
    const ScratchFolder folder;
    const auto run = [&](const char* text, DiagnosticSink* diagnostics) {
        const std::string path = folder / "in.csv";
        std::ofstream(path) << text;
        InputOptions options;
        options.path = path;
        options.geometry.interval = 10.0;
        options.geometry.azimuth = 0.0;
        options.diagnostics = diagnostics;
        SurveyStream survey(options);
        PipelineOptions pipeline;
        pipeline.trendGain = 1e308;
        const LineOperation keep = [](const SurveyLine&, SpectrumBin*, std::int32_t) {};
        survey.run(keep, pipeline, {"pm", "nT", std::nullopt}, folder / "out.csv");
        return streamedChannel(folder / "out.csv", "pm");
    };
    DiagnosticList said;
    const std::vector<double> result = run("line,g\nA,1\nA,3\nA,\nA,4\nB,1\nB,1\n", &said);
    ASSERT_EQ(result.size(), 6u);
    EXPECT_TRUE(std::isfinite(result[0]));
    EXPECT_TRUE(std::isnan(result[1]));
    EXPECT_TRUE(std::isnan(result[2]));
    EXPECT_TRUE(std::isnan(result[3]));
    EXPECT_TRUE(std::isfinite(result[4]) && std::isfinite(result[5]));
    ASSERT_EQ(said.items.size(), 1u);
    EXPECT_EQ(said.items[0].text, "2 results are infinite or NaN, written as empty cells (first in line 'A')");
    try {
        run("line,g\nA,1\nA,3\nA,\nA,4\nB,5\nB,6\n", nullptr);
        ADD_FAILURE() << "a line without results passed";
    } catch (const InputError&) {
        ADD_FAILURE() << "not a failure of the run (exit 1)";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("every result of line 'B' is infinite or NaN"), std::string::npos)
            << e.what();
    }
}

// The plug-in's gain is read off the spectrum it filtered: the largest
// |out / in| over the bins where the input is not zero.
TEST(TransformGain, LargestRatioIsTheLargestGainWhereThereWasInput)
{
    const struct {
        std::vector<SpectrumBin> in, out;
        double want;
    } cases[] = {
        {{{1, 0}, {0, 2}, {3, 4}}, {{2, 0}, {0, -2}, {-6, 8}}, 2.0},
        {{{0, 0}, {1, 1}}, {{5, 0}, {3, 3}}, 3.0},  // no input, no gain read
        {{{1e-150, 0}, {1, 0}}, {{1e-146, 0}, {2, 0}}, 1e4},
        {{{1e-170, 0}, {1, 0}}, {{1, 0}, {2, 0}}, 2.0},  // too small to square: left out
        {{{0, 0}}, {{1, 0}}, 0.0},
        {{}, {}, 0.0},
    };
    for (const auto& c : cases) {
        const double got = largestRatio(c.out.data(), c.in.data(), static_cast<std::int32_t>(c.in.size()));
        EXPECT_NEAR(got, c.want, 1e-15 * c.want);
    }
}
