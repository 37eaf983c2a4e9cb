// A line given in longitude and latitude: 20 km at 60 degrees south on an
// oblique azimuth, stations every 20 m along the geodesic. The program must
// find the interval and the azimuth through geodesics on WGS-84 and give the
// exact pseudo-magnetic field of a cylinder under the line's middle; with
// gaps in the gravity too.
#include "Bodies.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "core/TransformSettings.h"
#include "run/SurveyStream.h"
#include "io/Numbers.h"

#include "ScratchFolder.h"
#include "StreamedSurvey.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace brisandel;

namespace {

// An odd count puts a station exactly at the middle: 1001 stations make 1000 intervals of 20 m, or
// 20,000 m, with index 500 at 10,000 m, the point that kMiddleLat and kMiddleLon give.
constexpr int kCount = 1001;
constexpr double kInterval = 20.0;
constexpr double kAzimuth = 57.0;  // of the geodesic at the middle station
constexpr double kMiddleLat = -60.0, kMiddleLon = 147.0;
// Its position is in metres from the first station, 0.5 * 1000 * 20 = 10,000, the same origin as
// Station::s. The density 300, the 0.01 and the 55000 must agree with the transform's inputs in
// the test below, or the exact field no longer belongs to this gravity.
const bodies::Cylinder kCylinder{0.5 * (kCount - 1) * kInterval, 300.0, 100.0, 300.0,
                                 bodies::InducedMagnetization(0.01, 55000.0)};

// Longitude and latitude go into the file; s, the distance in metres from the first station, stays
// behind for the exact formulas.
struct Station {
    double lon, lat, s;
};

// Lays the stations out from the middle point, at geodesic distances -10,000 to 10,000 m, the
// negative ones backwards. Anchoring there matters because a geodesic's azimuth changes along its
// way: kAzimuth holds exactly at station 500 only.
std::vector<Station> stations()
{
    const GeographicLib::GeodesicLine line = GeographicLib::Geodesic::WGS84().Line(kMiddleLat, kMiddleLon, kAzimuth);
    std::vector<Station> out;
    for (int i = 0; i < kCount; ++i) {
        const double s = kInterval * i;
        double lat = 0.0, lon = 0.0;
        line.Position(s - kCylinder.position, lat, lon);
        out.push_back({lon, lat, s});
    }
    return out;
}

struct GeographicCase {
    const char* name;
    std::vector<int> gaps;  // stations without a gravity value
    const char* dummy;      // what stands in a gap
    char decimal;           // the numbers' decimal mark; ';' between fields for ','
};

std::string number(double v, char decimal)
{
    std::string text = formatNumber(v);
    if (decimal == ',') std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

void PrintTo(const GeographicCase& c, std::ostream* os) { *os << c.name; }

class GeographicLine : public testing::TestWithParam<GeographicCase> {};

TEST_P(GeographicLine, GivesTheExactFieldOfABodyUnderIt)
{
    const auto list = stations();
    const GeographicCase& c = GetParam();
    // With a decimal comma the fields need another separator, or one coordinate would read as two
    // fields.
    const char sep = c.decimal == ',' ? ';' : ',';
    std::string text = std::string("longitude") + sep + "latitude" + sep + "gravity\n";
    for (int i = 0; i < kCount; ++i) {
        text += number(list[i].lon, c.decimal) + sep + number(list[i].lat, c.decimal) + sep;
        if (std::find(c.gaps.begin(), c.gaps.end(), i) == c.gaps.end())
            text += number(bodies::Gravity(kCylinder, list[i].s), c.decimal);
        else
            text += c.dummy;
        text += '\n';
    }
    InputOptions options;
    options.decimal = c.decimal;
    // Both dummies are declared in every case; a case's gaps use one of them or an empty cell.
    options.nodata = {-99999.0, 1e31};
    testing_support::ScratchFolder dir;
    std::ofstream(dir / "line.csv", std::ios::binary) << text;
    const testing_support::StreamedSurvey input = testing_support::streamSurvey(dir / "line.csv", options);
    ASSERT_TRUE(input.geographic);
    ASSERT_EQ(input.lines.size(), 1u);
    EXPECT_NEAR(input.lines[0].interval, kInterval, 1e-6);
    EXPECT_NEAR(input.lines[0].azimuth, kAzimuth, 0.01);
    EXPECT_TRUE(input.lines[0].distance.empty()) << "geodesic spacing is regular";

    // No azimuth is given here, while the exact field below is projected with kAzimuth, so the
    // comparison also tests the azimuth found from the coordinates.
    TransformInputs in;
    in.density = 300.0;
    in.susceptibility = 0.01;
    in.fieldDeclination = 20.0;
    in.fieldInclination = -65.0;
    in.fieldIntensity = 55000.0;
    const KernelSettings settings = kernelSettings(resolveTransform("pseudo-magnetic", false), in);
    // Run as filter and transform run it, from the file.
    options.path = dir / "line.csv";
    SurveyStream survey(options);
    survey.numberFormat.digits = 0;  // every digit
    PipelineOptions pipeline;
    // The lambda holds survey by reference and looks a line up when called, so survey must outlive
    // the operation.
    const LineOperation operation =
        transformOperation(std::span(&settings, 1), std::nullopt, pipeline,
                           [&survey](std::size_t i) -> const SurveyLine& { return survey.line(i); });
    survey.run(operation, pipeline, {"pm", "nT", std::nullopt}, dir / "out.csv");
    EXPECT_NEAR(survey.firstLine().interval, kInterval, 1e-6);
    const std::vector<double> out = testing_support::channelOf(dir / "out.csv", "pm", c.decimal);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kCount));
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(20.0, -65.0, kAzimuth);
    double peak = 0.0, worst = 0.0;
    // Stations 250 to 749, the middle half, keep the line's ends out of the comparison; every gap
    // of the cases (480 to 531) lies inside.
    for (int i = kCount / 4; i < 3 * kCount / 4; ++i) {
        const double exact = bodies::TotalFieldAnomaly(kCylinder, field, field, list[i].s);
        peak = std::max(peak, std::fabs(exact));
        const bool gap = std::find(c.gaps.begin(), c.gaps.end(), i) != c.gaps.end();
        // Checked both ways: a gap stays empty and no other station turns NaN. The second needs
        // this line, since std::max(worst, NaN) returns worst and would hide it.
        EXPECT_EQ(std::isnan(out[i]), gap) << "station " << i;
        if (!gap) worst = std::max(worst, std::fabs(out[i] - exact));
    }
    EXPECT_LT(worst, 0.005 * peak) << 100.0 * worst / peak << "% of the peak";
}

