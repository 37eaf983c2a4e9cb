#include "core/Precondition.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brisandel;

TEST(Precondition, FastLengthsHaveOnlySmallPrimeFactors)
{
    const std::pair<std::size_t, std::size_t> cases[] = {{1, 1},   {2, 2},     {11, 12},     {13, 14},
                                                         {97, 98}, {121, 125}, {4097, 4116}, {8193, 8232}};
    for (auto [m, n] : cases) EXPECT_EQ(fastLength(m), n) << m;
}

TEST(Precondition, MirrorRemovesTheTrendAndClosesThePeriodSmoothly)
{
    const std::size_t n = 101;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 5.0 + 0.25 * i + std::sin(0.2 * i);
    PadOptions options{PadMode::Mirror, 0.5};
    PaddedLayout layout = padLayout(n, options);
    EXPECT_EQ(layout.offset, 51u);  // half of 101, rounded
    EXPECT_GE(layout.length, n + 100);
    std::vector<double> out(layout.length);
    precondition(v.data(), layout, options, out.data());
    // Mirror image about the end samples under the raised cosine: the first
    // extension sample has weight (1 + cos(pi / (e + 1))) / 2, the last
    // (1 + cos(pi e / (e + 1))) / 2; zeros after it.
    const std::size_t e = layout.offset;
    const double first = 0.5 * (1.0 + std::cos(M_PI / static_cast<double>(e + 1)));
    const double last = 0.5 * (1.0 + std::cos(M_PI * static_cast<double>(e) / static_cast<double>(e + 1)));
    EXPECT_DOUBLE_EQ(out[e + n], first * out[e + n - 2]);
    EXPECT_DOUBLE_EQ(out[e - 1], first * out[e + 1]);
    EXPECT_DOUBLE_EQ(out[0], last * out[e + e]);
    for (std::size_t j = e + n + e; j < layout.length; ++j) EXPECT_EQ(out[j], 0.0) << j;
    // Largest step anywhere on the circle stays of the order of the data's own.
    double step = 0.0;
    for (std::size_t j = 0; j < layout.length; ++j)
        step = std::max(step, std::fabs(out[(j + 1) % layout.length] - out[j]));
    EXPECT_LT(step, 0.25);
    std::vector<double> back(n);
    cutBack(out.data(), layout, 1.0, 0.0, back.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], v[i], 1e-12);
    // Without the trend, plus its slope per sample as a constant.
    std::vector<double> slope(n);
    cutBack(out.data(), layout, 0.0, 2.0, slope.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(slope[i], out[layout.offset + i] + 2.0 * layout.trendSlope, 1e-12);
}

TEST(Precondition, NoneAndZeroModes)
{
    PadOptions none{PadMode::None, 0.5};
    EXPECT_EQ(padLayout(101, none).length, 101u);
    EXPECT_EQ(padLayout(101, none).offset, 0u);
    PadOptions zero{PadMode::Zero, 0.25};
    PaddedLayout layout = padLayout(8, zero);
    EXPECT_EQ(layout.offset, 2u);
    EXPECT_EQ(layout.length, 12u);
    std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 9}, out(layout.length);
    precondition(v.data(), layout, zero, out.data());
    // The least-squares line is 37/8 + 13/12 (i - 3.5); what is left of it
    // sits between two zeros on each side.
    EXPECT_DOUBLE_EQ(layout.trendMean, 4.625);
    EXPECT_NEAR(layout.trendSlope, 13.0 / 12.0, 1e-15);
    const double expected[] = {0, 0, 1.0 / 6, 1.0 / 12, 0, -1.0 / 12, -1.0 / 6, -0.25, -1.0 / 3, 7.0 / 12, 0, 0};
    for (std::size_t j = 0; j < layout.length; ++j) EXPECT_NEAR(out[j], expected[j], 1e-14) << j;
}

// Five samples, every value of the extended series written out.
TEST(Precondition, MirrorOfAShortLineSampleBySample)
{
    const std::vector<double> v{0, 1, 0, -1, 0};
    PadOptions options{PadMode::Mirror, 0.5};  // half the line on each side
    PaddedLayout layout = padLayout(v.size(), options);
    ASSERT_EQ(layout.offset, 3u);   // round(2.5)
    ASSERT_EQ(layout.length, 12u);  // 5 + 2 * 3 = 11, padded to 12
    std::vector<double> out(layout.length);
    precondition(v.data(), layout, options, out.data());
    // Trend 0 - 0.2 (i - 2) leaves -0.4, 0.8, 0, -0.8, 0.4; the weights are
    // (1 + cos(pi j / 4)) / 2 for j = 1, 2, 3.
    const double w1 = 0.5 * (1.0 + std::sqrt(0.5)), w2 = 0.5, w3 = 0.5 * (1.0 - std::sqrt(0.5));
    const double expected[] = {w3 * -0.8, w2 * 0.0, w1 * 0.8,  -0.4,     0.8,      0.0,
                               -0.8,      0.4,      w1 * -0.8, w2 * 0.0, w3 * 0.8, 0.0};
    for (std::size_t j = 0; j < layout.length; ++j) EXPECT_NEAR(out[j], expected[j], 1e-15) << j;
}

