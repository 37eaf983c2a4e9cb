/*
 * Turns the words of a command line into checked settings, and words the messages for what is
 * wrong with them. The add methods bind strings to CLI11 options described by the settings table;
 * after parsing, the validate methods convert those strings and collect failures in a Problems,
 * whose throwIfAny raises them together. Converted members therefore mean something only after a
 * validate that added nothing. Setting names are written with underscores inside the program and
 * become dashed options when shown. The rest lays out the help, suggests near names and rewrites
 * CLI11's parse errors.
 */
#include "Options.h"

#include "core/Errors.h"
#include "plugin_host/PluginHost.h"
#include "core/Settings.h"
#include "io/OutputFile.h"
#include "io/Numbers.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace brisandel {

// Maps a setting's name to what the user types: "lowpass_order" gives "--lowpass-order".
// reportGivenSettings undoes the dashes to find the setting again, so the two must stay inverse.
std::string optionName(std::string_view setting)
{
    std::string name = "--";
    name += setting;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string cliText(std::string_view text)
{
    // The value is null where the text names a setting alone. The setting lowpass with the value
    // "auto" becomes "--lowpass auto", without a value just "--lowpass".
    return rendered(text, [](const Setting& s, const std::string* value) {
        return optionName(s.name) + (value ? " " + *value : std::string());
    });
}

// Records the settings typed on the command line, walking from the chosen command up through its
// parents. The first entry for a name stays, so a command's own option wins over one of the same
// name further up, and parents visited again after the recursion add nothing twice.
void reportGivenSettings(RunReport& report, const CLI::App& cmd)
{
    // A command's own command (grid transform) first.
    for (const CLI::App* chosen : cmd.get_subcommands()) reportGivenSettings(report, *chosen);
    for (const CLI::App* a = &cmd; a; a = a->get_parent())
        for (const CLI::Option* o : a->get_options()) {
            // Only options that were typed count, and only those with a long name: a positional
            // has none to look up in the table.
            if (o->count() == 0 || o->get_lnames().empty()) continue;
            std::string name = o->get_lnames().front();
            std::replace(name.begin(), name.end(), '-', '_');
            const Setting* s = findSetting(name);
            // The report's own file is no setting of the run it reports.
            if (!s || s->name == std::string_view("report") || report.find(s->name)) continue;
            // A flag carries no text of its own, so it is reported as "on".
            std::variant<double, std::string> value = std::string("on");
            if (s->kind != SettingKind::Flag) {
                std::string text;
                // An option given several times is reported as one text: the columns a and b
                // become "a,b".
                for (const std::string& r : o->results()) text += (text.empty() ? "" : ",") + r;
                const auto number = parseNumber(text);
                const bool numeric = s->kind == SettingKind::Number || s->kind == SettingKind::Whole;
                // The setting's kind decides, not the look of the text: a column named "12" stays
                // text. A numeric setting whose text does not parse is also kept as text.
                value = numeric && number ? std::variant<double, std::string>(*number) : text;
            }
            report.set(s->name, value, s->unit, SettingSource::Option);
        }
}

// Raises all collected problems as one InputError, one problem to a line, so the user can mend
// them in one go. Returns quietly when there are none.
void Problems::throwIfAny() const
{
    if (messages_.empty()) return;
    std::string text;
    for (const auto& m : messages_) {
        if (!text.empty()) text += '\n';
        text += m;
    }
    throw InputError(text);
}

CLI::Option* NumberOption::addSetting(CLI::App* cmd, const std::string& name, const std::string& help)
{
    return addSetting(cmd, setting(name), help);
}

// Registers the option and remembers its table row for validate. The row is kept by address and
// CLI11 holds a reference to text, so both the Setting and this object must stay in place until
// parsing and validation are over.
CLI::Option* NumberOption::addSetting(CLI::App* cmd, const Setting& s, const std::string& help)
{
    row_ = &s;
    name_ = optionName(s.name);
    CLI::Option* o = cmd->add_option(name_, text, cliText(help.empty() ? s.help : help))->type_name(s.value);
    // An empty fallback means the table has no default. default_str only changes what the help
    // shows: text stays empty when the option is not given, and value then stays empty too, so the
    // caller supplies the number, as with value_or.
    if (*s.fallback) o->default_str(s.fallback);
    return o;
}

namespace {

// The table's help, value and default on an option.
CLI::Option* describedBy(CLI::Option* o, const Setting& s)
{
    if (*s.value) o->type_name(s.value);
    if (*s.fallback) o->default_str(s.fallback);
    return o;
}

// A caller's own help replaces the table's; either way the settings it mentions are shown as
// options.
std::string helpOf(const Setting& s, const std::string& help) { return cliText(help.empty() ? s.help : help); }

}  // namespace

CLI::Option* addSettingOption(CLI::App* cmd, const std::string& name, std::string& target, const std::string& help)
{
    return addSettingOption(cmd, setting(name), target, help);
}

CLI::Option* addSettingOption(CLI::App* cmd, const Setting& s, std::string& target, const std::string& help)
{
    return describedBy(cmd->add_option(optionName(s.name), target, helpOf(s, help)), s);
}

// Takes an option that may be repeated, each value going into target. A short name is joined with
// a comma, the form in which CLI11 reads several names for one option.
CLI::Option* addSettingOption(CLI::App* cmd, const std::string& name, std::vector<std::string>& target,
                              const std::string& help, const std::string& shortName)
{
    const Setting& s = setting(name);
    const std::string names = shortName.empty() ? optionName(s.name) : shortName + "," + optionName(s.name);
    return describedBy(cmd->add_option(names, target, helpOf(s, help)), s);
}

CLI::Option* addSettingFlag(CLI::App* cmd, const std::string& name, bool& target, const std::string& help)
{
    return addSettingFlag(cmd, setting(name), target, help);
}

CLI::Option* addSettingFlag(CLI::App* cmd, const Setting& s, bool& target, const std::string& help)
{
    // Does not go through describedBy: a flag takes no value, so it has no value name or default
    // to show.
    return cmd->add_flag(optionName(s.name), target, helpOf(s, help));
}

// Converts text by the rules of the remembered row. Afterwards value is empty if the option was
// not given, if addSetting was never called or if the text was refused; only the last adds a
// problem. Clearing value first means a second call cannot keep an old number.
void NumberOption::validate(Problems& problems)
{
    value.reset();
    if (text.empty() || !row_) return;
    try {
        value = readSetting(*row_, text);
    } catch (const InputError& e) {
        problems.add(e.what());
    }
}

void GlobalOptions::add(CLI::App& app)
{
    addSettingOption(&app, "plugin", plugin);
    addSettingOption(&app, "profile", profile);
    // Registered directly because addSettingFlag has no way to give a short name.
    app.add_flag("-q,--quiet", quiet,
                 "no progress, no notes and no run summary on standard error (warnings and errors still)");
    addSettingOption(&app, "threads", threadsText);
    addSettingOption(&app, "report", report);
}

void GlobalOptions::validate(Problems& problems)
{
    // 0 stands for "not chosen": the gui command, for one, hands the count on only when it is
    // above 0.
    threads = 0;
    if (threadsText.empty()) return;
    try {
        threads = static_cast<unsigned>(readSetting("threads", threadsText));
    } catch (const InputError& e) {
        problems.add(e.what());
    }
    if (!report.empty()) {
        try {
            checkOutputTarget(report);
        } catch (const InputError& e) {
            problems.add(std::string("--report: ") + e.what());
        }
    }
}

// A path given by the user is returned as typed; the search for a plug-in runs only without one.
std::string GlobalOptions::pluginPath() const { return plugin.empty() ? findPlugin() : plugin; }
std::string GlobalOptions::profilePath() const { return profile.empty() ? defaultProfilePath() : profile; }

// Without referenceField the last two options are not registered, so their texts stay empty and
// validate leaves igrf and date unset.
void FieldOptions::add(CLI::App* cmd, bool referenceField)
{
    declination.addSetting(cmd, "field_declination");
    inclination.addSetting(cmd, "field_inclination");
    intensity.addSetting(cmd, "field_intensity");
    if (!referenceField) return;
    addSettingOption(cmd, "igrf", igrfText);
    addSettingOption(cmd, "date", dateText);
}

void FieldOptions::validate(Problems& problems)
{
    declination.validate(problems);
    inclination.validate(problems);
    intensity.validate(problems);
    // Runs one conversion and turns its InputError into a problem, so a bad location does not hide
    // a bad date. Other exceptions pass through.
    auto take = [&](auto parse) {
        try {
            parse();
        } catch (const InputError& e) {
            problems.add(e.what());
        }
    };
    igrf.reset();
    date.reset();
    if (!igrfText.empty()) take([&] { igrf = parseLocation(igrfText, "`igrf`"); });
    if (!dateText.empty()) take([&] { date = parseDate(dateText, "`date`"); });
}

// Looks at the first letter only, in either case: "A" and "arbitrary" both count. Whether the
// whole word is a valid choice is for validate to find out. The cast is needed because tolower is
// undefined for negative char values.
bool MagnetizationOptions::arbitrary() const
{
    return !typeText.empty() && std::tolower(static_cast<unsigned char>(typeText[0])) == 'a';
}

void MagnetizationOptions::add(CLI::App* cmd, const std::string& directionNote)
{
    addSettingOption(cmd, "mag_type", typeText);
    declination.addSetting(cmd, "mag_declination", "magnetization declination (degrees" + directionNote + ")");
    inclination.addSetting(cmd, "mag_inclination", "magnetization inclination (degrees" + directionNote + ")");
}

void MagnetizationOptions::validate(Problems& problems)
{
    declination.validate(problems);
    inclination.validate(problems);
    // Stays true when no type was given, since a direction without a type is an error as well.
    // After a refused type the check below is skipped: its complaint would only follow from the
    // first one. That check looks at the typed texts, not the converted values, so a direction
    // that failed to parse still counts as given.
    bool known = true;
    if (!typeText.empty()) {
        try {
            checkChoice("mag_type", typeText);
        } catch (const InputError& e) {
            problems.add(e.what());
            known = false;
        }
    }
    // Taken silently, a magnetization direction would be ignored.
    if (known && (!declination.text.empty() || !inclination.text.empty()) && !arbitrary())
        problems.add(settingRef("mag_declination") + " and " + settingRef("mag_inclination") + " need " +
                     settingRef("mag_type", "arbitrary"));
}

void RockOptions::add(CLI::App* cmd, const std::string& susceptibilityHelp)
{
    density.addSetting(cmd, "density");
    susceptibility.addSetting(cmd, "susceptibility", susceptibilityHelp);
}

void RockOptions::validate(Problems& problems)
{
    density.validate(problems);
    susceptibility.validate(problems);
}

// Binds the options that describe the survey file. The spectrum command looks up "--column" by
// name after this call, removes it and adds its own that can be repeated, so the option must be
// registered here under that name.
void InputGroup::add(CLI::App* cmd)
{
    cmd->add_option("INPUT", input.path,
                    "survey lines: CSV or other delimited text (columns between blanks, GMT tables), XYZ (.xyz), "
                    "ASEG-GDF2 (.dat beside its .dfn), netCDF line data (.nc); '-': standard input, as delimited "
                    "text")
        ->required();
    addSettingOption(cmd, "column", input.column);
    addSettingOption(cmd, "line_column", input.lineColumn);
    addSettingOption(cmd, "x_column", input.xColumn);
    addSettingOption(cmd, "y_column", input.yColumn);
    addSettingOption(cmd, "lon_column", input.lonColumn);
    addSettingOption(cmd, "lat_column", input.latColumn);
    interval.addSetting(cmd, "interval");
    azimuth.addSetting(cmd, "azimuth");
    addSettingOption(cmd, "nodata", nodataText);
    addSettingOption(cmd, "decimal", decimalText);
    addSettingFlag(cmd, "force_geometry", input.geometry.force);
    addSettingFlag(cmd, "resample", input.geometry.resample);
    addSettingOption(cmd, "project", projectText);
    addSettingOption(cmd, "on_bad_line", onBadLineText);
    addSettingOption(cmd, "max_gap", maxGapText)->default_str(std::to_string(kDefaultMaxGap));
    addSettingOption(cmd, "on_long_gap", onLongGapText);
    addSettingOption(cmd, "unit", unit);
}

// Fills input from the typed texts. The interval and azimuth are converted first because the
// geometry below copies their values and the check against a projection reads them.
void InputGroup::validate(Problems& problems)
{
    interval.validate(problems);
    azimuth.validate(problems);
    try {
        input.decimal = checkChoice("decimal", decimalText)[0];
    } catch (const InputError& e) {
        problems.add(e.what());
    }
    input.nodata.clear();
    // The whole text must be "none" for dummies to be kept as data; the list of no-data values is
    // then empty.
    input.dummiesAsData = nodataText == "none";
    if (!nodataText.empty() && !input.dummiesAsData) {
        std::size_t start = 0;
        // Splits at commas, the last item running to the end of the text. "-9999,*" stores -9999
        // and passes over the star. A NaN is refused, as it would compare equal to no value. A bad
        // item adds a problem and the rest are still read.
        while (true) {
            const std::size_t comma = nodataText.find(',', start);
            const std::string item = nodataText.substr(start, comma == std::string::npos ? comma : comma - start);
            const auto value = parseNumber(item);
            if (isStarDummy(item))
                ;  // stars are a gap in every format
            else if (value && !std::isnan(*value))
                input.nodata.push_back(*value);
            else
                problems.add(settingRef("nodata") + ": '" + item + "' is not a number");
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    input.geometry.interval = interval.value;
    input.geometry.azimuth = azimuth.value;
    // Cleared first, so that after a refused projection none is left from before.
    input.geometry.project.reset();
    if (!projectText.empty()) {
        try {
            input.geometry.project = parseProjection(projectText, "`project`");
        } catch (const InputError& e) {
            problems.add(e.what());
        }
        // Checked even if the projection itself was refused, since the options contradict each
        // other whatever its text says.
        if (azimuth.value || interval.value)
            problems.add(settingRef("project") + " finds the lines' direction and distances: it takes no " +
                         settingRef("azimuth") + " or " + settingRef("interval"));
    }
    try {
        // Read without a test for empty text, so maxGapText needs a valid default when the option
        // is not given.
        input.maxGap = static_cast<std::size_t>(readSetting("max_gap", maxGapText));
    } catch (const InputError& e) {
        problems.add(e.what());
    }
    // Exactly as the help spells them: "Fail" is no policy here.
    if (onLongGapText == "fail")
        input.onLongGap = LongGapPolicy::Fail;
    else if (onLongGapText == "split")
        input.onLongGap = LongGapPolicy::Split;
    else
        problems.add(settingRef("on_long_gap") + ": '" + onLongGapText + "' is not fail or split");
    if (onBadLineText == "fail")
        input.onBadLine = BadLinePolicy::Fail;
    else if (onBadLineText == "skip")
        input.onBadLine = BadLinePolicy::Skip;
    else
        problems.add(settingRef("on_bad_line") + ": '" + onBadLineText + "' is not fail or skip");
}

void PreconditionOptions::add(CLI::App* cmd)
{
    addSettingOption(cmd, "pad", modeText);
    taper.addSetting(cmd, "taper");
}

// Converts the padding mode and the taper. The taper overwrites the one in pad only when it was
// given, so pad's own default holds otherwise.
void PreconditionOptions::validate(Problems& problems)
{
    try {
        pad.mode = padModeNamed(modeText);
    } catch (const InputError& e) {
        problems.add(e.what());
    }
    taper.validate(problems);
    if (taper.value) pad.taper = *taper.value;
}

void LowPassOptions::add(CLI::App* cmd)
{
    addSettingOption(cmd, "lowpass", text);
    order.addSetting(cmd, "lowpass_order");
}

// Builds request anew from the two texts. An order without a low-pass is refused, as there would
// be no filter for it to shape.
void LowPassOptions::validate(Problems& problems)
{
    order.validate(problems);
    request = LowPassRequest{};
    if (order.value) {
        if (text.empty()) problems.add(settingRef("lowpass_order") + " needs " + settingRef("lowpass"));
        request.order = *order.value;
    }
    if (text.empty()) return;
    try {
        // parseLowPass returns a whole new request, which would replace the order taken above; it
        // is carried across the assignment.
        const double kept = request.order;
        request = parseLowPass(text, "`lowpass`");
        request.order = kept;
    } catch (const InputError& e) {
        problems.add(e.what());
    }
}

// Gives the part of a name that tells how the result was filtered: a fixed wavelength of 250 gives
// "_lowpass_250m", no filter gives nothing. The return after the switch serves only a mode outside
// the listed cases.
std::string LowPassOptions::nameSuffix() const
{
    switch (request.mode) {
    case LowPassRequest::Mode::Off: return "";
    case LowPassRequest::Mode::Fixed: return "_lowpass_" + shortNumber(request.wavelength) + "m";
    case LowPassRequest::Mode::PerLine: return "_lowpass_auto";
    case LowPassRequest::Mode::Survey: return "_lowpass_auto_survey";
    }
    return "";
}

// Six significant digits without trailing zeros: 250 gives "250", 1234567 gives "1.23457e+06". The
// longest such text, sign and exponent included, fits well within the buffer.
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

void warnCutoffSpread(CutoffRange& range, DiagnosticSink* diagnostics)
{
    // Lines over the same ground filtered this differently stripe a grid.
    if (range.longest > kCutoffSpread * range.shortest)
        warn(diagnostics, "the lines' cut-offs range from " + shortNumber(range.shortest) + " to " +
                              shortNumber(range.longest) + ", more than a factor of " + shortNumber(kCutoffSpread) +
                              ": neighbouring lines are smoothed differently and a grid of them stripes; " +
                              settingRef("lowpass", "auto-survey") + " takes one cut-off for all lines");
}

// Connects a survey's line reports and format notes to the run's report; call it before the lines
// are visited. The callback holds report by reference, so report must live as long as survey may
// call it. Lines are kept only if a report file was asked for.
void reportLinesOf(SurveyStream& survey, RunReport& report, const GlobalOptions& global)
{
    report.keepLines = !global.report.empty();
    survey.onLineReport = [&report](ReportLine&& line) { report.addLine(std::move(line)); };
    // The sink prints them and gives them to the report.
    formatNotes(global.diagnostics, survey.format().notes());
}

// Words the warning but does not compare the gain with the limit: the caller decides when it is
// due. maxGainOption says whether the command has that option to recommend.
void warnLargeGain(double largestGain, const std::string& what, bool maxGainOption, DiagnosticSink* diagnostics)
{
    char text[320];
    // The strings behind the c_str calls are temporaries that live until this statement ends, long
    // enough for snprintf. Text beyond the buffer is cut off, not written past it.
    std::snprintf(text, sizeof text,
                  "%s amplified some wavelengths by %.3g (over %g): the noise of field data there becomes most of "
                  "the result; %s (or a wavelength)%s tames it",
                  what.c_str(), largestGain, kGainWarning, settingRef("lowpass", "auto").c_str(),
                  maxGainOption ? " or `max_gain`" : "");
    warn(diagnostics, text);
}

// Prints a diagnostic on standard error and hands it to the report, if there is one. The report
// gets it whether or not it was printed, and with the same option names the user saw, hence the
// copy with its text replaced.
void CliDiagnostics::take(const Diagnostic& diagnostic)
{
    const bool warning = diagnostic.severity == Severity::Warning;
    const char* label = warning ? "warning: " : diagnostic.aboutInput ? "note: " : "";
    const std::string text = cliText(diagnostic.text);
    if (warning || diagnostic.aboutInput || !quiet_) std::fprintf(stderr, "brisandel: %s%s\n", label, text.c_str());
    if (report_) {
        Diagnostic said = diagnostic;
        said.text = text;
        report_->add(said);
    }
}

void OutputOptions::add(CLI::App* cmd, const std::string& defaultName, bool table)
{
    // The table argument changes only the help text here, not how the option is read.
    cmd->add_option("-o,--output", output,
                    table ? "output table, delimited text (CSV) whatever the input's format ('-': standard output)"
                          : "output: the input's rows with the new column, in the format of the extension (.csv, "
                            ".xyz, .dat, .nc), else the input's ('-': standard output)")
        ->type_name("FILE")
        ->default_str("INPUT's name with _" + defaultName + " added");
    // The check runs while CLI11 parses, so an empty name is refused before validate; returning an
    // empty string means the value is accepted. The default is only shown: name stays empty when
    // not given, and a caller such as the spectrum command tests for that.
    addSettingOption(cmd, "name", name)->default_str(defaultName)->check([](const std::string& value) {
        return value.empty() ? std::string("'' cannot be read back as a column name") : std::string();
    });
    addSettingOption(cmd, "plot_line", plotLine);
    addSettingOption(cmd, "plot", plot);
    addSettingOption(cmd, "precision", precisionText);
}

// Converts the precision, where 0 stands for "full". With no text given, precision keeps the value
// it had.
void OutputOptions::validate(Problems& problems)
{
    if (precisionText.empty()) return;
    if (precisionText == "full") {
        precision = 0;
        return;
    }
    auto v = parseNumber(precisionText);
    // The range test is written as a negation so that a NaN, which fails both comparisons, is
    // refused. 6.5 lies in the range but its floor is 6, so it is refused too. The cast below then
    // sees only whole numbers from 1 to 17.
    if (!v || !(*v >= 1.0 && *v <= 17.0) || std::floor(*v) != *v)
        problems.add(settingRef("precision") + ": '" + precisionText + "' is not a whole number from 1 to 17 or full");
    else
        precision = static_cast<int>(*v);
}

std::string OutputOptions::path(const std::string& input, const std::string& channel) const
{
    return output.empty() ? defaultOutputPath(input, channel) : output;
}

namespace {

// Lays out the help: the words CLI11 prints around names are replaced, and defaults and
// requirements move into the description, so that an option's left column holds just its name and
// value.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter()
    {
        label("SUBCOMMAND", "COMMAND");
        label("Positionals", "Arguments");
        column_width(32);
    }

    // A positional's name says what it is; a flag takes no value.
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        if (opt->get_positional() || opt->get_type_size() == 0) return "";
        std::string text = " " + opt->get_type_name();
        // CLI11 marks an option without an upper limit on its values with this constant; the dots
        // show that more may follow.
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
        return text;
    }

    std::string make_option_desc(const CLI::Option* opt) const override
    {
        std::string text = opt->get_description();
        if (!opt->get_default_str().empty()) text += " [" + opt->get_default_str() + "]";
        // A positional is not marked as required here, only options with a dash are.
        if (opt->get_required() && opt->nonpositional()) text += " (required)";
        return text;
    }
};

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours, each 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size(), m = b.size();
    // d[i][j] is the distance between the first i letters of a and the first j of b. Row and
    // column 0 are comparisons with an empty word, which cost one step per letter.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The swap of two neighbours: for "tapre" and "taper" the last two letters cross, so
            // the distance is d[3][3] + 1 = 1, where substitutions alone would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// For a word of dashes only, or an empty one, the search finds nothing and the minimum turns that
// into the word's size, so substr returns "" and does not throw.
std::string withoutDashes(const std::string& s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); }

// Every name a user can type for cmd's options, and with those of the
// program's where cmd is a command (they may follow it).
std::vector<std::string> optionNames(const CLI::App& cmd)
{
    std::vector<std::string> names;
    for (const CLI::App* a = &cmd; a; a = a->get_parent()) {
        for (const CLI::Option* o : a->get_options()) {
            for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
            for (const std::string& sn : o->get_snames()) names.push_back("-" + sn);
        }
    }
    return names;
}

// The filter that accepts every command matters: without one, get_subcommands returns just those
// the user typed, which is what chosenCommand relies on.
std::vector<std::string> commandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The command the user named, or null.
const CLI::App* chosenCommand(const CLI::App& app)
{
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

std::string didYouMean(const std::string& word, const std::vector<std::string>& names)
{
    const std::string near = nearestName(word, names);
    return near.empty() ? "" : "; did you mean " + near + "?";
}

// The option a CLI11 message begins with ("--density: 1 required ..."), if
// it names one of cmd's.
const CLI::Option* optionOfMessage(const CLI::App& cmd, const std::string& message)
{
    // Cuts at the first colon, comma or blank, so "--density: 1 required" is looked up as
    // "--density". The parents are searched too, because the program's options may follow a
    // command.
    const std::string name = message.substr(0, message.find_first_of(":, "));
    for (const CLI::App* a = &cmd; a; a = a->get_parent())
        for (const CLI::Option* o : a->get_options())
            if (o->check_name(name) || (o->get_positional() && o->get_name() == name)) return o;
    return nullptr;
}

// True for a negative number written without its leading zero, such as "-.5". The digit test keeps
// out words like "-.x".
bool isPointNumber(const std::string& s)
{
    return s.size() >= 3 && s[0] == '-' && s[1] == '.' && std::isdigit(static_cast<unsigned char>(s[2])) &&
           parseNumber(s).has_value();
}

// Whether the word is an option of the program or a command that takes a
// value, so that the next word is that value.
bool takesValue(const CLI::App& app, const std::string& word)
{
    // A word with '=' already carries its value, so the next word is not taken by it. A lone "-"
    // is no option either.
    if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
    const CLI::Option* option = app.get_option_no_throw(word);
    // An option found at this level settles the answer; the commands are asked only if the program
    // itself has none of that name.
    if (option) return option->get_items_expected_min() > 0;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (takesValue(*sub, word)) return true;
    return false;
}

}  // namespace

// Rewrites "-.5" as "-0.5" before CLI11 sees it, so that a digit follows the dash and the word
// reads as a number, not as a short option. A word that is the value of the option before it is
// left as typed, and so is everything from "--" on.
std::vector<std::string> normaliseArguments(const CLI::App& app, std::vector<std::string> args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (isPointNumber(args[i]) && !(i > 0 && takesValue(app, args[i - 1]))) args[i].insert(1, "0");
    }
    return args;
}

