// The program under bad input, odd surveys and faults, end to end: files it
// must not lose, refusals instead of silent wrong results.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using hosttest::Result;
using hosttest::slurp;

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// A gravity line over a horizontal cylinder: x,y,g (mGal), 20 m apart.
std::string cylinderCsv(int count = 60, double interval = 20.0)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < count; ++j) {
        const double d = interval * (j - count / 2);
        text += number(interval * j) + ",0," + number(2.0 / (1.0 + d * d / 40000.0)) + "\n";
    }
    return text;
}

// The same line as ASEG-GDF2: a .dat and its .dfn.
const char* const kDefinition = "DEFN 1 ST=RECD,RT=;X:F10.1\nDEFN 2 ST=RECD,RT=;Y:F10.1\n"
                                "DEFN 3 ST=RECD,RT=;G:F12.6:UNIT=mGal\nDEFN 4 ST=RECD,RT=;END DEFN\n";

std::string cylinderDat(int count = 60)
{
    std::string text;
    char record[64];
    for (int j = 0; j < count; ++j) {
        const double d = 20.0 * (j - count / 2);
        std::snprintf(record, sizeof record, "%10.1f%10.1f%12.6f\n", 20.0 * j, 0.0, 2.0 / (1.0 + d * d / 40000.0));
        text += record;
    }
    return text;
}

const std::vector<std::string> kContinuation = {"transform", "-t", "continuation", "--height", "10"};

class BadInput : public hosttest::ProgramFolderTest {
protected:
    BadInput() : ProgramFolderTest("brisandel_badinput_") {}

    Result run(const std::vector<std::string>& args) { return hosttest::runProgram(dir_, args); }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    std::string read(const std::string& name) const { return slurp(dir_ / name); }
};

// Every file a run writes is checked before any work: the report, the
// output's definition file (also where its name differs from the input's
// only in case, or through a link) never land on the input, the output, the
// plot or the input's definition.
struct Collision {
    const char* name;
    std::vector<std::string> files;  // written first: name=text pairs ("x.dfn>a.dfn" links)
    std::vector<std::string> args;
    const char* message;              // in the error; exit 2
    std::vector<std::string> intact;  // files that must keep their bytes
    std::vector<std::string> command = kContinuation;
};

class PathCollision : public BadInput, public testing::WithParamInterface<Collision> {};

TEST_P(PathCollision, IsRefusedBeforeAnyFileIsWritten)
{
    const Collision& c = GetParam();
    write("in.csv", cylinderCsv());
    write("a.dat", cylinderDat());
    write("a.dfn", kDefinition);
    write("out.csv", "old output\n");
    for (const std::string& f : c.files) {
        const std::size_t arrow = f.find('>');
        fs::create_symlink(f.substr(arrow + 1), path(f.substr(0, arrow)));
    }
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& f : c.intact) before.emplace_back(f, read(f));
    Result r = run(concat(c.command, c.args));
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (const auto& [f, bytes] : before) EXPECT_EQ(read(f), bytes) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PathCollision,
    testing::Values(Collision{"ReportIsTheInput",
                              {},
                              {"--report", "in.csv", "in.csv", "-o", "new.csv"},
                              "will not write 'in.csv' as the report: it is the input file",
                              {"in.csv"}},
                    Collision{"ReportIsTheOutput",
                              {},
                              {"--report", "out.csv", "in.csv", "-o", "out.csv"},
                              "will not write 'out.csv' as the report: it is also the output file",
                              {"out.csv"}},
                    Collision{"ReportIsThePlot",
                              {},
                              {"--report", "p.svg", "in.csv", "-o", "new.csv", "--plot", "p.svg"},
                              "as the report: it is also the plot",
                              {}},
                    Collision{"ReportLinksToTheInput",
                              {"r.json>in.csv"},
                              {"--report", "r.json", "in.csv", "-o", "new.csv"},
                              "as the report: it is the input file",
                              {"in.csv"}},
                    Collision{
                        "DefinitionLinksToTheInputs",
                        {"b.dfn>a.dfn"},
                        {"a.dat", "-o", "b.dat"},
                        "will not write 'b.dfn' (the definition of 'b.dat'): it is the input's definition 'a.dfn'",
                        {"a.dfn", "a.dat"}},
                    Collision{"ReportIsTheProfile",
                              {},
                              {"--report", "config/brisandel/profile.ini", "in.csv", "-o", "new.csv", "--density",
                               "300", "--susceptibility", "0.004", "--field-declination", "0", "--field-inclination",
                               "60", "--field-intensity", "50000"},
                              "will not write 'config/brisandel/profile.ini' as the report: it is the profile",
                              {},
                              {"filter"}},
                    Collision{"ReportIsTheOutputsDefinition",
                              {},
                              {"--report", "b.dfn", "a.dat", "-o", "b.dat"},
                              "will not write 'b.dfn' as the report: it is also the output file's definition",
                              {"a.dfn"}},
                    // A line to plot that the survey lacks: known from the
                    // index, before the output replaces anything.
                    Collision{"PlotLineNotInTheSurvey",
                              {},
                              {"in.csv", "-o", "out.csv", "--plot", "p.svg", "--plot-line", "9"},
                              "has no line '9' to plot",
                              {"out.csv"}},
                    Collision{"PlotLineNotInTheSurveyFiltered",
                              {},
                              {"in.csv", "-o", "out.csv", "--plot", "p.svg", "--plot-line", "9", "--density", "300",
                               "--susceptibility", "0.004", "--field-declination", "0", "--field-inclination", "60",
                               "--field-intensity", "50000"},
                              "has no line '9' to plot",
                              {"out.csv"},
                              {"filter"}}),
    [](const testing::TestParamInfo<Collision>& info) { return std::string(info.param.name); });

// Names that differ from the input's only in case: the output's definition
// follows the output's case, and the input's pair is left as it was.
TEST_F(BadInput, AnOutputNamedInAnotherCaseKeepsTheInputsDefinition)
{
    struct Case {
        const char* data;
        const char* definition;
        const char* output;
        const char* outputDefinition;
    } cases[] = {{"a.dat", "a.dfn", "a.DAT", "a.DFN"}, {"S.DAT", "S.DFN", "S.dat", "S.dfn"}};
    for (const Case& c : cases) {
        write(c.data, cylinderDat());
        write(c.definition, kDefinition);
        Result r = run(concat(kContinuation, {c.data, "-o", c.output}));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(read(c.definition), kDefinition) << c.definition;
        EXPECT_EQ(read(c.data), cylinderDat()) << c.data;
        EXPECT_NE(read(c.outputDefinition).find("continued"), std::string::npos) << read(c.outputDefinition);
        // The output reads back: its definition names every field it has.
        Result again = run(concat(kContinuation, {c.output, "--column", "G", "--name", "again", "-o", "back.csv"}));
        EXPECT_EQ(again.rc, 0) << again.err;
    }
}

