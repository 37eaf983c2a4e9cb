#include "Errors.h"
#include "Profile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brisandel;

namespace {
const double gap = std::nan("");
}

struct GapCase {
    std::vector<double> in;
    std::vector<double> out;
};

class GapFilling : public testing::TestWithParam<GapCase> {};

TEST_P(GapFilling, InterpolatesInsideAndHoldsAtTheEnds)
{
    auto v = GetParam().in;
    fillGaps(v);
    EXPECT_EQ(v, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Runs, GapFilling,
                         testing::Values(GapCase{{1, gap, gap, 4}, {1, 2, 3, 4}},
                                         GapCase{{gap, gap, 2, 4}, {2, 2, 2, 4}}, GapCase{{2, 4, gap}, {2, 4, 4}},
                                         GapCase{{0, gap, 1, gap, 3}, {0, 0.5, 1, 2, 3}}));

struct AzimuthCase {
    double dx, dy, azimuth;
};

class Azimuths : public testing::TestWithParam<AzimuthCase> {};

TEST_P(Azimuths, ClockwiseFromNorth)
{
    const auto& c = GetParam();
    std::vector<double> x{10, 10 + c.dx, 10 + 2 * c.dx}, y{5, 5 + c.dy, 5 + 2 * c.dy};
    ProfileLine line;
    line.rows = {0, 1, 2};
    lineGeometry(line, &x, &y, {}, "f.csv");
    EXPECT_NEAR(line.azimuth, c.azimuth, 1e-12);
    EXPECT_NEAR(line.interval, std::hypot(c.dx, c.dy), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Directions, Azimuths,
                         testing::Values(AzimuthCase{0, 25, 0}, AzimuthCase{25, 0, 90}, AzimuthCase{0, -25, 180},
                                         AzimuthCase{-25, 0, 270}, AzimuthCase{3, 3, 45}));

TEST(Profile, IrregularSpacingNamesTheWorstGapUnlessResampled)
{
    std::vector<double> x{0, 10, 20, 32.5, 40, 50}, y(6, 0.0);
    ProfileLine line;
    line.name = "L7";
    line.rows = {0, 1, 2, 3, 4, 5};
    try {
        lineGeometry(line, &x, &y, {}, "f.csv");
        FAIL() << "irregular spacing accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot filter 'f.csv': line 'L7' is irregularly spaced: the gap of 12.5 between "
                               "data rows 3 and 4 is 25% off the mean interval 10 (use --resample)");
    }
    GeometryOptions options;
    options.resample = true;
    lineGeometry(line, &x, &y, options, "f.csv");
    EXPECT_EQ(line.interval, 10.0);
    // A straight function survives resampling and the way back exactly.
    std::vector<double> values(6);
    for (int i = 0; i < 6; ++i) values[i] = 3.0 * x[i] + 1.0;
    auto grid = lineSamples(line, values, "f.csv");
    EXPECT_DOUBLE_EQ(grid[3], 91.0);
    auto back = rowsFromGrid(line, grid);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], values[i], 1e-12);
}

TEST(Profile, RejectsShortLinesAndKeepsFileOrder)
{
    std::vector<std::uint32_t> ids{0, 1, 0, 1, 2};
    std::vector<std::string> names{"B", "A", "C"};
    auto lines = groupLines(&ids, &names, ids.size());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].name, "B");
    EXPECT_EQ(lines[0].rows, (std::vector<std::uint32_t>{0, 2}));
    GeometryOptions options;
    options.interval = 1.0;
    options.azimuth = 0.0;
    EXPECT_THROW(lineGeometry(lines[2], nullptr, nullptr, options, "f.csv"), InputError);
    std::vector<double> values{1, gap, gap, 2, 5};
    EXPECT_THROW(lineSamples(lines[0], values, "f.csv"), InputError);  // one value, one gap
}
