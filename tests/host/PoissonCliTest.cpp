// `brisandel poisson` end to end: its refusals, the empty windows of gaps,
// short lines and constant values, and the ratio and the direction found
// through the program from exact fields of a cylinder, forward and on the
// reversed line.
#include "Bodies.h"
#include "ProgramRun.h"
#include "StreamedSurvey.h"
#include "io/LineSource.h"
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using brisandel::formatNumber;
using hosttest::Result;

constexpr double kDegreesPerRadian = 57.29577951308232;

class PoissonCli : public hosttest::ProgramFolderTest {
protected:
    PoissonCli() : ProgramFolderTest("brisandel_poisson_") {}

    Result run(const std::vector<std::string>& args) { return hosttest::runProgram(dir_, args); }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // A written table: its path and the names of its columns.
    struct Table {
        std::string path;
        std::vector<std::string> header;
        long find(const std::string& name) const
        {
            // Case-insensitive, as the readers find channels.
            return brisandel::LineSource(path).format().find(name);
        }
    };
    Table table(const std::string& name)
    {
        Table t{(dir_ / name).string(), {}};
        brisandel::LineSource source(t.path);
        for (const brisandel::Channel& c : source.channels()) t.header.push_back(c.name);
        return t;
    }
    std::vector<double> column(const Table& t, const std::string& name)
    {
        return brisandel::testing_support::channelOf(t.path, name);
    }
};

// A line over a cylinder 300 m deep, 2,048 samples 10 m apart along
// azimuth 40 degrees from (x0, y0); reversed: the same stations from the
// far end. The magnetization is J = 3 A/m along (declination, inclination).
struct LineModel {
    double magDeclination = 10.0, magInclination = 60.0;  // the field's: induced
};
constexpr double kFieldDeclination = 10.0, kFieldInclination = 60.0;
constexpr double kAzimuth = 40.0;
constexpr int kCount = 2048;
const bodies::Cylinder kCylinder{0.0, 300.0, 120.0, 250.0, 3.0};

std::string cylinderLine(const std::string& name, const LineModel& m, bool reversed, bool irregular = false,
                         double gravityNoise = 0.0, double magneticNoise = 0.0)
{
    std::mt19937 random(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double az = reversed ? kAzimuth + 180.0 : kAzimuth;
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(kFieldDeclination, kFieldInclination, az);
    const bodies::PlaneDirection mag = bodies::ProjectOntoLine(m.magDeclination, m.magInclination, az);
    const double r = kAzimuth / kDegreesPerRadian;
    std::string text;
    for (int j0 = 0; j0 < kCount; ++j0) {
        const int j = reversed ? kCount - 1 - j0 : j0;
        // From the forward line's first station; irregular: gaps of 13 and 7 m.
        const double along = 10.0 * j + (irregular && j % 2 == 1 ? 3.0 : 0.0);
        const double s = along - 10.0 * (kCount / 2);  // from the axis, toward azimuth 40
        const double sLine = reversed ? -s : s;        // along this line's own direction
        const double g = bodies::Gravity(kCylinder, sLine) + 0.5 + gravityNoise * normal(random);
        const double t =
            bodies::TotalFieldAnomaly(kCylinder, field, mag, sLine) + 48000.0 + magneticNoise * normal(random);
        text += name + "," + formatNumber(1000.0 + along * std::sin(r)) + "," +
                formatNumber(5000.0 + along * std::cos(r)) + "," + formatNumber(g) + "," + formatNumber(t) + "\n";
    }
    return text;
}

const std::vector<std::string> kField = {"--field-declination", "10", "--field-inclination", "60"};

std::vector<std::string> args(std::vector<std::string> a, const std::vector<std::string>& more)
{
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

struct RefusalCase {
    std::vector<std::string> args;  // after "poisson in.csv"
    const char* message;
};

class PoissonRefusals : public PoissonCli, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PoissonRefusals, FailWithExitTwoNamingTheProblem)
{
    write("in.csv", "line,x,y,grav,mag\nA,0,0,1,5\nA,0,10,2,7\nA,0,20,1.5,6\n");
    Result r = run(args({"poisson", "in.csv"}, GetParam().args));
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "in_poisson.csv"));
}