// A link given as -o, --report or the profile is written through: the
// link stays, its target gets the bytes.
TEST_F(BadInput, OutputsThroughLinksReachTheirTargets)
{
    write("in.csv", cylinderCsv());
    fs::create_directories(path("real"));
    write("real/out.csv", "old\n");
    fs::create_symlink("real/out.csv", path("out.csv"));
    fs::create_symlink("real/report.json", path("report.json"));  // dangling: made where it points
    Result r = run(concat({"--report", "report.json"}, concat(kContinuation, {"in.csv", "-o", "out.csv"})));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("out.csv")));
    EXPECT_TRUE(fs::is_symlink(path("report.json")));
    EXPECT_NE(read("real/out.csv").find("continued"), std::string::npos) << read("real/out.csv");
    EXPECT_NE(read("real/report.json").find("\"subcommand\""), std::string::npos);
}

// On a full disk (a file-size limit, SIGXFSZ ignored so that writes fail
// with EFBIG) a .dat and its .dfn are replaced both or neither; a failure
// says which files were written already.
TEST_F(BadInput, AFullDiskReplacesBothFilesOfAPairOrNeither)
{
    write("a.dat", cylinderDat(4000));
    write("a.dfn", kDefinition);
    write("small.csv", cylinderCsv());
    auto limited = [&](const std::vector<std::string>& args) {
        std::string cmd = "cd " + hosttest::shellQuote(dir_.string()) + " && ulimit -f 16 && trap '' XFSZ && exec " +
                          hosttest::shellQuote(BRISANDEL_EXE);
        for (const auto& a : args) cmd += ' ' + hosttest::shellQuote(a);
        cmd += " > /dev/null 2> err.txt";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run(concat(kContinuation, {"a.dat", "-o", "out.dat", "--name", "first"})).rc, 0);
    const std::string dat = read("out.dat"), dfn = read("out.dfn");
    ASSERT_GT(dat.size(), 8u * 1024u);
    EXPECT_EQ(limited(concat(kContinuation, {"a.dat", "-o", "out.dat", "--name", "second"})), 1);
    EXPECT_NE(read("err.txt").find("cannot write 'out.dat': File too large (nothing was replaced)"), std::string::npos)
        << read("err.txt");
    EXPECT_EQ(read("out.dat"), dat);
    EXPECT_EQ(read("out.dfn"), dfn);

    // A plot cut short after the output was renamed into place.
    EXPECT_EQ(limited(concat(kContinuation, {"small.csv", "-o", "o.csv", "--plot", "p.png"})), 1);
    EXPECT_NE(read("err.txt").find("cannot plot to 'p.png': "), std::string::npos) << read("err.txt");
    EXPECT_NE(read("err.txt").find("('o.csv' written already)"), std::string::npos) << read("err.txt");
    EXPECT_EQ(read("err.txt").find("nothing was replaced"), std::string::npos) << read("err.txt");
}

// The location --igrf keeps in the profile is stored only by a run that
// succeeds.
TEST_F(BadInput, AFailedRunKeepsTheStoredLocation)
{
    const std::vector<std::string> settings = {"filter", "--density", "300", "--susceptibility", "0.004"};
    write("in.csv", cylinderCsv());
    // The second line has one value: the run fails after the panel took the location.
    write("bad.csv", "line,x,y,g\nA,0,0,1\nA,20,0,2\nA,40,0,1\nB,0,0,1\nB,20,0,\n");
    ASSERT_EQ(run(concat(settings, {"--igrf", "10,50,0", "in.csv", "-o", "o.csv"})).rc, 0);
    const fs::path profile = path("config/brisandel/profile.ini");
    const std::string stored = slurp(profile);
    ASSERT_NE(stored.find("50"), std::string::npos) << stored;
    Result r = run(concat(settings, {"--igrf", "-70,-33,0", "bad.csv", "-o", "o2.csv"}));
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_EQ(slurp(profile), stored);
}

}  // namespace