TEST(Precondition, OddExtensionOfAShortLineSampleBySample)
{
    const std::vector<double> v{0, 1, 0, -1, 0};
    PadOptions options;  // odd, half the line on each side
    PaddedLayout layout = padLayout(v.size(), options);
    ASSERT_EQ(layout.offset, 3u);
    ASSERT_EQ(layout.length, 35u);  // three times 5 + 2 * 3 = 33, padded to 35
    std::vector<double> out(layout.length);
    precondition(v.data(), layout, options, out.data());
    // Both ends are 0, so no trend; 2 f(end) - f(end - j) under the squares
    // of the weights (1 + cos(pi j / 4)) / 2 for j = 1, 2, 3; zeros after.
    const double w1 = std::pow(0.5 * (1.0 + std::sqrt(0.5)), 2), w3 = std::pow(0.5 * (1.0 - std::sqrt(0.5)), 2);
    const double expected[] = {w3, 0.0, -w1, 0.0, 1.0, 0.0, -1.0, 0.0, w1, 0.0, -w3};
    for (std::size_t j = 0; j < layout.length; ++j)
        EXPECT_NEAR(out[j], j < std::size(expected) ? expected[j] : 0.0, 1e-15) << j;
}

// The default: the line through the end levels comes out, so what is left
// starts and ends near zero; the reflection through the end sample continues
// value and slope, fades to zero and is followed by zeros over twice the
// extended line's length.
TEST(Precondition, OddExtensionContinuesValueAndSlopeThroughTheEnds)
{
    const std::size_t n = 200;
    std::vector<double> v(n);
    const auto f = [](double i) { return 3.0 - 0.1 * i + 2.0 * std::exp(-0.5 * std::pow((i - 100.0) / 10.0, 2)); };
    for (std::size_t i = 0; i < n; ++i) v[i] = f(static_cast<double>(i));
    PadOptions options;
    ASSERT_EQ(options.mode, PadMode::Odd);
    PaddedLayout layout = padLayout(n, options);
    const std::size_t e = layout.offset;
    EXPECT_EQ(e, 100u);
    EXPECT_GE(layout.length, 3 * (n + 2 * e));
    std::vector<double> out(layout.length);
    precondition(v.data(), layout, options, out.data());
    // The ends of a smooth line are straight over the few samples the end
    // levels come from: the trend passes through f(0) and f(n - 1).
    EXPECT_NEAR(layout.trendSlope, (f(n - 1.0) - f(0.0)) / (n - 1.0), 1e-9);
    EXPECT_NEAR(layout.trendMean, 0.5 * (f(0.0) + f(n - 1.0)), 1e-9);
    const double* line = out.data() + e;
    EXPECT_NEAR(line[0], 0.0, 1e-9);
    EXPECT_NEAR(line[n - 1], 0.0, 1e-9);
    // Beside each end the extension is 2 f(end) - f(end - j) under a weight
    // that is still nearly 1.
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(line[n + j], 2.0 * line[n - 1] - line[n - 2 - j],
                    1e-2 * std::fabs(2.0 * line[n - 1] - line[n - 2 - j]) + 1e-12);
        EXPECT_NEAR(out[e - 1 - j], 2.0 * line[0] - line[1 + j], 1e-2 * std::fabs(2.0 * line[0] - line[1 + j]) + 1e-12);
    }
    // The slope through the end carries on: no kink, unlike a mirror image.
    const double inside = line[n - 1] - line[n - 2], outside = line[n] - line[n - 1];
    EXPECT_NEAR(outside, inside, 1e-3 * std::fabs(inside));
    // Faded to zero at the far ends, zeros beyond, no step on the circle
    // larger than the data's own.
    EXPECT_LT(std::fabs(out[0]), 1e-6);
    for (std::size_t j = e + n + e; j < layout.length; ++j) EXPECT_EQ(out[j], 0.0) << j;
    double step = 0.0, ownStep = 0.0;
    for (std::size_t j = 0; j < layout.length; ++j)
        step = std::max(step, std::fabs(out[(j + 1) % layout.length] - out[j]));
    for (std::size_t i = 0; i + 1 < n; ++i) ownStep = std::max(ownStep, std::fabs(line[i + 1] - line[i]));
    EXPECT_LE(step, ownStep * 1.0001);
    std::vector<double> back(n);
    cutBack(out.data(), layout, 1.0, 0.0, back.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], v[i], 1e-12);
}

// The end levels come from a few samples, so one noisy end sample does not
// tilt the removed line by its whole error.
TEST(Precondition, OddExtensionsEndLevelsAverageTheEndSamples)
{
    const std::size_t n = 256;
    std::vector<double> v(n, 1.0);
    v[n - 1] = 1.8;
    double mean = 0.0, slope = 0.0;
    endTrend(v.data(), n, mean, slope);
    const double last = mean + slope * 0.5 * (n - 1.0);
    EXPECT_GT(last, 1.0);
    EXPECT_LT(last - 1.0, 0.8 * 0.6);
    // A straight line is its own trend, whatever its length.
    for (std::size_t m : {2u, 5u, 40u}) {
        std::vector<double> line(m);
        for (std::size_t i = 0; i < m; ++i) line[i] = 2.0 + 0.5 * static_cast<double>(i);
        endTrend(line.data(), m, mean, slope);
        EXPECT_NEAR(slope, 0.5, 1e-12) << m;
        EXPECT_NEAR(mean, 2.0 + 0.25 * (m - 1.0), 1e-12) << m;
    }
}
