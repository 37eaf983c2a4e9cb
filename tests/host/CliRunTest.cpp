// Runs that explain themselves: the value column chosen only when the file
// leaves no doubt, every setting named with where it came from, diagnoses
// of badly ordered or mixed lines, skipped lines, the run report, units in
// column names and the precision of the output. Each case here once ran to
// exit 0 with wrong numbers or no word about them.
#include "ProgramRun.h"
#include "StreamedSurvey.h"
#include "io/Numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using brisandel::formatNumber;
using hosttest::Result;
using hosttest::slurp;

namespace {

class CliRun : public hosttest::ProgramFolderTest {
protected:
    CliRun() : ProgramFolderTest("brisandel_run_") {}

    Result run(const std::vector<std::string>& args, const std::string& modelDate = "2025-01-01")
    {
        return hosttest::runProgram(dir_, args, "C", modelDate);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    std::vector<double> column(const std::string& name, const std::string& col)
    {
        return brisandel::testing_support::channelOf(path(name).string(), col);
    }
    std::string header(const std::string& name)
    {
        std::string text = slurp(path(name));
        return text.substr(0, text.find('\n'));
    }
};

// The gravity of a buried cylinder along a line, 64 stations 20 m apart.
double gravityAt(int j) { return 1.0 / (1.0 + (20.0 * j - 640.0) * (20.0 * j - 640.0) / 40000.0); }

// A line file with the columns named in `header`: "x" and "y" are the
// coordinates, "g" the gravity, "e" an elevation, "d" the distance, "t" a
// time, any other letter the same constant.
std::string lineFile(const std::vector<std::pair<std::string, char>>& columns, int count = 64)
{
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "," : "") + columns[c].first;
    text += '\n';
    for (int j = 0; j < count; ++j) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double v = 7.0;
            switch (columns[c].second) {
            case 'x': v = 20.0 * j; break;
            case 'y': v = 0.0; break;
            case 'g': v = gravityAt(j); break;
            case 'e': v = 300.0 + 5.0 * std::sin(0.1 * j); break;
            case 'd': v = 20.0 * j; break;
            case 't': v = 1000.0 + j; break;
            }
            if (c) text += ',';
            text += formatNumber(v);
        }
        text += '\n';
    }
    return text;
}

const std::vector<std::string> kRock = {"--density", "250", "--susceptibility", "0.004"};
const std::vector<std::string> kField = {"--field-declination", "10",   "--field-inclination", "60",
                                         "--field-intensity",   "50000"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// The value column: with --column absent, the one numeric column that is no
// coordinate, distance, elevation, height, time or number; otherwise exit 2
// naming the candidates.
struct ColumnCase {
    const char* name;
    std::vector<std::pair<std::string, char>> columns;
    const char* chosen;   // null: exit 2
    const char* message;  // in the error
};

class CliRunColumn : public CliRun, public testing::WithParamInterface<ColumnCase> {};

TEST_P(CliRunColumn, IsChosenOnlyWithoutDoubt)
{
    const auto& c = GetParam();
    write("in.csv", lineFile(c.columns));
    Result r = run({"transform", "in.csv", "-t", "continuation", "--height", "0", "-o", "out.csv"});
    if (!c.chosen) {
        EXPECT_EQ(r.rc, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.csv")));
        return;
    }
    ASSERT_EQ(r.rc, 0) << r.err;
    // Continuation by 0 m gives the chosen column back.
    auto in = column("in.csv", c.chosen);
    auto out = column("out.csv", header("out.csv").substr(header("out.csv").rfind(',') + 1));
    ASSERT_EQ(in.size(), out.size());
    for (std::size_t j = 0; j < in.size(); ++j) EXPECT_NEAR(out[j], in[j], 1e-6 * (1 + std::fabs(in[j]))) << j;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliRunColumn,
    testing::Values(ColumnCase{"ElevationBeforeGravity",
                               {{"x", 'x'}, {"y", 'y'}, {"elevation_m", 'e'}, {"bouguer_mgal", 'g'}},
                               "bouguer_mgal",
                               nullptr},
                    ColumnCase{"TimeAndHeightAround",
                               {{"time", 't'}, {"x", 'x'}, {"y", 'y'}, {"g", 'g'}, {"height", 'e'}},
                               "g",
                               nullptr},
                    ColumnCase{"OnlyADistance",
                               {{"distance", 'd'}},
                               nullptr,
                               "'distance' names a coordinate, distance, height, time or number"},
                    ColumnCase{"TwoCandidates",
                               {{"x", 'x'}, {"y", 'y'}, {"bouguer_mgal", 'g'}, {"free_air_mgal", 'e'}},
                               nullptr,
                               "the value could be column 'bouguer_mgal' or 'free_air_mgal' (name one with --column)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Irregular spacing has causes that --resample would hide: each is named.
struct SpacingCase {
    const char* name;
    std::string file;
    const char* message;
};

namespace {

std::string outOfOrder()
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 64; ++j) {
        int k = j == 20 ? 21 : j == 21 ? 20 : j;  // two rows swapped
        text += formatNumber(20.0 * k) + ",0," + formatNumber(gravityAt(k)) + "\n";
    }
    return text;
}

std::string mixedLines()
{
    // Two lines one after the other, told apart only by a column named flight.
    std::string text = "flight,x,y,g\n";
    for (int l = 0; l < 2; ++l)
        for (int j = 0; j < 64; ++j)
            text += std::to_string(100 + l) + "," + formatNumber(20.0 * j) + "," + formatNumber(500.0 * l) + "," +
                    formatNumber(gravityAt(j)) + "\n";
    return text;
}

std::string repeatedStations()
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 64; ++j) {
        text += formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j)) + "\n";
        if (j == 30) text += formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j)) + "\n";
    }
    return text;
}

}  // namespace