const std::vector<std::string> kColumns = {"--gravity", "grav", "--magnetic", "mag", "--window", "20"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PoissonRefusals,
    testing::Values(
        RefusalCase{args({"--magnetic", "mag", "--window", "20"}, kField), "--gravity"},
        RefusalCase{args({"--gravity", "grav", "--magnetic", "mag"}, kField), "--window"},
        RefusalCase{args({"--gravity", "grav", "--magnetic", "mag", "--window", "0"}, kField), "--window"},
        RefusalCase{args(args(kColumns, kField), {"--step", "-5"}), "--step"},
        RefusalCase{args(args(kColumns, kField), {"--min-correlation", "1.5"}), "--min-correlation"},
        RefusalCase{kColumns, "the field's direction"},
        RefusalCase{args(kColumns, {"--field-declination", "10"}), "the field's direction"},
        RefusalCase{args(args(kColumns, kField), {"--solve-direction", "--mag-type", "arbitrary", "--mag-declination",
                                                  "0", "--mag-inclination", "0"}),
                    "--solve-direction"},
        RefusalCase{args({"--gravity", "g", "--magnetic", "mag", "--window", "20"}, kField), "no column 'g'"},
        RefusalCase{args({"--gravity", "grav", "--magnetic", "m", "--window", "20"}, kField), "(--magnetic)"},
        RefusalCase{args({"--gravity", "grav", "--magnetic", "x", "--window", "20"}, kField), "coordinate"},
        RefusalCase{args({"--gravity", "mag", "--magnetic", "mag", "--window", "20"}, kField), "same column"},
        RefusalCase{args({"--gravity", "MAG", "--magnetic", "mag", "--window", "20"}, kField), "same column"},
        RefusalCase{args(args(kColumns, kField), {"--lowpass", "15"}), "--lowpass"},
        RefusalCase{args(args(kColumns, kField), {"--lowpass-order", "2"}), "--lowpass-order needs --lowpass"},
        RefusalCase{args(args(kColumns, kField), {"--plot", "p.txt"}), ".svg or .png"},
        RefusalCase{args(kColumns, {"--igrf", "10,95,0"}), "latitude"}));

