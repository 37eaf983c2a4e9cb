// The option groups the commands share, each with its own validation. A
// command adds the groups it takes to its CLI11 subcommand, and after
// parsing validates them all in one step: every bad option of the run is
// reported together, each naming its option, before any work is done.
#pragma once

#include "run/Diagnostics.h"
#include "core/LineInput.h"
#include "core/LowPass.h"
#include "core/Precondition.h"
#include "core/Settings.h"
#include "core/TransformSettings.h"
#include "plugin_host/ReferenceField.h"
#include "run/RunReport.h"
#include "run/SurveyStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace brisandel {

// A setting of the table (Settings.h) as the command line spells it:
// max_gap is --max-gap.
std::string optionName(std::string_view setting);
// Every option of cmd and of the program the user gave that is a setting
// of the table, into the report by the table's name and unit, as typed
// (a number where the setting is one), after the command's own entries,
// which are kept.
void reportGivenSettings(RunReport& report, const CLI::App& cmd);

// A library's message (or help) in the command line's words: `max_gap` is
// --max-gap, `on_long_gap=split` is --on-long-gap split.
std::string cliText(std::string_view text);

// The problems found while validating; throws one InputError naming them all.
class Problems {
public:
    // A problem found by two checks is reported once.
    void add(std::string message)
    {
        if (std::find(messages_.begin(), messages_.end(), message) == messages_.end())
            messages_.push_back(std::move(message));
    }
    bool empty() const { return messages_.empty(); }
    // One line per problem, in the order found.
    void throwIfAny() const;

private:
    std::vector<std::string> messages_;
};

// A number setting of the table kept as typed, read by validate(): CLI11
// would stop at the first bad value.
struct NumberOption {
    std::string text;  // empty: not given
    std::optional<double> value;
    // Adds the table's setting (Settings.h) by its name: its option, help,
    // value, default and rule from the table; help, where given, in place of
    // the table's.
    CLI::Option* addSetting(CLI::App* cmd, const std::string& setting, const std::string& help = "");
    // A row of its own (a grid's, gridSetting()), as addSetting.
    CLI::Option* addSetting(CLI::App* cmd, const Setting& row, const std::string& help = "");
    // Reads text into value by the row's rule, or adds a problem naming the
    // setting.
    void validate(Problems& problems);
    const std::string& name() const { return name_; }

private:
    std::string name_;
    const Setting* row_ = nullptr;
};

// A text, choice or list setting of the table (Settings.h) as an option
// with its help, value and default from the table; help, where given, in
// place of the table's. A row of its own (a grid's, gridSetting()) in
// place of the table's by name.
CLI::Option* addSettingOption(CLI::App* cmd, const std::string& setting, std::string& target,
                              const std::string& help = "");
CLI::Option* addSettingOption(CLI::App* cmd, const Setting& row, std::string& target, const std::string& help = "");
// Values given one per option (--column A --column B); shortName: "-t".
CLI::Option* addSettingOption(CLI::App* cmd, const std::string& setting, std::vector<std::string>& target,
                              const std::string& help = "", const std::string& shortName = "");
// A flag setting, its help from the table as addSettingOption's.
CLI::Option* addSettingFlag(CLI::App* cmd, const std::string& setting, bool& target, const std::string& help = "");
CLI::Option* addSettingFlag(CLI::App* cmd, const Setting& row, bool& target, const std::string& help = "");

// The CLI's diagnostics: each printed on standard error as it comes
// (notes not under -q; warnings always) and kept in the run's report.
class CliDiagnostics : public DiagnosticSink {
public:
    CliDiagnostics(bool quiet, RunReport* report) : quiet_(quiet), report_(report) {}
    void take(const Diagnostic& diagnostic) override;

private:
    bool quiet_;
    RunReport* report_;
};

// Options before the command.
struct GlobalOptions {
    std::string plugin;   // empty: beside the program
    std::string profile;  // empty: the user's configuration folder
    bool quiet = false;
    std::string threadsText;
    unsigned threads = 0;  // 0: as many as the machine has, at most 8
    std::string report;    // --report FILE.json; empty: none
    // The run's warnings and notes: printed, and kept in its report.
    DiagnosticSink* diagnostics = nullptr;
    // The program, its version and the command line, for the history an
    // output records.
    std::string provenance;

    void add(CLI::App& app);
    void validate(Problems& problems);
    std::string pluginPath() const;
    std::string profilePath() const;
};

// --field-declination, --field-inclination, --field-intensity, and where
// taken --igrf LON,LAT,ALT and --date.
struct FieldOptions {
    NumberOption declination, inclination, intensity;
    std::string igrfText, dateText;
    std::optional<std::array<double, 3>> igrf;
    std::optional<ModelDate> date;