class CliRunSpacing : public CliRun, public testing::WithParamInterface<SpacingCase> {};

TEST_P(CliRunSpacing, NamesTheCauseInsteadOfAdvisingResampling)
{
    const auto& c = GetParam();
    write("in.csv", c.file);
    Result r = run({"transform", "in.csv", "-t", "lowpass", "--cutoff", "200", "-o", "out.csv"});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--resample"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot transform"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliRunSpacing,
    testing::Values(
        // Line numbers of the file, as the reader counts them: the header is line 1.
        SpacingCase{"OutOfOrder", outOfOrder(),
                    "turns back on itself between lines 22 and 23 of the file: its rows are out of order there"},
        SpacingCase{"MixedLines", mixedLines(),
                    "several lines seem to be mixed in the line: column 'flight' changes "
                    "in blocks (give --line-column flight)"},
        SpacingCase{"RepeatedStations", repeatedStations(),
                    "repeats a station: lines 32 and 33 of the file are at the same place"}),
    [](const auto& info) { return std::string(info.param.name); });

// --on-bad-line skip: the other lines are transformed, the bad one's rows
// keep their cells with an empty result, and the summary and the report
// say which line was skipped and why.
TEST_F(CliRun, SkippedLinesAreListedWithTheirReason)
{
    std::string text = "line,x,y,g\n";
    for (int j = 0; j < 64; ++j) text += "A," + formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j)) + "\n";
    text += "B,0,100,1\n";  // one sample
    for (int j = 0; j < 64; ++j) text += "C," + formatNumber(20.0 * j) + ",200," + formatNumber(gravityAt(j)) + "\n";
    write("in.csv", text);
    const std::vector<std::string> args = {"transform", "in.csv", "-t", "11", "--height", "0", "-o", "out.csv"};
    Result fail = run(args);
    EXPECT_EQ(fail.rc, 2);
    EXPECT_NE(fail.err.find("line 'B' has 1 sample"), std::string::npos) << fail.err;

    Result r = run(concat(args, {"--on-bad-line", "skip", "--report", "r.json"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("skipped line 'B': line 'B' has 1 sample"), std::string::npos) << r.err;
    auto out = column("out.csv", "continued");
    ASSERT_EQ(out.size(), 129u);
    EXPECT_TRUE(std::isnan(out[64]));
    EXPECT_NEAR(out[0], gravityAt(0), 1e-6);
    EXPECT_NEAR(out[128], gravityAt(63), 1e-6);
    auto report = nlohmann::json::parse(slurp(path("r.json")));
    ASSERT_EQ(report["lines"].size(), 3u);
    // In file order.
    EXPECT_EQ(report["lines"][1]["name"], "B");
    EXPECT_EQ(report["lines"][1]["skipped"], true);
    EXPECT_NE(report["lines"][1]["reason"].get<std::string>().find("1 sample"), std::string::npos);
    EXPECT_EQ(report["lines"][0]["skipped"], false);
    EXPECT_EQ(report["lines"][2]["samples"], 64);
}

// A run whose every line is skipped has no result: it fails as spectrum,
// poisson and Python do, and leaves an existing output as it was (it once
// wrote a file of empty results and exited 0).
TEST_F(CliRun, EveryLineSkippedFailsAndKeepsTheOutput)
{
    write("in.csv", "line,x,y,g\nA,0,0,1\nB,0,100,1\n");  // one sample each
    write("out.csv", "kept\n");
    for (const char* command : {"transform", "filter"}) {
        std::vector<std::string> args = {command, "in.csv", "-o", "out.csv", "--on-bad-line", "skip"};
        if (std::string(command) == "transform") args = concat(args, {"-t", "continuation", "--height", "10"});
        Result r = run(args);
        EXPECT_EQ(r.rc, 2) << command << r.err;
        EXPECT_NE(r.err.find("every line was skipped; the first: line 'A' has 1 sample"), std::string::npos)
            << command << r.err;
        EXPECT_EQ(slurp(path("out.csv")), "kept\n") << command;
    }
}

// A skipped line is no part of the run on either path: the largest gain is
// that of the lines transformed (a skipped line's stand-in once counted, at an
// interval of 1), and the plot shows the first line transformed.
TEST_F(CliRun, ASkippedLineCountsForNeitherGainNorPlot)
{
    std::string text = "line,x,y,g\n";
    text += "B,0,100,1\n";  // one sample
    for (int j = 0; j < 64; ++j) text += "A," + formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j)) + "\n";
    write("in.csv", text);
    const std::vector<std::string> args = {"transform",     "in.csv", "-t",     "vertical-derivative",
                                           "--on-bad-line", "skip",   "--plot", "p.svg"};
    // Streamed, and with the whole survey held for --lowpass.
    for (const auto& path : {std::vector<std::string>{}, std::vector<std::string>{"--lowpass", "40"}}) {
        fs::remove(this->path("p.svg"));
        Result r = run(concat(args, concat(path, {"-o", "out.csv", "--report", "r.json"})));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(fs::exists(this->path("p.svg"))) << r.err;
        auto report = nlohmann::json::parse(slurp(this->path("r.json")));
        // At most pi / 20 m per metre, the largest wavenumber of line A
        // (the low-pass takes some off).
        const double gain = report["max_gain"].get<double>();
        EXPECT_GT(gain, 0.05) << r.err;
        EXPECT_LE(gain, M_PI / 20.0 * (1.0 + 1e-12)) << r.err;
    }
}