namespace {

// Options whose values the run once took without a word, giving another
// survey than the one meant, or a run that never ends.
struct Refusal {
    const char* name;
    std::vector<std::string> args;  // the input is in.csv: line,x,y,grav,mag
    const char* message;
};

class RefusedOption : public BadInput, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedOption, FailsWithExitTwoNamingTheValue)
{
    std::string text = "line,x,y,grav,mag\n";
    for (int j = 0; j < 300; ++j) {
        const double g = std::exp(-0.001 * (j - 150) * (j - 150));
        text += "A," + number(20.0 * j) + ",0," + number(g) + "," + number(3.0 * g + 0.01 * std::sin(j)) + "\n";
    }
    write("in.csv", text);
    const Refusal& c = GetParam();
    Result r = run(c.args);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOption,
    testing::Values(
        Refusal{"NegativeMaxGap",
                concat(kContinuation, {"in.csv", "--column", "grav", "--max-gap", "-1", "-o", "out.csv"}),
                "--max-gap: '-1' is not a whole number from 0 to 100000000"},
        Refusal{
            "HugeMaxGap",
            concat(kContinuation, {"in.csv", "--column", "grav", "--max-gap", "99999999999999999999", "-o", "out.csv"}),
            "--max-gap: '99999999999999999999' is not a whole number"},
        Refusal{"FractionalMaxGap",
                concat(kContinuation, {"in.csv", "--column", "grav", "--max-gap", "2.5", "-o", "out.csv"}),
                "--max-gap: '2.5' is not a whole number"},
        Refusal{"OneColumnForXAndY",
                concat(kContinuation,
                       {"in.csv", "--column", "grav", "--x-column", "x", "--y-column", "x", "-o", "out.csv"}),
                "--x-column and --y-column both name column 'x'"},
        Refusal{"LineColumnAsX",
                concat(kContinuation,
                       {"in.csv", "--column", "grav", "--x-column", "line", "--line-column", "LINE", "-o", "out.csv"}),
                "--line-column and --x-column both name column 'line'"},
        Refusal{"StepOfWindowsBeyondMemory",
                {"poisson", "in.csv", "--gravity", "grav", "--magnetic", "mag", "--window", "100",
                 "--field-declination", "10", "--field-inclination", "60", "--step", "1e-9", "-o", "out.csv"},
                "--step 1e-9: line 'A' of 5980 with 300 samples would have 5980000000001 windows, more than 100 per "
                "sample; give a step of at least 0.199333"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A name answers to an exact match first; names that differ only in case
// are told apart by position.
TEST_F(BadInput, ColumnsNamedInAnotherCaseArePickedExactlyOrByPosition)
{
    write("in.csv", "x,y,grav,GRAV\n0,0,1,10\n20,0,2,20\n40,0,3,30\n60,0,2,20\n");
    write("three.csv", "x,y,grav,Grav\n0,0,1,10\n20,0,2,20\n40,0,3,30\n60,0,2,20\n");
    const std::vector<std::string> height0 = {"transform", "-t", "continuation", "--height", "0"};
    ASSERT_EQ(run(concat(height0, {"in.csv", "--column", "GRAV", "-o", "a.csv"})).rc, 0);
    EXPECT_NE(read("a.csv").find("\n40,0,3,30,30\n"), std::string::npos) << read("a.csv");
    ASSERT_EQ(run(concat(height0, {"in.csv", "--column", "grav", "-o", "b.csv"})).rc, 0);
    EXPECT_NE(read("b.csv").find("\n40,0,3,30,3\n"), std::string::npos) << read("b.csv");
    Result both = run(concat(height0, {"three.csv", "--column", "GRAV", "-o", "c.csv"}));
    EXPECT_EQ(both.rc, 2);
    EXPECT_NE(both.err.find("'grav' (#3), 'Grav' (#4) all answer to --column 'GRAV'; name the column by its "
                            "position, as in --column '#4'"),
              std::string::npos)
        << both.err;
    ASSERT_EQ(run(concat(height0, {"three.csv", "--column", "#4", "-o", "d.csv"})).rc, 0);
    EXPECT_NE(read("d.csv").find("\n40,0,3,30,30\n"), std::string::npos) << read("d.csv");
}

// Bytes that are no UTF-8 (a Latin-1 header) become U+FFFD in the report,
// which is written like the output.
TEST_F(BadInput, AReportOfLatin1NamesIsWritten)
{
    write("in\xb5.csv", "x,y,grav_\xb5gal\n0,0,1\n20,0,2\n40,0,3\n60,0,2\n");
    Result r = run(concat({"--report", "r.json"}, concat(kContinuation, {"in\xb5.csv", "-o", "out.csv"})));
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(read("r.json").find("\"grav_\xef\xbf\xbdgal\""), std::string::npos) << read("r.json");
    EXPECT_NE(read("r.json").find("\"in\xef\xbf\xbd.csv\""), std::string::npos) << read("r.json");
}

}  // namespace

namespace {

// A definition and its records damaged or written loosely: read as their
// writer meant, or refused naming the file line, never read as other data.
struct Damage {
    const char* name;
    std::string definition;
    std::string records;
    std::vector<std::string> args;  // after the continuation of a.dat
    int rc;
    const char* message;  // in the error, or in the summary when rc is 0
};

class DamagedGdf2 : public BadInput, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedGdf2, IsReadAsMeantOrRefused)
{
    const Damage& c = GetParam();
    write("a.dat", c.records);
    write("a.dfn", c.definition);
    Result r = run(concat(kContinuation, concat({"a.dat"}, c.args)));
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.rc == 0) {
        // What was copied reads back.
        Result again = run(concat(kContinuation, {"out.csv", "--column", "g", "--name", "again", "-o", "back.csv"}));
        EXPECT_EQ(again.rc, 0) << again.err;
    }
}

// Records of the cylinder line in `format` (x, y, g); Fortran's D for
// the exponents with dExponents.
std::string records(int count, const char* format, double dummyAt = -1, const char* dummy = "", bool dExponents = false)
{
    std::string text;
    char record[128];
    for (int j = 0; j < count; ++j) {
        const double d = 20.0 * (j - count / 2);
        if (j == dummyAt) {
            std::snprintf(record, sizeof record, "%10.1f%10.1f%s\n", 20.0 * j, 0.0, dummy);
        } else {
            std::snprintf(record, sizeof record, format, 20.0 * j, 0.0, 2.0 / (1.0 + d * d / 40000.0));
            for (char* p = record; *p; ++p)
                if (dExponents && (*p == 'e' || *p == 'E')) *p = 'D';
        }
        text += record;
    }
    return text;
}

const std::string kXY = "DEFN 1 ST=RECD,RT=;X:F10.1\nDEFN 2 ST=RECD,RT=;Y:F10.1\n";

INSTANTIATE_TEST_SUITE_P(
    Definitions, DamagedGdf2,
    testing::Values(
        Damage{"AFieldCutShort",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n") + "     600.0       0.0      1.\n",
               {"-o", "out.csv"},
               2,
               "cannot read 'a.dat': line 31 is 28 characters long, where its definition's records are 32: field "
               "'G' is cut short"},
        Damage{"AFieldMissing",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n", 3, ""),
               {"-o", "out.csv"},
               2,
               "line 4 is 20 characters long"},
        Damage{"AttributesAfterColons",
               kXY + "DEFN 3 ST=RECD,RT=;G:F14.7:UNITS=mGal:NULL=-99999.9999999,NAME=Bouguer anomaly\n"
                     "DEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%14.7f\n", 12, "-99999.9999999"),
               {"-o", "out.csv"},
               0,
               "gaps filled 1"},
        Damage{"AnAttributeNotRead",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6:UNIT=mGal,SCALE=2\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n"),
               {"-o", "out.csv"},
               0,
               "note: the definition of 'a.dat', field 'G': 'SCALE=2': an attribute this program does not read "
               "(kept as written)"},
        Damage{"ANullThatIsNoNumber",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6:NULL=none\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n"),
               {"-o", "out.csv"},
               2,
               "cannot read 'a.dfn': line 3: field 'G': NULL=none is no number"},
        Damage{"DExponents",
               kXY + "DEFN 3 ST=RECD,RT=;G:D16.8\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%16.8E\n", -1, "", true),
               {"-o", "out.csv"},
               0,
               "column continued"},
        Damage{"ANameWithAColon",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n"),
               {"-o", "out.dat", "--name", "a:b"},
               2,
               "cannot write the channel name 'a:b' into an ASEG-GDF2 definition, which could not be read back: it "
               "holds ':'"},
        Damage{"ANameWithASemicolon",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n"),
               {"-o", "out.dat", "--name", "a;b"},
               2,
               "it holds ';'"},
        Damage{"ANameThatEndsTheDefinition",
               kXY + "DEFN 3 ST=RECD,RT=;G:F12.6\nDEFN 4 ST=RECD,RT=;END DEFN\n",
               records(30, "%10.1f%10.1f%12.6f\n"),
               {"-o", "out.dat", "--name", "END DEFN"},
               2,
               "it reads as the definition's end (END DEFN)"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The definition's notes reach spectrum and poisson as they reach filter:
// on stderr and in the report.
TEST_F(BadInput, DefinitionNotesReachTheAnalysisCommands)
{
    std::string records;
    char record[96];
    for (int j = 0; j < 60; ++j) {
        const double d = 20.0 * (j - 30);
        const double g = 2.0 / (1.0 + d * d / 40000.0) + 1e-3 * std::sin(1.7 * j);
        std::snprintf(record, sizeof record, "%10.1f%10.1f%12.6f%12.4f\n", 20.0 * j, 0.0, g, 100.0 * g);
        records += record;
    }
    write("a.dat", records);
    write("a.dfn", kXY + "DEFN 3 ST=RECD,RT=;G:F12.6:UNIT=mGal,SCALE=2\nDEFN 4 ST=RECD,RT=;M:F12.4\n"
                         "DEFN 5 ST=RECD,RT=;END DEFN\n");
    const char* note = "the definition of 'a.dat', field 'G': 'SCALE=2': an attribute this program does not read";
    const std::vector<std::vector<std::string>> commands = {
        {"spectrum", "--column", "G"},
        {"poisson", "--gravity", "G", "--magnetic", "M", "--window", "200", "--field-declination", "0",
         "--field-inclination", "60"},
        {"transform", "--column", "G", "-t", "continuation", "--height", "10"},
        {"filter", "--column", "G", "--density", "300", "--susceptibility", "0.005", "--field-declination", "0",
         "--field-inclination", "60", "--field-intensity", "50000"},
    };
    auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    // Said once, as a note, quiet or not, and kept once in the report.
    for (const auto& command : commands)
        for (const bool quiet : {false, true}) {
            Result r = run(concat({"--report", "report.json"},
                                  concat(quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{},
                                         concat(command, {"a.dat", "-o", "out.csv"}))));
            ASSERT_EQ(r.rc, 0) << command[0] << ": " << r.err;
            EXPECT_EQ(count(r.err, std::string("brisandel: note: ") + note), 1u) << command[0] << ": " << r.err;
            EXPECT_EQ(count(read("report.json"), note), 1u) << command[0];
        }
}

// spectrum's refusals of a line say what it does, not "cannot filter".
TEST_F(BadInput, SpectrumRefusalsSayEstimate)
{
    std::string text = "line,x,y,g\nA,0,0,1\n";
    for (int j = 0; j < 40; ++j) text += "B," + std::to_string(20 * j) + ",0," + std::to_string(j % 7) + "\n";
    write("in.csv", text);
    Result r = run({"spectrum", "in.csv", "--column", "g", "-o", "out.csv"});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("cannot estimate the spectrum of 'in.csv': line 'A' has 1 sample"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

// spectrum and poisson work on several lines at once, but a survey with two
// bad cells names the first in the file on every run, whatever the threads.
TEST_F(BadInput, AnalysisErrorsNameTheFirstBadLineOnAnyThreads)
{
    std::string text = "line,x,y,g,m\n";
    for (int l = 0; l < 40; ++l)
        for (int j = 0; j < 64; ++j) {
            const bool bad = (l == 20 && j == 30) || (l == 30 && j == 5);
            text += std::to_string(l) + "," + std::to_string(20 * j) + ",0," +
                    (bad ? std::string("abc") : std::to_string((j * 7 + l) % 13)) + "," + std::to_string(j % 5) + "\n";
        }
    write("in.csv", text);
    const std::vector<std::vector<std::string>> commands = {
        {"spectrum", "--column", "g"},
        {"poisson", "--gravity", "g", "--magnetic", "m", "--window", "200", "--field-declination", "0",
         "--field-inclination", "60"},
    };
    for (const auto& command : commands)
        for (const char* threads : {"1", "8", "8", "8"}) {
            Result r = run(concat({"-q", "--threads", threads}, concat(command, {"in.csv", "-o", "out.csv"})));
            EXPECT_EQ(r.rc, 2) << command[0] << ": " << r.err;
            // The header, 20 lines of 64 rows, then the 31st row of line 20.
            EXPECT_NE(r.err.find("line 1312, column 'g': 'abc' is not a number"), std::string::npos)
                << command[0] << " on " << threads << ": " << r.err;
            EXPECT_FALSE(fs::exists(path("out.csv"))) << command[0];
        }
}

// A delimited column whose name would break the definition is refused
// before any line is written.
TEST_F(BadInput, ACsvColumnNameThatWouldBreakTheDefinitionIsRefused)
{
    write("in.csv", "x,y,grav_mgal:raw\n0,0,1\n20,0,2\n40,0,3\n60,0,2\n");
    Result r = run(concat(kContinuation, {"in.csv", "-o", "out.dat"}));
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write the channel name 'grav_mgal:raw'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.dat")));
    EXPECT_FALSE(fs::exists(path("out.dfn")));
}

}  // namespace

namespace {

// Dummies a file uses without naming them, and stars: gaps when named or
// known, otherwise a refusal that names the value, never spikes of data.
struct DummyCase {
    const char* name;
    std::vector<std::string> cells;  // the value at rows 10, 11 and 40 of a 60-row line
    std::vector<std::string> args;   // after the input
    int rc;
    const char* message;  // in the error, or in the summary when rc is 0
};

class Dummies : public BadInput, public testing::WithParamInterface<DummyCase> {};

TEST_P(Dummies, AreGapsWhenKnownAndRefusedOtherwise)
{
    const DummyCase& c = GetParam();
    std::string text = "x,y,g,m\n";
    for (int j = 0; j < 60; ++j) {
        const double d = 20.0 * (j - 30), g = 2.0 / (1.0 + d * d / 40000.0);
        const int k = j == 10 ? 0 : j == 11 ? 1 : j == 40 ? 2 : -1;
        text += number(20.0 * j) + ",0," + (k >= 0 ? c.cells[static_cast<std::size_t>(k)] : number(g)) + "," +
                number(3.0 * g + 0.01 * std::sin(j)) + "\n";
    }
    write("in.csv", text);
    Result r = run(concat(c.args[0] == "poisson" ? std::vector<std::string>{} : kContinuation,
                          concat({c.args[0] == "poisson" ? "poisson" : "in.csv"},
                                 std::vector<std::string>(c.args.begin() + 1, c.args.end()))));
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

const std::vector<std::string> kOut = {"", "--column", "g", "-o", "out.csv"};

INSTANTIATE_TEST_SUITE_P(
    Values, Dummies,
    testing::Values(
        DummyCase{"AUsualDummy",
                  {"-99999", "-99999", "-99999"},
                  kOut,
                  2,
                  "cannot transform 'in.csv': column 'g' has -99999 3 times (first at line 12), a usual dummy value: "
                  "give --nodata -99999 to take it as a gap, or --nodata none to take it as data"},
        DummyCase{"AUsualDummyOnce", {"1", "1e31", "1"}, kOut, 2, "column 'g' has 1e+31 1 time (first at line 13)"},
        DummyCase{"ARepeatedOutlier",
                  {"-12345", "-12345", "-12345"},
                  kOut,
                  2,
                  "column 'g' has -12345 3 times (first at line 12), more than 1000 standard deviations from its "
                  "median: give --nodata -12345"},
        DummyCase{
            "NamedAsAGap", {"-12345", "-12345", "-12345"}, concat(kOut, {"--nodata", "-12345"}), 0, "gaps filled 3"},
        DummyCase{
            "TakenAsData", {"-99999", "-99999", "-99999"}, concat(kOut, {"--nodata", "none"}), 0, "gaps filled 0"},
        DummyCase{"Stars", {"*", "*****", "*"}, kOut, 0, "gaps filled 3"},
        DummyCase{"StarsNamed", {"*", "*", "*"}, concat(kOut, {"--nodata", "*"}), 0, "gaps filled 3"},
        DummyCase{"OneSpikeIsData", {"-12345", "1", "1"}, kOut, 0, "gaps filled 0"},
        DummyCase{"HeldWholeByPoisson",
                  {"-99999", "-99999", "1"},
                  {"poisson", "in.csv", "--gravity", "g", "--magnetic", "m", "--window", "100", "--field-declination",
                   "10", "--field-inclination", "60", "-o", "out.csv"},
                  2,
                  "column 'g' has -99999 2 times (first at line 12)"}),
    [](const testing::TestParamInfo<DummyCase>& info) { return std::string(info.param.name); });

// The rule holds in every format: an ASEG-GDF2 field's dummy that its
// definition does not name.
TEST_F(BadInput, AnUnnamedDummyInAnotherFormatIsRefused)
{
    std::string records;
    char record[64];
    for (int j = 0; j < 40; ++j) {
        const double d = 20.0 * (j - 20);
        std::snprintf(record, sizeof record, "%10.1f%10.1f%16.7f\n", 20.0 * j, 0.0,
                      j % 7 == 3 ? -99999.9999999 : 2.0 / (1.0 + d * d / 40000.0));
        records += record;
    }
    write("a.dat", records);
    write("a.dfn", kXY + "DEFN 3 ST=RECD,RT=;G:F16.7\nDEFN 4 ST=RECD,RT=;END DEFN\n");
    Result r = run(concat(kContinuation, {"a.dat", "-o", "out.csv"}));
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("column 'G' has -99999.9999999 6 times (first at line 4)"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Holes and empty ends: a hole in the stations is a long gap like a run of
// missing values, resampling keeps the stations' own interval, and empty
// values at a line's ends are trimmed, not filled.
struct GapCase {
    const char* name;
    std::string csv;
    std::vector<std::string> args;  // after the input
    int rc;
    const char* message;  // in the error, or in the summary when rc is 0
};

class Gaps : public BadInput, public testing::WithParamInterface<GapCase> {};

TEST_P(Gaps, AreNamedOrLeftEmpty)
{
    const GapCase& c = GetParam();
    write("in.csv", c.csv);
    Result r = run(concat(kContinuation, concat({"in.csv", "-o", "out.csv"}, c.args)));
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// 200 stations 20 m apart (x,y,g), every third 0.5 m off its place when
// jittered (median interval 20), those from `holeFrom` to `holeTo` left
// out; values before `firstValue` and from `valuesUpTo` on empty.
std::string traverse(bool jitter, int holeFrom = -1, int holeTo = -1, int valuesUpTo = 200, int firstValue = 0)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 200; ++j) {
        if (j >= holeFrom && j < holeTo) continue;
        const double x = 20.0 * j + (jitter && j % 3 == 1 ? 0.5 : 0.0), d = x - 2000.0;
        text += number(x) + ",0," +
                (j < valuesUpTo && j >= firstValue ? number(2.0 / (1.0 + d * d / 40000.0)) : std::string()) + "\n";
    }
    return text;
}

// Stations 0.73 m apart but for one hole of 8.03 m: numbers in the
// message read in the interval's digits, not as 8.030000000000001.
std::string finelySpaced()
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 120; ++j)
        if (j < 50 || j >= 60) text += number(0.73 * j) + ",0," + number(std::sin(0.1 * j)) + "\n";
    return text;
}

std::string oddGap()
{
    std::string text = "x,y,g\n";
    const double x[] = {500000, 500020, 500040, 500065.911, 500085.911, 500105.911};
    for (double v : x) text += std::to_string(v) + ",0,1\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Gaps,
    testing::Values(GapCase{"AHoleInTheStations",
                            traverse(true, 50, 150),
                            {"--resample"},
                            2,
                            "the line has a hole of 2019.5 in its stations between lines 51 and 52 of the file: 100 "
                            "missing intervals of 20 (the median), more than --max-gap 10"},
                    GapCase{"AHoleInTheIntervalsDigits",
                            finelySpaced(),
                            {"--resample", "--max-gap", "5"},
                            2,
                            "the line has a hole of 8.03 in its stations between lines 51 and 52 of the file: 10 "
                            "missing intervals of 0.73 (the median), more than --max-gap 5"},
                    GapCase{"AHoleSplitOnRequest",
                            traverse(true, 50, 150),
                            {"--resample", "--on-long-gap", "split"},
                            0,
                            "1 line, 2 parts, 100 samples; interval 20.0102"},
                    GapCase{"AHoleBridgedOnRequest",
                            traverse(true, 50, 150),
                            {"--resample", "--max-gap", "100"},
                            0,
                            "interval 20.0025, azimuth 90 deg"},
                    GapCase{"ResampledAtTheMedianInterval",
                            traverse(true),
                            {"--resample"},
                            0,
                            "interval 20.0025, azimuth 90 deg; gaps filled 0"},
                    GapCase{"TrailingEmptyValues", traverse(false, -1, -1, 10), {}, 0, "gaps filled 0"},
                    GapCase{"LeadingEmptyValues", traverse(false, -1, -1, 200, 150), {}, 0, "gaps filled 0"},
                    GapCase{"AGapRoundedInItsMessage",
                            oddGap(),
                            {},
                            2,
                            "the gap of 25.91 between lines 4 and 5 of the file is 22.3% off the mean interval "
                            "21.18 (use --resample)"}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// The trimmed ends' rows keep their places in the output, their results empty.
TEST_F(BadInput, TrimmedEndsKeepTheirRowsWithEmptyResults)
{
    write("in.csv", traverse(false, -1, -1, 10));
    ASSERT_EQ(run(concat(kContinuation, {"in.csv", "-o", "out.csv"})).rc, 0);
    const std::string out = read("out.csv");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 201);
    EXPECT_NE(out.find("\n3980,0,,\n"), std::string::npos) << out.substr(0, 400);
}

}  // namespace

namespace {

// --interval and --azimuth over a file's coordinates: used only where they
// agree with them (1%, 10 degrees), else refused naming both values unless
// forced; with --resample the interval is the resampling interval along
// the coordinates.
struct GeometryCase {
    const char* name;
    bool west;  // the line runs west, from x 1180 to 0
    std::vector<std::string> args;
    int rc;
    const char* message;  // in the error, or in the summary when rc is 0
};

class GeometryOverride : public BadInput, public testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryOverride, AgreesWithTheCoordinatesOrIsRefused)
{
    const GeometryCase& c = GetParam();
    std::string text = "x,y,g\n";
    for (int j = 0; j < 60; ++j) {
        const int k = c.west ? 59 - j : j;
        const double d = 20.0 * (k - 30);
        text += number(20.0 * k) + ",0," + number(2.0 / (1.0 + d * d / 40000.0)) + "\n";
    }
    write("in.csv", text);
    Result r = run(concat(kContinuation, concat({"in.csv", "-o", "out.csv"}, c.args)));
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Overrides, GeometryOverride,
    testing::Values(
        GeometryCase{"IntervalOff",
                     false,
                     {"--interval", "25"},
                     2,
                     "--interval 25 is 25% off the spacing of the line in its coordinates, 20 (the median): give "
                     "--resample to resample it at 25 along them, leave --interval out, or give --force-geometry"},
        GeometryCase{"IntervalWithinOnePercent", false, {"--interval", "20.1"}, 0, "interval 20.1, azimuth 90 deg"},
        GeometryCase{"IntervalForced", false, {"--interval", "25", "--force-geometry"}, 0, "interval 25"},
        GeometryCase{"BothGiven", false, {"--interval", "25", "--azimuth", "90"}, 2, "--interval 25 is 25% off"},
        GeometryCase{"AzimuthOfAReversedLine",
                     true,
                     {"--azimuth", "90"},
                     2,
                     "--azimuth 90 is 180 degrees off the direction of the line in its coordinates, 270 degrees (it "
                     "runs the other way): leave --azimuth out, or give --force-geometry"},
        GeometryCase{"AzimuthWithinTenDegrees", true, {"--azimuth", "275"}, 0, "azimuth 275 deg"},
        GeometryCase{"AzimuthOff", false, {"--azimuth", "45"}, 2, "--azimuth 45 is 45 degrees off"},
        GeometryCase{"AzimuthForced", false, {"--azimuth", "45", "--force-geometry"}, 0, "azimuth 45 deg"}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// A ground traverse with stations 40 to 260 m apart, resampled at
// --interval 50 along its coordinates: the continued field matches the
// exact field of the cylinder at the higher level (once it was squashed to
// a third of its length).
TEST_F(BadInput, AResampledTraverseKeepsItsLengthAtTheIntervalGiven)
{
    const double depth = 1500.0, height = 200.0;
    auto cylinder = [](double x, double z) { return 1000.0 * z / (x * x + z * z); };
    std::string text = "x,y,g\n";
    std::vector<double> xs;
    double x = 0.0;
    for (int j = 0; j < 200; ++j) {
        xs.push_back(x);
        text += number(x) + ",0," + number(cylinder(x - 15000.0, depth)) + "\n";
        x += 40.0 + 220.0 * (0.5 + 0.5 * std::sin(1.3 * j));
    }
    write("in.csv", text);
    Result r = run({"transform", "-t", "continuation", "--height", number(height), "in.csv", "--resample", "--interval",
                    "50", "-o", "out.csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("interval 50,"), std::string::npos) << r.err;
    const std::string out = read("out.csv");
    std::size_t pos = out.find('\n') + 1;
    double worst = 0.0;
    for (double at : xs) {
        const std::size_t end = out.find('\n', pos);
        const std::string row = out.substr(pos, end - pos);
        pos = end + 1;
        if (at < 3000.0 || at > xs.back() - 3000.0) continue;  // the ends' padding aside
        const double got = std::stod(row.substr(row.rfind(',') + 1));
        worst = std::max(worst, std::fabs(got - cylinder(at - 15000.0, depth + height)));
    }
    const double peak = cylinder(0.0, depth + height);
    EXPECT_LT(worst, 0.02 * peak) << "worst error " << worst << " of a peak of " << peak;
}

}  // namespace

namespace {

// The computed channel of an ASEG-GDF2 output has --precision's digits, as
// in every other format.
TEST_F(BadInput, ADatOutputHasTheDigitsOfPrecision)
{
    write("a.dat", cylinderDat());
    write("a.dfn", kDefinition);
    for (const auto& [digits, format, text] :
         {std::tuple{"4", ":E13.3", "    2.084E-01\n"}, std::tuple{"8", ":E17.7", "    2.0841584E-01\n"}}) {
        Result r = run(concat(kContinuation, {"a.dat", "-o", "out.dat", "--precision", digits}));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(read("out.dfn").find(format), std::string::npos) << read("out.dfn");
        EXPECT_NE(read("out.dat").find(text), std::string::npos) << read("out.dat").substr(0, 400);
    }
}

}  // namespace

namespace {

// Files that were read as something else, or said the wrong thing.
struct TextCase {
    const char* name;
    const char* file;
    std::string text;
    int rc;
    const char* message;  // in the error, or in the summary when rc is 0
};

class Texts : public BadInput, public testing::WithParamInterface<TextCase> {};

TEST_P(Texts, AreReadOrSayWhatIsWrong)
{
    const TextCase& c = GetParam();
    write(c.file, c.text);
    Result r = run(concat(kContinuation, {c.file, "-o", "out.csv"}));
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Texts,
    testing::Values(TextCase{"XyzWithAPlainHeaderRow", "a.xyz", "x y g\n0 0 1\n10 0 2\n20 0 3\n30 0 2\n", 0,
                             "interval 10, azimuth 90 deg"},
                    TextCase{
                        "XyzWithCommas", "a.xyz", "x,y,g\n0,0,1\n10,0,2\n", 2,
                        "cannot read 'a.xyz': line 1 has its fields separated by commas, where XYZ separates them by "
                        "blanks; name the file .csv"},
                    TextCase{"HeaderOnly", "a.csv", "x,y,g\n", 2, "cannot transform 'a.csv': it has no data rows"},
                    TextCase{"CommentsOnly", "a.csv", "# survey 7\n# no rows yet\n", 2,
                             "cannot read 'a.csv': it has comments only, no header or data rows"},
                    TextCase{"DueNorthAHairWest", "a.csv",
                             "x,y,g\n0,0,1\n-0.00001,10,2\n-0.00002,20,3\n-0.00003,30,2\n", 0, "azimuth 0 deg"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// On many threads the error names the file's first bad line, on every run
// (once it named whichever line a thread happened to fail first).
TEST_F(BadInput, TheFirstBadLineIsNamedWhicheverThreadFails)
{
    std::string text = "line,x,y,g\n";
    std::size_t fileLine = 1, firstBad = 0;
    // A long line bad at its end, then short ones bad at their start: the
    // short ones are read first by the other threads.
    for (int l = 0; l < 40; ++l)
        for (int j = 0, n = l == 5 ? 100000 : 300; j < n; ++j) {
            ++fileLine;
            const bool bad = (l == 5 && j == n - 10) || (l > 5 && j == 1);
            if (bad && firstBad == 0) firstBad = fileLine;
            text += 'L';
            text += std::to_string(l);
            text += ',';
            text += number(20.0 * j);
            text += ",0,";
            text += bad ? std::string("abc") : number(std::sin(0.01 * j));
            text += '\n';
        }
    write("in.csv", text);
    const std::string expected = "line " + std::to_string(firstBad) + ", column 'g': 'abc' is not a number";
    for (int k = 0; k < 10; ++k) {
        Result r = run(concat({"--threads", "8"}, concat(kContinuation, {"in.csv", "-o", "out.csv"})));
        EXPECT_EQ(r.rc, 2) << r.err;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// A line split at a long gap gives each part's spectrum under the part's
// name, and two columns whose long gaps differ pair the stretches both
// have.
TEST_F(BadInput, SpectraOfSplitLinesNameTheirParts)
{
    std::string text = "line,x,y,a,b\n";
    for (int j = 0; j < 300; ++j) {
        const double v = std::sin(0.05 * j) + 0.1 * std::sin(1.3 * j);
        const bool hole = j >= 140 && j < 170;
        text += "10130," + number(20.0 * j) + ",0," + (hole ? std::string() : number(v)) + "," + number(2.0 * v) + "\n";
    }
    write("in.csv", text);
    Result one = run({"spectrum", "in.csv", "--column", "a", "--on-long-gap", "split", "-o", "one.csv"});
    ASSERT_EQ(one.rc, 0) << one.err;
    EXPECT_NE(read("one.csv").find("\n10130_part1,"), std::string::npos);
    EXPECT_NE(read("one.csv").find("\n10130_part2,"), std::string::npos);
    Result two =
        run({"spectrum", "in.csv", "--column", "a", "--column", "b", "--on-long-gap", "split", "-o", "two.csv"});
    ASSERT_EQ(two.rc, 0) << two.err;
    EXPECT_NE(read("two.csv").find("\n10130_part1,"), std::string::npos) << read("two.csv").substr(0, 300);
    EXPECT_NE(read("two.csv").find("\n10130_part2,"), std::string::npos);
}

}  // namespace

namespace {

// A line without power at high wavenumbers has no noise floor, not one of 0.
TEST_F(BadInput, ALineWithoutNoiseHasNoNoiseFloor)
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 64; ++j) text += std::to_string(20 * j) + ",0,0\n";
    write("in.csv", text);
    Result r = run({"spectrum", "in.csv", "-o", "s.csv"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("the line: no noise floor; no cut-off: the line has no power at high wavenumbers"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("noise floor 0"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Comments of a line resumed later in the file go with the run they stand
// before, once each (once every run of the line got all of them).
TEST_F(BadInput, CommentsOfAResumedLineAreWrittenOnceInPlace)
{
    std::string text = "line,x,y,g\n";
    const char* blocks[] = {"A", "B", "A"};
    for (int b = 0; b < 3; ++b) {
        text += std::string("# block ") + std::to_string(b) + "\n";
        for (int j = 0; j < 50; ++j) {
            const int x = (b == 2 ? 50 + j : j) * 10;
            text += std::string(blocks[b]) + "," + std::to_string(x) + "," + (b == 1 ? "5" : "0") + "," +
                    number(std::sin(0.1 * x / 10.0)) + "\n";
            if (j == 25) text += std::string("# inside ") + std::to_string(b) + "\n";
        }
    }
    write("in.csv", text);
    ASSERT_EQ(run(concat(kContinuation, {"in.csv", "-o", "out.csv"})).rc, 0);
    std::string comments;
    std::istringstream out(read("out.csv"));
    for (std::string row; std::getline(out, row);)
        if (row.rfind("#", 0) == 0) comments += row + "\n";
    EXPECT_EQ(comments, "# block 0\n# inside 0\n# block 1\n# inside 1\n# block 2\n# inside 2\n");
}

}  // namespace

namespace {

// The comment records of an ASEG-GDF2 input stay where they were in the
// output (once all went to its top).
TEST_F(BadInput, Gdf2CommentsStayWhereTheyWere)
{
    const std::string all = cylinderDat(40);
    const std::size_t half = all.find('\n', all.size() / 2) + 1;
    write("a.dat", "COMM first\n" + all.substr(0, half) + "COMM middle\n" + all.substr(half) + "COMM last\n");
    write("a.dfn", kDefinition);
    ASSERT_EQ(run(concat(kContinuation, {"a.dat", "-o", "out.dat"})).rc, 0);
    std::vector<std::string> rows;
    std::istringstream out(read("out.dat"));
    for (std::string row; std::getline(out, row);) rows.push_back(row);
    std::vector<std::size_t> at;
    std::size_t data = 0;
    for (const std::string& row : rows) {
        if (row == "COMM first" || row == "COMM middle" || row == "COMM last") at.push_back(data);
        if (row.rfind("COMM", 0) != 0) ++data;
    }
    const auto before = static_cast<std::size_t>(std::count(all.begin(), all.begin() + half, '\n'));
    EXPECT_EQ(at, (std::vector<std::size_t>{0, before, 40}));
    EXPECT_EQ(rows.back(), "COMM last");
}

}  // namespace

namespace {

// A run that holds the whole survey splits a resampled line at a hole in
// its stations too.
TEST_F(BadInput, AWholeSurveyRunSplitsAtAHoleInTheStations)
{
    std::string text = "line,x,y,g\n";
    for (int j = 0; j < 300; ++j) {
        if (j >= 100 && j < 160) continue;
        const double x = 20.0 * j + (j % 3 == 1 ? 0.5 : 0.0);
        text += "7," + number(x) + ",0," + number(std::sin(0.05 * j) + 0.1 * std::sin(1.3 * j)) + "\n";
    }
    write("in.csv", text);
    Result failed = run({"spectrum", "in.csv", "--resample", "-o", "a.csv"});
    EXPECT_EQ(failed.rc, 2);
    EXPECT_NE(failed.err.find("line '7' has a hole of"), std::string::npos) << failed.err;
    Result split = run({"spectrum", "in.csv", "--resample", "--on-long-gap", "split", "-o", "b.csv"});
    ASSERT_EQ(split.rc, 0) << split.err;
    EXPECT_NE(read("b.csv").find("\n7_part1,"), std::string::npos);
    EXPECT_NE(read("b.csv").find("\n7_part2,"), std::string::npos);
}

// The first pass of a survey-wide cut-off works on the parts the run works
// on: a resampled line split at a hole in its stations is two lines there
// too, not one whole line refused for its hole.
TEST_F(BadInput, TheSurveyCutoffsFirstPassSplitsAtAHoleInTheStations)
{
    std::string text = "line,x,y,g\n";
    std::uint32_t seed = 3;
    for (int j = 0; j < 600; ++j) {
        seed = seed * 1664525u + 1013904223u;  // noise for a noise floor
        if (j >= 200 && j < 260) continue;
        const double x = 20.0 * j + (j % 3 == 1 ? 0.5 : 0.0);
        text += "7," + number(x) + ",0," + number(std::sin(0.02 * j) + 0.05 * (seed / 4294967296.0 - 0.5)) + "\n";
    }
    write("in.csv", text);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"transform", "in.csv", "-t", "continuation", "--height", "10"},
          std::vector<std::string>{"filter", "in.csv", "--density", "300", "--susceptibility", "0.005",
                                   "--field-declination", "0", "--field-inclination", "60", "--field-intensity",
                                   "50000"}}) {
        std::vector<std::string> args = command;
        for (const char* a : {"--resample", "--on-long-gap", "split", "--lowpass", "auto-survey", "-o", "o.csv"})
            args.push_back(a);
        Result r = run(args);
        ASSERT_EQ(r.rc, 0) << command[0] << ": " << r.err;
        EXPECT_NE(r.err.find("(median of the lines' own, 2 lines)"), std::string::npos) << command[0] << ": " << r.err;
    }
}

}  // namespace

namespace {

// A survey of lines A (resumed later in the file) and B between them, a
// comment before and amid each run, in the format of the file's extension:
// lines named in a column (.csv, .dat) or by header records (.xyz, and
// GMT's '>' in .txt).
struct RecordsCase {
    const char* name;
    const char* input;                        // file name
    const char* output;                       // file name
    std::vector<std::string> recordPrefixes;  // of the output's records other than data
    bool lineColumn;                          // the input names its lines in a column
};

std::string cell(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    return buffer;
}

std::string resumedSurvey(const std::string& file)
{
    const std::string ext = file.substr(file.rfind('.') + 1);
    auto g = [](int j) { return 2.0 / (1.0 + (j * 20.0 - 500.0) * (j * 20.0 - 500.0) / 40000.0); };
    char record[96];
    auto row = [&](const char* line, int j, int y) -> std::string {
        if (ext == "csv")
            return std::string(line) + "," + std::to_string(20 * j) + "," + std::to_string(y) + "," + cell(g(j));
        if (ext == "dat") {
            std::snprintf(record, sizeof record, "%6s%10.1f%10.1f%12.6f", line, 20.0 * j, double(y), g(j));
            return record;
        }
        return std::to_string(20 * j) + " " + std::to_string(y) + " " + cell(g(j));  // xyz, txt
    };
    auto comment = [&](const std::string& text) {
        return (ext == "dat" ? "COMM " : ext == "xyz" ? "/ " : "# ") + text + "\n";
    };
    auto header = [&](const char* line) -> std::string {
        if (ext == "xyz") return std::string("Line ") + line + "\n";
        if (ext == "txt") return std::string("> ") + line + "\n";
        return {};
    };
    std::string text = comment("survey head");
    if (ext == "csv") text += "line,x,y,g\n";
    // Names in the last comment before the data.
    const std::string names = ext == "xyz" ? "/ X Y G\n" : ext == "txt" ? "# x y g\n" : "";
    struct Block {
        const char* line;
        int first, y;
    };
    std::vector<Block> blocks{{"A", 0, 0}, {"B", 0, 100}, {"A", 50, 0}};
    // Each line's rows together.
    if (file.rfind("together", 0) == 0) blocks = {{"A", 0, 0}, {"A", 50, 0}, {"B", 0, 100}};
    for (const Block& b : blocks) {
        if (&b != &blocks.front() && (&b)[-1].line == std::string(b.line)) {
            // Going on with the line: a comment amid its rows, no header.
            text += comment(std::string("going on with ") + b.line);
            for (int j = b.first; j < b.first + 50; ++j) text += row(b.line, j, b.y) + "\n";
            continue;
        }
        text += comment(std::string("before the run ") + b.line + std::to_string(b.first));
        if (&b == &blocks.front()) text += names;
        text += header(b.line);
        for (int j = b.first; j < b.first + 50; ++j) {
            text += row(b.line, j, b.y) + "\n";
            if (j == b.first + 24) text += comment(std::string("amid ") + b.line + std::to_string(b.first));
        }
    }
    return text + comment("survey tail");
}

// The records other than data that start with one of the prefixes, each
// with the number of records of other kinds before it.
std::vector<std::pair<std::size_t, std::string>> recordsOf(const std::string& text,
                                                           const std::vector<std::string>& prefixes)
{
    std::vector<std::pair<std::size_t, std::string>> out;
    std::size_t data = 0;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        const bool record =
            std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return row.rfind(p, 0) == 0; });
        if (record)
            out.emplace_back(data, row);
        else
            ++data;
    }
    return out;
}

class RecordsInPlace : public BadInput, public ::testing::WithParamInterface<std::tuple<RecordsCase, const char*>> {};

// Comments and line header records of the input come out where they were,
// once each, on one thread or eight, for lines together or resumed later in
// the file; written in another format, a run of a line gets the header
// record that format needs, once.
TEST_P(RecordsInPlace, AsTheyWere)
{
    const RecordsCase& c = std::get<0>(GetParam());
    const std::string input = resumedSurvey(c.input);
    write(c.input, input);
    if (std::string(c.input).find(".dat") != std::string::npos)
        write("in.dfn", "DEFN 1 ST=RECD,RT=;LINE:A6\nDEFN 2 ST=RECD,RT=;X:F10.1\nDEFN 3 ST=RECD,RT=;Y:F10.1\n"
                        "DEFN 4 ST=RECD,RT=;G:F12.6:UNIT=mGal\nDEFN 5 ST=RECD,RT=;END DEFN\n");
    std::vector<std::string> args = concat({"--threads", std::get<1>(GetParam())}, kContinuation);
    args = concat(args, {c.input, "-o", c.output});
    if (c.lineColumn) args = concat(args, {"--line-column", "line"});
    Result r = run(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string output = read(c.output);
    auto want = recordsOf(input, c.recordPrefixes);
    // The comment that named the columns names the added one too.
    std::erase_if(want, [](const auto& w) { return w.second == "/ X Y G" || w.second == "# x y g"; });
    auto got = recordsOf(output, c.recordPrefixes);
    if (std::string(c.input).substr(std::string(c.input).rfind('.')) ==
        std::string(c.output).substr(std::string(c.output).rfind('.'))) {
        // The input's own records, without those the writer adds (the run,
        // the names with the added one).
        std::erase_if(got, [&](const auto& g) {
            return std::none_of(want.begin(), want.end(), [&](const auto& w) { return w.second == g.second; });
        });
        EXPECT_EQ(got, want) << output;
    } else {
        // Another format's: a line header per run of a line, none amid one.
        std::vector<std::pair<std::size_t, std::string>> headers;
        for (const auto& g : got)
            if (g.second.rfind("Line", 0) == 0) headers.push_back(g);
        EXPECT_EQ(headers,
                  (std::vector<std::pair<std::size_t, std::string>>{{0, "Line A"}, {50, "Line B"}, {100, "Line A"}}))
            << output;
        // Read back, the resumed line is one line again.
        Result again = run(concat(kContinuation, {c.output, "--column", "g", "--name", "again", "-o", "again.csv"}));
        ASSERT_EQ(again.rc, 0) << again.err;
        EXPECT_NE(again.err.find("2 lines, 150 samples"), std::string::npos) << again.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordsInPlace,
    ::testing::Combine(::testing::Values(RecordsCase{"Csv", "in.csv", "out.csv", {"#"}, true},
                                         RecordsCase{"CsvTogether", "together.csv", "out.csv", {"#"}, true},
                                         RecordsCase{"Xyz", "in.xyz", "out.xyz", {"/", "Line"}, false},
                                         RecordsCase{"XyzTogether", "together.xyz", "out.xyz", {"/", "Line"}, false},
                                         RecordsCase{"Gdf2", "in.dat", "out.dat", {"COMM"}, true},
                                         RecordsCase{"GmtSegments", "in.txt", "result.txt", {"#", ">"}, false},
                                         RecordsCase{"CsvAsXyz", "in.csv", "out.xyz", {"/", "Line"}, true}),
                       ::testing::Values("1", "8")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) + "Threads";
    });

}  // namespace
