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
    // Mirror image about the end samples, fading to zero.
    EXPECT_NEAR(out[layout.offset + n], out[layout.offset + n - 2], 0.02);
    EXPECT_NEAR(out[layout.offset - 1], out[layout.offset + 1], 0.02);
    EXPECT_LT(std::fabs(out[0]), 0.01);
    EXPECT_EQ(out[layout.length - 1], 0.0);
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
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[11], 0.0);
    EXPECT_NE(out[2], 0.0);
}