// The report names the low-pass cut-off of --lowpass, fixed or planned for
// the survey, for filter as for transform (it was left out).
TEST_F(CliRun, TheReportNamesTheLowPassCutoff)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 64; ++j) text += formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j)) + "\n";
    write("in.csv", text);
    for (const char* command : {"filter", "transform"}) {
        std::vector<std::string> args = {"--report", "r.json", command, "in.csv", "-o", "out.csv", "--lowpass", "200"};
        if (std::string(command) == "transform") args = concat(args, {"-t", "continuation", "--height", "10"});
        Result r = run(args);
        ASSERT_EQ(r.rc, 0) << command << r.err;
        auto report = nlohmann::json::parse(slurp(path("r.json")));
        EXPECT_EQ(report["cutoff_wavelength"], 200.0) << command;
    }
}

// A line whose every result overflows fails the run, or is skipped like any
// other bad line under --on-bad-line skip.
TEST_F(CliRun, ALineWithNoFiniteResultIsSkippedOnRequest)
{
    std::string text = "line,x,y,g\n";
    for (int j = 0; j < 64; ++j)
        text += "A," + formatNumber(20.0 * j) + ",0," + (j == 30 ? std::string("1e308") : formatNumber(gravityAt(j))) +
                "\n";
    for (int j = 0; j < 64; ++j) text += "C," + formatNumber(20.0 * j) + ",200," + formatNumber(gravityAt(j)) + "\n";
    write("in.csv", text);
    const std::vector<std::string> args = {"transform", "in.csv", "-t", "11", "--height", "10", "-o", "out.csv"};
    Result fail = run(args);
    EXPECT_EQ(fail.rc, 1);
    EXPECT_NE(fail.err.find("every result of line 'A' is infinite or NaN"), std::string::npos) << fail.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));

    // Streamed, and with the whole survey held for --lowpass (which once
    // failed the run all the same).
    for (const auto& held : {std::vector<std::string>{}, std::vector<std::string>{"--lowpass", "100", "--name", "c"}}) {
        Result r = run(concat(concat(args, held), {"--on-bad-line", "skip", "--report", "r.json"}));
        ASSERT_EQ(r.rc, 0) << r.err;
        auto out = column("out.csv", held.empty() ? "continued" : "c");
        ASSERT_EQ(out.size(), 128u);
        for (int j = 0; j < 64; ++j) EXPECT_TRUE(std::isnan(out[static_cast<std::size_t>(j)])) << j;
        EXPECT_TRUE(std::isfinite(out[100]));
        auto report = nlohmann::json::parse(slurp(path("r.json")));
        ASSERT_EQ(report["lines"].size(), 2u);
        // In file order, streamed with or without a low-pass.
        const std::size_t skipped = 0;
        EXPECT_EQ(report["lines"][skipped]["skipped"], true);
        EXPECT_NE(report["lines"][skipped]["reason"].get<std::string>().find("infinite or NaN"), std::string::npos);
        EXPECT_EQ(report["lines"][1 - skipped]["skipped"], false);
    }
}

// A filter run without physical settings names every setting with its source
// and warns for the panel's start values; one with them gives no warning.
TEST_F(CliRun, HiddenSettingsAreNamedWithTheirSources)
{
    write("in.csv", lineFile({{"x", 'x'}, {"y", 'y'}, {"bouguer_mgal", 'g'}}));
    Result bare = run({"filter", "in.csv", "-o", "a.csv", "--column", "bouguer_mgal", "--report", "a.json"});
    ASSERT_EQ(bare.rc, 0) << bare.err;
    EXPECT_NE(bare.err.find("warning: density 2700 kg/m^3, susceptibility 0.01 CGS are the panel's start values"),
              std::string::npos)
        << bare.err;
    EXPECT_NE(bare.err.find("warning: the field is the reference field at the panel's start location"),
              std::string::npos)
        << bare.err;
    auto report = nlohmann::json::parse(slurp(path("a.json")));
    const auto& settings = report["settings"];
    for (const char* name : {"density", "susceptibility", "field_declination", "field_inclination", "field_intensity",
                             "mag_type", "mag_declination", "mag_inclination"})
        EXPECT_TRUE(settings.contains(name)) << name;
    EXPECT_EQ(settings["density"]["value"], 2700.0);
    EXPECT_EQ(settings["density"]["source"], "start-value");
    EXPECT_EQ(settings["susceptibility"]["value"], 0.01);
    EXPECT_EQ(settings["field_intensity"]["source"], "reference-field");
    EXPECT_EQ(settings["mag_type"]["value"], "induced");
    EXPECT_EQ(report["reference_field"]["date"], "2025-01-01");
    EXPECT_EQ(report["reference_field"]["latitude"], 0.0);

    Result given = run(concat(concat({"filter", "in.csv", "-o", "b.csv", "--report", "b.json"}, kRock), kField));
    ASSERT_EQ(given.rc, 0) << given.err;
    EXPECT_EQ(given.err.find("start value"), std::string::npos) << given.err;
    EXPECT_EQ(given.err.find("start location"), std::string::npos) << given.err;
    auto b = nlohmann::json::parse(slurp(path("b.json")));
    EXPECT_EQ(b["settings"]["density"]["value"], 250.0);
    EXPECT_EQ(b["settings"]["density"]["source"], "option");
    EXPECT_EQ(b["settings"]["field_inclination"]["source"], "option");
    EXPECT_TRUE(b["reference_field"].is_null());
    // Every key the report promises.
    for (const char* key : {"version", "command", "input", "output", "column", "output_column", "lines", "settings",
                            "reference_field", "max_gain", "elapsed_s"})
        EXPECT_TRUE(b.contains(key)) << key;
    EXPECT_EQ(b["command"][0], "filter");
    EXPECT_EQ(b["column"], "bouguer_mgal");
    EXPECT_EQ(b["output_column"], "pseudomag_nt");
    EXPECT_GT(b["max_gain"].get<double>(), 0.0);
    EXPECT_EQ(b["lines"][0]["samples"], 64);
    EXPECT_EQ(b["lines"][0]["interval"], 20.0);
}

