/*
 * Checks formatNumber and parseNumber against each other on random doubles, then parseNumber alone
 * on a table of cells, where a cell either reads as a whole or gives no value.
 */
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using brisandel::formatNumber;
using brisandel::parseNumber;

TEST(Numbers, ShortestTextReadsBackBitForBit)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bits reach all exponents, subnormals too. About one pattern in 2,048 is infinite
        // or NaN, some 10 of the 20,000, and is skipped.
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        auto back = parseNumber(formatNumber(v));
        ASSERT_TRUE(back.has_value()) << formatNumber(v);
        // Bytes are compared because == takes -0 and 0 as equal.
        ASSERT_EQ(std::memcmp(&v, &*back, sizeof v), 0) << formatNumber(v);
    }
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(-0.0), "-0");
    EXPECT_EQ(formatNumber(2700.0), "2700");
}

struct ParseCase {
    const char* text;
    bool ok;
    double value;
};

class NumberParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(NumberParsing, ReadsWholeCellsOnly)
{
    const auto& c = GetParam();
    auto v = parseNumber(c.text);
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok) {
        // NaN equals nothing, itself included, so it needs its own check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(*v));
        else
            EXPECT_EQ(*v, c.value) << c.text;
    }
}

// Too large a number (1e999) is refused, but one too small (1e-400) reads as 0. "nan" is read
// while "inf" is not.
INSTANTIATE_TEST_SUITE_P(Cells, NumberParsing,
                         testing::Values(ParseCase{"12.5", true, 12.5}, ParseCase{"  -3e2\t", true, -300.0},
                                         ParseCase{"+4", true, 4.0}, ParseCase{"1e999", false, 0},
                                         ParseCase{"inf", false, 0}, ParseCase{"-Infinity", false, 0},
                                         ParseCase{"1e-400", true, 0.0}, ParseCase{"4.9e-324", true, 4.9e-324},
                                         ParseCase{"nan", true, NAN}, ParseCase{"", false, 0},
                                         ParseCase{"   ", false, 0}, ParseCase{"12abc", false, 0},
                                         ParseCase{"1,5", false, 0}, ParseCase{"+-1", false, 0},
                                         ParseCase{"+", false, 0}, ParseCase{"0x10", false, 0}));
