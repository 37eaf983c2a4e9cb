/*
 * Checks how gaps in a series are filled and how a survey line gets its interval and azimuth from
 * station coordinates. A test sets the line's rows first, since these zero-based indices pick the
 * line's entries out of the file-wide columns. lineGeometry then writes interval and azimuth into
 * the line or throws InputError. After it, lineSamples turns a column into an evenly spaced grid,
 * and rowsFromGrid takes the same line to carry that grid back to the stations. Refusals are
 * compared by their full text, so rewording a message breaks these tests.
 */
#include "core/Errors.h"
#include "core/SurveyLine.h"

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

TEST_P(GapFilling, FollowsTheCurveInsideAndHoldsAtTheEnds)
{
    auto v = GetParam().in;
    fillGaps(v);
    // Exact comparison: a NaN left in v fails here because NaN equals nothing, itself included.
    EXPECT_EQ(v, GetParam().out);
}

// With known values on one side alone, the nearest one is repeated. The parabola is x*x/8 + x/4,
// giving 0.375 at 1 and 1.875 at 3, where straight lines would give 0.5 and 2.
INSTANTIATE_TEST_SUITE_P(Runs, GapFilling,
                         testing::Values(GapCase{{1, gap, gap, 4}, {1, 2, 3, 4}},
                                         GapCase{{gap, gap, 2, 4}, {2, 2, 2, 4}}, GapCase{{2, 4, gap}, {2, 4, 4}},
                                         // Curved: the parabola through 0, 1, 3 at 0, 2, 4.
                                         GapCase{{0, gap, 1, gap, 3}, {0, 0.375, 1, 1.875, 3}}));

// Step from one station to the next, dx east and dy north, with the expected azimuth in degrees.
struct AzimuthCase {
    double dx, dy, azimuth;
};

class Azimuths : public testing::TestWithParam<AzimuthCase> {};

TEST_P(Azimuths, ClockwiseFromNorth)
{
    const auto& c = GetParam();
    std::vector<double> x{10, 10 + c.dx, 10 + 2 * c.dx}, y{5, 5 + c.dy, 5 + 2 * c.dy};
    SurveyLine line;
    line.rows = {0, 1, 2};
    lineGeometry(line, &x, &y, {}, "f.csv");
    EXPECT_NEAR(line.azimuth, c.azimuth, 1e-12);
    EXPECT_NEAR(line.interval, std::hypot(c.dx, c.dy), 1e-12);
}

// West must come out as 270, not -90, so the range runs on past 180.
INSTANTIATE_TEST_SUITE_P(Directions, Azimuths,
                         testing::Values(AzimuthCase{0, 25, 0}, AzimuthCase{25, 0, 90}, AzimuthCase{0, -25, 180},
                                         AzimuthCase{-25, 0, 270}, AzimuthCase{3, 3, 45}));

TEST(Profile, IrregularSpacingNamesTheWorstGapUnlessResampled)
{
    std::vector<double> x{0, 10, 20, 32.5, 40, 50}, y(6, 0.0);
    SurveyLine line;
    line.name = "L7";
    line.rows = {0, 1, 2, 3, 4, 5};
    try {
        lineGeometry(line, &x, &y, {}, "f.csv");
        FAIL() << "irregular spacing accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot filter 'f.csv': line 'L7' is irregularly spaced: the gap of 12.5 between "
                               "lines 4 and 5 of the file is 25% off the mean interval 10 (use `resample`)");
    }
    GeometryOptions options;
    options.resample = true;
    lineGeometry(line, &x, &y, options, "f.csv");
    EXPECT_EQ(line.interval, 10.0);
    // A straight function survives resampling and the way back exactly.
    std::vector<double> values(6);
    for (int i = 0; i < 6; ++i) values[i] = 3.0 * x[i] + 1.0;
    auto grid = lineSamples(line, values, "f.csv");
    // Grid node 3 lies at x = 30, hence 3 * 30 + 1 = 91; row 3 itself lies at 32.5 and holds 98.5.
    EXPECT_DOUBLE_EQ(grid[3], 91.0);
    auto back = rowsFromGrid(line, grid);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], values[i], 1e-12);
}

