// The program's help and its messages about options, in the user's words:
// value types as units (DEG, KG/M3), every default shown, ranges said in
// words, and an unknown option or command answered with the nearest one;
// the manual page and the bash completion made from that help; where the
// program looks for its plug-in.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using hosttest::Result;
using hosttest::slurp;

namespace {

// Fixture shared by the tests of this file that run the program. Files written with write() lie in
// dir_, and the runs name them by bare names such as in.csv, so a test can look for the run's
// output in dir_ afterwards.
class CliHelp : public hosttest::ProgramFolderTest {
protected:
    CliHelp() : ProgramFolderTest("brisandel_help_") {}

    // The date is passed to each run as the model date, so a reference field worked out in a test
    // does not change with the day the test is run.
    Result run(const std::vector<std::string>& args, const std::string& modelDate = "2025-01-01")
    {
        return hosttest::runProgram(dir_, args, "C", modelDate);
    }
    void write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement; a
        // run started on the next line sees the whole text.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
};

// The help and manual page tests loop over this list, so a new command is covered by them only
// once it is added here. The command grid is not in it: the manual page test asks for the help of
// its filter and poisson directly.
const char* const kCommands[] = {"filter", "igrf", "demo", "transform", "spectrum", "poisson", "gui"};

// A regular line of 32 stations over a bump, x, y and gravity.
std::string smallLine()
{
    std::string text = "x,y,g\n";
    // The bump has its peak of 1 at station 16 (x = 160) and falls to one half four stations away:
    // at j = 20 the term is 4 * 4 / 16 = 1, so the value is 1 / (1 + 1) = 0.5.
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
        // The loop has two states. While found is empty it looks for the option; after that it
        // only gathers the description, and the first line indented by fewer than eight spaces
        // ends it.
        if (!found.empty()) {
            if (line.rfind(std::string(8, ' '), 0) != 0) break;
            // Lines are joined with their indentation left in. A phrase that the help breaks over
            // two lines therefore has a run of spaces in its middle and is not found by a test
            // that looks for it with a single space.
            found += line;
            continue;
        }
        std::istringstream words(line);
        std::string names;  // "--density" or "-o,--output"
        words >> names;
        // Commas are put round both sides so that only a whole name matches: "-o,--output" becomes
        // ",-o,--output," and holds ",--output,", while a search for --lowpass passes over the
        // line of --lowpass-order.
        if (("," + names + ",").find("," + option + ",") != std::string::npos) found = line;
    }
    // Empty when the help has no such option; callers must check for that before they look at the
    // text.
    return found;
}

// The word boundaries in the pattern keep INT from matching inside a longer word such as POINT.
// Its last alternative wants a letter, an equals sign and then something that is neither a capital
// nor a space, so TYPE=default is caught at "E=d".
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
        // The match refers to characters inside r.out, so r has to outlive it; both are made anew
        // for each help text.
        std::smatch m;
        EXPECT_FALSE(std::regex_search(r.out, m, parserWords)) << args[0] << ": '" << m.str() << "'\n" << r.out;
    }
}

struct HelpCase {
    const char* command;  // null: the program's own options
    const char* option;
    // Bars separate the pieces to look for and are not themselves looked for. "--pad
    // odd|mirror|zero|none|[odd]" asks for "--pad odd", "mirror", "zero", "none" and "[odd]", so a
    // value list is written here just as a user would read it.
    const char* shown;  // what its line says: its value's type and its default
};

class CliHelpLine : public CliHelp, public testing::WithParamInterface<HelpCase> {};

