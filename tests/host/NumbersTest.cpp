/*
 * Tests number text against the standard library: what formatNumber writes must read back through
 * parseNumber to the same bits, appendNumber must match std::to_chars byte for byte, and
 * parseNumber must agree with std::from_chars. Each comparison runs over hand-picked edge cases
 * and random input. The generators have fixed seeds, so a failing value turns up again on the next
 * run, and the failure messages print the text concerned.
 */
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using brisandel::formatNumber;
using brisandel::parseNumber;

TEST(Numbers, ShortestTextReadsBackBitForBit)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach every exponent, both signs and the subnormals, where a uniform
        // draw over a range would hardly ever give a tiny value.
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Infinities and NaNs have no place here: parseNumber refuses "inf", and a NaN's payload
        // bits would not survive as text.
        if (!std::isfinite(v)) continue;
        auto back = parseNumber(formatNumber(v));
        ASSERT_TRUE(back.has_value()) << formatNumber(v);
        // Bytes are compared because == holds -0.0 and 0.0 equal and would miss a lost sign.
        ASSERT_EQ(std::memcmp(&v, &*back, sizeof v), 0) << formatNumber(v);
    }
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(-0.0), "-0");
    EXPECT_EQ(formatNumber(2700.0), "2700");
}

// One cell of text and what parseNumber should make of it; value is looked at only where ok is
// true.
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
        // NaN is unequal to itself, so EXPECT_EQ would fail even on a right answer.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(*v));
        else
            EXPECT_EQ(*v, c.value) << c.text;
    }
}

// Overflow and underflow differ: "1e999" is refused, while "1e-400" is accepted as 0. "nan" is a
// value but "inf" is not, and blanks may surround a number but not make up the whole cell.
INSTANTIATE_TEST_SUITE_P(Cells, NumberParsing,
                         testing::Values(ParseCase{"12.5", true, 12.5}, ParseCase{"  -3e2\t", true, -300.0},
                                         ParseCase{"+4", true, 4.0}, ParseCase{"1e999", false, 0},
                                         ParseCase{"inf", false, 0}, ParseCase{"-Infinity", false, 0},
                                         ParseCase{"1e-400", true, 0.0}, ParseCase{"4.9e-324", true, 4.9e-324},
                                         ParseCase{"nan", true, NAN}, ParseCase{"", false, 0},
                                         ParseCase{"   ", false, 0}, ParseCase{"12abc", false, 0},
                                         ParseCase{"1,5", false, 0}, ParseCase{"+-1", false, 0},
                                         ParseCase{"+", false, 0}, ParseCase{"0x10", false, 0}));

// Computed values are written with a given number of digits, as to_chars
// with that precision writes them (printf's %g), to the byte: ties between
// two roundings, carries into the next power of ten and either style.
TEST(Numbers, DigitsAsPrintfGeneral)
{
    // 2.5 is a tie at one digit and goes to the even 2; 99999999.5 is a tie at eight digits and
    // carries into 1e+08, changing style as well.
    std::vector<double> values{0.0,
                               -0.0,
                               1.0,
                               0.5,
                               2.5,
                               1e-5,
                               9.5e-5,
                               1e22,
                               1e23,
                               123456785.0,
                               0.125,
                               1e300,
                               4.9e-324,
                               2.2250738585072014e-308,
                               99999999.5,
                               9.99999995,
                               0.000123456785,
                               1e-15,
                               1e-16};
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    // Magnitudes of survey values, and numbers of few digits, whose halves
    // are ties at some precision.
    std::uniform_real_distribution<double> exponent(-20.0, 30.0);
    for (int i = 0; i < 40000; ++i) values.push_back(std::pow(10.0, exponent(rng)) * (i % 2 ? -1 : 1));
    // Every m * 10 + 5 ends in 5: 15 at one digit lies halfway between 10 and 20 and gives 2e+01.
    // Scaled by a negative power most are no longer exact ties in binary, so the rounding must
    // follow the stored value.
    for (std::int64_t m = 1; m < 20000; m += 7)
        for (int shift : {-6, -3, 0, 3}) values.push_back(static_cast<double>(m * 10 + 5) * std::pow(10.0, shift));
    for (int p = -30; p <= 30; ++p) {
        const double ten = std::pow(10.0, p);
        // The power itself and its three nearest doubles below, then above: the double just under
        // 10 prints as 10 at 15 digits but as 9.999999999999998 at 16.
        for (double v = ten, k = 0; k < 4; ++k, v = std::nextafter(v, 0.0)) values.push_back(v);
        for (double v = ten, k = 0; k < 4; ++k, v = std::nextafter(v, 1e308)) values.push_back(v);
        // Eight nines and a 5, so at eight digits the rounding is all but a tie between staying
        // and carrying to the next power; the two products may differ in the last bit.
        values.push_back(ten * (1.0 - 5e-9));
        values.push_back(ten * 0.999999995);
    }
    for (int digits = 1; digits <= 17; ++digits)
        for (const double v : values) {
            char buffer[400];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits);
            std::string text;
            brisandel::appendNumber(text, v, brisandel::NumberFormat{digits, false});
            // to_chars writes no terminating NUL, so the expected text ends at r.ptr.
            ASSERT_EQ(text, std::string(buffer, r.ptr)) << digits << " digits of " << formatNumber(v);
        }
}

