// The survey workflow around the filter through the program: the output
// column's name whatever low-pass ran, filter --max-gain against the
// kernel's own cap, the warning when the lines' automatic cut-offs spread,
// and a wandering traverse refused until it is projected.
#include "Bodies.h"
#include "ProgramRun.h"
#include "StreamedSurvey.h"
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using brisandel::formatNumber;
using hosttest::Result;

class Workflow : public hosttest::ProgramFolderTest {
protected:
    Workflow() : ProgramFolderTest("brisandel_workflow_") {}

    Result run(const std::vector<std::string>& args) { return hosttest::runProgram(dir_, args); }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::vector<double> column(const std::string& file, const std::string& name)
    {
        return brisandel::testing_support::channelOf((dir_ / file).string(), name);
    }
};

const bodies::Cylinder kCylinder{0.0, 300.0, 120.0, 250.0, 5.0};

// Lines of 1,024 stations 10 m apart over the cylinder, each with its own
// gravity noise (mGal, fixed seed).
std::string lines(const std::vector<double>& noise)
{
    std::mt19937 random(17);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::string text = "line,x,y,grav\n";
    for (std::size_t l = 0; l < noise.size(); ++l)
        for (int j = 0; j < 1024; ++j) {
            const double s = 10.0 * j - 5120.0;
            text += std::to_string(l + 1) + "," + formatNumber(10.0 * j) + "," + formatNumber(500.0 * l) + "," +
                    formatNumber(bodies::Gravity(kCylinder, s) + noise[l] * normal(random)) + "\n";
        }
    return text;
}