// After --igrf, later runs use the stored location: each says so.
TEST_F(CliRun, TheStoredLocationIsNamedOnEveryRunThatUsesIt)
{
    write("in.csv", lineFile({{"x", 'x'}, {"y", 'y'}, {"g", 'g'}}));
    Result first = run(concat({"filter", "in.csv", "-o", "a.csv", "--igrf", "151.25,-33.5,40"}, kRock));
    ASSERT_EQ(first.rc, 0) << first.err;
    EXPECT_EQ(first.err.find("stored in the profile"), std::string::npos) << first.err;
    for (const char* out : {"b.csv", "c.csv"}) {
        Result later = run(concat({"filter", "in.csv", "-o", out}, kRock));
        ASSERT_EQ(later.rc, 0) << later.err;
        EXPECT_NE(later.err.find("the field is the reference field at the location stored in the profile: longitude "
                                 "151.25, latitude -33.5, altitude 40 m (IGRF-14, 2025-01-01)"),
                  std::string::npos)
            << later.err;
    }
    // Not when the field options give the whole field.
    Result full = run(concat(concat({"filter", "in.csv", "-o", "d.csv"}, kRock), kField));
    ASSERT_EQ(full.rc, 0) << full.err;
    EXPECT_EQ(full.err.find("stored"), std::string::npos) << full.err;
}

// Units in the output column's name, from the input column's suffix or
// --unit; filter and the pseudo-magnetic transform name theirs alike.
struct UnitCase {
    std::vector<std::string> args;
    const char* column;
};

class CliRunUnits : public CliRun, public testing::WithParamInterface<UnitCase> {};

TEST_P(CliRunUnits, AreInTheOutputColumnsName)
{
    write("in.csv", lineFile({{"x", 'x'}, {"y", 'y'}, {"bouguer_mgal", 'g'}}));
    write("plain.csv", lineFile({{"x", 'x'}, {"y", 'y'}, {"g", 'g'}}));
    Result r = run(concat(GetParam().args, {"-o", "out.csv"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(header("out.csv").substr(header("out.csv").rfind(',') + 1), GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, CliRunUnits,
    testing::Values(
        UnitCase{{"transform", "in.csv", "-t", "continuation", "--height", "10"}, "continued_mgal"},
        UnitCase{{"transform", "in.csv", "-t", "vertical-derivative"}, "vertical_derivative_mgal_per_m"},
        UnitCase{{"transform", "in.csv", "-t", "22", "--order", "2"}, "vertical_derivative_mgal_per_m2"},
        UnitCase{{"transform", "in.csv", "-t", "lowpass", "--cutoff", "300"}, "lowpass_mgal"},
        UnitCase{{"transform", "plain.csv", "-t", "lowpass", "--cutoff", "300", "--unit", "mGal"}, "lowpass_mgal"},
        UnitCase{{"transform", "plain.csv", "-t", "11", "--height", "5"}, "continued"},
        UnitCase{{"transform", "in.csv", "-t", "pseudo-magnetic", "--density", "250", "--susceptibility", "0.004",
                  "--field-declination", "10", "--field-inclination", "60", "--field-intensity", "50000"},
                 "pseudomag_nt"},
        UnitCase{{"filter", "in.csv", "--density", "250", "--susceptibility", "0.004", "--field-declination", "10",
                  "--field-inclination", "60", "--field-intensity", "50000"},
                 "pseudomag_nt"}));

// Computed values with 8 significant digits by default, the shortest
// round-trip text with full, N digits with N; input cells unchanged.
TEST_F(CliRun, PrecisionOfComputedValues)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 64; ++j) text += formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j) + 1.0 / 3.0) + "\n";
    write("in.csv", text);
    const std::vector<std::string> args = {"transform", "in.csv", "-t", "11", "--height", "0"};
    auto digitsOf = [](const std::string& cell) {
        std::size_t n = 0;
        bool leading = true;
        for (char c : cell.substr(0, cell.find('e'))) {
            if (c < '0' || c > '9') continue;
            if (leading && c == '0') continue;
            leading = false;
            ++n;
        }
        return n;
    };
    for (const auto& [precision, most] : std::vector<std::pair<std::string, std::size_t>>{{"", 8}, {"3", 3}}) {
        std::vector<std::string> a = concat(args, {"-o", "p.csv"});
        if (!precision.empty()) a = concat(a, {"--precision", precision});
        ASSERT_EQ(run(a).rc, 0);
        std::istringstream lines(slurp(path("p.csv"))), input(text);
        std::string out, in;
        std::getline(lines, out);
        std::getline(input, in);
        std::size_t longest = 0;
        while (std::getline(lines, out) && std::getline(input, in)) {
            EXPECT_EQ(out.substr(0, in.size() + 1), in + ",");  // input copied as written
            longest = std::max(longest, digitsOf(out.substr(in.size() + 1)));
        }
        EXPECT_EQ(longest, most) << precision;
    }
    ASSERT_EQ(run(concat(args, {"-o", "full.csv", "--precision", "full"})).rc, 0);
    auto in = column("in.csv", "g"), full = column("full.csv", "continued");
    for (std::size_t j = 0; j < in.size(); ++j) EXPECT_NEAR(full[j], in[j], 1e-13) << j;
    Result bad = run(concat(args, {"-o", "q.csv", "--precision", "0"}));
    EXPECT_EQ(bad.rc, 2);
    EXPECT_NE(bad.err.find("--precision"), std::string::npos) << bad.err;
}

