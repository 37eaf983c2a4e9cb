// A traverse along a road that winds about a straight line: its heading
// strays far beyond what one azimuth allows, and its along-track distance
// runs longer than the ground a 2-D body striking across it sees. Projected
// onto the straight line (given or fitted), the stations' distances are
// the body's own coordinate, so the pseudo-magnetic anomaly of its exact
// gravity is its exact magnetic anomaly at each station.
#include "Bodies.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "core/Projection.h"
#include "core/TransformSettings.h"
#include "io/Numbers.h"

#include "ScratchFolder.h"
#include "StreamedSurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace brisandel;

namespace {

constexpr double kPi = 3.141592653589793;
// The road: 10 m between stations along it, winding 600 m either side of
// an east-west line with a 6 km period (heading up to 32 degrees off),
// whose centre is at x = 0.
constexpr int kCount = 3000;
constexpr double kStep = 10.0, kWander = 600.0, kPeriod = 6000.0;
const bodies::Cylinder kCylinder{0.0, 300.0, 120.0, 250.0, bodies::InducedMagnetization(0.01, 50000.0)};
constexpr double kDeclination = 15.0, kInclination = 55.0;

struct Road {
    std::vector<double> x, y;
    // Where the road crosses its axis nearest its middle, steepest, in the
    // body's coordinate: the body lies there.
    double crossing = 0.0;
};

// Stations kStep apart along y = kWander sin(2 pi x / kPeriod), from west to
// east, centred on x = 0; then turned by `turn` degrees clockwise.
Road road(double turn)
{
    Road r;
    double x = 0.0;
    const double k = 2.0 * kPi / kPeriod;
    for (int i = 0; i < kCount; ++i) {
        r.x.push_back(x);
        r.y.push_back(kWander * std::sin(k * x));
        // Along the path by small steps to the next station.
        double along = 0.0;
        while (along < kStep) {
            const double dx = 0.01;
            const double slope = kWander * k * std::cos(k * x);
            along += dx * std::sqrt(1.0 + slope * slope);
            x += dx;
        }
    }
    const double middle = 0.5 * (r.x.front() + r.x.back());
    r.crossing = std::round(middle / (0.5 * kPeriod)) * 0.5 * kPeriod - middle;
    const double c = std::cos(turn * kPi / 180.0), s = std::sin(turn * kPi / 180.0);
    for (int i = 0; i < kCount; ++i) {
        const double ex = r.x[i] - middle, ny = r.y[i];
        // Clockwise from the east axis, toward the south.
        r.x[i] = ex * c + ny * s;
        r.y[i] = -ex * s + ny * c;
    }
    return r;
}

// The body's coordinate across its strike at station (x, y): the road's
// straight line runs at azimuth 90 + turn through the origin.
double across(double x, double y, double turn)
{
    const double a = (90.0 + turn) * kPi / 180.0;
    return x * std::sin(a) + y * std::cos(a);
}

struct ProjectCase {
    const char* what;
    std::optional<std::string> project;  // --project's text
    std::optional<double> azimuth;       // --azimuth instead
    double turn;                         // of the road, degrees clockwise
    bool withinOnePercent;
};

class WindingTraverse : public testing::TestWithParam<ProjectCase> {};

TEST_P(WindingTraverse, ProjectedDistancesGiveTheExactFieldProjected)
{
    const ProjectCase& c = GetParam();
    const Road r = road(c.turn);
    bodies::Cylinder body = kCylinder;
    body.position = r.crossing;
    const double lineAzimuth = 90.0 + c.turn;
    std::string text = "x,y,gravity\n";
    for (int i = 0; i < kCount; ++i)
        text += formatNumber(r.x[i]) + "," + formatNumber(r.y[i]) + "," +
                formatNumber(bodies::Gravity(body, across(r.x[i], r.y[i], c.turn))) + "\n";
    InputOptions options;
    if (c.project) options.geometry.project = parseProjection(*c.project, "--project");
    options.geometry.azimuth = c.azimuth;
    options.geometry.resample = true;
    testing_support::ScratchFolder dir;
    std::ofstream(dir / "road.csv", std::ios::binary) << text;
    const testing_support::StreamedSurvey input = testing_support::streamSurvey(dir / "road.csv", options);
    ASSERT_EQ(input.lines.size(), 1u);
    const SurveyLine& line = input.lines[0];
    if (c.project) {
        EXPECT_NEAR(line.azimuth, lineAzimuth, 1.0) << c.what;
        // The line runs through the stations' centroid, a little off the
        // road's axis: the road holds no whole number of periods.
        EXPECT_GE(line.offLine, kWander) << c.what;
        EXPECT_LT(line.offLine, 1.1 * kWander) << c.what;
        EXPECT_NEAR(line.offLineRms, kWander / std::sqrt(2.0), 0.05 * kWander) << c.what;
    }

    TransformInputs in;
    in.density = kCylinder.density;
    in.susceptibility = 0.01;
    in.fieldDeclination = kDeclination;
    in.fieldInclination = kInclination;
    in.fieldIntensity = 50000.0;
    const KernelSettings settings = kernelSettings(resolveTransform("pseudo-magnetic", false), in);
    const std::vector<double> out = testing_support::streamTransform(dir / "road.csv", settings, options);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kCount));
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(kDeclination, kInclination, lineAzimuth);
    double peak = 0.0, squares = 0.0;
    int count = 0;
    for (int i = kCount / 4; i < 3 * kCount / 4; ++i) {
        const double exact = bodies::TotalFieldAnomaly(body, field, field, across(r.x[i], r.y[i], c.turn));
        peak = std::max(peak, std::fabs(exact));
        squares += (out[i] - exact) * (out[i] - exact);
        ++count;
    }
    const double rms = std::sqrt(squares / count);
    EXPECT_EQ(rms < 0.01 * peak, c.withinOnePercent) << c.what << ": rms " << 100.0 * rms / peak << "% of the peak";
}

