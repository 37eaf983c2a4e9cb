// The brisandel program end to end: each test runs the built executable in a
// fresh folder, with its own configuration folder and a fixed model date.
#include "Bodies.h"
#include "StreamedSurvey.h"
#include "io/Numbers.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace fs = std::filesystem;
using brisandel::formatNumber;

namespace {

using hosttest::Result;
using hosttest::slurp;

class Cli : public hosttest::ProgramFolderTest {
protected:
    Cli() : ProgramFolderTest("brisandel_cli_") {}

    Result run(const std::vector<std::string>& args, const std::string& locale = "C",
               const std::string& modelDate = "2025-01-01")
    {
        return hosttest::runProgram(dir_, args, locale, modelDate);
    }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path path(const std::string& name) const { return dir_ / name; }

    // One column of a written CSV, NaN for empty cells.
    std::vector<double> column(const std::string& name, const std::string& col)
    {
        return brisandel::testing_support::channelOf(path(name).string(), col);
    }
};

// A gravity line over a horizontal cylinder (mGal), along azimuth az from
// (x0, y0), with a regional trend.
std::string cylinderLine(const std::string& line, double az, double x0, double y0, int count, double interval,
                         bool reversed = false)
{
    std::string text;
    const double r = az / 57.29577951308232;
    for (int j0 = 0; j0 < count; ++j0) {
        int j = reversed ? count - 1 - j0 : j0;
        double s = interval * j;
        double d = s - interval * count / 2.0;
        double g = 2 * 6.6726e-11 * 300 * M_PI * 100 * 100 * 250 / (d * d + 250 * 250) * 1e5 + 0.3 + 1e-4 * s;
        text += line + "," + formatNumber(x0 + s * std::sin(r)) + "," + formatNumber(y0 + s * std::cos(r)) + "," +
                formatNumber(g) + "\n";
    }
    return text;
}

// A survey of lines in every direction and of different lengths, with
// a header.
std::string survey(int lines)
{
    std::string text = "line,x,y,g\n";
    for (int l = 0; l < lines; ++l)
        text += cylinderLine('L' + std::to_string(l), 15.0 * l, 100.0 * l, 0, 200 + 17 * l, 25.0);
    return text;
}

const std::vector<std::string> kSettings = {"--density",           "300",    "--susceptibility",    "0.004",
                                            "--field-declination", "-7.5",   "--field-inclination", "62.25",
                                            "--field-intensity",   "51234.5"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char* const kRegularLine = "x,y,g\n0,0,1\n10,0,2\n20,0,3\n30,0,2\n";

}  // namespace

struct UsageCase {
    std::vector<std::string> args;
    int rc;
    const char* output;  // expected in stdout (rc 0) or stderr
};

class CliUsage : public Cli, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, HelpVersionAndBadOptions)
{
    const auto& c = GetParam();
    Result r = run(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE((c.rc == 0 ? r.out : r.err).find(c.output), std::string::npos) << r.out << r.err;
    if (c.rc != 0) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliUsage,
    testing::Values(UsageCase{{"--help"}, 0, "filter"}, UsageCase{{"filter", "--help"}, 0, "--susceptibility"},
                    UsageCase{{"igrf", "--help"}, 0, "--json"}, UsageCase{{"demo", "--help"}, 0, "OUTDIR"},
                    UsageCase{{"transform", "--help"}, 0, "--max-gain"}, UsageCase{{"--version"}, 0, "brisandel 0."},
                    UsageCase{{"filter", BRISANDEL_SAMPLE, "--bogus"}, 2, "--bogus"},
                    UsageCase{{"frobnicate"}, 2, "'frobnicate'"}, UsageCase{{"--bogus"}, 2, "'--bogus'"},
                    UsageCase{{}, 2, "a command is needed: filter, igrf, demo"},
                    UsageCase{{"--threads", "0", "igrf", "1", "2", "3"}, 2, "--threads"},
                    UsageCase{{"igrf", "10", "50"}, 2, "ALT"},
                    UsageCase{{"igrf", "10", "50", "0", "--date", "2025-02-30"}, 2, "--date"},
                    UsageCase{{"igrf", "10", "95", "0"}, 2, "latitude"},
                    UsageCase{{"transform", "--type", "sideways", BRISANDEL_SAMPLE}, 2, "--type"},
                    UsageCase{{"transform", "--type", "continuation", BRISANDEL_SAMPLE}, 2, "--height"}));

TEST_F(Cli, IgrfPrintsTheFieldAsTextAndJson)
{
    Result text = run({"igrf", "-70.5", "-33.45", "500", "--date", "2024-06-01"});
    ASSERT_EQ(text.rc, 0) << text.err;
    Result json = run({"igrf", "--json", "-70.5", "-33.45", "500", "--date", "2024-06-01"});
    ASSERT_EQ(json.rc, 0) << json.err;
    double d = 0, i = 0, f = 0;
    ASSERT_EQ(std::sscanf(json.out.c_str(), "{\"declination_deg\":%lf,\"inclination_deg\":%lf,\"intensity_nt\":%lf}",
                          &d, &i, &f),
              3)
        << json.out;
    // Southern hemisphere, South Atlantic anomaly's edge: upward field, weak.
    EXPECT_LT(i, -20.0);
    EXPECT_GT(f, 20000.0);
    EXPECT_LT(f, 30000.0);
    EXPECT_NE(text.out.find("intensity " + formatNumber(f) + " nT"), std::string::npos) << text.out;
}

// Negative numbers as option values and as positionals, in every spelling
// a user types: each must reach the command as that number.
struct NegativeCase {
    std::vector<std::string> args;
    const char* declination;  // igrf's output, or null for a transform run
};

class CliNegativeNumbers : public Cli, public testing::WithParamInterface<NegativeCase> {};

TEST_P(CliNegativeNumbers, AreTakenAsValues)
{
    const auto& c = GetParam();
    write("in.csv", kRegularLine);
    Result r = run(c.args);
    ASSERT_EQ(r.rc, 0) << r.err;
    if (c.declination) {
        Result same = run({"igrf", "--", c.args[1], c.args[2], c.args[3]});
        ASSERT_EQ(same.rc, 0) << same.err;
        EXPECT_EQ(r.out, same.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, CliNegativeNumbers,
    testing::Values(
        NegativeCase{{"igrf", "151", "-33.9", "50"}, "x"}, NegativeCase{{"igrf", "-70.5", "-33.45", "-500"}, "x"},
        NegativeCase{{"igrf", "151", "-.5", "50"}, "x"}, NegativeCase{{"igrf", "-.5", "-.25", "-1e3"}, "x"},
        NegativeCase{{"igrf", "10", "-1e-3", "-0"}, "x"},
        NegativeCase{{"transform", "-t", "continuation", "--height", "-20", "in.csv", "-o", "a.csv"}, nullptr},
        NegativeCase{{"transform", "in.csv", "-t", "11", "--height", "-.5", "-o", "a.csv"}, nullptr},
        NegativeCase{{"transform", "in.csv", "-t", "11", "--height=-.5", "--azimuth", "-33.9", "--force-geometry", "-o",
                      "a.csv"},
                     nullptr},
        NegativeCase{{"-q", "transform", "-t", "11", "--height", "-1e-3", "in.csv", "-o", "a.csv"}, nullptr}));

// Every bad option of a run is reported, each on its own line naming it.
TEST_F(Cli, EveryBadOptionIsReportedTogether)
{
    write("in.csv", kRegularLine);
    Result r = run({"--threads", "0", "filter", "in.csv", "-o", "out.csv", "--density", "nan", "--taper", "2", "--pad",
                    "reflect", "--mag-type", "sideways", "--igrf", "1,2", "--interval", "-3"});
    EXPECT_EQ(r.rc, 2);
    for (const char* option : {"--threads", "--density", "--taper", "--pad", "--mag-type", "--igrf", "--interval"})
        EXPECT_NE(r.err.find(std::string("brisandel: ") + option), std::string::npos) << option << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 7) << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

// Continuation by a height of zero is the identity: the round trip must give
// every input row back verbatim with a value equal to the input's.
TEST_F(Cli, CsvRoundTripKeepsRowsAndGaps)
{
    std::string text = "station,note,x,y,g\n";
    for (int j = 0; j < 64; ++j) {
        std::string g = (j == 10 || j == 11) ? "" : formatNumber(std::sin(0.3 * j) + 0.01 * j);
        if (j == 20) g = "nan";
        text += 'S';
        text += std::to_string(j) + ",\"a, \"\"b\"\"\"," + formatNumber(100.0 + 10.0 * j) + ",7," + g + "\n";
    }
    write("in.csv", text);
    Result r =
        run({"transform", "--type", "continuation", "--height", "0", "in.csv", "-o", "out.csv", "--precision", "full"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string out = slurp(path("out.csv"));
    std::istringstream a(text), b(out);
    std::string la, lb;
    std::getline(a, la);
    std::getline(b, lb);
    EXPECT_EQ(lb, la + ",continued");
    auto in = column("in.csv", "g");
    auto result = column("out.csv", "continued");
    for (std::size_t j = 0; j < in.size(); ++j) {
        std::getline(a, la);
        std::getline(b, lb);
        EXPECT_EQ(lb.substr(0, la.size() + 1), la + ",");
        if (std::isnan(in[j])) {
            EXPECT_TRUE(std::isnan(result[j])) << j;
        } else {
            EXPECT_NEAR(result[j], in[j], 1e-12) << j;
        }
    }
    // The same through standard output.
    Result s = run({"transform", "--type", "11", "--height", "0", "in.csv", "-o", "-", "--precision", "full"});
    ASSERT_EQ(s.rc, 0) << s.err;
    EXPECT_EQ(s.out, out);
}

struct BadInput {
    const char* name;
    const char* file;               // contents of in.csv; null: no file
    std::vector<std::string> args;  // after "filter in.csv -o out.csv" (no -o when given here)
    const char* message;
};

class CliBadInput : public Cli, public testing::WithParamInterface<BadInput> {};

TEST_P(CliBadInput, ExitsWithTwoAndOneLineAndWritesNothing)
{
    const auto& c = GetParam();
    if (c.file) write("in.csv", c.file);
    std::vector<std::string> args{"filter", "in.csv"};
    if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end()) args = concat(args, {"-o", "out.csv"});
    Result r = run(concat(args, c.args));
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(path("out.csv")));
    // The configuration folder may have been made for the profile; no file.
    for (auto& e : fs::recursive_directory_iterator(dir_))
        EXPECT_TRUE(e.is_directory() || e.path().filename() == "in.csv") << e.path();
}

namespace {
const char* kRegular = "x,y,g\n0,0,1\n10,0,2\n20,0,3\n30,0,2\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInput,
    testing::Values(
        BadInput{"MissingFile", nullptr, {}, "cannot read 'in.csv': No such file"},
        BadInput{"MissingColumn", kRegular, {"--column", "bouguer"}, "has no column 'bouguer'"},
        BadInput{"NonNumeric", "x,y,g\n0,0,1\n10,0,abc\n", {}, "line 3, column 'g': 'abc' is not a number"},
        BadInput{"ShortRow", "x,y,g\n0,0,1\n10,0\n", {}, "cannot read 'in.csv': line 3 has 2 columns"},
        BadInput{"OneSample", "line,x,y,g\nA,0,0,1\nA,10,0,2\nB,0,5,1\n", {}, "line 'B' has 1 sample"},
        BadInput{"OneValue", "x,y,g\n0,0,1\n10,0,\n20,0,nan\n", {}, "fewer than 2 values"},
        BadInput{"Irregular",
                 "x,y,g\n0,0,1\n10,0,2\n20,0,3\n35,0,2\n40,0,1\n",
                 {},
                 "gap of 15 between lines 4 and 5 of the file"},
        BadInput{"NoCoordinates", "g\n1\n2\n", {}, "give --interval and --azimuth"},
        BadInput{"NotFinite", kRegular, {"--density", "nan"}, "--density"},
        BadInput{"Infinite", kRegular, {"--field-inclination=-inf"}, "--field-inclination"},
        BadInput{"UnknownOption", kRegular, {"--densty", "3"}, "--densty"},
        BadInput{"BadPad", kRegular, {"--pad", "reflect"}, "--pad"},
        BadInput{"BadTaper", kRegular, {"--taper", "1.5"}, "--taper"},
        BadInput{"OutputIsInput", kRegular, {"-o", "in.csv"}, "it is the input file"},
        BadInput{"ColumnExists",
                 "x,y,g,pseudomag_nt\n0,0,1,2\n10,0,2,3\n",
                 {"--column", "g"},
                 "already has a column 'pseudomag_nt'"},
        BadInput{"MagDirectionInduced", kRegular, {"--mag-declination", "20"}, "--mag-type arbitrary"},
        BadInput{"BadIgrf", kRegular, {"--igrf", "10,50"}, "--igrf"},
        BadInput{
            "IgrfOutsideTheModel", kRegular, {"--igrf", "10,95,0"}, "--igrf 10,95,0: latitude 95 is outside -90 to 90"},
        BadInput{"MissingPlugin", kRegular, {"--plugin", "nowhere.so"}, "cannot load the plug-in 'nowhere.so'"},
        BadInput{
            "ZeroSusceptibility", kRegular, {"--susceptibility", "0"}, "--susceptibility: 0 has no pseudo-magnetic"},
        BadInput{
            "ZeroFieldIntensity", kRegular, {"--field-intensity", "0"}, "--field-intensity: 0 has no pseudo-magnetic"},
        BadInput{"ArbitraryWithoutDirection",
                 kRegular,
                 {"--mag-type", "arbitrary", "--mag-declination", "10"},
                 "--mag-type arbitrary needs --mag-declination and --mag-inclination"},
        BadInput{"EmptyName", kRegular, {"--name", ""}, "--name: '' cannot be read back as a column name"},
        BadInput{"NameWithALineBreak", kRegular, {"--name", "a\nb"}, "--name: 'a\\nb' cannot be read back"},
        BadInput{"NameWithTheDelimiter", kRegular, {"--name", "a,b"}, "the file's delimiter (',')"},
        BadInput{"NameWithAQuote", kRegular, {"--name", "a\"b"}, "--name: 'a\"b' cannot be read back"},
        BadInput{"PluginIsADevice",
                 kRegular,
                 {"--plugin", "/dev/zero"},
                 "cannot load the plug-in '/dev/zero': it is not a regular file"},
        BadInput{"BadPlot", kRegular, {"--plot", "p.gif"}, "must end in .svg or .png"},
        BadInput{"DateOutsideTheModel",
                 kRegular,
                 {"--date", "1850-01-01"},
                 "--date: the reference field is not defined on 1850-01-01"},
        BadInput{"EmptyFile", "", {}, "the file is empty"},
        BadInput{"HeaderOnly", "x,y,g\n", {}, "it has no data rows"},
        BadInput{"HeaderOnlyNamed", "x,y,g\n", {"--column", "g"}, "no data rows"},
        BadInput{"Binary", "\x89PNG\r\n\x1a\n\xff\xfe,\x01\x02\n\x7f", {}, "line 3 has 2 columns"},
        BadInput{"PluginWithoutExports",
                 kRegular,
                 {"--plugin", BRISANDEL_PARTIAL_PLUGIN},
                 "does not export DataLoaded, RunFilter2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every column of a very wide file is text: the search for the value column
// must look at each row once, not once per column.
TEST_F(Cli, WideFileWithoutNumbersFailsCleanly)
{
    std::string text = "x,y";
    for (int c = 0; c < 100000; ++c) {
        text += ",c";
        text += std::to_string(c);
    }
    text += '\n';
    for (int r = 0; r < 3; ++r) {
        text += std::to_string(r) + ",0";
        for (int c = 0; c < 100000; ++c) text += ",a";
        text += '\n';
    }
    write("in.csv", text);
    Result r = run({"filter", "in.csv", "-o", "out.csv"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("no numeric column"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

// A plug-in named without a folder is the file in the current folder, not a
// namesake on the library search path.
TEST_F(Cli, PluginNamedWithoutAFolderIsTheOneInTheCurrentFolder)
{
    write("in.csv", kRegular);
    write("brisandel.so", "not a module");
    Result r =
        run({"--plugin", "brisandel.so", "filter", "in.csv", "-o", "out.csv", "--interval", "10", "--azimuth", "0"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot load the plug-in 'brisandel.so'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

// dlopen would wait on a named pipe until something writes to it.
TEST_F(Cli, PluginThatIsANamedPipeIsRefused)
{
    write("in.csv", kRegular);
    ASSERT_EQ(::mkfifo(path("fifo.so").c_str(), 0600), 0);
    Result r = run({"--plugin", "fifo.so", "filter", "in.csv", "-o", "out.csv", "--interval", "10", "--azimuth", "0"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot load the plug-in 'fifo.so': it is not a regular file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

// A device is written to, not replaced by a file of the same name.
TEST_F(Cli, OutputToADeviceWritesIntoIt)
{
    write("in.csv", kRegular);
    fs::create_symlink("/dev/null", path("null.csv"));
    Result r = run({"transform", "-t", "continuation", "--height", "0", "in.csv", "-o", "null.csv"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("null.csv")));
    EXPECT_TRUE(fs::is_character_file(path("null.csv")));
}

// A plot that cannot be written fails before the CSV is written.
TEST_F(Cli, PlotOntoAFolderFailsBeforeAnyOutput)
{
    write("in.csv", kRegular);
    fs::create_directories(path("p.svg"));
    Result r = run({"transform", "-t", "continuation", "--height", "0", "in.csv", "-o", "out.csv", "--plot", "p.svg"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot plot to 'p.svg': it is a folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
    EXPECT_TRUE(fs::is_empty(path("p.svg")));
}

TEST_F(Cli, ResampleTakesIrregularLinesToTheirMeanInterval)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 50; ++j) {
        double x = 10.0 * j + (j % 3 == 1 ? 2.0 : 0.0);
        text += formatNumber(x) + ",0," + formatNumber(0.02 * x + 1.0) + "\n";
    }
    write("in.csv", text);
    EXPECT_EQ(run({"transform", "-t", "continuation", "--height", "0", "in.csv", "-o", "a.csv"}).rc, 2);
    Result r = run({"transform", "-t", "continuation", "--height", "0", "--resample", "in.csv", "-o", "a.csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // A straight line survives interpolation both ways.
    auto in = column("in.csv", "g"), out = column("a.csv", "continued");
    for (std::size_t j = 0; j < in.size(); ++j) EXPECT_NEAR(out[j], in[j], 1e-9) << j;
}

// The zeroth derivative along the line is the identity: the kernel's factor
// is 0 at k = 0 only, so the trend taken out before the FFT must come back
// whole, on every line of a survey with strong regional slopes.
TEST_F(Cli, ZerothDerivativeGivesTheInputBackWithItsTrend)
{
    std::string text = "line,x,y,g\n";
    for (int l = 0; l < 3; ++l) {
        for (int j = 0; j < 120; ++j) {
            double s = 25.0 * j;
            text += 'L';
            text += std::to_string(l) + "," + formatNumber(s) + "," + formatNumber(1000.0 * l) + "," +
                    formatNumber(40.0 * l + 0.05 * (l + 1) * s + std::sin(0.2 * j)) + "\n";
        }
    }
    write("in.csv", text);
    Result r = run(
        {"transform", "in.csv", "-t", "along-line-derivative", "--order", "0", "-o", "out.csv", "--precision", "full"});
    ASSERT_EQ(r.rc, 0) << r.err;
    auto in = column("in.csv", "g"), out = column("out.csv", "along_line_derivative");
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t j = 0; j < in.size(); ++j) EXPECT_NEAR(out[j], in[j], 1e-9) << j;
}

// A plot named by a device is written into it, as the CSV is.
TEST_F(Cli, PlotToADeviceWritesIntoIt)
{
    write("in.csv", kRegularLine);
    fs::create_symlink("/dev/null", path("null.svg"));
    Result r = run({"transform", "-t", "11", "--height", "0", "in.csv", "-o", "out.csv", "--plot", "null.svg"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("null.svg")));
    EXPECT_TRUE(fs::is_character_file(path("null.svg")));
}

// The kernel runs on the worker threads for transform, and a file large
// enough is indexed in pieces and its lines read, parsed and written on
// them: the same bytes.
TEST_F(Cli, TransformIsTheSameOnOneAndFourThreads)
{
    write("in.csv", survey(40));
    ASSERT_GT(fs::file_size(path("in.csv")), 4u << 17);
    const std::vector<std::string> args = {"transform", "in.csv", "--type", "lowpass", "--cutoff", "300"};
    Result one = run(concat({"--threads", "1"}, concat(args, {"-o", "one.csv"})));
    ASSERT_EQ(one.rc, 0) << one.err;
    Result four = run(concat({"--threads", "4"}, concat(args, {"-o", "four.csv"})));
    ASSERT_EQ(four.rc, 0) << four.err;
    EXPECT_EQ(slurp(path("one.csv")), slurp(path("four.csv")));
}

// A survey whose lines come in pieces, one piece of each line in turn.
// Read from the file, each line is gathered and the rows are written back in
// the file's order with the results of the contiguous survey; from a pipe,
// which cannot be read twice, the run is refused and writes nothing.
TEST_F(Cli, ScatteredLinesAreGatheredFromAFileAndRefusedOnAPipe)
{
    const std::string contiguous = survey(4);
    std::vector<std::string> rows;
    std::istringstream in(contiguous);
    std::string header, row;
    std::getline(in, header);
    while (std::getline(in, row)) rows.push_back(row);
    // Row indices in the scattered order: three pieces per line, round robin.
    std::vector<std::vector<std::size_t>> pieces;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string name = rows[r].substr(0, rows[r].find(','));
        if (r == 0 || name != rows[r - 1].substr(0, rows[r - 1].find(','))) pieces.emplace_back();
        pieces.back().push_back(r);
    }
    std::vector<std::size_t> order;
    for (int piece = 0; piece < 3; ++piece)
        for (const auto& line : pieces)
            for (std::size_t k = line.size() * piece / 3; k < line.size() * (piece + 1) / 3; ++k)
                order.push_back(line[k]);
    ASSERT_EQ(order.size(), rows.size());
    std::string scattered = header + "\n";
    for (std::size_t r : order) scattered += rows[r] + "\n";
    write("contiguous.csv", contiguous);
    write("scattered.csv", scattered);

    std::vector<std::vector<std::string>> commands = {{"transform", "--type", "lowpass", "--cutoff", "300"}};
    commands.push_back(concat({"filter"}, kSettings));
    for (const auto& command : commands) {
        Result c = run(concat({"--threads", "3"}, concat(command, {"contiguous.csv", "-o", "c.csv"})));
        ASSERT_EQ(c.rc, 0) << c.err;
        std::vector<std::string> out;
        std::istringstream written(slurp(path("c.csv")));
        std::string outHeader;
        std::getline(written, outHeader);
        while (std::getline(written, row)) out.push_back(row);
        ASSERT_EQ(out.size(), rows.size());
        std::string expected = outHeader + "\n";
        for (std::size_t r : order) expected += out[r] + "\n";

        Result s = run(concat({"--threads", "3"}, concat(command, {"scattered.csv", "-o", "s.csv"})));
        ASSERT_EQ(s.rc, 0) << s.err;
        EXPECT_EQ(slurp(path("s.csv")), expected) << command[0];

        // Standard input that is a pipe: the contiguous survey streams
        // through to the same bytes; the scattered one is refused.
        Result p =
            hosttest::runProgram(dir_, concat(command, {"-", "-o", "p.csv"}), "C", "2025-01-01", "contiguous.csv");
        ASSERT_EQ(p.rc, 0) << p.err;
        EXPECT_EQ(slurp(path("p.csv")), slurp(path("c.csv"))) << command[0];
        Result refused =
            hosttest::runProgram(dir_, concat(command, {"-", "-o", "ps.csv"}), "C", "2025-01-01", "scattered.csv");
        EXPECT_EQ(refused.rc, 2);
        EXPECT_NE(refused.err.find("cannot read 'standard input': the rows of line 'L0' are apart"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("not from a pipe"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(path("ps.csv")));
    }
}

// The rest run the plug-in.
class CliPlugin : public Cli {
protected:
    void SetUp() override { Cli::SetUp(); }
};

TEST_F(CliPlugin, DemoIsWithinOnePercentOfTheExactAnomaly)
{
    Result r = run({"demo", "demo-out"});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("of its peak"), std::string::npos) << r.out;
    auto pm = column("demo-out/demo.csv", "pseudomag_nt");
    auto exact = column("demo-out/demo.csv", "exact_nt");
    double peak = 0, worst = 0;
    for (std::size_t j = pm.size() / 4; j <= 3 * pm.size() / 4; ++j) {
        peak = std::max(peak, std::fabs(exact[j]));
        worst = std::max(worst, std::fabs(pm[j] - exact[j]));
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(worst / peak, 0.01);
    EXPECT_GT(fs::file_size(path("demo-out/demo.svg")), 1000u);
}

TEST_F(CliPlugin, OppositeLinesGiveReversedOutputs)
{
    write("in.csv", "line,x,y,g\n" + cylinderLine("N", 30.0, 1000, 2000, 300, 20.0) +
                        cylinderLine("S", 30.0, 1000, 2000, 300, 20.0, true));
    Result r = run(concat({"filter", "in.csv", "-o", "out.csv", "--plot", "p.png"}, kSettings));
    ASSERT_EQ(r.rc, 0) << r.err;
    auto out = column("out.csv", "pseudomag_nt");
    ASSERT_EQ(out.size(), 600u);
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1);
    for (std::size_t j = 0; j < 300; ++j) EXPECT_NEAR(out[300 + (299 - j)], out[j], 1e-9 * peak) << j;
    EXPECT_GT(fs::file_size(path("p.png")), 1000u);
}

TEST_F(CliPlugin, ThreadsAndTheUsersNotationChangeNothing)
{
    write("in.csv", survey(40));
    Result one = run(concat({"--threads", "1", "filter", "in.csv", "-o", "one.csv"}, kSettings));
    ASSERT_EQ(one.rc, 0) << one.err;
    Result four = run(concat({"filter", "in.csv", "-o", "four.csv", "--threads", "4"}, kSettings));
    ASSERT_EQ(four.rc, 0) << four.err;
    EXPECT_EQ(slurp(path("one.csv")), slurp(path("four.csv")));
    // The panel reads the typed numbers in the user's notation; under a
    // comma-decimal locale the result must be the same to the bit.
    Result german = run(concat({"filter", "in.csv", "-o", "de.csv"}, kSettings), "de_DE.UTF-8");
    ASSERT_EQ(german.rc, 0) << german.err;
    EXPECT_EQ(slurp(path("one.csv")), slurp(path("de.csv")));
}

TEST_F(CliPlugin, IgrfLocationPersistsInTheProfile)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 256; ++j) {
        double d = 20.0 * j - 2560.0;
        text += formatNumber(20.0 * j) + ",0," + formatNumber(1.0 / (1.0 + d * d / 90000.0)) + "\n";
    }
    write("in.csv", text);
    const std::vector<std::string> rock = {"--density", "250",       "--susceptibility",
                                           "0.003",     "--profile", "p/profile.ini"};
    Result first = run(concat({"filter", "in.csv", "-o", "a.csv", "--igrf", "-70.25,45.5,300"}, rock));
    ASSERT_EQ(first.rc, 0) << first.err;
    std::string profile = slurp(path("p/profile.ini"));
    EXPECT_NE(profile.find("[IGRF]"), std::string::npos) << profile;
    EXPECT_NE(profile.find("-70.250000"), std::string::npos) << profile;
    EXPECT_NE(profile.find("45.500000"), std::string::npos) << profile;
    EXPECT_NE(profile.find("300.000000"), std::string::npos) << profile;
    // The second run gives no location: the panel takes the field at the
    // stored one, so the result is the same.
    Result second = run(concat({"filter", "in.csv", "-o", "b.csv"}, rock));
    ASSERT_EQ(second.rc, 0) << second.err;
    auto a = column("a.csv", "pseudomag_nt"), b = column("b.csv", "pseudomag_nt");
    double peak = 0;
    for (double v : a) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0);
    for (std::size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-12 * peak) << j;
    // Without the profile option the user's configuration folder is used.
    Result third =
        run({"filter", "in.csv", "-o", "c.csv", "--density", "250", "--susceptibility", "0.003", "--igrf", "10,20,0"});
    ASSERT_EQ(third.rc, 0) << third.err;
    EXPECT_NE(slurp(path("config/brisandel/profile.ini")).find("20.000000"), std::string::npos);
}

namespace {
std::string smallLine()
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 64; ++j) {
        double d = 20.0 * j - 640.0;
        text += formatNumber(20.0 * j) + ",0," + formatNumber(1.0 / (1.0 + d * d / 90000.0)) + "\n";
    }
    return text;
}
}  // namespace

// --igrf stores the location in the profile. A profile path that names a
// file of the run, or a file that is no profile, is refused before anything
// is written, and the file stays as it was.
TEST_F(CliPlugin, TheProfileIsNeverADataFileOrAFileThatIsNoProfile)
{
    const std::string line = smallLine();
    struct Case {
        std::vector<std::string> args;
        const char* file;  // written first, when content is given
        std::string content;
        const char* message;
    } cases[] = {
        {{"--profile", "in.csv"}, "in.csv", line, "will not write 'in.csv' as the profile: it is the input file"},
        {{"--profile", "./out.csv", "-o", "out.csv"},
         nullptr,
         "",
         "will not write './out.csv' as the profile: it is also the output file"},
        {{"--profile", "p.svg", "--plot", "p.svg"},
         nullptr,
         "",
         "will not write 'p.svg' as the profile: it is also the plot"},
        {{"--profile", "blob.bin"},
         "blob.bin",
         std::string("[IGRF]\n\0\x01\x02", 10),
         "will not write the profile 'blob.bin': it holds a NUL byte on line 2 (see --profile)"},
        {{"--profile", "other.csv"},
         "other.csv",
         line,
         "will not write the profile 'other.csv': line 1 is neither a [section] nor an entry (name = value) (see "
         "--profile)"},
    };
    for (const auto& c : cases) {
        write("in.csv", line);
        if (c.file) write(c.file, c.content);
        Result r = run(
            concat({"filter", "in.csv", "--igrf", "10,20,0", "--density", "250", "--susceptibility", "0.003"}, c.args));
        EXPECT_EQ(r.rc, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.file) {
            EXPECT_EQ(slurp(path(c.file)), c.content) << c.file;
        }
        EXPECT_EQ(slurp(path("in.csv")), line);
        EXPECT_FALSE(fs::exists(path("out.csv")));
        EXPECT_FALSE(fs::exists(path("p.svg")));
        EXPECT_FALSE(fs::exists(path("in_pseudomag_nt.csv")));
    }
}

// The panel's write changes its three entries and nothing else.
TEST_F(CliPlugin, StoringTheLocationKeepsEveryOtherLineOfTheProfile)
{
    write("in.csv", smallLine());
    write("p.ini", "; my settings\n[Other]\nkey = 1\nno value sign here\n[IGRF]\nLongitude = 1\nLONGITUDE=2\n"
                   "Altitude = 3\n\n[Last]\nz=0");
    Result r = run({"filter", "in.csv", "--profile", "p.ini", "--igrf", "-70.25,45.5,300", "--density", "250",
                    "--susceptibility", "0.003"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(slurp(path("p.ini")),
              "; my settings\n[Other]\nkey = 1\nno value sign here\n[IGRF]\nLongitude = -70.250000\n"
              "LONGITUDE=-70.250000\nAltitude = 300.000000\nLatitude = 45.500000\n\n[Last]\nz=0");
}

// Without all three field options the panel takes the reference field at
// the stored location. Where the model cannot give it (a date outside the
// model, a malformed date, a stored location outside it), the run fails as
// `igrf` does instead of going on with the panel's start values; the limits
// named are the ones the model accepts.
TEST_F(CliPlugin, AReferenceFieldThatCannotBeComputedFailsTheRun)
{
    const std::string limits = "(latitude -90 to 90, altitude above -100000 m, dates 1900-01-01 to 2030-01-01)";
    struct Case {
        const char* date;
        const char* stored;  // the profile's IGRF section, or null
        std::string message;
    } cases[] = {
        {"2031-01-01", nullptr, "on 2031-01-01, the date VELMORA_DATE gives " + limits},
        {"2030-06-01", nullptr, "on 2030-06-01, the date VELMORA_DATE gives " + limits},
        {"garbage", nullptr, "VELMORA_DATE: 'garbage' is not a date of the form YYYY-MM-DD"},
        {"2025-01-01", "Longitude=nan\nLatitude=0\nAltitude=0\n", "at longitude nan, latitude 0, altitude 0 m"},
        {"2025-01-01", "Longitude=10\nLatitude=95\nAltitude=0\n", "at longitude 10, latitude 95, altitude 0 m"},
        {"2025-01-01", "Longitude=10\nLatitude=20\nAltitude=-1e9\n", "at longitude 10, latitude 20, altitude -1e+09 m"},
    };
    write("in.csv", smallLine());
    for (const auto& c : cases) {
        fs::remove_all(path("config"));
        if (c.stored) {
            fs::create_directories(path("config/brisandel"));
            write("config/brisandel/profile.ini", std::string("[IGRF]\n") + c.stored);
        }
        Result r =
            run({"filter", "in.csv", "-o", "out.csv", "--density", "250", "--susceptibility", "0.003"}, "C", c.date);
        EXPECT_EQ(r.rc, 2) << c.date << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("give --field-declination, --field-inclination and --field-intensity, or --igrf"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(path("out.csv")));
        // igrf fails alike for the same date.
        if (!c.stored) {
            Result igrf = run({"igrf", "0", "0", "0"}, "C", c.date);
            EXPECT_EQ(igrf.rc, 2);
            EXPECT_NE(igrf.err.find(c.message), std::string::npos) << igrf.err;
        }
    }
    // The last day the model takes is accepted; all three field options
    // need no reference field at all.
    fs::remove_all(path("config"));
    EXPECT_EQ(run({"igrf", "0", "0", "0"}, "C", "2030-01-01").rc, 0);
    Result given = run(concat({"filter", "in.csv", "-o", "out.csv"}, kSettings), "C", "2031-01-01");
    EXPECT_EQ(given.rc, 0) << given.err;
}

namespace {

// A 10 km gravity line at 5 m over a cylinder 500 m deep, with white noise
// of 0.01 mGal (a good ground survey), seeded.
std::string noisyLine()
{
    std::string text = "x,y,g\n";
    std::uint32_t state = 12345;
    for (int j = 0; j < 2000; ++j) {
        const double s = 5.0 * j - 5000.0;
        // Sum of uniforms, scaled to a standard deviation of 0.01.
        double noise = 0.0;
        for (int k = 0; k < 12; ++k) {
            state = state * 1664525u + 1013904223u;
            noise += state / 4294967296.0;
        }
        const double g = 2 * 6.6726e-11 * 300 * M_PI * 250 * 250 * 500 / (s * s + 500 * 500) * 1e5;
        text += formatNumber(5.0 * j) + ",0," + formatNumber(g + 0.01 * (noise - 6.0)) + "\n";
    }
    return text;
}

const std::vector<std::string> kPseudoMagnetic = {"--type",
                                                  "pseudo-magnetic",
                                                  "--density",
                                                  "300",
                                                  "--susceptibility",
                                                  "0.004",
                                                  "--field-declination",
                                                  "10",
                                                  "--field-inclination",
                                                  "60",
                                                  "--field-intensity",
                                                  "50000"};

double largestAbs(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        if (std::isfinite(x)) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace

// The guards: cut-offs shorter than two intervals and bad low-pass options
// are refused before anything is written; an amplifying transform without
// a low-pass or a cap warns with the gain and the options that tame it.
TEST_F(Cli, NoiseGuardsRefuseAndWarn)
{
    write("noisy.csv", noisyLine());
    struct Row {
        std::vector<std::string> args;
        int rc;
        const char* err;     // expected in stderr
        const char* absent;  // must not be in stderr, or null
    } rows[] = {
        {{"transform", "noisy.csv", "-t", "lowpass", "--cutoff", "9"}, 2, "shorter than two sample intervals", {}},
        {{"transform", "noisy.csv", "-t", "lowpass:cutoff=9", "-t", "vertical-derivative"},
         2,
         "a cut-off of 9 is shorter than two sample intervals",
         {}},
        {concat({"transform", "noisy.csv", "--lowpass", "9.5"}, kPseudoMagnetic), 2, "--lowpass: a cut-off of 9.5", {}},
        {concat({"filter", "noisy.csv", "--lowpass", "5"}, kSettings), 2, "--lowpass: a cut-off of 5 is shorter", {}},
        {concat({"transform", "noisy.csv", "--lowpass", "often"}, kPseudoMagnetic), 2, "'often' is not a positive", {}},
        {concat({"transform", "noisy.csv", "--lowpass", "auto", "--lowpass-order", "0"}, kPseudoMagnetic),
         2,
         "--lowpass-order",
         {}},
        {concat({"transform", "noisy.csv", "--lowpass-order", "6"}, kPseudoMagnetic), 2, "needs --lowpass", {}},
        {concat({"transform", "noisy.csv"}, kPseudoMagnetic), 0, "amplified some wavelengths by", {}},
        {concat({"transform", "noisy.csv", "--max-gain", "500"}, kPseudoMagnetic), 0, "", "amplified"},
        {concat({"transform", "noisy.csv", "--lowpass", "auto"}, kPseudoMagnetic), 0, "low-pass cut-off", "amplified"},
        {{"transform", "noisy.csv", "-t", "continuation", "--height", "-100"}, 0, "--lowpass auto", {}},
        {{"transform", "noisy.csv", "-t", "continuation", "--height", "100"}, 0, "", "amplified"},
        {concat({"filter", "noisy.csv"}, kSettings), 0, "the pseudo-magnetic filter (nT per mGal) amplified", {}},
        {concat({"filter", "noisy.csv", "--lowpass", "auto-survey"}, kSettings), 0, "low-pass cut-off for the survey",
         "amplified"},
    };
    for (const Row& row : rows) {
        fs::remove(path("noisy_out.csv"));
        // Not quiet: the rows look for notes as well as warnings.
        Result r = run(concat(row.args, {"-o", "noisy_out.csv"}));
        EXPECT_EQ(r.rc, row.rc) << row.args[0] << " " << row.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        if (row.absent) {
            EXPECT_EQ(r.err.find(row.absent), std::string::npos) << r.err;
        }
        EXPECT_EQ(fs::exists(path("noisy_out.csv")), row.rc == 0) << r.err;
    }
}

// The motivating case: the pseudo-magnetic anomaly of a noisy line is
// mostly noise without a low-pass (hundreds of nT over an anomaly of 240),
// and within a few per cent of the exact anomaly with --lowpass auto, in
// filter as in transform.
TEST_F(Cli, LowPassAutoTamesTheNoiseInFilterAndTransform)
{
    write("noisy.csv", noisyLine());
    // The line runs east (azimuth 90); the cylinder of noisyLine, magnetized
    // by 0.004 CGS in 50,000 nT.
    const bodies::Cylinder body{5000.0, 500.0, 250.0, 300.0, bodies::InducedMagnetization(0.004, 50000.0)};
    const bodies::PlaneDirection field = bodies::ProjectOntoLine(10.0, 60.0, 90.0);
    std::vector<double> exact(2000);
    for (int j = 0; j < 2000; ++j) exact[j] = bodies::TotalFieldAnomaly(body, field, field, 5.0 * j);
    const double peak = largestAbs(exact);
    auto error = [&](const std::vector<double>& got) {
        double worst = 0.0;
        for (std::size_t j = 500; j < 1500; ++j) worst = std::max(worst, std::fabs(got[j] - exact[j]));
        return worst / peak;
    };
    for (const std::string command : {"filter", "transform"}) {
        const std::vector<std::string> settings =
            command == "filter" ? std::vector<std::string>(kPseudoMagnetic.begin() + 2, kPseudoMagnetic.end())
                                : kPseudoMagnetic;
        Result raw = run(concat({"-q", command, "noisy.csv", "-o", "raw.csv", "--name", "pm"}, settings));
        ASSERT_EQ(raw.rc, 0) << raw.err;
        Result smooth =
            run(concat({command, "noisy.csv", "-o", "smooth.csv", "--name", "pm", "--lowpass", "auto"}, settings));
        ASSERT_EQ(smooth.rc, 0) << smooth.err;
        EXPECT_NE(smooth.err.find("low-pass cut-off"), std::string::npos) << smooth.err;
        // The per-line cut-offs are notes: -q silences them.
        Result quiet =
            run(concat({"-q", command, "noisy.csv", "-o", "quiet.csv", "--name", "pm", "--lowpass", "auto"}, settings));
        ASSERT_EQ(quiet.rc, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "") << command;
        EXPECT_GT(error(column("raw.csv", "pm")), 2.0) << command;
        EXPECT_LT(error(column("smooth.csv", "pm")), 0.08) << command;
    }
}

// A chain is one product of factors: continuation up, then the vertical
// derivative, then a low-pass, equal to the three runs one after another
// (which differ only by each run's own line ends), and named for what it did.
TEST_F(Cli, TransformChainEqualsTheRunsOneAfterAnother)
{
    write("line.csv", "line,x,y,g\n" + cylinderLine("L", 30.0, 0.0, 0.0, 2000, 10.0));
    Result chain = run({"-q", "transform", "line.csv", "-o", "chain.csv", "-t", "continuation:height=100", "-t",
                        "vertical-derivative", "-t", "lowpass:cutoff=400"});
    ASSERT_EQ(chain.rc, 0) << chain.err;
    const std::string name = "continued_up_100m_then_vertical_derivative_then_lowpass_400m";
    const std::vector<double> together = column("chain.csv", name);
    ASSERT_EQ(
        run({"-q", "transform", "line.csv", "-o", "a.csv", "-t", "continuation", "--height", "100", "--name", "a"}).rc,
        0);
    ASSERT_EQ(
        run({"-q", "transform", "a.csv", "--column", "a", "-o", "b.csv", "-t", "vertical-derivative", "--name", "b"})
            .rc,
        0);
    ASSERT_EQ(run({"-q", "transform", "b.csv", "--column", "b", "-o", "c.csv", "-t", "lowpass", "--cutoff", "400",
                   "--name", "c"})
                  .rc,
              0);
    const std::vector<double> apart = column("c.csv", "c");
    ASSERT_EQ(together.size(), apart.size());
    const double peak = largestAbs(together);
    for (std::size_t j = together.size() / 4; j < 3 * together.size() / 4; ++j)
        EXPECT_NEAR(together[j], apart[j], 1e-3 * peak) << j;
}

// spectrum: the power of each line with its noise floor and cut-off on
// standard error; two columns, one three times the other, have coherence 1
// and admittance 3; bad options are refused.
TEST_F(Cli, SpectrumOfOneAndTwoColumns)
{
    write("noisy.csv", noisyLine());
    Result one = run({"spectrum", "noisy.csv", "-o", "s.csv", "--plot", "s.svg"});
    ASSERT_EQ(one.rc, 0) << one.err;
    // White noise of 0.01 mGal at 5 m: 0.01^2 * 5 / pi = 1.59e-4.
    EXPECT_NE(one.err.find("noise floor 0.000158"), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("cut-off "), std::string::npos) << one.err;
    const std::vector<double> power = column("s.csv", "power");
    ASSERT_EQ(power.size(), 1000u);
    EXPECT_TRUE(fs::exists(path("s.svg")));

    std::string text = "x,y,g,m\n";
    const std::vector<double> cols[] = {brisandel::testing_support::channelOf(path("noisy.csv").string(), "x"),
                                        brisandel::testing_support::channelOf(path("noisy.csv").string(), "g")};
    for (std::size_t j = 0; j < cols[0].size(); ++j)
        text +=
            formatNumber(cols[0][j]) + ",0," + formatNumber(cols[1][j]) + "," + formatNumber(3.0 * cols[1][j]) + "\n";
    write("two.csv", text);
    Result two = run({"-q", "spectrum", "two.csv", "--column", "g", "--column", "m", "-o", "c.csv"});
    ASSERT_EQ(two.rc, 0) << two.err;
    for (double c : column("c.csv", "coherence")) EXPECT_NEAR(c, 1.0, 1e-9);
    for (double z : column("c.csv", "admittance")) EXPECT_NEAR(z, 3.0, 1e-6);

    const std::vector<std::string> bad[] = {
        {"spectrum", "two.csv", "--column", "g", "--column", "m", "--column", "g"},
        {"spectrum", "two.csv", "--column", "g", "--column", "g"},
        {"spectrum", "two.csv", "--band", "0"},
        {"spectrum", "two.csv", "--band", "2.5"},
    };
    for (const auto& args : bad) {
        Result r = run(args);
        EXPECT_EQ(r.rc, 2) << r.err;
        EXPECT_NE(r.err.find("--"), std::string::npos) << r.err;
    }
}

// spectrum names each row's line as the file does, writes its numbers to
// --precision, and pairs two columns line by line: a line skipped in one
// column is left out (it once crashed, or paired the next line's values
// with the other column's first line).
TEST_F(Cli, SpectrumRowsNameTheirLinesAndTwoColumnsPairByLine)
{
    std::string text = "line,x,y,g,m\n";
    for (const char* name : {"A", "B"})
        for (int j = 0; j < 128; ++j) {
            const double g =
                std::sin(j / 5.0) + 0.3 * std::cos(j / 2.3) + (name[0] == 'B' ? 0.2 * std::sin(j / 1.7) : 0.0);
            text += std::string(name) + "," + formatNumber(10.0 * j) + ",0," + formatNumber(g) + "," +
                    (name[0] == 'A' ? std::string() : formatNumber(3.0 * g)) + "\n";
        }
    write("in.csv", text);
    auto lineNames = [&](const std::string& file) {
        const std::vector<std::string> names = brisandel::testing_support::textsOf(path(file).string(), "line");
        return std::set<std::string>(names.begin(), names.end());
    };

    ASSERT_EQ(run({"-q", "spectrum", "in.csv", "--column", "g", "--precision", "3", "-o", "one.csv"}).rc, 0);
    EXPECT_EQ(lineNames("one.csv"), (std::set<std::string>{"A", "B"}));
    const std::string one = slurp(path("one.csv"));
    const std::string row = one.substr(one.find('\n') + 1, one.find('\n', one.find('\n') + 1) - one.find('\n') - 1);
    EXPECT_EQ(row.substr(0, 9), "A,0.00491") << row;  // pi / 640 m to 3 digits

    struct Case {
        const char *a, *b;
        double admittance;
    } cases[] = {{"g", "m", 3.0}, {"m", "g", 1.0 / 3.0}};
    for (const auto& c : cases) {
        Result r =
            run({"spectrum", "in.csv", "--column", c.a, "--column", c.b, "--on-bad-line", "skip", "-o", "c.csv"});
        ASSERT_EQ(r.rc, 0) << c.a << r.err;
        EXPECT_EQ(lineNames("c.csv"), (std::set<std::string>{"B"})) << c.a;
        for (double z : column("c.csv", "admittance")) EXPECT_NEAR(z, c.admittance, 1e-6) << c.a;
        for (double k : column("c.csv", "coherence")) EXPECT_NEAR(k, 1.0, 1e-9) << c.a;
    }
    EXPECT_EQ(run({"spectrum", "in.csv", "--column", "g", "--column", "m", "-o", "c.csv"}).rc, 2);
}

namespace {
// Files in a folder whose names start with a prefix (temporary files).
std::vector<std::string> filesStartingWith(const fs::path& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
    return names;
}
}  // namespace

// A write that fails once the work is done (here a file-size limit, which
// gives EFBIG as a full disk gives ENOSPC) fails the run with exit 1 and
// keeps the old file whole: the plot as well as the table.
TEST_F(Cli, AWriteThatFailsKeepsTheOldFileAndExitsWithOne)
{
    std::string big = "x,y,g\n";
    for (int j = 0; j < 4000; ++j) big += formatNumber(10.0 * j) + ",0," + formatNumber(std::sin(j / 50.0)) + "\n";
    write("small.csv", smallLine());
    write("big.csv", big);
    struct Case {
        const char* input;
        const char* target;  // the file that cannot be written whole
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"small.csv", "p.svg", {"-o", "out.csv", "--plot", "p.svg"}, "cannot plot to 'p.svg': the plot was cut short"},
        {"small.csv", "p.png", {"-o", "out.csv", "--plot", "p.png"}, "cannot plot to 'p.png': the plot was cut short"},
        {"big.csv", "out.csv", {"-o", "out.csv"}, "cannot write 'out.csv': File too large (nothing was replaced)"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> args =
            concat({"transform", "-t", "continuation", "--height", "0", c.input}, c.args);
        ASSERT_EQ(run(args).rc, 0);
        const std::string before = slurp(path(c.target));
        ASSERT_GT(before.size(), 8u * 1024u);
        // 16 blocks of 512 bytes; SIGXFSZ ignored, so that the write fails
        // with EFBIG instead of killing the program.
        std::string cmd = "cd " + hosttest::shellQuote(dir_.string()) + " && ulimit -f 16 && trap '' XFSZ && exec " +
                          hosttest::shellQuote(BRISANDEL_EXE);
        for (const auto& a : args) {
            cmd += ' ';
            cmd += hosttest::shellQuote(a);
        }
        cmd += " > /dev/null 2> err.txt";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << c.target;
        EXPECT_NE(slurp(path("err.txt")).find(c.message), std::string::npos) << slurp(path("err.txt"));
        EXPECT_EQ(slurp(path(c.target)), before) << c.target;
        EXPECT_TRUE(filesStartingWith(dir_, "." + std::string(c.target)).empty()) << c.target;
    }
}

// /dev/stdout, /dev/stderr and /dev/fd/N are the streams the program was
// given, also when they are redirected to a file: written into, never
// replaced by a file of that name. No output name is made from a device.
TEST_F(Cli, StreamNamesAreTheOpenStreamsAndADeviceGivesNoOutputName)
{
    write("in.csv", kRegular);
    const std::vector<std::string> args = {"transform", "-t", "continuation", "--height", "0", "in.csv"};
    Result plain = run(concat(args, {"-o", "-"}));
    ASSERT_EQ(plain.rc, 0) << plain.err;
    ASSERT_FALSE(plain.out.empty());
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        Result r = run(concat(args, {"-o", name}));
        EXPECT_EQ(r.rc, 0) << name << r.err;
        EXPECT_EQ(r.out, plain.out) << name;
    }
    // Without the run's summary, which goes to standard error too.
    Result err = run(concat({"-q"}, concat(args, {"-o", "/dev/stderr"})));
    EXPECT_EQ(err.rc, 0);
    EXPECT_EQ(err.err, plain.out);
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    Result noName = run({"transform", "-t", "continuation", "--height", "0", "/dev/stdin"});
    EXPECT_EQ(noName.rc, 2);
    EXPECT_NE(noName.err.find("give -o: the input '/dev/stdin' is no regular file"), std::string::npos) << noName.err;
    EXPECT_EQ(filesStartingWith("/dev", "stdin_"), std::vector<std::string>{});
}

// A misspelt input is named as missing by every command, with or without
// -o (without, the run once asked for -o as if the file were a device).
TEST_F(Cli, AMissingInputIsSaidToBeMissing)
{
    const std::vector<std::string> commands[] = {
        {"filter", "--density", "250"},
        {"transform", "-t", "continuation", "--height", "0"},
        {"spectrum"},
        {"poisson", "--gravity", "g", "--magnetic", "m", "--window", "100", "--field-declination", "0",
         "--field-inclination", "60"},
    };
    for (const auto& command : commands)
        for (const std::vector<std::string>& output : {std::vector<std::string>{}, {"-o", "out.csv"}}) {
            Result r = run(concat(concat(command, {"nothere.csv"}), output));
            EXPECT_EQ(r.rc, 2) << command[0];
            EXPECT_NE(r.err.find("cannot read 'nothere.csv': No such file or directory"), std::string::npos)
                << command[0] << r.err;
        }
}

// spectrum and poisson write delimited text only: an -o that names another
// format is refused before any work (it got CSV under that name, exit 0).
TEST_F(Cli, SpectrumAndPoissonRefuseOutputInOtherFormats)
{
    write("in.csv", "x,y,g,m\n0,0,1,2\n10,0,2,3\n20,0,3,4\n30,0,2,3\n");
    const std::vector<std::string> commands[] = {
        {"spectrum", "in.csv", "--column", "g"},
        {"poisson", "in.csv", "--gravity", "g", "--magnetic", "m", "--window", "20", "--field-declination", "0",
         "--field-inclination", "60"},
    };
    for (const auto& command : commands)
        for (const char* output : {"out.xyz", "out.dat"}) {
            Result r = run(concat(command, {"-o", output}));
            EXPECT_EQ(r.rc, 2) << command[0] << " " << output << r.err;
            EXPECT_NE(r.err.find("this run writes delimited text"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path(output))) << output;
        }
}

// A transform run that would add a column the file has says what it cannot
// do (it said "cannot filter").
TEST_F(Cli, AnExistingColumnIsNamedForTheCommandRun)
{
    write("in.csv", "x,y,g,c\n0,0,1,2\n10,0,2,3\n20,0,3,4\n");
    Result r = run({"transform", "in.csv", "--column", "g", "-t", "continuation", "--height", "1", "--name", "c"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot transform 'in.csv': it already has a column 'c'"), std::string::npos) << r.err;
}

// Every file a run writes differs from the input and from the others.
TEST_F(Cli, TheOutputAndThePlotAreNeitherTheInputNorEachOther)
{
    struct Case {
        const char* input;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"in.csv",
         {"-o", "same.svg", "--plot", "same.svg"},
         "will not write 'same.svg' as the plot: it is also the output file"},
        {"in.svg", {"-o", "out.csv", "--plot", "in.svg"}, "will not write 'in.svg' as the plot: it is the input file"},
        {"in.svg",
         {"-o", "out.csv", "--plot", "./sub/../in.svg"},
         "will not write './sub/../in.svg' as the plot: it is the input file"},
    };
    fs::create_directories(path("sub"));
    for (const auto& c : cases) {
        write(c.input, kRegular);
        Result r = run(concat({"transform", "-t", "continuation", "--height", "0", c.input}, c.args));
        EXPECT_EQ(r.rc, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp(path(c.input)), kRegular);
        EXPECT_FALSE(fs::exists(path("same.svg")));
        EXPECT_FALSE(fs::exists(path("out.csv")));
    }
}

// An existing output keeps its permissions; a read-only one is refused.
TEST_F(Cli, AReplacedOutputKeepsItsModeAndAReadOnlyOneIsRefused)
{
    write("in.csv", kRegular);
    const std::vector<std::string> args = {"transform", "-t",     "continuation", "--height",
                                           "0",         "in.csv", "-o",           "out.csv"};
    write("out.csv", "old\n");
    fs::permissions(path("out.csv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(run(args).rc, 0);
    EXPECT_NE(slurp(path("out.csv")), "old\n");
    EXPECT_EQ(fs::status(path("out.csv")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write("out.csv", "old\n");
    fs::permissions(path("out.csv"), fs::perms::owner_read | fs::perms::group_read);
    Result r = run(args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot write 'out.csv': it is read-only"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("out.csv")), "old\n");
}

// SIGTERM or SIGINT while the output is being written removes the temporary
// file; the old output stays whole. The signal is sent as soon as the
// temporary file appears (inotify), so nothing here depends on timing.
TEST_F(Cli, ASignalDuringTheWriteLeavesNoTemporaryFile)
{
    std::string text = "x,y,g,note\n";
    text.reserve(24u << 20);
    for (int j = 0; j < 400000; ++j) {
        text += std::to_string(10 * j);
        text += ",0,";
        text += std::to_string(j % 1000);
        text += ".25,a longer note that makes every row of the output a little wider\n";
    }
    write("in.csv", text);
    for (int signal : {SIGTERM, SIGINT}) {
        write("out.csv", "old\n");
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
        std::vector<std::string> args = {BRISANDEL_EXE,
                                         "-q",
                                         "transform",
                                         "-t",
                                         "continuation",
                                         "--height",
                                         "0",
                                         (dir_ / "in.csv").string(),
                                         "-o",
                                         (dir_ / "out.csv").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, BRISANDEL_EXE, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        bool seen = false;
        char events[4096] __attribute__((aligned(alignof(inotify_event))));
        pollfd p{watch, POLLIN, 0};
        while (!seen && ::poll(&p, 1, 30000) > 0) {
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(events + at);
                if (e->len > 0 && std::string(e->name).rfind(".out.csv.", 0) == 0) seen = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        if (seen) ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(watch);
        ASSERT_TRUE(seen) << "no temporary file appeared";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(slurp(path("out.csv")), "old\n");
        EXPECT_EQ(filesStartingWith(dir_, ".out.csv"), std::vector<std::string>{});
    }
}

// Transforms whose settings make no sense are refused before any work; a
// line whose every result overflows fails the run (exit 1) instead of
// writing an empty column; a transform that divides by a vanishing theta
// warns with the gain and the --max-gain hint.
TEST_F(Cli, TransformSettingsThatGiveNoResult)
{
    std::string line = "x,y,g\n";
    for (int j = 0; j < 64; ++j) line += formatNumber(10.0 * j) + ",0," + formatNumber(std::sin(j / 5.0)) + "\n";
    write("in.csv", line);
    write("huge.csv", "x,y,g\n0,0,1\n10,0,1e308\n20,0,-1e308\n30,0,1\n40,0,1e308\n");
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* message;
    } cases[] = {
        {{"-t", "vertical-derivative", "--order", "-1"},
         2,
         "--order: vertical-derivative of order -1 makes every value NaN"},
        {{"-t", "along-line-derivative", "--order", "-0.5"}, 2, "of order -0.5 makes every value NaN"},
        {{"-t", "highpass", "--cutoff", "100", "--order", "-4"},
         2,
         "--order: the Butterworth order of highpass must be positive, not -4"},
        {{"-t", "lowpass", "--cutoff", "100", "--order", "0"}, 2, "must be positive, not 0"},
        {{"-t", "continuation", "--height", "-10000"}, 1, "'in.csv': every result of the line is infinite or NaN"},
        {{"-t", "continuation", "--height", "0", "--column", "g"}, 0, ""},
    };
    for (const auto& c : cases) {
        Result r = run(concat(concat({"transform", "in.csv", "-o", "out.csv"}, c.args), {}));
        EXPECT_EQ(r.rc, c.rc) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(path("out.csv")), c.rc == 0) << c.message;
        fs::remove(path("out.csv"));
    }
    Result huge = run({"transform", "huge.csv", "-o", "out.csv", "-t", "continuation", "--height", "100"});
    EXPECT_EQ(huge.rc, 1);
    EXPECT_NE(huge.err.find("every result of the line is infinite or NaN"), std::string::npos) << huge.err;
    // Inclination 0 and a declination nearly across the line (azimuth 90):
    // theta_F is nearly 0 for every transform that divides by it.
    for (const char* type : {"horizontal-component", "vertical-component", "reduce-to-equator", "reduce-to-pole"}) {
        Result r = run({"transform", "in.csv", "-o", "out.csv", "-t", type, "--field-declination", "0.01",
                        "--field-inclination", "0", "--aux-declination", "90"});
        EXPECT_EQ(r.rc, 0) << type << r.err;
        EXPECT_NE(r.err.find("warning: the field is nearly horizontal in the plane of a line"), std::string::npos)
            << type << r.err;
        EXPECT_NE(r.err.find(std::string(type) + " amplifies by up to"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("consider --max-gain"), std::string::npos) << r.err;
    }
    // The gain named is 1/|theta| for a field component, 1/theta^2 for a
    // reduction, streamed as with the whole survey held (--lowpass): at an
    // inclination of 2 degrees across the line, 28.7 and 821.
    const std::pair<const char*, const char*> gains[] = {{"vertical-component", "by up to 28.7;"},
                                                         {"reduce-to-pole", "by up to 821;"}};
    for (const auto& [type, gain] : gains)
        for (const std::vector<std::string>& held : {std::vector<std::string>{}, {"--lowpass", "100"}}) {
            Result r = run(concat({"transform", "in.csv", "-o", "out.csv", "-t", type, "--field-declination", "0",
                                   "--field-inclination", "2"},
                                  held));
            EXPECT_EQ(r.rc, 0) << type << r.err;
            EXPECT_NE(r.err.find(gain), std::string::npos) << type << " " << held.size() << r.err;
        }
}