// Plain decimals are read to the bit from_chars reads them to, and text
// that is no number stays none: digits, points, signs and exponents of
// every length, put together at random.
TEST(Numbers, DecimalsReadAsFromChars)
{
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and reads as the even
    // 9007199254740992. 1e22 is the largest power of ten a double holds exactly; 1e23 has to be
    // rounded.
    std::vector<std::string> texts{"1.",
                                   ".5",
                                   ".",
                                   "-",
                                   "-.",
                                   "1e",
                                   "1e+",
                                   "1e-5",
                                   "1E5",
                                   "-0",
                                   "-0.0",
                                   "0e99",
                                   "00012",
                                   "1.2.3",
                                   "1e5.",
                                   "e5",
                                   "9007199254740993",
                                   "9007199254740992",
                                   "12345678901234567890",
                                   "1e22",
                                   "1e23",
                                   "1e-22",
                                   "4.3e-05",
                                   "123456789012345678e-10",
                                   "5e+05",
                                   "-49999.993",
                                   "1e0001",
                                   "1e00001"};
    std::mt19937_64 rng(5);
    // Forty digits to six other characters, so that many strings are numbers or nearly so; the - 1
    // below keeps the terminating NUL from being drawn.
    const char pieces[] = "0123456789012345678901234567890123456789..ee-+";
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        const int length = 1 + static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) t.push_back(pieces[rng() % (sizeof pieces - 1)]);
        texts.push_back(t);
    }
    // These are all well formed, with at most twelve digits and an exponent from -30 to 29 on two
    // in three, since the random strings above often fail to parse.
    for (int i = 0; i < 100000; ++i) {
        // Built by appending: g++ 12 at -O3 misreads "literal" + std::string
        // as a possibly overlapping copy (-Wrestrict).
        std::string t(i % 2 ? "-" : "");
        t += std::to_string(rng() % 100000000);
        t += '.';
        t += std::to_string(rng() % 10000);
        if (i % 3) {
            t += 'e';
            t += std::to_string(static_cast<int>(rng() % 60) - 30);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double expected = 0.0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
        // from_chars stops at the first character it can't use and still reports success: "1.2.3"
        // gives 1.2 with r.ptr short of the end, which counts here as no number.
        const bool number = r.ptr == t.data() + t.size() && r.ec == std::errc() && std::isfinite(expected);
        const auto got = parseNumber(t);
        // Out of range is read as strtod reads it; a leading '+' is allowed.
        if (r.ec == std::errc::result_out_of_range || t[0] == '+') continue;
        ASSERT_EQ(got.has_value(), number) << t;
        if (number) {
            ASSERT_EQ(std::memcmp(&*got, &expected, sizeof expected), 0) << t;
        }
    }
}