void useHelpFormat(CLI::App& app) { app.formatter(std::make_shared<HelpFormatter>()); }

// Finds what the user probably meant, or returns "". A close spelling comes first: "--densty=2" is
// compared as "densty", one letter from "density", which gives "--density". Failing that, up to
// four names that begin with the typed word are listed.
std::string nearestName(const std::string& word, const std::vector<std::string>& names)
{
    const std::string typed = withoutDashes(word.substr(0, word.find('=')));
    // A letter or two is near every short option.
    if (typed.size() < 3) return "";
    std::string best;
    std::vector<std::string> started;
    std::size_t bestDistance = std::string::npos;
    for (const std::string& name : names) {
        const std::string bare = withoutDashes(name);
        const std::size_t d = editDistance(typed, bare);
        // Only a smaller distance replaces the best, so of equally near names the first in the
        // list wins; optionNames lists a command's own options before the program's.
        if (d < bestDistance) bestDistance = d, best = name;
        // The same name, such as --help, can be listed by both the command and the program, so
        // repeats are left out.
        if (bare.size() > typed.size() && bare.compare(0, typed.size(), typed) == 0 &&
            std::find(started.begin(), started.end(), name) == started.end())
            started.push_back(name);
    }
    // One slip in a short name, two in a longer one.
    const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
    // A distance of 0 means the word is itself a known name, which is no suggestion. Typed words
    // of up to four letters may be one edit off, longer ones two.
    if (bestDistance > 0 && bestDistance <= allowed) return best;
    if (started.empty() || started.size() > 4) return "";
    std::string list;
    for (std::size_t i = 0; i < started.size(); ++i)
        list += (i == 0 ? "" : i + 1 == started.size() ? " or " : ", ") + started[i];
    return list;
}