// transform takes --igrf and --date as filter does: the field from the
// reference model, named in the report.
TEST_F(CliRun, TransformTakesTheFieldFromTheReferenceModel)
{
    write("in.csv", lineFile({{"x", 'x'}, {"y", 'y'}, {"tmi_nt", 'g'}}));
    Result igrf = run({"igrf", "151", "-33.9", "50", "--json", "--date", "2024-06-01"});
    ASSERT_EQ(igrf.rc, 0) << igrf.err;
    auto field = nlohmann::json::parse(igrf.out);
    Result a = run({"transform", "in.csv", "-t", "reduce-to-pole", "--igrf", "151,-33.9,50", "--date", "2024-06-01",
                    "-o", "a.csv", "--report", "a.json", "--precision", "full"});
    ASSERT_EQ(a.rc, 0) << a.err;
    Result b = run({"transform", "in.csv", "-t", "reduce-to-pole", "--field-declination",
                    formatNumber(field["declination_deg"].get<double>()), "--field-inclination",
                    formatNumber(field["inclination_deg"].get<double>()), "-o", "b.csv", "--precision", "full"});
    ASSERT_EQ(b.rc, 0) << b.err;
    auto ca = column("a.csv", "reduced_to_pole_nt"), cb = column("b.csv", "reduced_to_pole_nt");
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t j = 0; j < ca.size(); ++j) EXPECT_EQ(ca[j], cb[j]) << j;
    auto report = nlohmann::json::parse(slurp(path("a.json")));
    EXPECT_EQ(report["reference_field"]["date"], "2024-06-01");
    EXPECT_EQ(report["settings"]["field_inclination"]["source"], "reference-field");
    Result bad = run({"transform", "in.csv", "-t", "41", "--igrf", "151,-95,0", "-o", "c.csv"});
    EXPECT_EQ(bad.rc, 2);
    EXPECT_NE(bad.err.find("--igrf 151,-95,0: latitude -95 is outside -90 to 90"), std::string::npos) << bad.err;
}

// A malformed VELMORA_DATE names the variable instead of failing as a place
// outside the model.
TEST_F(CliRun, AMalformedModelDateNamesTheVariable)
{
    write("in.csv", lineFile({{"x", 'x'}, {"y", 'y'}, {"g", 'g'}}));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"igrf", "10", "50", "0"},
             concat({"filter", "in.csv", "-o", "a.csv"}, kRock),
             {"transform", "in.csv", "-t", "41", "--igrf", "10,50,0", "-o", "b.csv"}}) {
        Result r = run(args, "2025-13-45");
        EXPECT_EQ(r.rc, 2) << args[0];
        EXPECT_NE(r.err.find("VELMORA_DATE: there is no date 2025-13-45"), std::string::npos) << r.err;
        // --date takes its place.
        std::vector<std::string> dated = concat(args, {"--date", "2025-01-01"});
        EXPECT_EQ(run(dated, "2025-13-45").rc, 0) << args[0];
    }
}