    void add(CLI::App* cmd, bool referenceField);
    void validate(Problems& problems);
};

// --mag-type induced|arbitrary and the magnetization's own direction.
struct MagnetizationOptions {
    std::string typeText;
    NumberOption declination, inclination;
    bool arbitrary() const;

    void add(CLI::App* cmd, const std::string& directionNote);
    void validate(Problems& problems);
};

// --density and --susceptibility.
struct RockOptions {
    NumberOption density, susceptibility;

    void add(CLI::App* cmd, const std::string& susceptibilityHelp);
    void validate(Problems& problems);
};

// The largest --max-gap: any survey line's gap is shorter, and a number
// beyond it is a mistyped one rather than "no limit".
inline constexpr std::size_t kLargestMaxGap = 100000000;

// INPUT, the columns and the lines' geometry.
struct InputGroup {
    InputOptions input;
    NumberOption interval, azimuth;
    std::string onBadLineText = "fail";
    std::string unit;  // --unit: the value column's unit; empty: from its name
    std::string nodataText, decimalText = ".";
    std::string maxGapText = std::to_string(kDefaultMaxGap);
    std::string onLongGapText = "fail";
    std::string projectText;  // --project AZIMUTH|fit

    void add(CLI::App* cmd);
    void validate(Problems& problems);
};

// --pad and --taper.
struct PreconditionOptions {
    std::string modeText = "odd";
    NumberOption taper;
    PadOptions pad;

    void add(CLI::App* cmd);
    void validate(Problems& problems);
};

// --lowpass WAVELENGTH|auto|auto-survey and --lowpass-order: a Butterworth
// low-pass in the same spectrum pass as the transform.
struct LowPassOptions {
    std::string text;
    NumberOption order;
    LowPassRequest request;

    void add(CLI::App* cmd);
    void validate(Problems& problems);
    // What the column's name gets for it: "" or "_lowpass_500m", "_lowpass_auto".
    std::string nameSuffix() const;
};

// A number for a message or a column's name: 6 significant digits.
std::string shortNumber(double v);

// A warning when the lines' own cut-offs spread by more than this.
inline constexpr double kCutoffSpread = 2.0;

// The warning of a gain above kGainWarning, naming the options that tame it.
void warnLargeGain(double largestGain, const std::string& what, bool maxGainOption, DiagnosticSink* diagnostics);

// The shortest and longest of the lines' own cut-offs, gathered on the
// pipeline's threads.
struct CutoffRange {
    std::mutex mutex;
    double shortest = INFINITY, longest = 0.0;
};
// Warns when the lines' own cut-offs spread by more than kCutoffSpread.
void warnCutoffSpread(CutoffRange& range, DiagnosticSink* diagnostics);

// A streamed survey's lines go to the run's report as they are written,
// kept one by one only for --report, which lists every line.
void reportLinesOf(SurveyStream& survey, RunReport& report, const GlobalOptions& global);

// -o, --name and --plot.
struct OutputOptions {
    std::string output;
    std::string name;
    std::string plot;
    std::string plotLine;  // --plot-line NAME; empty: the first line with values
    std::string precisionText;
    int precision = kComputedDigits;  // significant digits of computed values; 0: the shortest text that reads back

    // table: the output is a table of the command's own (spectra, windows),
    // not the input's rows.
    void add(CLI::App* cmd, const std::string& defaultName, bool table = false);
    void validate(Problems& problems);
    NumberFormat format() const { return {precision, false}; }
    // The output path: -o, else beside the input.
    std::string path(const std::string& input, const std::string& channel) const;
};

// The help in the user's words: each option's value as a unit or a word
// (DEG, M, KG/M3, FILE) rather than the parser's type, and its default,
// where it has one, in brackets after its description. Set on the program
// before its commands are added; they take it over.
void useHelpFormat(CLI::App& app);

// A parser's error in the user's words: an unknown option or command with
// the nearest one ("did you mean --density?"), a missing value with what
// the value is. app is the program, after the failed parse.
std::string parseErrorMessage(const CLI::App& app, const std::exception& error);

// The nearest of names to word, when it is near enough to be a slip of the
// keyboard (a letter missed, doubled, swapped or wrong) or the start of
// exactly one of them; empty when none is.
std::string nearestName(const std::string& word, const std::vector<std::string>& names);

// CLI11 reads "-.5" as a cluster of short options; where a number like it
// stands in a positional's place (igrf 151 -.5 50) it is given its leading
// zero. Every other negative number CLI11 already takes as a value.
std::vector<std::string> normaliseArguments(const CLI::App& app, std::vector<std::string> args);

}  // namespace brisandel