TEST_P(CliHelpLine, SaysTheTypeAndTheDefault)
{
    const auto& c = GetParam();
    Result r = c.command ? run({c.command, "--help"}) : run({"--help"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string line = helpLine(r.out, c.option);
    // This stops the test when the option is missing from the help, so that the failure names the
    // option and shows the whole help instead of reporting each piece as absent from an empty
    // line.
    ASSERT_FALSE(line.empty()) << c.option << "\n" << r.out;
    std::string shown = c.shown;
    // Each turn checks the piece before the first bar and drops it. For "--taper FRACTION|0 to 1
    // [0.5]" the bar is at 16, so "--taper FRACTION" is checked here and "0 to 1 [0.5]" is left
    // for the check after the loop. Text without a bar skips the loop and is checked there whole.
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
                    HelpCase{"transform", "--igrf", "--igrf LON,LAT,ALT|take the field from IGRF"},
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
        // GoogleTest accepts only letters, digits and underscores in these names and needs each to
        // be unique, so the dashes are removed: filter with --field-declination becomes
        // filterfielddeclination. Two cases with the same command and option would clash.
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
    // Neither density nor susceptibility is given, which makes the run fall back on its own
    // values; --igrf supplies the field. The report option belongs to the program and so stands
    // before the command here.
    Result r = run({"--report", "run.json", "filter", "in.csv", "-o", "out.csv", "--igrf", "10,50,0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto report = nlohmann::json::parse(slurp(dir_ / "run.json"));
    // The names serve twice: as keys in the report's settings and, with two dashes in front, as
    // the options to find in the help.
    for (const char* setting : {"density", "susceptibility"}) {
        const auto& s = report["settings"][setting];
        EXPECT_EQ(s["source"], "start-value") << setting;
        std::ostringstream value;
        // A default stream prints at most six significant digits and no trailing zeros, so 2700.0
        // becomes "2700" and 0.01 stays "0.01", the form in which the help writes them.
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
    // Used in two ways: to show that no suggestion is made when nothing is near, and to keep the
    // parser's own wording, such as "At Most" or "subcommand", out of the message.
    const char* absent;   // must not appear; null: nothing
};

class CliMessage : public CliHelp, public testing::WithParamInterface<MessageCase> {};

TEST_P(CliMessage, OneLineInTheUsersWords)
{
    const auto& c = GetParam();
    // A good input is there for every case, so a run that names in.csv fails because of its
    // arguments and not for want of a file.
    write("in.csv", smallLine());
    Result r = run(c.args);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.absent) {
        EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
    }
    // Exactly one newline: a usage text or a second message after the error would fail the case
    // even if the expected words are there.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Many of the cases name out.csv as their output; a refused command line must not have created
    // it.
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

// Each case tests one choice of answer. A name that begins several options lists them all, as
// --field does; an option known only to another command is answered with that command instead of a
// guess; and -3 after --interval has to be read as its value, not as an unknown option, for the
// range message to appear.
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
        MessageCase{"TransformName",
                    {"transform", "in.csv", "-o", "out.csv", "-t", "contiuation", "--height", "10"},
                    "--type: 'contiuation' is no transform; did you mean continuation?",
                    nullptr},
        MessageCase{"ShortOption", {"filter", "in.csv", "-o", "out.csv", "-x"}, "unknown option '-x'", "did you mean"},
        MessageCase{"StrayWord",
                    {"filter", "in.csv", "extra", "-o", "out.csv"},
                    "filter: unexpected argument 'extra'",
                    nullptr},
        // Values and what is missing.
        MessageCase{"TaperOutOfRange",
                    {"filter", "in.csv", "-o", "out.csv", "--taper", "50"},
                    "--taper must be a fraction of the line between 0 and 1, not 50",
                    nullptr},
        MessageCase{"NegativeInterval",
                    {"filter", "in.csv", "-o", "out.csv", "--interval", "-3"},
                    "--interval must be greater than 0, not -3",
                    nullptr},
        MessageCase{"CorrelationOutOfRange",
                    {"poisson", "in.csv", "-o", "out.csv", "--gravity", "g", "--magnetic", "y", "--window", "100",
                     "--field-declination", "0", "--field-inclination", "60", "--min-correlation", "2"},
                    "--min-correlation must be a correlation between 0 and 1, not 2",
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
                    "a command is needed: filter, igrf, demo, transform, spectrum, poisson, grid or gui",
                    "subcommand"}),
    [](const auto& info) { return std::string(info.param.name); });

// The roff text of one command's section of the manual page (the program's
// own options for "").
std::string manSection(const std::string& man, const std::string& command)
{
    // The newline is part of the heading looked for, so a heading that merely begins with the
    // command's name does not match.
    const std::string start = command.empty() ? ".SH OPTIONS\n" : ".SS " + command + "\n";
    const std::size_t from = man.find(start);
    // An empty result means that there is no such heading; the callers assert on it to name the
    // command that lacks a section.
    if (from == std::string::npos) return "";
    // The section runs up to the next line that begins with ".S", which covers both .SH and .SS;
    // the last section of the page runs to its end.
    std::size_t to = man.find("\n.S", from + start.size());
    return man.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The option names a help lists: "-o,--output FILE" gives -o and --output.
std::vector<std::string> helpOptions(const std::string& help)
{
    std::vector<std::string> names;
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line)) {
        // An option's line starts with exactly two spaces and a dash. Description lines are
        // indented further, so an option mentioned at the start of one is not taken for an entry.
        if (line.rfind("  -", 0) != 0) continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        std::istringstream parts(first);
        for (std::string name; std::getline(parts, name, ',');) names.push_back(name);
    }
    return names;
}

// Writes a name as the page's source must have it: a plain dash may be set as a hyphen by roff,
// while \- gives the minus sign that a user can copy into a shell. Thus --max-gain becomes
// \-\-max\-gain.
std::string roffName(std::string name)
{
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST_F(CliHelp, TheManualPageHasEveryCommandAndOption)
{
    const std::string man = slurp(BRISANDEL_MAN_PAGE);
    ASSERT_NE(man.find(".TH BRISANDEL 1"), std::string::npos) << man.substr(0, 200);
    std::vector<std::string> commands(std::begin(kCommands), std::end(kCommands));
    // The empty name stands for the program itself: it selects the plain --help below and the
    // OPTIONS section in manSection.
    commands.insert(commands.begin(), "");
    for (const std::string& command : commands) {
        Result help = command.empty() ? run({"--help"}) : run({command, "--help"});
        ASSERT_EQ(help.rc, 0) << command;
        const std::string section = manSection(man, command);
        ASSERT_FALSE(section.empty()) << "no section for " << command;
        const std::vector<std::string> options = helpOptions(help.out);
        // Without this check, a change in the layout of the help that left helpOptions with
        // nothing to return would let the loop below pass without comparing a single option.
        EXPECT_GT(options.size(), 1u) << command;
        for (const std::string& option : options)
            EXPECT_NE(section.find(roffName(option)), std::string::npos) << command << " " << option;
    }
    // A command's own commands, each a section of its own.
    for (const char* sub : {"filter", "poisson"}) {
        Result help = run({"grid", sub, "--help"});
        ASSERT_EQ(help.rc, 0) << sub;
        const std::string section = manSection(man, std::string("grid ") + sub);
        ASSERT_FALSE(section.empty()) << "no section for grid " << sub;
        const std::vector<std::string> options = helpOptions(help.out);
        EXPECT_GT(options.size(), 1u) << sub;
        for (const std::string& option : options)
            EXPECT_NE(section.find(roffName(option)), std::string::npos) << "grid " << sub << " " << option;
    }
    // A default with a semicolon and brackets in it comes through whole.
    EXPECT_NE(manSection(man, "spectrum").find("[1; 8 for two columns]"), std::string::npos);
}

struct CompletionCase {
    // An empty last word stands for a cursor after a space, where every possible word is offered.
    std::vector<std::string> words;  // the last is the word being completed
    const char* expected;            // the completions, joined by spaces
};

class CliCompletion : public CliHelp, public testing::WithParamInterface<CompletionCase> {};

// Plays the part of bash: it loads the completion script, sets the variables that bash would set
// at a press of Tab, calls the function and prints the array that it fills.
TEST_P(CliCompletion, CompletesCommandsOptionsAndTheirWords)
{
    const auto& c = GetParam();
    std::string words;
    for (const std::string& w : c.words) {
        words += ' ';
        // Quoting keeps an empty word as an element of the array. For filter, --pad and "" the
        // array has four elements, brisandel included, and the index of the last is 3, which
        // equals the number of words given; unquoted, the empty one would vanish and the index
        // would point past the end.
        words += hosttest::shellQuote(w);
    }
    const std::string script = "source " + hosttest::shellQuote(BRISANDEL_COMPLETION) + "; COMP_WORDS=(brisandel" +
                               words + "); COMP_CWORD=" + std::to_string(c.words.size()) +
                               "; _brisandel; echo \"${COMPREPLY[*]}\"";
    // The script is quoted once more as a whole, because it first passes through the shell that
    // std::system starts. Bash is called by name since that shell need not have arrays.
    const std::string command = "cd " + hosttest::shellQuote(dir_.string()) + " && bash -c " +
                                hosttest::shellQuote(script) + " > completion.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string got = slurp(dir_ / "completion.txt");
    // echo ends its output with a newline even when there are no completions, so taking it off
    // turns that case into the empty string that the table expects.
    if (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got, c.expected);
}

// Order counts, as the joined text is compared whole: after igrf come the command's own options
// and then the program's, which is why --help appears twice. The value of an option before the
// command (the 2 of --threads) must not be taken for the command, nor may a file after grid hide
// the command that follows.
INSTANTIATE_TEST_SUITE_P(
    Words, CliCompletion,
    testing::Values(CompletionCase{{"fil"}, "filter"}, CompletionCase{{"t"}, "transform"},
                    CompletionCase{{"--threads", "2", "sp"}, "spectrum"},
                    CompletionCase{{"filter", "--dens"}, "--density"},
                    CompletionCase{{"filter", "in.csv", "--field-i"}, "--field-inclination --field-intensity"},
                    CompletionCase{{"poisson", "--so"}, "--solve-direction"},
                    CompletionCase{{"filter", "--pad", ""}, "odd mirror zero none"},
                    CompletionCase{{"-q", "transform", "--mag-type", "a"}, "arbitrary"},
                    CompletionCase{{"filter", "--on-bad-line", "s"}, "skip"},
                    CompletionCase{{"igrf", "--"},
                                   "--help --date --json --help --version --plugin --profile --quiet "
                                   "--threads --report"},
                    CompletionCase{{"--rep"}, "--report"}, CompletionCase{{"transform", "--ty"}, "--type"},
                    CompletionCase{{"filter", "--on-long-gap", ""}, "fail split"},
                    CompletionCase{{"transform", "--lowpass", "a"}, "auto auto-survey"},
                    CompletionCase{{"grid", "fi"}, "filter"}, CompletionCase{{"grid", "in.nc", "po"}, "poisson"},
                    CompletionCase{{"grid", "poisson", "--so"}, "--solve-direction"},
                    CompletionCase{{"grid", "filter", "--lowpass", ""}, "auto"},
                    CompletionCase{{"grid", "filter", "--wi"}, ""}, CompletionCase{{"grid", "--wi"}, ""}));

// Runs a program other than the built one (a copy, a link) as the tests run
// theirs; returns its exit code, with what it printed in out.txt, err.txt.
int runOther(const fs::path& dir, const std::string& program, const std::vector<std::string>& args)
{
    // The home and configuration folders are set inside the test's folder, so that the run neither
    // reads nor changes the profile of whoever runs the tests. The fixed date and locale keep its
    // results and messages the same everywhere.
    std::string cmd = "cd " + hosttest::shellQuote(dir.string()) +
                      " && env HOME=" + hosttest::shellQuote((dir / "home").string()) +
                      " XDG_CONFIG_HOME=" + hosttest::shellQuote((dir / "config").string()) +
                      " VELMORA_DATE=2025-01-01 LC_ALL=C LSAN_OPTIONS=" +
                      hosttest::shellQuote(std::string("suppressions=") + BRISANDEL_LSAN_SUPPRESSIONS) + " " +
                      hosttest::shellQuote(program);
    for (const auto& a : args) {
        cmd += ' ';
        cmd += hosttest::shellQuote(a);
    }
    // The names are relative to the folder entered by the cd, so each call replaces the out.txt
    // and err.txt of the one before. With /dev/null as its input, the program cannot wait at a
    // terminal.
    cmd += " > out.txt 2> err.txt < /dev/null";
    const int status = std::system(cmd.c_str());
    // The status from std::system is encoded and has to be unpacked. If the shell did not end
    // normally the result is -1, which no expected exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CliHelp, AProgramAwayFromItsPlugInNamesEveryPlaceItLooked)
{
    write("in.csv", smallLine());
    // Density, susceptibility and field are all given, so that the place of the plug-in is the one
    // thing that differs between the two runs below.
    const std::vector<std::string> filter = {"-q",  "filter",           "in.csv", "-o",     "out.csv", "--density",
                                             "250", "--susceptibility", "0.004",  "--igrf", "10,50,0"};
    // A copy: its libraries are found by the build's run path, the plug-in
    // only beside the program.
    fs::create_directories(dir_ / "bin");
    fs::copy_file(BRISANDEL_EXE, dir_ / "bin" / "brisandel");
    EXPECT_EQ(runOther(dir_, (dir_ / "bin" / "brisandel").string(), filter), 2);
    const std::string err = slurp(dir_ / "err.txt");
    EXPECT_NE(err.find("cannot find the plug-in brisandel.so beside the program " + (dir_ / "bin/brisandel").string()),
              std::string::npos)
        << err;
    // Relative to the copy in bin, these are the program's own folder, the lib folder next to it
    // and a brisandel folder within that lib.
    for (const char* place : {"lib/brisandel.so", "bin/brisandel.so", "lib/brisandel/brisandel.so"})
        EXPECT_NE(err.find((dir_ / place).string()), std::string::npos) << place << "\n" << err;
    EXPECT_NE(err.find("give --plugin FILE"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
    // A link: the plug-in is found beside the program it links to.
    fs::create_symlink(BRISANDEL_EXE, dir_ / "linked");
    // The same arguments succeed through the link, which shows that the refusal above came from
    // where the program lay and not from what it was asked to do.
    EXPECT_EQ(runOther(dir_, (dir_ / "linked").string(), filter), 0) << slurp(dir_ / "err.txt");
    // The file was checked to be absent after the first run, so it can only come from this one.
    EXPECT_TRUE(fs::exists(dir_ / "out.csv"));
}

}  // namespace

// The manual page formats without a warning from troff (a word too long
// to break, an unknown request).
TEST(ManPage, FormatsWithoutTroffWarnings)
{
    // A machine without groff skips the test instead of failing it.
    if (std::system("command -v groff > /dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
    // -ww turns on all warnings and -z drops the formatted page, so what remains is the
    // diagnostics; these go to standard error and are redirected because the pipe carries only
    // standard output.
    const std::string cmd =
        std::string("groff -man -ww -Tutf8 -z ") + hosttest::shellQuote(BRISANDEL_MAN_PAGE) + " 2>&1";
    std::string warnings;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        // A message longer than the buffer arrives in several pieces, which are appended in order
        // and so come out whole.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) warnings += buffer;
        ::pclose(p);
    }
    // Comparing with the empty string, instead of testing for emptiness, makes a failure print the
    // warnings themselves.
    EXPECT_EQ(warnings, "");
}