// A GMT multi-segment table runs as the same survey in CSV does, both
// line by line and with a low-pass, and comes back as a GMT table; so does
// XYZ, into CSV, and CSV into XYZ.
TEST_F(CliRun, GmtTablesAndXyzRunLikeCsvWholeOrLineByLine)
{
    std::string gmt = "# from a grid, two tracks\n# x y g\n", csv = "line,x,y,g\n";
    for (int l = 0; l < 2; ++l) {
        gmt += "> -Z0 -L" + std::to_string(1010 + 10 * l) + "\n";
        for (int j = 0; j < 64; ++j) {
            const std::string x = formatNumber(20.0 * j), y = formatNumber(500.0 * l), g = formatNumber(gravityAt(j));
            gmt += x + "\t" + y + "  " + g + "\n";
            csv += std::to_string(1010 + 10 * l) + "," + x + "," + y + "," + g + "\n";
        }
    }
    write("in.gmt", gmt);
    write("in.csv", csv);
    const std::vector<std::string> lowpass{"-t", "lowpass", "--cutoff", "200", "--name", "lp"};
    auto transform = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "transform");
        args.insert(args.end(), lowpass.begin(), lowpass.end());
        return run(args);
    };
    for (const char* whole : {"", "--lowpass"}) {
        std::vector<std::string> extra;
        if (*whole) extra = {whole, "400"};
        auto args = [&](const char* in, const char* out) {
            std::vector<std::string> a{in, "-o", out};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
        Result r = transform(args("in.gmt", "out.gmt"));
        ASSERT_EQ(r.rc, 0) << r.err;
        ASSERT_EQ(transform(args("in.csv", "out.csv")).rc, 0);
        const std::string out = slurp(path("out.gmt"));
        EXPECT_EQ(out.substr(0, out.find("\n> -Z0 -L1010\n")), "# from a grid, two tracks\n# x y g lp") << whole;
        EXPECT_NE(out.find("\n> -Z0 -L1020\n"), std::string::npos) << whole;
        const std::vector<double> got = brisandel::testing_support::channelOf(path("out.gmt").string(), "lp");
        EXPECT_EQ(got, column("out.csv", "lp")) << whole;
    }

    // The same survey in XYZ, held whole: read through its format into a
    // table, the same numbers in CSV; XYZ is no output of such a run.
    std::string xyz = "/ x y g\n";
    for (int l = 0; l < 2; ++l) {
        xyz += "Line " + std::to_string(1010 + 10 * l) + "\n";
        for (int j = 0; j < 64; ++j)
            xyz += formatNumber(20.0 * j) + " " + formatNumber(500.0 * l) + " " + formatNumber(gravityAt(j)) + "\n";
    }
    write("in.xyz", xyz);
    Result r = transform({"in.xyz", "--lowpass", "400", "-o", "xyz.csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(header("xyz.csv"), "line,x,y,g,lp");
    EXPECT_EQ(column("xyz.csv", "lp"), column("out.csv", "lp"));
    // A --lowpass streams like any other factor, into any format: XYZ
    // (once refused) with the same numbers.
    r = transform({"in.csv", "--lowpass", "400", "-o", "out.xyz"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::istringstream rows(slurp(path("out.xyz")));
    std::vector<double> written;
    for (std::string row; std::getline(rows, row);) {
        if (row.empty() || row[0] == '/' || row.rfind("Line", 0) == 0) continue;
        written.push_back(std::stod(row.substr(row.find_last_of(' ') + 1)));
    }
    const std::vector<double> csvLp = column("out.csv", "lp");
    ASSERT_EQ(written.size(), csvLp.size());
    for (std::size_t k = 0; k < written.size(); ++k) EXPECT_NEAR(written[k], csvLp[k], 1e-12 * std::fabs(csvLp[k]));
}

// A gap longer than --max-gap (10 samples unless given) fails the run with
// its place in the file, or with --on-long-gap split the line's parts run
// separately and the report lists them.
TEST_F(CliRun, LongGapsFailOrSplitTheLine)
{
    std::string text = "line,x,y,g\n";
    for (int l = 0; l < 2; ++l)
        for (int j = 0; j < 64; ++j)
            text += std::to_string(l) + "," + formatNumber(20.0 * j) + "," + formatNumber(500.0 * l) + "," +
                    (l == 0 && j >= 20 && j < 32 ? std::string() : formatNumber(gravityAt(j))) + "\n";
    write("in.csv", text);
    const std::vector<std::string> args{"transform", "in.csv", "-t", "lowpass", "--cutoff", "200", "-o", "out.csv"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = args;
        a.insert(a.end(), extra.begin(), extra.end());
        return run(a);
    };
    Result r = with({});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot transform 'in.csv': line '0' has a gap of 12 samples (lines 22 to 33 of the file), "
                         "more than --max-gap 10 (give --on-long-gap split"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(with({"--max-gap", "12"}).rc, 0);
    EXPECT_EQ(with({"--on-long-gap", "skip"}).rc, 2);

    r = with({"--on-long-gap", "split", "--report", "report.json"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("warning: line '0' has a gap of 12 samples"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 lines, 3 parts, 116 samples"), std::string::npos) << r.err;
    const std::vector<double> out = column("out.csv", "lowpass");
    ASSERT_EQ(out.size(), 128u);
    for (int j = 0; j < 64; ++j) EXPECT_EQ(std::isnan(out[j]), j >= 20 && j < 32) << j;
    const auto report = nlohmann::json::parse(slurp(path("report.json")));
    ASSERT_EQ(report["lines"].size(), 3u);
    EXPECT_EQ(report["lines"][1]["part"], 2);
    EXPECT_EQ(report["lines"][1]["samples"], 32);
    EXPECT_FALSE(report["lines"][2].contains("part"));
}

namespace {

// A line of two columns for every command: gravity and the magnetic anomaly
// of the same body (any numbers serve: the report is what is looked at).
std::string twoColumnLine()
{
    std::string text = "x,y,g,m\n";
    for (int j = 0; j < 64; ++j)
        text += formatNumber(20.0 * j) + ",0," + formatNumber(gravityAt(j)) + "," +
                formatNumber(100.0 * gravityAt(j) + 0.1 * std::sin(j)) + "\n";
    return text;
}

struct ReportCase {
    std::vector<std::string> args;  // the command and its own options, after --report
    const char* key;                // a key the command's report fills
};

}  // namespace

// --report writes the run's report for every command (spectrum, poisson and
// igrf ignored it), and the report holds every warning and note the run
// printed: the gain warning and the start values of filter (its report had
// "warnings": [] after printing them), the cut-offs of spectrum.
TEST_F(CliRun, EveryCommandWritesItsReportWithItsDiagnostics)
{
    write("in.csv", twoColumnLine());
    const std::vector<ReportCase> cases = {
        {{"filter", "in.csv", "-o", "out.csv", "--column", "g"}, "warnings"},
        {{"transform", "in.csv", "-o", "out.csv", "--column", "g", "-t", "vertical-derivative", "--order", "3"},
         "max_gain"},
        {{"spectrum", "in.csv", "-o", "out.csv", "--column", "g"}, "notes"},
        {{"poisson", "in.csv", "-o", "out.csv", "--gravity", "g", "--magnetic", "m", "--window", "400",
          "--field-declination", "0", "--field-inclination", "60"},
         "windows"},
        {{"igrf", "10", "50", "0"}, "reference_field"},
    };
    for (const ReportCase& c : cases) {
        fs::remove(path("r.json"));
        Result r = run(concat({"--report", "r.json"}, c.args));
        ASSERT_EQ(r.rc, 0) << c.args[0] << ": " << r.err;
        ASSERT_TRUE(fs::exists(path("r.json"))) << c.args[0];
        const auto report = nlohmann::json::parse(slurp(path("r.json")));
        EXPECT_EQ(report["subcommand"], c.args[0]);
        ASSERT_TRUE(report.contains(c.key)) << c.args[0];
        EXPECT_FALSE(report[c.key].is_null()) << c.args[0];
        // Every diagnostic printed is in the report, warnings and notes.
        std::size_t printed = 0;
        for (std::size_t at = r.err.find("brisandel: "); at != std::string::npos;
             at = r.err.find("brisandel: ", at + 1)) {
            const std::size_t end = r.err.find('\n', at);
            std::string line = r.err.substr(at + 11, end - at - 11);
            const bool warning = line.rfind("warning: ", 0) == 0;
            if (warning) line.erase(0, 9);
            const auto& list = report[warning ? "warnings" : "notes"];
            if (!warning && std::find(list.begin(), list.end(), line) == list.end()) continue;  // the summary
            EXPECT_NE(std::find(list.begin(), list.end(), line), list.end()) << c.args[0] << ": " << line;
            ++printed;
        }
        EXPECT_EQ(printed, report["warnings"].size() + report["notes"].size()) << c.args[0] << ": " << r.err;
    }
    // filter on the panel's start values warns of them, and its gain.
    Result r = run({"--report", "r.json", "filter", "in.csv", "-o", "out.csv", "--column", "g"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto report = nlohmann::json::parse(slurp(path("r.json")));
    ASSERT_FALSE(report["warnings"].empty()) << r.err;
    EXPECT_NE(report["warnings"][0].get<std::string>().find("start location"), std::string::npos);
}

// --report is a file the run writes: never the input, the output, the plot
// or the profile. Each of these runs replaced the named file with the
// report, exit 0; now each is refused before any work, the file intact.
TEST_F(CliRun, TheReportIsNeverAnotherFileOfTheRun)
{
    write("in.csv", twoColumnLine());
    write("keep.csv", "kept\n");
    write("profile.ini", "[kept]\n");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"in.csv", {"transform", "in.csv", "--column", "g", "-t", "continuation", "--height", "10", "-o", "o.csv"}},
        {"keep.csv",
         {"transform", "in.csv", "--column", "g", "-t", "continuation", "--height", "10", "-o", "keep.csv"}},
        {"keep.csv", {"filter", "in.csv", "--column", "g", "-o", "o.csv", "--plot", "keep.csv", "--density", "300"}},
        {"profile.ini", {"filter", "in.csv", "--column", "g", "-o", "o.csv", "--igrf", "10,50,0"}},
        {"in.csv", {"spectrum", "in.csv", "--column", "g", "-o", "o.csv"}},
        {"in.csv",
         {"poisson", "in.csv", "--gravity", "g", "--magnetic", "m", "--window", "400", "--field-declination", "0",
          "--field-inclination", "60", "-o", "o.csv"}},
        {".", {"igrf", "10", "50", "0"}},  // a folder
    };
    for (const auto& [target, args] : cases) {
        const std::string before = slurp(path("in.csv")) + slurp(path("keep.csv")) + slurp(path("profile.ini"));
        fs::remove(path("o.csv"));
        Result r = run(concat({"--profile", "profile.ini", "--report", target}, args));
        EXPECT_EQ(r.rc, 2) << args[0] << " --report " << target << ": " << r.err;
        EXPECT_EQ(slurp(path("in.csv")) + slurp(path("keep.csv")) + slurp(path("profile.ini")), before) << args[0];
        EXPECT_FALSE(fs::exists(path("o.csv"))) << args[0];
    }
}

// --lowpass auto-survey reads the survey twice (every line's cut-off first):
// from a file, whatever its format; a pipe, read once, is refused with the
// reason before anything is written. A fixed or per-line low-pass streams
// from a pipe like any other run.
TEST_F(CliRun, ASurveyWideCutoffNeedsAFileAndEveryOtherLowPassStreams)
{
    write("in.csv", twoColumnLine());
    const std::vector<std::string> args = {"transform", "-",  "--column", "g",       "-t",       "continuation",
                                           "--height",  "10", "-o",       "out.csv", "--lowpass"};
    Result piped = hosttest::runProgram(dir_, concat(args, {"auto-survey"}), "C", "2025-01-01", "in.csv");
    EXPECT_EQ(piped.rc, 2) << piped.err;
    EXPECT_NE(piped.err.find("a stream is read once: give the survey as a file"), std::string::npos) << piped.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
    for (const char* mode : {"300", "auto"}) {
        Result r = hosttest::runProgram(dir_, concat(args, {mode}), "C", "2025-01-01", "in.csv");
        EXPECT_EQ(r.rc, 0) << mode << ": " << r.err;
        EXPECT_TRUE(fs::exists(path("out.csv"))) << mode;
        fs::remove(path("out.csv"));
    }
    std::vector<std::string> fromFile = args;
    fromFile[1] = "in.csv";
    Result r = run(concat(fromFile, {"auto-survey"}));
    EXPECT_EQ(r.rc, 0) << r.err;
    // A smooth line shows no noise floor: the first pass says so.
    EXPECT_NE(r.err.find("no low-pass: no line shows a noise floor"), std::string::npos) << r.err;
}
// Streamed runs put short lines into work items of many, read in one go,
// and long ones into items of their own: 1, 2 and 8 threads must write the
// same bytes on surveys of tiny lines, of mixed lengths (an XYZ file, whose
// line records lie between the lines' rows), and of long lines, through the
// kernel and through the plug-in.
TEST_F(CliRun, OneTwoAndEightThreadsWriteTheSameBytes)
{
    struct Survey {
        const char* name;
        std::vector<int> lengths;
    };
    std::vector<int> tiny, mixed, longer;
    for (int l = 0; l < 3000; ++l) tiny.push_back(2 + l % 7);
    for (int l = 0; l < 400; ++l) mixed.push_back(l % 50 == 0 ? 5000 + l : 2 + (l * 37) % 300);
    for (int l = 0; l < 6; ++l) longer.push_back(40000 + 999 * l);
    const Survey surveys[] = {{"tiny.csv", tiny}, {"mixed.xyz", mixed}, {"long.csv", longer}};
    for (const Survey& s : surveys) {
        const bool xyz = std::string(s.name).find(".xyz") != std::string::npos;
        std::string text = xyz ? "/ x y g\n" : "line,x,y,g\n";
        for (std::size_t l = 0; l < s.lengths.size(); ++l) {
            if (xyz) text += "Line " + std::to_string(100 + l) + "\n";
            for (int j = 0; j < s.lengths[l]; ++j) {
                const double g = gravityAt(j % 64) + 0.01 * std::sin(0.37 * j + static_cast<double>(l));
                if (!xyz) text += std::to_string(100 + l) + ",";
                text += formatNumber(10.0 * j) + (xyz ? " " : ",") + formatNumber(300.0 * static_cast<double>(l)) +
                        (xyz ? " " : ",") + formatNumber(g) + "\n";
            }
        }
        write(s.name, text);
        const std::string ext = xyz ? ".xyz" : ".csv";
        const std::vector<std::vector<std::string>> commands{{"transform", "-t", "continuation", "--height", "50"},
                                                             {"filter", "--density", "250", "--susceptibility", "0.004",
                                                              "--field-declination", "12", "--field-inclination", "-58",
                                                              "--field-intensity", "56000"}};
        for (const auto& command : commands) {
            std::string first;
            for (const char* threads : {"1", "2", "8"}) {
                std::vector<std::string> args{"-q", "--threads", threads};
                args.insert(args.end(), command.begin(), command.end());
                const std::string out = std::string("out") + threads + ext;
                args.insert(args.end(), {s.name, "-o", out});
                const Result r = run(args);
                ASSERT_EQ(r.rc, 0) << s.name << " " << command[0] << " " << threads << ": " << r.err;
                const std::string bytes = slurp(path(out));
                if (first.empty())
                    first = bytes;
                else
                    EXPECT_TRUE(bytes == first) << s.name << " " << command[0] << " on " << threads << " threads";
            }
            EXPECT_GT(first.size(), text.size()) << s.name;
        }
    }
}

// ASEG-GDF2 output from another format takes its fields' types and widths
// from every line, not from whichever line a worker formatted first: a
// line name longer than the first line's, and a channel that is text only
// in a later line, are kept whole, and every thread count gives the same
// bytes (the width once changed from run to run).
TEST_F(CliRun, AsegGdf2OutputIsLaidOutFromEveryLine)
{
    std::string xyz = "/ x y g code\n";
    for (const char* name : {"1", "9010_tie_of_the_west_block"}) {
        xyz += std::string("Line ") + name + "\n";
        for (int j = 0; j < 64; ++j)
            xyz += formatNumber(20.0 * j) + " 0 " + formatNumber(gravityAt(j)) + " " +
                   (name[1] ? std::string("A") + std::to_string(j) : std::to_string(j)) + "\n";
    }
    write("in.xyz", xyz);
    std::string first;
    for (const char* threads : {"1", "8", "8", "3"}) {
        Result r = run({"-q", "--threads", threads, "transform", "in.xyz", "--column", "g", "-t", "continuation",
                        "--height", "10", "-o", "out.dat"});
        ASSERT_EQ(r.rc, 0) << threads << ": " << r.err;
        const std::string bytes = slurp(path("out.dat")) + slurp(path("out.dfn"));
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads;
    }
    const std::string dfn = slurp(path("out.dfn"));
    EXPECT_NE(dfn.find("LINE:A39"), std::string::npos) << dfn;  // the longest name (31) and 8
    EXPECT_NE(dfn.find("code:A"), std::string::npos) << dfn;    // text in the second line
    EXPECT_NE(first.find("9010_tie_of_the_west_block"), std::string::npos);
    EXPECT_NE(first.find("A63"), std::string::npos);
}
