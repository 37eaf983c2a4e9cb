#include "Precondition.h"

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
    PadOptions options;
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
    PadOptions options;  // mirror, half the line on each side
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