// Every kind of empty window in one file, beside a line that fits: a
// single station, a line shorter than the window, a magnetic gap, constant
// magnetic values, and no gravity at all. None is an error; each line
// keeps its rows.
TEST_F(PoissonCli, GapsShortLinesAndConstantWindowsGiveEmptyFits)
{
    std::string text = "line,x,y,grav,mag\n";
    auto station = [&](const std::string& line, int j, const std::string& g, const std::string& m) {
        text += line + ",0," + std::to_string(10 * j) + "," + g + "," + m + "\n";
    };
    // First, so that the plot must pass it by for a line with values.
    station("single", 0, "1", "2");
    for (int j = 0; j < 40; ++j) {
        const double g = std::exp(-0.01 * (j - 20) * (j - 20));
        station("good", j, formatNumber(g), formatNumber(0.02 * std::cos(0.4 * j) + 3.0 * g));
        station("gap", j, formatNumber(g), j == 20 ? "" : formatNumber(3.0 * g + 0.01 * std::sin(j)));
        station("constant", j, formatNumber(g), "7");
        station("nogravity", j, "", formatNumber(g));
    }
    for (int j = 0; j < 5; ++j) station("short", j, formatNumber(j * 0.1), formatNumber(j * 0.3));
    write("in.csv", text);
    Result r = run(args(
        {"poisson", "in.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "100", "--plot", "p.svg"}, kField));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("PLPLOT"), std::string::npos) << r.err;
    EXPECT_GT(std::filesystem::file_size(dir_ / "p.svg"), 0u);

    auto out = table("in_poisson.csv");
    const std::vector<std::string> header{"line",
                                          "distance_m",
                                          "x",
                                          "y",
                                          "ratio_a_m2_per_kg",
                                          "ratio_error",
                                          "intercept_nt",
                                          "correlation",
                                          "misfit_nt",
                                          "magnetic_range_nt",
                                          "pseudomag_range_nt",
                                          "samples",
                                          "depth_scale_m",
                                          "window_short",
                                          "status"};
    EXPECT_EQ(out.header, header);
    const std::vector<std::string> lines = brisandel::testing_support::textsOf(out.path, out.header[0]);
    const auto ratio = column(out, "ratio_a_m2_per_kg");
    const auto distance = column(out, "distance_m");
    std::map<std::string, std::size_t> rows, fitted;
    for (std::size_t i = 0; i < ratio.size(); ++i) {
        const std::string& name = lines[i];
        ++rows[name];
        if (!std::isnan(ratio[i])) ++fitted[name];
        // Windows of 100 m centred on the stations fit from 50 m to 340 m on a 390 m line.
        if (name == "good") {
            EXPECT_EQ(!std::isnan(ratio[i]), distance[i] >= 50.0 && distance[i] <= 340.0) << i;
        }
        // The gap at 200 m takes the windows centred from 150 m to 250 m.
        if (name == "gap" && !std::isnan(ratio[i])) {
            EXPECT_TRUE(distance[i] < 150.0 || distance[i] > 250.0) << i;
        }
    }
    EXPECT_EQ(rows["good"], 40u);
    EXPECT_EQ(fitted["good"], 30u);
    EXPECT_EQ(fitted["gap"], 30u - 11u);
    for (const char* empty : {"constant", "nogravity", "single", "short"}) EXPECT_EQ(fitted[empty], 0u) << empty;
    EXPECT_EQ(rows["single"], 1u);
    EXPECT_EQ(rows["short"], 5u);
    EXPECT_EQ(rows["nogravity"], 40u);
    // The summary counts the windows over the threshold among all rows.
    EXPECT_NE(r.err.find("of " + std::to_string(ratio.size()) + " windows fit"), std::string::npos) << r.err;
}

// The input options hold for the magnetic column as for the gravity: a
// --nodata value there is a gap, as an empty cell is (it was once fitted as
// a value, with exit 0); --precision sets the fits' digits.
TEST_F(PoissonCli, NodataAndPrecisionHoldForTheMagneticColumnAndTheFits)
{
    auto file = [](const std::string& gap) {
        std::string text = "line,x,y,grav,mag\n";
        for (int j = 0; j < 40; ++j) {
            const double g = std::exp(-0.01 * (j - 20) * (j - 20));
            text += "A,0," + std::to_string(10 * j) + "," + formatNumber(g) + "," +
                    (j == 20 ? gap : formatNumber(3.0 * g + 0.01 * std::sin(j))) + "\n";
        }
        return text;
    };
    write("empty.csv", file(""));
    write("nodata.csv", file("-99999"));
    const std::vector<std::string> common = args({"--gravity", "grav", "--magnetic", "mag", "--window", "100"}, kField);
    ASSERT_EQ(run(args({"poisson", "empty.csv", "-o", "a.csv"}, common)).rc, 0);
    Result r = run(args({"poisson", "nodata.csv", "--nodata", "-99999", "-o", "b.csv"}, common));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(hosttest::slurp(dir_ / "b.csv"), hosttest::slurp(dir_ / "a.csv"));

    ASSERT_EQ(run(args({"poisson", "empty.csv", "--precision", "3", "-o", "c.csv"}, common)).rc, 0);
    // The ratio is the fifth cell: line, distance_m, x, y, ratio.
    std::istringstream rows(hosttest::slurp(dir_ / "c.csv"));
    std::string row;
    std::getline(rows, row);
    std::size_t fitted = 0;
    while (std::getline(rows, row)) {
        std::string cell;
        std::istringstream cells(row);
        for (int c = 0; c < 5; ++c) std::getline(cells, cell, ',');
        if (cell.empty()) continue;
        ++fitted;
        std::size_t digits = 0;
        for (char c : cell.substr(0, cell.find_first_of("eE")))
            digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
        EXPECT_LE(digits, 4u) << cell;  // 3 significant, and a leading 0
    }
    EXPECT_GT(fitted, 0u);
    EXPECT_EQ(run(args({"poisson", "empty.csv", "--precision", "x"}, common)).rc, 2);
}

// Regular, and irregular (gaps of 13 and 7 m) with --resample: the windows
// take the stations' own distances.
TEST_F(PoissonCli, InducedCylinderRatioThroughTheProgram)
{
    for (bool irregular : {false, true}) {
        write("in.csv", "line,easting,northing,grav,mag\n" + cylinderLine("7", LineModel{}, false, irregular));
        std::vector<std::string> a = args({"poisson", "in.csv", "--gravity", "grav", "--magnetic", "mag", "--window",
                                           "1500", "-o", "out.csv", "--step", "20", "--plot", "p.svg"},
                                          kField);
        if (irregular) a.push_back("--resample");
        Result r = run(a);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(std::filesystem::file_size(dir_ / "p.svg") > 0);
        auto out = table("out.csv");
        EXPECT_GE(out.find("easting"), 0);
        EXPECT_LT(out.find("direction_deg"), 0);
        const auto distance = column(out, "distance_m"), x = column(out, "easting"), y = column(out, "northing");
        const auto ratio = column(out, "ratio_a_m2_per_kg"), correlation = column(out, "correlation");
        const double expected = kCylinder.magnetization / kCylinder.density;
        std::size_t over = 0;
        for (std::size_t i = 0; i < distance.size(); ++i) {
            // Centres every 20 m, placed on the line.
            EXPECT_NEAR(distance[i], 20.0 * static_cast<double>(i), 1e-9);
            EXPECT_NEAR(x[i], 1000.0 + distance[i] * std::sin(kAzimuth / kDegreesPerRadian), 1e-6);
            EXPECT_NEAR(y[i], 5000.0 + distance[i] * std::cos(kAzimuth / kDegreesPerRadian), 1e-6);
            if (std::fabs(distance[i] - 10.0 * (kCount / 2)) > 300.0) continue;
            ++over;
            EXPECT_NEAR(ratio[i], expected, 0.01 * expected) << distance[i] << (irregular ? " irregular" : "");
            EXPECT_GT(correlation[i], 0.99);
        }
        EXPECT_EQ(over, 31u);
    }
}

// --lowpass goes on both columns: on clean lines a cut-off inside the
// anomaly's band leaves the ratio as it was (the relation holds wavelength
// by wavelength); on noisy ones it brings back the fit the noise took.
TEST_F(PoissonCli, LowPassOnBothColumnsKeepsTheRatio)
{
    struct Case {
        double gravityNoise, magneticNoise;
        std::vector<std::string> lowpass;
        bool fits;  // ratio within 2% and correlation above 0.99 over the body
    };
    const Case cases[] = {{0.0, 0.0, {"--lowpass", "1500"}, true},
                          {0.005, 1.0, {}, false},
                          {0.005, 1.0, {"--lowpass", "auto"}, true},
                          {0.005, 1.0, {"--lowpass", "600"}, true}};
    const double expected = kCylinder.magnetization / kCylinder.density;
    for (const Case& c : cases) {
        const std::string what = c.lowpass.empty() ? "no low-pass" : c.lowpass[1];
        write("in.csv",
              "line,x,y,grav,mag\n" + cylinderLine("1", LineModel{}, false, false, c.gravityNoise, c.magneticNoise));
        Result r = run(args(
            args({"poisson", "in.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "1500", "-o", "out.csv"},
                 kField),
            c.lowpass));
        ASSERT_EQ(r.rc, 0) << r.err;
        if (what == "auto") {
            EXPECT_NE(r.err.find("low-pass cut-off"), std::string::npos) << r.err;
        }
        auto out = table("out.csv");
        const auto distance = column(out, "distance_m"), ratio = column(out, "ratio_a_m2_per_kg");
        const auto correlation = column(out, "correlation");
        double worst = 0.0, lowest = 1.0;
        for (std::size_t i = 0; i < distance.size(); ++i) {
            if (std::fabs(distance[i] - 10.0 * (kCount / 2)) > 300.0) continue;
            worst = std::max(worst, std::fabs(ratio[i] / expected - 1.0));
            lowest = std::min(lowest, correlation[i]);
        }
        EXPECT_EQ(worst < 0.02 && lowest > 0.99, c.fits) << what << ": worst " << worst << ", lowest r " << lowest;
    }
}

// Remanent magnetization 94 degrees from the field in the line's plane:
// the direction and the in-plane ratio with --solve-direction, and on the
// reversed line the mirrored direction (180 degrees minus it) at the same
// places with the same ratio.
TEST_F(PoissonCli, RemanentDirectionForwardAndOnTheReversedLine)
{
    LineModel remanent{250.0, 20.0};
    write("forward.csv", "line,x,y,grav,mag\n" + cylinderLine("1", remanent, false));
    write("reversed.csv", "line,x,y,grav,mag\n" + cylinderLine("1", remanent, true));
    const bodies::PlaneDirection m = bodies::ProjectOntoLine(250.0, 20.0, kAzimuth);
    const double angle = std::atan2(m.z, m.s) * kDegreesPerRadian;
    const double inPlane = kCylinder.magnetization * std::hypot(m.s, m.z) / kCylinder.density;
    for (bool reversed : {false, true}) {
        const std::string in = reversed ? "reversed.csv" : "forward.csv";
        Result r = run(args({"poisson", in, "--gravity", "grav", "--magnetic", "mag", "--window", "1500", "-o",
                             "out.csv", "--solve-direction"},
                            kField));
        ASSERT_EQ(r.rc, 0) << r.err;
        auto out = table("out.csv");
        const auto distance = column(out, "distance_m"), ratio = column(out, "ratio_a_m2_per_kg");
        const auto direction = column(out, "direction_deg"), correlation = column(out, "correlation");
        const double expected = reversed ? 180.0 - angle : angle;
        for (std::size_t i = 0; i < distance.size(); ++i) {
            if (std::fabs(distance[i] - 10.0 * (kCount / 2)) > 300.0) continue;
            EXPECT_NEAR(ratio[i], inPlane, 0.01 * inPlane);
            EXPECT_NEAR(std::remainder(direction[i] - expected, 360.0), 0.0, 0.5) << (reversed ? "reversed" : "");
            EXPECT_GT(direction[i], -180.0);
            EXPECT_LE(direction[i], 180.0);
            EXPECT_GT(correlation[i], 0.99);
        }
    }
    // Along the field the same body hardly correlates; its windows are
    // greyed in the plot (PLplot's grey, 190/255), none with a threshold of 0
    // and no smallest amplitude.
    const std::string grey = "stroke:rgb(74.509804%,74.509804%,74.509804%)";
    Result r = run(args({"poisson", "forward.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "1500", "-o",
                         "induced.csv", "--min-correlation", "0", "--min-amplitude", "1e-9", "--plot", "all.svg"},
                        kField));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(hosttest::slurp(dir_ / "all.svg").find(grey), std::string::npos);
    r = run(args({"poisson", "forward.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "1500", "-o",
                  "induced.csv", "--min-correlation", "0.5", "--plot", "greyed.svg"},
                 kField));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(hosttest::slurp(dir_ / "greyed.svg").find(grey), std::string::npos);
    auto out = table("induced.csv");
    const auto distance = column(out, "distance_m"), correlation = column(out, "correlation");
    for (std::size_t i = 0; i < distance.size(); ++i) {
        if (std::fabs(distance[i] - 10.0 * (kCount / 2)) > 300.0) continue;
        EXPECT_LT(std::fabs(correlation[i]), 0.3);
    }
}

// Lines are fitted and formatted on the run's threads, and the columns read
// in blocks of rows: a survey of more rows than one block, with a line
// across a block's end and one of a single station between others, gives the
// same bytes on one thread and on three, with and without the direction.
TEST_F(PoissonCli, OneAndThreeThreadsWriteTheSameBytes)
{
    std::string text = "line,x,y,grav,mag\n";
    for (int l = 0; l < 36; ++l) {
        text += cylinderLine(std::to_string(100 + l), LineModel{}, l % 2 == 1, false, 0.01, 0.5);
        if (l == 20) text += "single,0,0,1,2\n";
    }
    write("in.csv", text);
    ASSERT_GT(36 * kCount, 1 << 16);
    for (const bool direction : {false, true}) {
        std::vector<std::string> command =
            args({"poisson", "in.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "1500"}, kField);
        if (direction) command.push_back("--solve-direction");
        Result one = run(args(args({"--threads", "1"}, command), {"-o", "one.csv"}));
        ASSERT_EQ(one.rc, 0) << one.err;
        Result three = run(args(args({"--threads", "3"}, command), {"-o", "three.csv"}));
        ASSERT_EQ(three.rc, 0) << three.err;
        const std::string written = hosttest::slurp(dir_ / "one.csv");
        EXPECT_GT(written.size(), 36u * kCount * 40u);
        EXPECT_EQ(written, hosttest::slurp(dir_ / "three.csv")) << (direction ? "with the direction" : "");
    }
}

// A survey's place and date in its columns: --igrf auto takes each line's
// field at its centre station on its date, the same as --igrf at that place
// with --date, line by line; it names the columns it took.
TEST_F(PoissonCli, IgrfAutoIsIgrfAtEachLineCentreOnItsDate)
{
    struct Place {
        std::string line;
        double lon, lat;
        std::string date, iso;
    };
    const Place places[] = {{"1", 151.2, -33.9, "2021-03-04", "2021-03-04"},
                            {"2", 20.5, 61.0, "20190716", "2019-07-16"}};
    std::string all = "line,x,y,grav,mag,lon,lat,height,date\n";
    std::vector<std::string> single;
    for (const Place& p : places) {
        std::istringstream rows(cylinderLine(p.line, LineModel{}, false, false, 0.01, 0.5));
        std::string text = "line,x,y,grav,mag,lon,lat,height,date\n", row;
        for (int j = 0; std::getline(rows, row); ++j) {
            // About 10 m a station; the height climbs along the line.
            for (const std::string& cell : {formatNumber(p.lon + 1e-4 * j), formatNumber(p.lat + 5e-5 * j),
                                            formatNumber(120.0 + 0.5 * j), std::string(p.date)}) {
                row += ',';
                row += cell;
            }
            row += '\n';
            text += row;
        }
        all += text.substr(text.find('\n') + 1);
        single.push_back(text);
    }
    write("all.csv", all);
    const std::vector<std::string> common = {"--gravity", "grav", "--magnetic", "mag", "--window", "1500"};
    Result r = run(args(args({"poisson", "all.csv"}, common), {"--igrf", "auto", "-o", "auto.csv"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("longitude 'lon', latitude 'lat', height 'height' (m), date 'date'"), std::string::npos)
        << r.err;
    const std::string automatic = hosttest::slurp(dir_ / "auto.csv");
    const std::string header = automatic.substr(0, automatic.find('\n') + 1);
    std::string expected = header;
    for (std::size_t i = 0; i < single.size(); ++i) {
        const Place& p = places[i];
        write("line.csv", single[i]);
        // The centre station: row 1024 of 2048.
        const std::string at =
            formatNumber(p.lon + 1e-4 * 1024) + "," + formatNumber(p.lat + 5e-5 * 1024) + "," + formatNumber(632.0);
        Result one = run(args(args({"poisson", "line.csv"}, common), {"--igrf", at, "--date", p.iso, "-o", "one.csv"}));
        ASSERT_EQ(one.rc, 0) << one.err;
        const std::string text = hosttest::slurp(dir_ / "one.csv");
        expected += text.substr(text.find('\n') + 1);
    }
    EXPECT_EQ(automatic, expected);
    // Without a date column, today's date, with a warning.
    write("nodate.csv", single[0].substr(0, single[0].rfind(",date")) + "\n");
    std::string undated = "line,x,y,grav,mag,lon,lat,height\n";
    std::istringstream rows(single[0].substr(single[0].find('\n') + 1));
    for (std::string row; std::getline(rows, row);) undated += row.substr(0, row.rfind(',')) + "\n";
    write("nodate.csv", undated);
    r = run(args(args({"poisson", "nodate.csv"}, common), {"--igrf", "auto", "-o", "nodate_out.csv"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("warning: --igrf auto"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("today's date"), std::string::npos) << r.err;
    // Places it cannot take are refused.
    r = run(args(args({"poisson", "nodate.csv"}, common), {"--igrf", "auto", "--date-column", "when"}));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("no column 'when' (--date-column)"), std::string::npos) << r.err;
    write("noplace.csv", "line,x,y,grav,mag\n" + cylinderLine("1", LineModel{}, false));
    r = run(args(args({"poisson", "noplace.csv"}, common), {"--igrf", "auto"}));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("no longitude and latitude columns"), std::string::npos) << r.err;
}

// What the run says beside its table: filter's gain warning without a
// low-pass on noisy gravity, the settings, the counts, and in the induced
// mode a hint where the ratios come out negative.
TEST_F(PoissonCli, WarningsHintsAndSettingsAsFilterGivesThem)
{
    // Magnetized against the field: a negative ratio.
    write("against.csv", "line,x,y,grav,mag\n" + cylinderLine("1", LineModel{190.0, -60.0}, false, false, 0.01, 0.5));
    const std::vector<std::string> common = {"poisson",    "against.csv", "--gravity", "grav",
                                             "--magnetic", "mag",         "--window",  "1500"};
    Result r = run(args(args(common, kField), {"-o", "plain.csv"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the pseudo-magnetic transform at the"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("settings: window 1500 m (option)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("field_declination 10 deg (option)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("too small in amplitude"), std::string::npos) << r.err;

    r = run(args(args(common, kField), {"-o", "low.csv", "--lowpass", "200"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("amplified"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("negative ratios: magnetization against the field; try --solve-direction"), std::string::npos)
        << r.err;
    auto out = table("low.csv");
    const auto ratio = column(out, "ratio_a_m2_per_kg"), error = column(out, "ratio_error");
    const auto distance = column(out, "distance_m");
    const double expected = -kCylinder.magnetization / kCylinder.density;
    for (std::size_t i = 0; i < ratio.size(); ++i)
        if (std::fabs(distance[i] - 10.0 * (kCount / 2)) <= 300.0) {
            EXPECT_NEAR(ratio[i], expected, 0.03 * std::fabs(expected)) << i;
            EXPECT_LT(error[i], 0.01 * std::fabs(expected)) << i;
        }

    r = run(args(args(common, kField), {"-o", "solved.csv", "--lowpass", "200", "--solve-direction"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("negative ratios"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("apparent_inclination_deg is seen toward azimuth 40 deg"), std::string::npos) << r.err;
    r = run(args(args(common, kField), {"-o", "x.csv", "--direction-frame", "90"}));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--direction-frame needs --solve-direction"), std::string::npos) << r.err;
}

}  // namespace