INSTANTIATE_TEST_SUITE_P(Cases, WindingTraverse,
                         testing::Values(ProjectCase{"given_azimuth", "90", std::nullopt, 0.0, true},
                                         ProjectCase{"given_azimuth_turned", "120", std::nullopt, 30.0, true},
                                         // Given the other way: the line still runs the way its stations do.
                                         ProjectCase{"given_backward", "300", std::nullopt, 30.0, true},
                                         ProjectCase{"fitted", "fit", std::nullopt, 0.0, true},
                                         ProjectCase{"fitted_turned", "fit", std::nullopt, -50.0, true},
                                         // The along-track distance: the anomaly is stretched.
                                         ProjectCase{"along_track", std::nullopt, 90.0, 0.0, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(WindingTraverse, RefusedWithoutAProjectionAndWhereItRunsBackward)
{
    const Road r = road(0.0);
    std::string text = "x,y,gravity\n";
    for (int i = 0; i < kCount; ++i)
        text += formatNumber(r.x[i]) + "," + formatNumber(r.y[i]) + "," + formatNumber(std::sin(0.01 * i)) + "\n";
    testing_support::ScratchFolder dir;
    std::ofstream(dir / "road.csv", std::ios::binary) << text;
    InputOptions options;
    EXPECT_THROW(testing_support::streamSurvey(dir / "road.csv", options), InputError);
    // Projected across the road, the stations go back and forth.
    options.geometry.project = parseProjection("0", "--project");
    try {
        testing_support::streamSurvey(dir / "road.csv", options);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("run backward"), std::string::npos) << e.what();
    }
    EXPECT_THROW(parseProjection("east", "--project"), InputError);
    EXPECT_FALSE(parseProjection("fit", "--project").azimuth);
    EXPECT_EQ(parseProjection("-12.5", "--project").azimuth, -12.5);
}

}  // namespace
