// The table of settings: its validation by name, the marks its messages
// name settings by, and a bad value of every setting through the program,
// whose message names its option as the command line spells it.
#include "core/Errors.h"
#include "core/LineInput.h"
#include "ProgramRun.h"
#include "core/Settings.h"
#include "io/Numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace brisandel;

namespace {

// A value the setting's rule refuses, as typed; none for a setting that
// takes any value of its kind (a text, a flag).
std::optional<std::string> badValue(const Setting& s)
{
    // Each value lies just past what the rule takes, so the refusal comes from the rule itself and
    // not from text that fails to parse. The inner switch has one case per rule and no default;
    // the returns after the switches cover a kind or rule that matches no case, and such a setting
    // counts as having no bad value.
    switch (s.kind) {
    // One below the lowest whole number taken: `threads`, which runs from 1 to 256, gives 0, and
    // `max_gap`, from 0, gives -1.
    case SettingKind::Whole: return formatNumber(s.low - 1);
    case SettingKind::Choice: return std::string("bogus");
    case SettingKind::Number:
        switch (s.rule) {
        case SettingRule::Finite: return std::string("nan");
        case SettingRule::Positive: return std::string("-1");
        case SettingRule::NonNegative: return std::string("-1");
        // One above the top of the range: a fraction between 0 and 1 gives 2.
        case SettingRule::Between: return formatNumber(s.high + 1);
        }
        return std::nullopt;
    case SettingKind::Text:
    case SettingKind::Flag: return std::nullopt;
    }
    return std::nullopt;
}

// The library's message for a bad value of the setting.
std::string refusal(const Setting& s, const std::string& value)
{
    // A choice is checked by its name and every other kind through its row. Passing the row
    // matters for grids: a grid's `taper` has the same name as a line's but words its refusal
    // differently.
    try {
        if (s.kind == SettingKind::Choice)
            checkChoice(s.name, value);
        else
            readSetting(s, value);
    } catch (const InputError& e) {
        return e.what();
    }
    // The value was taken. An empty text does not start with the setting's mark, so the check by
    // name over the whole table fails on it.
    return "";
}

// The command line's spelling, written out here as the test's own account
// of it: `max_gap` is --max-gap, `on_long_gap=split` --on-long-gap split.
std::string asTheCommandLine(const std::string& text)
{
    // The callback is called for each mark that names a setting, with a null value when the mark
    // has no `=` part. `max_gap=10` arrives as the row of max_gap and "10", and becomes "--max-gap
    // 10".
    return rendered(text, [](const Setting& s, const std::string* value) {
        std::string option = std::string("--") + s.name;
        // Only the name has its underscores turned into hyphens; the value is added afterwards and
        // stays as it was written.
        std::replace(option.begin(), option.end(), '_', '-');
        return value ? option + " " + *value : option;
    });
}

TEST(Settings, NamesAreOneWordEachInSnakeCaseAndEveryMarkInTheHelpNamesOne)
{
    std::set<std::string> names;
    // Lower-case letters in groups joined by single underscores: a digit, a capital, a hyphen, or
    // an underscore at either end or doubled is refused. With no hyphen in a name, swapping
    // underscores for hyphens gives each name an option of its own and can be undone, which the
    // help test below relies on.
    const std::regex snake("[a-z]+(_[a-z]+)*");
    for (const Setting& s : settingTable()) {
        EXPECT_TRUE(std::regex_match(s.name, snake)) << s.name;
        EXPECT_TRUE(names.insert(s.name).second) << s.name << " twice";
        EXPECT_NE(std::string(s.help), "") << s.name;
        // Help reads the same in every face: no option spelled in it.
        EXPECT_EQ(std::string(s.help).find("--"), std::string::npos) << s.name;
        // Marks of known settings are replaced by the bare name, while a mark of an unknown name
        // is left standing with its backquotes. A backquote that survives therefore points to a
        // misspelt name in the help.
        const std::string plain = rendered(s.help, [](const Setting& t, const std::string*) { return t.name; });
        EXPECT_EQ(plain.find('`'), std::string::npos) << s.name << ": a mark of no setting in " << s.help;
        if (s.kind == SettingKind::Choice) {
            EXPECT_GE(settingChoices(s).size(), 2u) << s.name;
        }
    }
    // The table holds its defaults as text, apart from the constants the code computes with. These
    // two checks fail when one is changed without the other.
    EXPECT_EQ(setting("max_gap").fallback, std::to_string(kDefaultMaxGap));
    EXPECT_EQ(setting("precision").fallback, std::to_string(kComputedDigits));
    // The two lookups differ on an unknown name: findSetting returns null for callers that are
    // asking, while setting throws a logic_error, since its callers name a row they expect to
    // exist.
    EXPECT_EQ(findSetting("no_such_setting"), nullptr);
    EXPECT_THROW(setting("no_such_setting"), std::logic_error);
}

// One value as typed for one setting, with the whole message expected, compared to the letter.
struct Check {
    const char* setting;
    const char* value;
    const char* message;  // null: taken
};

class SettingCheck : public testing::TestWithParam<Check> {};

TEST_P(SettingCheck, RefusesByNameAndNeverByOption)
{
    const Check& c = GetParam();
    const Setting& s = setting(c.setting);
    // Both outcomes are checked: a value that is taken reaches the line after the call, where the
    // message must be null, and a refused one lands in the handler, where it must not be.
    try {
        if (s.kind == SettingKind::Choice)
            checkChoice(c.setting, c.value);
        else
            readSetting(c.setting, c.value);
        EXPECT_EQ(c.message, nullptr) << c.setting << " " << c.value << " taken";
    } catch (const InputError& e) {
        // Stops here on an unexpected refusal and shows its text, so the comparison below has a
        // real message to compare with.
        ASSERT_NE(c.message, nullptr) << e.what();
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The rows sit on the edges of the rules: both ends of a closed range are taken (`taper` 0 and 1,
// `max_gap` 0 and 100000000), while `interval` refuses 0 itself. A choice is taken whatever its
// capitals ("Mirror"). Text that is no number, a value that is not finite and a number out of
// range each have their own wording, and "-inf" is worded as no number where "nan" is worded as
// not finite.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingCheck,
    testing::Values(
        Check{"taper", "0.5", nullptr}, Check{"taper", "0", nullptr}, Check{"taper", "1", nullptr},
        Check{"taper", "1.5", "`taper` must be a fraction of the line between 0 and 1, not 1.5"},
        Check{"taper", "-0", nullptr}, Check{"taper", "abc", "`taper`: 'abc' is not a number"},
        Check{"taper", "nan", "`taper`: 'nan' is not a finite number"},
        Check{"height", "-inf", "`height`: '-inf' is not a number"}, Check{"height", "-100", nullptr},
        Check{"interval", "0", "`interval` must be greater than 0, not 0"}, Check{"max_gap", "0", nullptr},
        Check{"max_gap", "100000000", nullptr},
        Check{"max_gap", "2.5", "`max_gap`: '2.5' is not a whole number from 0 to 100000000"},
        Check{"max_gap", "100000001", "`max_gap`: '100000001' is not a whole number from 0 to 100000000"},
        Check{"threads", "0", "`threads`: '0' is not a whole number from 1 to 256"},
        Check{"min_correlation", "-0.1", "`min_correlation` must be a correlation between 0 and 1, not -0.1"},
        Check{"zeros", "0", nullptr}, Check{"zeros", "-1", "`zeros` must be a finite number from 0, not -1"},
        Check{"pad", "Mirror", nullptr}, Check{"pad", "even", "`pad`: 'even' is not odd, mirror, zero or none"},
        Check{"on_long_gap", "bridge", "`on_long_gap`: 'bridge' is not fail or split"},
        Check{"mag_type", "remanent", "`mag_type`: 'remanent' is not induced or arbitrary"}),
    [](const auto& info) {
        // Several rows share a setting, and test names must be unique within the suite, so the
        // row's index is added: taper_0, taper_1 and so on.
        std::string name = std::string(info.param.setting) + "_" + std::to_string(info.index);
        return name;
    });

TEST(Settings, AValueOfTheWrongSideOfEveryRuleIsRefusedNamingTheSetting)
{
    for (const Setting& s : settingTable()) {
        const std::optional<std::string> bad = badValue(s);
        if (!bad) continue;
        const std::string message = refusal(s, *bad);
        // rfind with position 0 looks only at the start, so the message must open with the
        // setting's mark and not merely contain it.
        EXPECT_EQ(message.rfind(settingRef(s.name), 0), 0u) << s.name << ": " << message;
        EXPECT_EQ(message.find("--"), std::string::npos) << message;
    }
}

// A mark of a name that is no setting would reach the user as it is, backquotes
// and all: every mark the library's sources write names one.
TEST(Settings, EveryMarkInTheLibrarysTextsNamesASetting)
{
    // Group 1 is the name, and the optional group 2 is the `=` part with its value. The value may
    // not hold a double quote, so a match cannot run past the end of the string literal it began
    // in.
    const std::regex mark("`([a-z][a-z_]*)(=[^`\"]*)?`");
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(BRISANDEL_HOST_SOURCES)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++files;
        std::istringstream in(hosttest::slurp(entry.path()));
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // Position of the first character that is not a blank; npos on an empty line, which
            // the order of the next test takes care of.
            const std::size_t first = line.find_first_not_of(" \t");
            // The quote is looked for first: a line that has one has a non-blank character, so
            // `first` is a valid position by the time compare uses it. On an empty line compare
            // would throw. Lines without a quote hold no text for the user, and comment lines may
            // put any code word in backquotes.
            if (line.find('"') == std::string::npos || line.compare(first, 2, "//") == 0) continue;
            // A default-constructed sregex_iterator marks the end of the matches, so one line can
            // yield several marks.
            for (std::sregex_iterator m(line.begin(), line.end(), mark), end; m != end; ++m)
                EXPECT_NE(findSetting((*m)[1].str()), nullptr)
                    << entry.path().filename().string() << ":" << number << ": `" << (*m)[1] << "` is no setting";
        }
    }
    // A folder with no sources in it would otherwise pass without checking anything.
    EXPECT_GT(files, 0);
}

TEST(Settings, EachFaceSpellsTheMarksItsOwnWay)
{
    // Four marks of settings, with and without a value and one whose value is a comma, and two
    // words in backquotes that name no setting and must come through untouched.
    const std::string text =
        "`max_gap=10`: give `on_long_gap=split`, a larger `max_gap`, or `decimal=,`; `nothing` and `x` stay";
    EXPECT_EQ(asTheCommandLine(text),
              "--max-gap 10: give --on-long-gap split, a larger --max-gap, or --decimal ,; `nothing` and `x` stay");
    // A single backquote opens no mark, so the callback is not called; if it were, a "?" would
    // show in the text.
    EXPECT_EQ(rendered("no marks, one ` alone", [](const Setting&, const std::string*) { return std::string("?"); }),
              "no marks, one ` alone");
    EXPECT_EQ(settingRef("taper"), "`taper`");
    EXPECT_EQ(settingRef("on_long_gap", "split"), "`on_long_gap=split`");
    // A misspelt name in the library's own code is an error of the program, not of the user's
    // input, hence a logic_error and not an InputError.
    EXPECT_THROW(settingRef("tapper"), std::logic_error);
}

// Through the program: a command that takes the option, and the other
// options it needs to get as far as checking it.
struct Invocation {
    // Words that go before the command's name.
    std::vector<std::string> global;
    std::vector<std::string> command;
    // Pairs of option and value that the command requires. The one under test is left out when the
    // command line is put together, so that it is not given twice.
    std::vector<std::pair<std::string, std::string>> needs;
};

// No invocation means that the setting is not tried through the program here; the caller skips it.
std::optional<Invocation> commandFor(const std::string& name)
{
    // Settings that are tried through the poisson command, which cannot run without two columns, a
    // window and a field direction.
    static const std::set<std::string> poisson = {"window", "step", "min_correlation", "min_amplitude",
                                                  "direction_frame"};
    // Settings of grids (their own file), of Python alone, or with checks of
    // the command's own words.
    static const std::set<std::string> elsewhere = {"zeros", "direction", "survey_cutoff"};
    if (elsewhere.count(name)) return std::nullopt;
    // `threads` is an option of the program, not of transform; the caller puts it in front of the
    // command.
    if (name == "threads")
        return Invocation{{}, {"transform", "in.csv", "-o", "out.csv", "-t", "vertical-derivative"}, {}};
    if (name == "band") return Invocation{{}, {"spectrum", "in.csv", "-o", "out.csv"}, {}};
    // `window` is both in the set above and among the needs: when it is the one tried, its good
    // value of 100 is dropped and only the bad one is given.
    if (poisson.count(name))
        return Invocation{{},
                          {"poisson", "in.csv", "-o", "out.csv", "--gravity", "g", "--magnetic", "m"},
                          {{"--window", "100"}, {"--field-declination", "0"}, {"--field-inclination", "60"}}};
    return Invocation{{}, {"transform", "in.csv", "-o", "out.csv", "-t", "vertical-derivative"}, {}};
}

class SettingsThroughTheProgram : public hosttest::ProgramFolderTest {
protected:
    // The process id and the test's name follow this prefix in the folder's name, so tests running
    // at once keep apart.
    SettingsThroughTheProgram() : ProgramFolderTest("brisandel_settings_") {}
};

TEST_F(SettingsThroughTheProgram, EveryBadValueIsRefusedNamingItsOption)
{
    // 64 stations 10 apart along x. Column g is a smooth bump, 1 at station 32 and 0.5 four
    // stations to either side, since 4 * 4 / 16 = 1; column m cycles through 0 to 6. The input is
    // sound, so the bad option is the thing to be refused.
    std::string line = "x,y,g,m\n";
    for (int j = 0; j < 64; ++j)
        line += std::to_string(10 * j) + ",0," + std::to_string(1.0 / (1.0 + (j - 32) * (j - 32) / 16.0)) + "," +
                std::to_string(j % 7) + "\n";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program runs.
    std::ofstream(dir_ / "in.csv", std::ios::binary) << line;
    // Counts the runs made, so that a table or a commandFor that skips everything cannot pass.
    int tried = 0;
    for (const Setting& s : settingTable()) {
        const std::optional<std::string> bad = badValue(s);
        const std::optional<Invocation> face = commandFor(s.name);
        if (!bad || !face) continue;
        std::string option = std::string("--") + s.name;
        std::replace(option.begin(), option.end(), '_', '-');
        std::vector<std::string> args = face->global;
        // Gives `--threads 0 transform in.csv ...`: the option as a word of its own ahead of the
        // command, with the value as the next word.
        if (s.name == std::string("threads")) args = {option, *bad};
        args.insert(args.end(), face->command.begin(), face->command.end());
        for (const auto& [o, v] : face->needs)
            if (o != option) args.insert(args.end(), {o, v});
        // Written as one word, `--max-gap=-1`, which keeps a value that starts with a minus
        // attached to its option.
        if (s.name != std::string("threads")) args.insert(args.end(), {option + "=" + *bad});
        const hosttest::Result r = hosttest::runProgram(dir_, args);
        // The expected text is not written out: the library is asked for its refusal directly and
        // its marks are spelled as options. The program must print the same sentence after its own
        // name, which ties the two together for every row.
        const std::string expected = asTheCommandLine(refusal(s, *bad));
        // 2 is the exit status the program gives for a refused option; a crash or a signal would
        // show as another number, -1 for a signal that runProgram sees.
        EXPECT_EQ(r.rc, 2) << option << " " << *bad << ": " << r.err;
        EXPECT_NE(r.err.find("brisandel: " + expected), std::string::npos)
            << option << " " << *bad << ": expected " << expected << ", got " << r.err;
        // A backquote left in the output would be a mark that was printed without being turned
        // into an option.
        EXPECT_EQ(r.err.find('`'), std::string::npos) << r.err;
        ++tried;
    }
    EXPECT_GT(tried, 0);
}

// The manual page is made from the program's help, whose options take
// their help and defaults from the table: every row's help and default is
// there, and the completion offers every choice's words, in the table's
// order, and every setting's option.
TEST(Settings, TheManualPageAndTheCompletionCarryTheTable)
{
    const std::string man = hosttest::slurp(BRISANDEL_MAN_PAGE);
    const std::string completion = hosttest::slurp(BRISANDEL_COMPLETION);
    // Pointers to the tables' own rows, lines' and grids' together, since a grid's row can have a
    // help text and a default of its own under the same name.
    std::vector<const Setting*> rows;
    for (const Setting& s : settingTable()) rows.push_back(&s);
    for (const Setting& s : gridSettingTable()) rows.push_back(&s);
    for (const Setting* s : rows) {
        // Python's alone.
        if (s->name == std::string("survey_cutoff")) continue;
        std::string help = asTheCommandLine(s->help);
        // The ellipsis is three bytes in UTF-8, and the manual page holds it as the roff escape
        // for that character. The replacement contains no ellipsis, so the loop ends.
        for (std::size_t at; (at = help.find("…")) != std::string::npos;) help.replace(at, 3, "\\[u2026]");
        EXPECT_NE(man.find(help), std::string::npos) << s->name << ": " << help;
        // An empty fallback means that there is no default to show. The page shows a default in
        // square brackets, so a fallback of 10 is looked for as [10].
        if (*s->fallback) {
            EXPECT_NE(man.find(std::string("[") + s->fallback + "]"), std::string::npos) << s->name;
        }
        // The setting's mark is made first and then spelled as the command line does, so the
        // option comes from the same rule as the messages.
        std::string option = asTheCommandLine(settingRef(s->name));
        EXPECT_NE(completion.find(" " + option), std::string::npos) << s->name;
        if (s->kind != SettingKind::Choice || s->name == std::string("decimal")) continue;
        std::string words;
        // Joins the words with single spaces, none before the first, as they stand in the
        // completion's word list. Another order of the same words fails the search below.
        for (const std::string& word : settingChoices(*s)) words += (words.empty() ? "" : " ") + word;
        EXPECT_NE(completion.find("compgen -W \"" + words + "\""), std::string::npos) << s->name << ": " << words;
    }
}

// A survey of two columns over a bump, and a grid of it (ESRI ASCII, which
// GDAL reads), for runs of every command.
void writeInputs(const std::filesystem::path& dir)
{
    // 64 stations 10 apart; g is a bump of height 1 at station 32, and m cycles through 0 to 4, so
    // the two columns are not multiples of each other.
    std::string line = "x,y,g,m\n";
    for (int j = 0; j < 64; ++j)
        line += std::to_string(10 * j) + ",0," + std::to_string(1.0 / (1.0 + (j - 32) * (j - 32) / 16.0)) + "," +
                std::to_string(j % 5) + "\n";
    std::ofstream(dir / "in.csv", std::ios::binary) << line;
    // A grid of 32 by 32 cells of 100, so 3200 on a side. The bump is 1 at row 16, column 16, and
    // falls to 0.5 where the squared distance in cells is 20, as at 2 rows and 4 columns away.
    std::string grid = "ncols 32\nnrows 32\nxllcorner 0\nyllcorner 0\ncellsize 100\n";
    for (int r = 0; r < 32; ++r) {
        // Appended piece by piece: g++ 12 misreads "literal" + std::string&&
        // as a possibly overlapping copy (-Wrestrict).
        for (int c = 0; c < 32; ++c) {
            // The blank goes before each value but the first, so no row ends in one.
            if (c) grid += ' ';
            grid += formatNumber(1.0 / (1.0 + ((r - 16) * (r - 16) + (c - 16) * (c - 16)) / 20.0));
        }
        grid += "\n";
    }
    std::ofstream(dir / "in.asc", std::ios::binary) << grid;
}

// One run of a command that must succeed, and what its report must then say about the options it
// was given.
struct GivenRun {
    const char* name;
    std::vector<std::string> args;  // after the program's own options
    // Settings given and their values in the report: a number, else a word.
    std::vector<std::pair<std::string, std::variant<double, std::string>>> given;
};

// ProgramFolderTest is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class ReportOfEveryCommand : public hosttest::ProgramFolderTest, public testing::WithParamInterface<GivenRun> {
protected:
    ReportOfEveryCommand() : ProgramFolderTest("brisandel_settings_report_") {}
};

