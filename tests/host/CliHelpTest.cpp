// The program's help and its messages about options, in the user's words:
// value types as units (DEG, KG/M3), every default shown, ranges said in
// words, and an unknown option or command answered with the nearest one.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using hosttest::Result;
using hosttest::slurp;

namespace {

class CliHelp : public hosttest::ProgramFolderTest {
protected:
    CliHelp() : ProgramFolderTest("brisandel_help_") {}

    Result run(const std::vector<std::string>& args, const std::string& modelDate = "2025-01-01")
    {
        return hosttest::runProgram(dir_, args, "C", modelDate);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
};

const char* const kCommands[] = {"filter", "igrf", "demo", "transform", "spectrum", "poisson", "gui"};

// A regular line of 32 stations over a bump, x, y and gravity.
std::string smallLine()
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 32; ++j)
        text += std::to_string(10 * j) + ",0," + std::to_string(1.0 / (1.0 + (j - 16) * (j - 16) / 16.0)) + "\n";
    return text;
}

// The help line of an option, with the description on the next line
// where its name and type fill the first.
std::string helpLine(const std::string& help, const std::string& option)
{
    std::istringstream in(help);
    std::string line, found;
    while (std::getline(in, line)) {
        if (!found.empty()) {
            if (line.rfind(std::string(8, ' '), 0) != 0) break;
            found += line;
            continue;
        }
        std::istringstream words(line);
        std::string names;  // "--density" or "-o,--output"
        words >> names;
        if (("," + names + ",").find("," + option + ",") != std::string::npos) found = line;
    }
    return found;
}

TEST_F(CliHelp, NoParserTypesInAnyHelp)
{
    // CLI11's own words for values and defaults: TEXT, NUMBER, UINT:UINT in
    // [1 - 256], TYPE=default, REQUIRED, SUBCOMMAND.
    const std::regex parserWords(
        R"(\b(TEXT|NUMBER|UINT|INT|FLOAT|REQUIRED|SUBCOMMAND|Positionals)\b|[A-Za-z]=[^A-Z\s])");
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const char* c : kCommands) helps.push_back({c, "--help"});
    for (const auto& args : helps) {
        Result r = run(args);
        ASSERT_EQ(r.rc, 0) << args[0] << r.err;
        std::smatch m;
        EXPECT_FALSE(std::regex_search(r.out, m, parserWords)) << args[0] << ": '" << m.str() << "'\n" << r.out;
    }
}

struct HelpCase {
    const char* command;  // null: the program's own options
    const char* option;
    const char* shown;  // what its line says: its value's type and its default
};

class CliHelpLine : public CliHelp, public testing::WithParamInterface<HelpCase> {};

TEST_P(CliHelpLine, SaysTheTypeAndTheDefault)
{
    const auto& c = GetParam();
    Result r = c.command ? run({c.command, "--help"}) : run({"--help"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string line = helpLine(r.out, c.option);
    ASSERT_FALSE(line.empty()) << c.option << "\n" << r.out;
    std::string shown = c.shown;
    for (std::size_t cut = 0; (cut = shown.find('|')) != std::string::npos;) {
        // Parts of the line, in order.
        EXPECT_NE(line.find(shown.substr(0, cut)), std::string::npos) << line;
        shown = shown.substr(cut + 1);
    }
    EXPECT_NE(line.find(shown), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliHelpLine,
    testing::Values(HelpCase{"filter", "--density", "--density KG/M3|[start value 2700]"},
                    HelpCase{"filter", "--susceptibility", "--susceptibility CGS|[start value 0.01]"},
                    HelpCase{"filter", "--field-declination",
                             "--field-declination DEG|[the reference field at the location "
                             "stored by --igrf"},
                    HelpCase{"filter", "--field-intensity", "--field-intensity NT"},
                    HelpCase{"filter", "--taper", "--taper FRACTION|0 to 1 [0.5]"},
                    HelpCase{"filter", "--pad", "--pad odd|mirror|zero|none|[odd]"},
                    HelpCase{"filter", "--mag-type", "--mag-type induced|arbitrary|[induced]"},
                    HelpCase{"filter", "--mag-declination", "--mag-declination DEG"},
                    HelpCase{"filter", "--interval", "--interval M|[from the coordinates]"},
                    HelpCase{"filter", "--azimuth", "--azimuth DEG|[from the coordinates]"},
                    HelpCase{"filter", "--lowpass-order", "--lowpass-order N|[4]"},
                    HelpCase{"filter", "--lowpass", "--lowpass WAVELENGTH|auto|auto-survey|[off]"},
                    HelpCase{"filter", "--output", "-o,--output FILE|[INPUT's name with _pseudomag_nt added]"},
                    HelpCase{"filter", "--name", "--name COLUMN|[pseudomag_nt]"},
                    HelpCase{"filter", "--plot", "--plot FILE|[none]"},
                    HelpCase{"filter", "--precision", "--precision N|full|[8]"},
                    HelpCase{"filter", "--on-bad-line", "--on-bad-line fail|skip|[fail]"},
                    HelpCase{"filter", "--column", "--column COLUMN|[the only numeric column"},
                    HelpCase{"filter", "--date", "--date YYYY-MM-DD|[VELMORA_DATE, else today (UTC)]"},
                    HelpCase{"transform", "--height", "--height M"}, HelpCase{"transform", "--top", "--top M"},
                    HelpCase{"transform", "--order", "--order N|[1 for a derivative, 4 for a Butterworth filter]"},
                    HelpCase{"transform", "--max-gain", "--max-gain GAIN|[off]"},
                    HelpCase{"transform", "--aux-inclination", "--aux-inclination DEG|[0]"},
                    HelpCase{"transform", "--field-inclination", "--field-inclination DEG|[from --igrf]"},
                    HelpCase{"poisson", "--window", "--window M|(required)"},
                    HelpCase{"poisson", "--min-correlation", "--min-correlation R|[0.7]"},
                    HelpCase{"poisson", "--step", "--step M|[one sample interval]"},
                    HelpCase{"spectrum", "--band", "--band N|[1; 8 for two columns]"},
                    HelpCase{"igrf", "--date", "--date YYYY-MM-DD|[VELMORA_DATE"},
                    HelpCase{"demo", "--plot", "--plot FILE|[OUTDIR/demo.svg]"},
                    HelpCase{nullptr, "--threads", "--threads N|1 to 256 [the machine's cores, at most 8]"},
                    HelpCase{nullptr, "--plugin", "--plugin FILE|[brisandel.so beside the program"},
                    HelpCase{nullptr, "--report", "--report FILE.json|[none]"}),
    [](const auto& info) {
        std::string name = std::string(info.param.command ? info.param.command : "program") + info.param.option;
        name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }), name.end());
        return name;
    });