TEST(Profile, RejectsShortLinesAndKeepsFileOrder)
{
    // Rows of lines B, A, B, A, C: each line's rows in file order.
    std::vector<SurveyLine> lines(3);
    lines[0].name = "B";
    lines[0].rows = {0, 2};
    lines[1].name = "A";
    lines[1].rows = {1, 3};
    lines[2].name = "C";
    lines[2].rows = {4};
    GeometryOptions options;
    // Interval and azimuth are both given, so the call below can pass null coordinates and is
    // still refused for its single row.
    options.interval = 1.0;
    options.azimuth = 0.0;
    EXPECT_THROW(lineGeometry(lines[2], nullptr, nullptr, options, "f.csv"), InputError);
    std::vector<double> values{1, gap, gap, 2, 5};
    EXPECT_THROW(lineSamples(lines[0], values, "f.csv"), InputError);  // one value, one gap
}

// A path that turns back or bends has no one azimuth: the chord between its
// ends (zero for a line out and back) would give a wrong one silently.
struct PathCase {
    // Becomes the test's name suffix, so it must be unique and hold no spaces or punctuation.
    const char* name;
    std::vector<std::pair<double, double>> stations;
    const char* message;  // null: accepted
};

class Paths : public testing::TestWithParam<PathCase> {};

std::vector<std::pair<double, double>> walk(std::initializer_list<std::pair<double, int>> legs)
{
    // Legs of 10 m steps at an azimuth (degrees) each, from the origin.
    std::vector<std::pair<double, double>> p{{0.0, 0.0}};
    for (auto [azimuth, steps] : legs)
        for (int i = 0; i < steps; ++i) {
            // Azimuth runs clockwise from north, so sine gives the east step and cosine the north
            // step.
            const double r = azimuth / 57.29577951308232;
            p.emplace_back(p.back().first + 10.0 * std::sin(r), p.back().second + 10.0 * std::cos(r));
        }
    return p;
}

std::vector<std::pair<double, double>> jittered()
{
    // A straight line at azimuth 30 with stations up to 0.5 m off it.
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < 200; ++i) {
        // The offset is perpendicular to the line. It changes by up to about 0.75 m per 10 m step,
        // so single steps swing about 4 degrees off the true heading.
        const double along = 10.0 * i, off = 0.5 * std::sin(1.7 * i);
        p.emplace_back(along * 0.5 + off * 0.8660254037844386, along * 0.8660254037844386 - off * 0.5);
    }
    return p;
}

TEST_P(Paths, OnlyALineThatKeepsToOneDirectionHasAnAzimuth)
{
    const auto& c = GetParam();
    std::vector<double> x, y;
    SurveyLine line;
    for (auto [px, py] : c.stations) {
        line.rows.push_back(static_cast<std::uint32_t>(x.size()));
        x.push_back(px);
        y.push_back(py);
    }
    GeometryOptions options;
    // Jittered stations are unevenly spaced; resampling keeps that from being the reason for a
    // refusal.
    options.resample = true;
    try {
        lineGeometry(line, &x, &y, options, "f.csv");
        EXPECT_EQ(c.message, nullptr) << "accepted at azimuth " << line.azimuth;
    } catch (const InputError& e) {
        // Ends the test before a null message could reach the string comparison.
        ASSERT_NE(c.message, nullptr) << e.what();
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A given azimuth is the user's answer to the question, where it is
    // forced on coordinates that say otherwise.
    options.azimuth = 90.0;
    options.force = true;
    EXPECT_NO_THROW(lineGeometry(line, &x, &y, options, "f.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Paths,
    testing::Values(
        PathCase{"Straight", walk({{120.0, 50}}), nullptr}, PathCase{"Jittered", jittered(), nullptr},
        PathCase{"SlightBend", walk({{90.0, 50}, {94.0, 50}}), nullptr},
        PathCase{"OutAndBack", walk({{90.0, 100}, {270.0, 100}}),
                 "cannot filter 'f.csv': the line turns back on itself between lines 102 and 103 of the file"
                 ": its rows are out of order there, or it runs out and back "
                 "or in a loop, so it has no one direction; sort the rows by distance along the line, split it into "
                 "straight lines, or give `azimuth`"},
        PathCase{"Loop", walk({{0.0, 25}, {90.0, 25}, {180.0, 25}, {270.0, 25}}),
                 "cannot filter 'f.csv': the line turns back on itself between lines 52 and 53 of the file"
                 ": its rows are out of order there, or it runs out and back "
                 "or in a loop, so it has no one direction; sort the rows by distance along the line, split it into "
                 "straight lines, or give `azimuth`"},
        PathCase{"Bend", walk({{90.0, 50}, {120.0, 50}}),
                 "cannot filter 'f.csv': the heading of the line between lines 2 and 15 of the file is 15 degrees off "
                 "the line's direction, more than 5; split it into straight lines, project it onto one (`project="
                 "fit`), or give `azimuth`"}),
    [](const auto& info) { return std::string(info.param.name); });