const std::vector<std::string> kSettings = {"--density",           "250",  "--susceptibility",    "0.01",
                                            "--field-declination", "0",    "--field-inclination", "60",
                                            "--field-intensity",   "50000"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more)
{
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// A renamed column breaks scripts that read it: the low-pass goes into
// the run's report instead.
TEST_F(Workflow, FilterColumnIsPseudomagWhateverLowPass)
{
    write("in.csv", lines({0.01}));
    for (const char* lowpass : {"300", "auto", "auto-survey"}) {
        Result r = run(
            with(with({"--report", "r.json", "filter", "in.csv", "-o", "out.csv"}, kSettings), {"--lowpass", lowpass}));
        ASSERT_EQ(r.rc, 0) << r.err;
        const std::string out = hosttest::slurp(dir_ / "out.csv");
        EXPECT_EQ(out.substr(0, out.find('\n')), "line,x,y,grav,pseudomag_nt") << lowpass;
        EXPECT_NE(hosttest::slurp(dir_ / "r.json").find("\"lowpass\""), std::string::npos) << lowpass;
    }
}

// The plug-in's factor capped as the kernel's is by transform --max-gain:
// the same numbers; a cap above every gain changes nothing.
TEST_F(Workflow, FilterMaxGainCapsAsTransformDoes)
{
    write("in.csv", lines({0.05}));
    Result r = run(with({"filter", "in.csv", "-o", "plain.csv"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("or --max-gain tames it"), std::string::npos) << r.err;
    r = run(with({"filter", "in.csv", "-o", "high.csv", "--max-gain", "1e12"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(hosttest::slurp(dir_ / "plain.csv"), hosttest::slurp(dir_ / "high.csv"));

    r = run(with({"filter", "in.csv", "-o", "capped.csv", "--max-gain", "300"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("amplified"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("largest gain 300 nT/mGal"), std::string::npos) << r.err;
    r = run(
        with({"transform", "--type", "pseudo-magnetic", "in.csv", "-o", "kernel.csv", "--max-gain", "300"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto capped = column("capped.csv", "pseudomag_nt"), kernel = column("kernel.csv", "pseudomag_nt");
    const auto plain = column("plain.csv", "pseudomag_nt");
    ASSERT_EQ(capped.size(), kernel.size());
    double peak = 0.0, worst = 0.0, change = 0.0;
    for (std::size_t i = 0; i < capped.size(); ++i) {
        peak = std::max(peak, std::fabs(kernel[i]));
        worst = std::max(worst, std::fabs(capped[i] - kernel[i]));
        change = std::max(change, std::fabs(capped[i] - plain[i]));
    }
    EXPECT_LT(worst, 1e-6 * peak);
    // The cap is below the noise's gain: it shows.
    EXPECT_GT(change, 0.01 * peak);
    r = run(with({"filter", "in.csv", "--max-gain", "0"}, kSettings));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--max-gain"), std::string::npos) << r.err;
}

// Lines over the same ground whose own cut-offs spread by more than a
// factor of 2 would stripe a grid: a warning points to auto-survey.
TEST_F(Workflow, SpreadOfTheLinesCutoffsIsWarnedOf)
{
    write("in.csv", lines({0.0002, 0.0002, 1.0}));
    Result r = run(with({"filter", "in.csv", "-o", "auto.csv", "--lowpass", "auto"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the lines' cut-offs range from"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--lowpass auto-survey"), std::string::npos) << r.err;
    r = run(with({"filter", "in.csv", "-o", "survey.csv", "--lowpass", "auto-survey"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("cut-offs range"), std::string::npos) << r.err;
    write("even.csv", lines({0.01, 0.01}));
    r = run(with({"filter", "even.csv", "-o", "even_out.csv", "--lowpass", "auto"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("cut-offs range"), std::string::npos) << r.err;
}

// A road winding 400 m about a straight east-west line: refused with the
// way out named, then projected (given or fitted) the run says how far the
// stations lie off the line.
TEST_F(Workflow, WanderingTraverseIsProjected)
{
    std::string text = "x,y,grav\n";
    for (int j = 0; j < 1500; ++j) {
        const double x = 10.0 * j;
        text += formatNumber(x) + "," + formatNumber(400.0 * std::sin(x / 1000.0)) + "," +
                formatNumber(bodies::Gravity(kCylinder, x - 7500.0)) + "\n";
    }
    write("road.csv", text);
    Result r = run(with({"filter", "road.csv", "-o", "out.csv"}, kSettings));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("(--project fit)"), std::string::npos) << r.err;
    for (const char* project : {"fit", "90", "270"}) {
        r = run(with({"filter", "road.csv", "-o", "out.csv", "--project", project}, kSettings));
        ASSERT_EQ(r.rc, 0) << project << ": " << r.err;
        EXPECT_NE(r.err.find("stations lie up to"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("azimuth 90"), std::string::npos) << project << ": " << r.err;
    }
    // transform, streamed and (with an automatic low-pass) holding the survey.
    for (const bool whole : {false, true}) {
        std::vector<std::string> command = {"transform", "--type", "vertical-derivative", "road.csv",
                                            "-o",        "t.csv",  "--project",           "fit"};
        if (whole) command.insert(command.end(), {"--lowpass", "auto"});
        r = run(command);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.err.find("stations lie up to"), std::string::npos) << r.err;
    }
    r = run(with({"filter", "road.csv", "--project", "fit", "--azimuth", "90"}, kSettings));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--project finds the lines' direction"), std::string::npos) << r.err;
    r = run(with({"filter", "road.csv", "--project", "north"}, kSettings));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--project: 'north'"), std::string::npos) << r.err;
}

// A location stored by --igrf serves later runs; their date is today's
// unless given, which is said as a warning (not where VELMORA_DATE or
// --date give one).
TEST_F(Workflow, StoredLocationWithoutADateWarnsOfToday)
{
    write("in.csv", lines({0.01}));
    const std::vector<std::string> rock = {"--density", "250", "--susceptibility", "0.01"};
    Result r = hosttest::runProgram(dir_, with({"filter", "in.csv", "-o", "a.csv", "--igrf", "151.25,-33.5,40"}, rock),
                                    "C", "");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("today's date"), std::string::npos) << r.err;
    r = hosttest::runProgram(dir_, with({"filter", "in.csv", "-o", "b.csv"}, rock), "C", "");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the reference field at the stored location is for today's date"), std::string::npos)
        << r.err;
    r = hosttest::runProgram(dir_, with({"filter", "in.csv", "-o", "c.csv", "--date", "2020-05-01"}, rock), "C", "");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("today's date"), std::string::npos) << r.err;
    r = run(with({"filter", "in.csv", "-o", "d.csv"}, rock));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("today's date"), std::string::npos) << r.err;
}

// --plot-line chooses the plotted line in every command that plots, on a
// streamed run and on one that holds the survey; a name no line has fails.
TEST_F(Workflow, PlotLineChoosesTheLine)
{
    std::string text = lines({0.01, 0.05});
    // A magnetic column for poisson: the gravity scaled.
    std::string withMag = "line,x,y,grav,mag\n";
    std::istringstream rows(text.substr(text.find('\n') + 1));
    for (std::string row; std::getline(rows, row);)
        withMag += row + "," + formatNumber(100.0 * std::stod(row.substr(row.rfind(',') + 1))) + "\n";
    write("in.csv", withMag);
    const std::vector<std::vector<std::string>> commands = {
        with({"filter", "in.csv", "--column", "grav"}, kSettings),
        with({"filter", "in.csv", "--column", "grav", "--lowpass", "300"}, kSettings),
        with({"transform", "--type", "vertical-derivative", "in.csv", "--column", "grav"}, {}),
        {"spectrum", "in.csv", "--column", "grav"},
        with({"poisson", "in.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "1500"},
             {"--field-declination", "0", "--field-inclination", "60"})};
    for (const auto& command : commands) {
        const std::string what = command[0] + (command.size() > 5 ? " " + command[5] : "");
        std::string plots[2];
        for (int l = 0; l < 2; ++l) {
            std::string name = "p";
            name += std::to_string(l + 1);
            name += ".svg";
            Result r = run(with(command, {"-o", "out.csv", "--plot", name, "--plot-line", std::to_string(l + 1)}));
            ASSERT_EQ(r.rc, 0) << what << ": " << r.err;
            plots[l] = hosttest::slurp(dir_ / name);
            EXPECT_NE(plots[l].find("</svg>"), std::string::npos) << what;
        }
        EXPECT_NE(plots[0], plots[1]) << what;
        Result r = run(with(command, {"-o", "out.csv", "--plot", "p9.svg", "--plot-line", "9"}));
        EXPECT_EQ(r.rc, 2) << what;
        EXPECT_NE(r.err.find("--plot-line: "), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(r.err.find("no line '9'"), std::string::npos) << what << ": " << r.err;
    }
}

// --overlay draws a measured column over the result, the second curve's
// colour (PLplot's green), taken from the plotted line as the run writes it
// (so drawn though the column's first cells are empty, where the value
// column has numbers); a column the file lacks fails.
TEST_F(Workflow, OverlayDrawsAColumnOverTheResult)
{
    std::string text = lines({0.01});
    std::string withMag = "line,x,y,grav,mag\n";
    std::istringstream rows(text.substr(text.find('\n') + 1));
    int row = 0;
    for (std::string r; std::getline(rows, r); ++row)
        withMag +=
            r + "," + (row < 3 ? std::string() : formatNumber(100.0 * std::stod(r.substr(r.rfind(',') + 1)))) + "\n";
    write("in.csv", withMag);
    const std::string green = "stroke:rgb(0%,100%,0%)";
    const std::vector<std::vector<std::string>> commands = {
        with({"filter", "in.csv", "--column", "grav"}, kSettings),
        with({"filter", "in.csv", "--column", "grav", "--lowpass", "300"}, kSettings),
        {"transform", "--type", "vertical-derivative", "in.csv", "--column", "grav"}};
    for (const auto& command : commands) {
        Result r = run(with(command, {"-o", "out.csv", "--plot", "plain.svg"}));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(hosttest::slurp(dir_ / "plain.svg").find(green), std::string::npos) << command[0];
        r = run(with(command, {"-o", "out.csv", "--plot", "over.svg", "--overlay", "mag"}));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(hosttest::slurp(dir_ / "over.svg").find(green), std::string::npos) << command[0];
        r = run(with(command, {"-o", "out.csv", "--plot", "none.svg", "--overlay", "nothing"}));
        EXPECT_EQ(r.rc, 2) << command[0];
        EXPECT_NE(r.err.find("--overlay"), std::string::npos) << r.err;
    }
}

}  // namespace