TEST_P(ReportOfEveryCommand, RecordsEveryGivenSettingByItsName)
{
    const GivenRun& c = GetParam();
    writeInputs(dir_);
    // The program's own options come first and the command with its options after them. The report
    // is a relative name, and runProgram changes into dir_, so it is written there.
    std::vector<std::string> args = {"-q", "--threads", "2", "--report", "run.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const hosttest::Result r = hosttest::runProgram(dir_, args);
    // Nothing below makes sense without a report, so a failed run stops here and shows what the
    // program printed.
    ASSERT_EQ(r.rc, 0) << r.err;
    // The report's "settings" object is keyed by the table's names, with underscores and not
    // hyphens; each entry has a value and a source, and a unit where the table gives one.
    const nlohmann::json settings = nlohmann::json::parse(hosttest::slurp(dir_ / "run.json"))["settings"];
    EXPECT_EQ(settings["threads"]["value"], 2.0);
    for (const auto& [name, value] : c.given) {
        ASSERT_TRUE(settings.contains(name)) << name << " not in " << settings.dump();
        // The variant decides the type that is compared as well as the value: a number recorded as
        // text would fail, and so would a word recorded as a number.
        if (const double* number = std::get_if<double>(&value))
            EXPECT_EQ(settings[name]["value"], *number) << name;
        else
            EXPECT_EQ(settings[name]["value"], std::get<std::string>(value)) << name;
        // Settings with an empty unit in the table are not checked for one.
        if (*setting(name).unit) {
            EXPECT_EQ(settings[name]["unit"], setting(name).unit) << name;
        }
        // Tells a value taken from the command line from a default that happens to be equal.
        EXPECT_EQ(settings[name]["source"], "option") << name;
    }
    // The ones not given are there too, with their sources (start values,
    // the reference field), under the table's names as well.
    for (const auto& [name, value] : settings.items())
        EXPECT_NE(findSetting(name), nullptr) << name << " is no setting of the table";
}

const std::vector<std::string> kFieldOptions = {"--field-declination", "0", "--field-inclination", "60"};

// Takes the first list by value and adds to that copy, so kFieldOptions can be shared by several
// rows without being changed.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The names expected are the table's, so `--max-gap` is looked up as max_gap. Flags are recorded
// as the word "on", but `--trend` as "fitted". `--lowpass 400` is recorded as text while
// `--lowpass-order 6` is a number, and for grid poisson the gravity and magnetic settings hold
// file names where the line command holds column names.
INSTANTIATE_TEST_SUITE_P(
    Commands, ReportOfEveryCommand,
    testing::Values(
        GivenRun{"transform",
                 {"transform", "in.csv", "-o", "out.csv", "--column", "g", "-t", "continuation", "--height", "10",
                  "--taper", "0.25", "--pad", "mirror", "--max-gap", "12", "--on-long-gap", "split", "--resample"},
                 {{"taper", 0.25},
                  {"pad", "mirror"},
                  {"max_gap", 12.0},
                  {"on_long_gap", "split"},
                  {"resample", "on"},
                  {"height", 10.0},
                  {"column", "g"},
                  {"type", "continuation"}}},
        GivenRun{"filter",
                 {"filter",
                  "in.csv",
                  "-o",
                  "out.csv",
                  "--column",
                  "g",
                  "--density",
                  "2000",
                  "--susceptibility",
                  "0.002",
                  "--field-declination",
                  "3",
                  "--field-inclination",
                  "60",
                  "--field-intensity",
                  "50000",
                  "--max-gain",
                  "100",
                  "--precision",
                  "full",
                  "--name",
                  "pm"},
                 {{"density", 2000.0},
                  {"susceptibility", 0.002},
                  {"field_declination", 3.0},
                  {"field_intensity", 50000.0},
                  {"max_gain", 100.0},
                  {"precision", "full"},
                  {"name", "pm"}}},
        GivenRun{"spectrum",
                 {"spectrum", "in.csv", "-o", "out.csv", "--column", "g", "--band", "2", "--on-bad-line", "skip"},
                 {{"band", 2.0}, {"column", "g"}, {"on_bad_line", "skip"}}},
        GivenRun{"poisson",
                 with({"poisson", "in.csv", "-o", "out.csv", "--gravity", "g", "--magnetic", "m", "--window", "100",
                       "--step", "20", "--min-correlation", "0.5", "--trend", "--solve-direction", "--direction-frame",
                       "90"},
                      kFieldOptions),
                 {{"gravity", "g"},
                  {"magnetic", "m"},
                  {"window", 100.0},
                  {"step", 20.0},
                  {"min_correlation", 0.5},
                  {"trend", "fitted"},
                  {"solve_direction", "on"},
                  {"direction_frame", 90.0},
                  {"field_inclination", 60.0}}},
        GivenRun{"igrf",
                 {"igrf", "10", "50", "0", "--date", "2025-01-01", "--json"},
                 {{"date", "2025-01-01"}, {"json", "on"}}},
        GivenRun{"grid",
                 {"grid", "in.asc", "-o", "out.tif", "-t", "continuation", "--height", "100", "--taper", "0.3",
                  "--zeros", "0.5", "--direction", "45"},
                 {{"type", "continuation"}, {"height", 100.0}, {"taper", 0.3}, {"zeros", 0.5}, {"direction", 45.0}}},
        GivenRun{"grid_filter",
                 with({"grid", "filter", "in.asc", "-o", "out.tif", "--density", "2000", "--susceptibility", "0.002",
                       "--field-intensity", "50000", "--lowpass", "400", "--lowpass-order", "6", "--max-gain", "50"},
                      kFieldOptions),
                 {{"density", 2000.0}, {"lowpass", "400"}, {"lowpass_order", 6.0}, {"max_gain", 50.0}}},
        GivenRun{"grid_poisson",
                 with({"grid", "poisson", "--gravity", "in.asc", "--magnetic", "in.asc", "-o", "p.tif", "--window",
                       "500", "--min-correlation", "0.6"},
                      kFieldOptions),
                 {{"gravity", "in.asc"}, {"magnetic", "in.asc"}, {"window", 500.0}, {"min_correlation", 0.6}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A grid's own rows through grid and grid poisson: a bad value is refused
// by the grid's rule, in the grid's words.
TEST_F(SettingsThroughTheProgram, EveryBadValueOfAGridsOwnRowIsRefusedInItsWords)
{
    writeInputs(dir_);
    int tried = 0;
    for (const Setting& s : gridSettingTable()) {
        const std::optional<std::string> bad = badValue(s);
        if (!bad) continue;
        std::string option = std::string("--") + s.name;
        std::replace(option.begin(), option.end(), '_', '-');
        // These two rows are tried through grid poisson; the rest go through a plain grid
        // transform, whose type of lowpass is given so that the run gets as far as the setting.
        const bool poisson = s.name == std::string("window") || s.name == std::string("min_amplitude");
        std::vector<std::string> args =
            poisson
                ? std::vector<
                      std::string>{"grid", "poisson", "--gravity",           "in.asc", "--magnetic",          "in.asc",
                                   "-o",   "p.tif",   "--field-declination", "0",      "--field-inclination", "60"}
                : std::vector<std::string>{"grid", "in.asc", "-o", "out.tif", "-t", "lowpass"};
        // grid poisson needs a window, so a good one is added unless the window itself is being
        // tried.
        if (poisson && option != "--window") args.insert(args.end(), {"--window", "500"});
        args.push_back(option + "=" + *bad);
        const hosttest::Result r = hosttest::runProgram(dir_, args);
        // refusal gets the grid's row, not its name, so the expected text comes from the grid's
        // rule. Looking the name up in the lines' table would give the lines' wording.
        const std::string expected = asTheCommandLine(refusal(s, *bad));
        // Shows that the grid's wording is really the one compared: the lines' row speaks of a
        // fraction of the line.
        if (s.name == std::string("taper")) {
            EXPECT_NE(expected.find("the grid's size"), std::string::npos) << expected;
        }
        EXPECT_EQ(r.rc, 2) << option << " " << *bad << ": " << r.err;
        EXPECT_NE(r.err.find("brisandel: " + expected), std::string::npos)
            << option << " " << *bad << ": expected " << expected << ", got " << r.err;
        ++tried;
    }
    EXPECT_GE(tried, 3);
}

// The few options that are no setting of a run: the help, the version, the
// output file (the report names it apart), a listing, quiet.
bool noSetting(const std::string& option)
{
    static const std::set<std::string> options = {"help", "version", "output", "list", "quiet"};
    return options.count(option) > 0;
}

// Each option line of a help: its long name and the value it shows.
std::vector<std::pair<std::string, std::string>> helpOptionsOf(const std::string& help)
{
    // Traced on a line such as "  -t,--type NAME  What to compute": the entry is "-t,--type NAME",
    // the names are "-t,--type", and the pair kept is "type" and "NAME". A flag has no blank in
    // its entry and gets an empty value.
    std::vector<std::pair<std::string, std::string>> options;
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line)) {
        // Option lines start with exactly two blanks and a dash; headings and the deeper-indented
        // lines of a long description are passed over.
        if (line.rfind("  -", 0) != 0) continue;
        // The entry ends at the first double blank after the indent. If there is none, find gives
        // npos, and npos - 2 is still longer than any line, so substr takes the rest.
        const std::string entry = line.substr(2, line.find("  ", 2) - 2);
        const std::size_t space = entry.find(' ');
        const std::string names = entry.substr(0, space);
        // The last "--" starts the long name, after a short one if there is one. An option with
        // only a short name has no setting's name to look up and is left out.
        const std::size_t dashes = names.rfind("--");
        if (dashes == std::string::npos) continue;
        std::string value = space == std::string::npos ? "" : entry.substr(space + 1);
        // An option given once per value.
        if (value.size() > 4 && value.compare(value.size() - 4, 4, " ...") == 0) value.resize(value.size() - 4);
        options.emplace_back(names.substr(dashes + 2), value);
    }
    return options;
}

// Every option of every command (grid's own commands too) is a setting of
// the table, showing the table's value word, and every row of the table is
// some command's option or a keyword of Python alone.
TEST_F(SettingsThroughTheProgram, EveryCommandsOptionsAreTheTablesSettings)
{
    // The empty list is the program's own help, run as `--help` alone.
    const std::vector<std::vector<std::string>> commands = {
        {},       {"filter"},         {"transform"},       {"spectrum"}, {"poisson"}, {"igrf"},
        {"grid"}, {"grid", "filter"}, {"grid", "poisson"}, {"demo"},     {"gui"}};
    std::set<std::string> used;
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> args = command;
        args.push_back("--help");
        const hosttest::Result r = hosttest::runProgram(dir_, args);
        ASSERT_EQ(r.rc, 0) << r.err;
        // The empty command is tested first, since front() on an empty vector is undefined.
        const bool grid = !command.empty() && command.front() == "grid";
        const auto options = helpOptionsOf(r.out);
        // Help whose layout helpOptionsOf cannot read would give no options and pass the loop
        // below unchecked.
        EXPECT_FALSE(options.empty()) << r.out;
        for (const auto& [option, value] : options) {
            if (noSetting(option)) continue;
            std::string name = option;
            // Undoes the command line's spelling; names hold no hyphen of their own, so the option
            // leads back to exactly one name.
            std::replace(name.begin(), name.end(), '-', '_');
            const Setting* s = findSetting(name);
            // Has to stop the test, not just record a failure, because the row is dereferenced
            // below.
            ASSERT_NE(s, nullptr) << "--" << option << " of " << args.front() << " is no setting of the table";
            used.insert(name);
            // Grid commands are compared with the grid's own row where there is one. gridSetting
            // falls back to the lines' row for the others, as `height` shows in the last test.
            const Setting& row = grid ? gridSetting(name) : *s;
            // poisson's --igrf also takes auto.
            if (option != "igrf") {
                EXPECT_EQ(value, row.value) << args.front() << " --" << option;
            }
        }
    }
    // Python's alone: a survey's cut-off found beforehand, over partitions.
    const std::set<std::string> pythonOnly = {"survey_cutoff"};
    // The other direction: a row that no command's help showed is left over in the table, unless
    // it is Python's alone.
    for (const Setting& s : settingTable())
        EXPECT_TRUE(used.count(s.name) || pythonOnly.count(s.name)) << s.name << " is no command's option";
}

TEST(Settings, AGridsOwnRowsAreSettingsOfTheTableAndSpellThemselvesAsTheLinesDo)
{
    for (const Setting& g : gridSettingTable()) {
        const Setting* s = findSetting(g.name);
        ASSERT_NE(s, nullptr) << g.name;
        // Compares addresses, not contents: the lookup must return this very row and not the
        // lines' row of the same name.
        EXPECT_EQ(&gridSetting(g.name), &g);
        // A grid's row may change the rule's words, the help or the default, but kind and unit
        // must agree with the lines' row, because the report test checks units through the lines'
        // table for grid commands too.
        EXPECT_EQ(g.kind, s->kind) << g.name;
        EXPECT_EQ(std::string(g.unit), s->unit) << g.name;
        EXPECT_EQ(std::string(g.help).find("--"), std::string::npos) << g.name;
    }
    // With no row of its own in the grids' table, the lookup gives the lines' row itself, not a
    // copy.
    EXPECT_EQ(&gridSetting("height"), &setting("height"));
    try {
        // The same setting with the lines' row says "a fraction of the line"; only the row passed
        // in makes the difference.
        readSetting(gridSetting("taper"), "2");
        ADD_FAILURE() << "taper 2 taken";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "`taper` must be a fraction of the grid's size between 0 and 1, not 2");
    }
}

}  // namespace