// Turns CLI11's exception into one message that starts with the command's name, if one was chosen,
// and ends by pointing to its help. The kind of exception picks the wording; whatever is not
// recognised keeps CLI11's own text.
std::string parseErrorMessage(const CLI::App& app, const std::exception& error)
{
    const CLI::App* cmd = chosenCommand(app);
    const std::string where = cmd ? cmd->get_name() + ": " : "";
    const std::string help = cmd ? " (see " + cmd->get_name() + " --help)" : " (see --help)";
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        // CLI11 was given the words last to first; the first the user typed
        // is the last left over.
        std::vector<std::string> extras = app.remaining(true);
        // A word may be listed twice after this, which does no harm: only the first word and the
        // first option are used below.
        if (cmd)
            for (const std::string& w : cmd->remaining()) extras.push_back(w);
        std::string word, option;
        for (const std::string& w : extras) {
            if (word.empty()) word = w;
            // A dash followed by a digit or a point is a negative number, so "-5" is reported as
            // an unexpected argument, not as an unknown option.
            if (option.empty() && w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1])) &&
                w[1] != '.')
                option = w;
        }
        if (!option.empty()) {
            // The value is cut off so that "--densty=2" is looked up and reported as "--densty".
            const std::string name = option.substr(0, option.find('='));
            std::string hint = didYouMean(name, optionNames(cmd ? *cmd : app));
            // Right for another command: say which.
            if (hint.empty() && cmd) {
                std::vector<std::string> others;
                // Reached only if this command has no similar option; the name must match another
                // command's option exactly to be mentioned.
                for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
                    if (sub != cmd && sub->get_option_no_throw(name)) others.push_back(sub->get_name());
                for (std::size_t i = 0; i < others.size(); ++i)
                    hint += (i == 0 ? "; it is an option of " : i + 1 == others.size() ? " and " : ", ") + others[i];
            }
            return where + "unknown option '" + name + "'" + hint + help;
        }
        if (!cmd) return "unknown command '" + word + "'" + didYouMean(word, commandNames(app)) + help;
        return where + "unexpected argument '" + word + "'" + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (!cmd) {
            const std::vector<std::string> names = commandNames(app);
            std::string list;
            for (std::size_t i = 0; i < names.size(); ++i)
                list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
            return "a command is needed: " + list + help;
        }
        // If the message names no option of the command, control falls through to CLI11's own text
        // at the end.
        if (const CLI::Option* o = optionOfMessage(*cmd, message))
            return where + (o->get_positional() ? o->get_name(true) : o->get_name()) + " is needed" + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (const CLI::Option* o = optionOfMessage(cmd ? *cmd : app, message)) {
            const std::string name = o->get_name();
            // The cases are told apart by words in CLI11's message, since they share one exception
            // type. A mismatch matching neither phrase is reported as an option that takes no
            // value, so these tests depend on the library's wording.
            if (message.find("missing") != std::string::npos)
                return where + name + " needs a value (" + o->get_type_name() + ")" + help;
            if (message.find("At Most") != std::string::npos)
                return where + name + " is given more than once; give it once" + help;
            return where + name + " takes no value" + help;
        }
    }
    return where + message + help;
}

}  // namespace brisandel