// The body's axis is under station 500, so the gaps fall on the anomaly's peak and close beside
// it, one to three stations long.
INSTANTIATE_TEST_SUITE_P(Cylinder, GeographicLine,
                         testing::Values(GeographicCase{"Complete", {}, "", '.'},
                                         GeographicCase{"EmptyCells", {480, 500, 501, 502, 530, 531}, "", '.'},
                                         GeographicCase{"Nodata", {490, 491, 492, 515}, "-99999", '.'},
                                         GeographicCase{"DecimalComma", {}, "", ','},
                                         GeographicCase{"DecimalCommaAndNodata", {499, 500, 520}, "1e31", ','}));

TEST(GeographicLine, RefusesHalfACoordinatePairAndLatitudesOffTheEarth)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"lon,g\n1,2\n1.001,3\n", "cannot read 'a.csv': it has only one of longitude and latitude"},
        {"lon,lat,g\n1,2,3\n1.001,2,3\n1.002,91,3\n",
         "cannot filter 'a.csv': the line has the latitude 91 on line 4 of the file, beyond -90 to 90 degrees"},
        {"lat,g\n1,2\n1.001,3\n", "cannot read 'a.csv': it has only one of longitude and latitude"},
    };
    testing_support::ScratchFolder dir;
    const std::string path = dir / "a.csv";
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary) << c.text;
        std::string message = c.message;
        // The 7 is the length of 'a.csv' with its quotes; each expected message must contain that
        // text, since replace throws when find fails.
        message.replace(message.find("'a.csv'"), 7, "'" + path + "'");
        try {
            testing_support::streamSurvey(path, InputOptions{});
            ADD_FAILURE() << c.text;
        } catch (const InputError& e) {
            // rfind from position 0 equals 0 only when the error starts with the message, so any
            // further advice after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