// The start values the help gives are the ones a run without the options
// takes, as its report says.
TEST_F(CliHelp, TheHelpsStartValuesAreTheRunsOwn)
{
    write("in.csv", smallLine());
    Result help = run({"filter", "--help"});
    Result r = run({"--report", "run.json", "filter", "in.csv", "-o", "out.csv", "--igrf", "10,50,0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto report = nlohmann::json::parse(slurp(dir_ / "run.json"));
    for (const char* setting : {"density", "susceptibility"}) {
        const auto& s = report["settings"][setting];
        EXPECT_EQ(s["source"], "start-value") << setting;
        std::ostringstream value;
        value << s["value"].get<double>();
        EXPECT_NE(helpLine(help.out, std::string("--") + setting).find("[start value " + value.str() + "]"),
                  std::string::npos)
            << setting << " " << value.str();
    }
}

struct MessageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // the one line on standard error, in part
    const char* absent;   // must not appear; null: nothing
};

class CliMessage : public CliHelp, public testing::WithParamInterface<MessageCase> {};

TEST_P(CliMessage, OneLineInTheUsersWords)
{
    const auto& c = GetParam();
    write("in.csv", smallLine());
    Result r = run(c.args);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.absent) {
        EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliMessage,
    testing::Values(
        // A slip of the keyboard: the nearest option of that command.
        MessageCase{"LetterMissed",
                    {"filter", "in.csv", "-o", "out.csv", "--densty", "250"},
                    "filter: unknown option '--densty'; did you mean --density?",
                    nullptr},
        MessageCase{"LetterWrongWithValue",
                    {"filter", "in.csv", "-o", "out.csv", "--susceptability=0.1"},
                    "unknown option '--susceptability'; did you mean --susceptibility?",
                    nullptr},
        MessageCase{"LettersSwapped",
                    {"transform", "in.csv", "-o", "out.csv", "-t", "continuation", "--hieght", "10"},
                    "did you mean --height?",
                    nullptr},
        MessageCase{"ProgramOption", {"--thread", "2", "igrf", "1", "2", "3"}, "did you mean --threads?", nullptr},
        MessageCase{"Command", {"fliter", "in.csv"}, "unknown command 'fliter'; did you mean filter?", nullptr},
        MessageCase{"StartOfSeveral",
                    {"filter", "in.csv", "-o", "out.csv", "--field", "3"},
                    "did you mean --field-declination, --field-inclination or --field-intensity?",
                    nullptr},
        MessageCase{"AnotherCommandsOption",
                    {"filter", "in.csv", "-o", "out.csv", "--window", "100"},
                    "unknown option '--window'; it is an option of poisson",
                    nullptr},
        MessageCase{"NothingNear",
                    {"filter", "in.csv", "-o", "out.csv", "--bogus"},
                    "filter: unknown option '--bogus' (see filter --help)",
                    "did you mean"},
        MessageCase{"ShortOption", {"filter", "in.csv", "-o", "out.csv", "-x"}, "unknown option '-x'", "did you mean"},
        MessageCase{"StrayWord",
                    {"filter", "in.csv", "extra", "-o", "out.csv"},
                    "filter: unexpected argument 'extra'",
                    nullptr},
        // Values and what is missing.
        MessageCase{"TaperOutOfRange",
                    {"filter", "in.csv", "-o", "out.csv", "--taper", "50"},
                    "--taper is a fraction of the line between 0 and 1, not 50",
                    nullptr},
        MessageCase{"NegativeInterval",
                    {"filter", "in.csv", "-o", "out.csv", "--interval", "-3"},
                    "--interval must be greater than 0, not -3",
                    nullptr},
        MessageCase{"CorrelationOutOfRange",
                    {"poisson", "in.csv", "-o", "out.csv", "--gravity", "g", "--magnetic", "y", "--window", "100",
                     "--field-declination", "0", "--field-inclination", "60", "--min-correlation", "2"},
                    "--min-correlation is a correlation between 0 and 1, not 2",
                    nullptr},
        MessageCase{"MissingValue", {"filter", "in.csv", "--density"}, "--density needs a value (KG/M3)", "required"},
        MessageCase{"GivenTwice",
                    {"filter", "in.csv", "--mag-type", "induced", "--mag-type", "arbitrary"},
                    "--mag-type is given more than once",
                    "At Most"},
        MessageCase{"MissingInput", {"filter"}, "filter: INPUT is needed", nullptr},
        MessageCase{"MissingRequiredOption", {"poisson", "in.csv"}, "poisson: --gravity is needed", nullptr},
        MessageCase{"NoCommand",
                    {},
                    "a command is needed: filter, igrf, demo, transform, spectrum, poisson or gui",
                    "subcommand"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
