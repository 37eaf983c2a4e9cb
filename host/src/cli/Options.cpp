/*
 * Turns the command line into checked settings, and words what the user is told when something in
 * it is wrong. The option groups work in two steps around the CLI11 parse: add binds options to
 * members, many of them as raw text, and validate then converts the texts and collects the
 * complaints in a Problems, which throws them together. CLI11 writes into those members during the
 * parse, so a group must stay in place from add until then. The later functions hook the low-pass
 * and the line reports into a SurveyStream, print diagnostics, and shape the help. Last come the
 * arguments' tidying before the parse and the wording of its errors after it, with suggestions
 * drawn from the names declared.
 */
#include "cli/Options.h"

#include "Errors.h"
#include "PluginHost.h"
#include "io/OutputFile.h"
#include "io/Numbers.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace brisandel {

// One exception carries all messages, one to a line, so the user can mend the whole command at
// once. With no messages it returns and the run goes on.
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

// The option is bound to the text and not to a number, so that validate can tell an option left
// out from a 0 and quote what was typed. The name is kept for those messages.
void NumberOption::add(CLI::App* cmd, const std::string& name, const std::string& help, Rule check,
                       const std::string& valueName)
{
    name_ = name;
    rule = check;
    cmd->add_option(name, text, help)->type_name(valueName);
}

void NumberOption::validate(Problems& problems)
{
    // Cleared first, so that value is set only by a text that passes its rule. A caller can test
    // value alone: empty means not given or already reported.
    value.reset();
    if (text.empty()) return;
    auto v = parseNumber(text);
    switch (rule) {
    // The two failures are worded apart because parseNumber can yield infinity or NaN, which are
    // numbers but not finite ones.
    case Rule::Finite:
        if (!v)
            problems.add(name_ + ": '" + text + "' is not a number");
        else if (!std::isfinite(*v))
            problems.add(name_ + ": '" + text + "' is not a finite number");
        else
            value = v;
        break;
    // Exactly 0 is refused here, so a user of a Positive option may divide by its value.
    case Rule::Positive:
        if (!v || !std::isfinite(*v))
            problems.add(name_ + ": '" + text + "' is not a finite number");
        else if (!(*v > 0.0))
            problems.add(name_ + " must be greater than 0, not " + text);
        else
            value = v;
        break;
    // Both ends are allowed. The message needs meaning, which the owner of the option sets: with
    // "a fraction of the line", 1.5 gives "--taper is a fraction of the line between 0 and 1, not
    // 1.5".
    case Rule::Fraction:
        if (!v || !std::isfinite(*v))
            problems.add(name_ + ": '" + text + "' is not a finite number");
        else if (!(*v >= 0.0 && *v <= 1.0))
            problems.add(name_ + " is " + meaning + " between 0 and 1, not " + text);
        else
            value = v;
        break;
    }
}

// The default_str texts are for the help alone and set no value. The defaults themselves are found
// elsewhere, those of --plugin and --profile in pluginPath and profilePath, and a change there has
// to be repeated here.
void GlobalOptions::add(CLI::App& app)
{
    app.add_option("--plugin", plugin, "the plug-in module")
        ->type_name("FILE")
        ->default_str("brisandel.so beside the program, in ../lib or ../lib/brisandel");
    app.add_option("--profile", profile, "application profile (INI)")
        ->type_name("FILE")
        ->default_str("$XDG_CONFIG_HOME/brisandel/profile.ini, else ~/.config/brisandel/profile.ini");
    app.add_flag("-q,--quiet", quiet,
                 "no progress, no notes and no run summary on standard error (warnings and errors still)");
    app.add_option("--threads", threadsText, "threads for the FFTs, 1 to 256")
        ->type_name("N")
        ->default_str("the machine's cores, at most 8");
    app.add_option("--report", report,
                   "write what the run did as JSON to FILE, for every command (settings and their sources, "
                   "lines, reference field, largest gain, every warning and note)")
        ->type_name("FILE.json")
        ->default_str("none");
}

void GlobalOptions::validate(Problems& problems)
{
    // 0 stands for no number given, and remains after a refused one too.
    threads = 0;
    if (threadsText.empty()) return;
    auto v = parseNumber(threadsText);
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    // The conversion to unsigned below is reached with whole numbers from 1 to 256 alone.
    if (!v || !(*v >= 1.0 && *v <= 256.0) || std::floor(*v) != *v)
        problems.add("--threads: '" + threadsText + "' is not a whole number from 1 to 256");
    else
        threads = static_cast<unsigned>(*v);
    if (!report.empty()) {
        try {
            checkOutputTarget(report);
        } catch (const InputError& e) {
            problems.add(std::string("--report: ") + e.what());
        }
    }
}

// The search runs at the call and only without --plugin, so a path given by the user is returned
// as typed.
std::string GlobalOptions::pluginPath() const { return plugin.empty() ? findPlugin() : plugin; }
std::string GlobalOptions::profilePath() const { return profile.empty() ? defaultProfilePath() : profile; }

void FieldOptions::add(CLI::App* cmd, bool referenceField)
{
    declination.add(cmd, "--field-declination", "geomagnetic field declination (degrees)", "DEG");
    inclination.add(cmd, "--field-inclination", "geomagnetic field inclination (degrees, down positive)", "DEG");
    intensity.add(cmd, "--field-intensity", "geomagnetic field intensity (nT)", "NT");
    // Without these two options their texts are not filled by the parse, and validate then leaves
    // igrf and date empty.
    if (!referenceField) return;
    cmd->add_option("--igrf", igrfText,
                    "fill the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) and keep the "
                    "location in the profile [the stored location]")
        ->type_name("LON,LAT,ALT");
    cmd->add_option("--date", dateText, "date of the reference-field model")
        ->type_name("YYYY-MM-DD")
        ->default_str("VELMORA_DATE, else today (UTC)");
}

void FieldOptions::validate(Problems& problems)
{
    declination.validate(problems);
    inclination.validate(problems);
    intensity.validate(problems);
    // The parsers throw at their first failure. Catching it here turns it into one more entry, so
    // a bad --igrf does not hide a bad --date.
    auto take = [&](auto parse) {
        try {
            parse();
        } catch (const InputError& e) {
            problems.add(e.what());
        }
    };
    igrf.reset();
    date.reset();
    if (!igrfText.empty()) take([&] { igrf = parseLocation(igrfText, "--igrf"); });
    if (!dateText.empty()) take([&] { date = parseDate(dateText, "--date"); });
}

bool MagnetizationOptions::arbitrary() const
{
    // Looks at the first letter alone, in either case. That is enough once validate has passed,
    // since it refuses words other than induced and arbitrary; no text at all means induced.
    return !typeText.empty() && std::tolower(static_cast<unsigned char>(typeText[0])) == 'a';
}

void MagnetizationOptions::add(CLI::App* cmd, const std::string& typeHelp, const std::string& directionNote)
{
    cmd->add_option("--mag-type", typeText, typeHelp)->type_name("induced|arbitrary")->default_str("induced");
    declination.add(cmd, "--mag-declination", "magnetization declination (degrees" + directionNote + ")", "DEG");
    inclination.add(cmd, "--mag-inclination", "magnetization inclination (degrees" + directionNote + ")", "DEG");
}

void MagnetizationOptions::validate(Problems& problems)
{
    declination.validate(problems);
    inclination.validate(problems);
    std::string lower = typeText;
    // Lowered on a copy, so "Arbitrary" is accepted while the message still quotes the user's
    // spelling. The cast to unsigned char is needed because tolower is undefined for negative
    // values, which a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!typeText.empty() && lower != "induced" && lower != "arbitrary")
        problems.add("--mag-type: '" + typeText + "' is not induced or arbitrary");
    // Taken silently, a magnetization direction would be ignored.
    else if ((!declination.text.empty() || !inclination.text.empty()) && !arbitrary())
        problems.add("--mag-declination and --mag-inclination need --mag-type arbitrary");
}

// The caller supplies the help for the susceptibility, and the options' names and units are the
// same wherever this group is used. Neither number is limited in sign.
void RockOptions::add(CLI::App* cmd, const std::string& susceptibilityHelp)
{
    density.add(cmd, "--density", "density contrast (kg/m^3)", "KG/M3");
    susceptibility.add(cmd, "--susceptibility", susceptibilityHelp, "CGS");
}

void RockOptions::validate(Problems& problems)
{
    density.validate(problems);
    susceptibility.validate(problems);
}

void InputGroup::add(CLI::App* cmd)
{
    // Texts that need no conversion are bound straight into input. Those that do, such as the gap
    // markers and the policies, go to members of this group, and reach input when validate has
    // run.
    cmd->add_option("INPUT", input.path,
                    "survey lines: CSV or other delimited text (columns between blanks, GMT tables), XYZ (.xyz), "
                    "ASEG-GDF2 (.dat beside its .dfn), netCDF line data (.nc); '-': standard input, as delimited "
                    "text")
        ->required();
    cmd->add_option("--column", input.column, "value column to filter")
        ->type_name("COLUMN")
        ->default_str("the only numeric column that is no coordinate, distance, elevation, time or line number");
    cmd->add_option("--line-column", input.lineColumn, "column telling the lines apart")
        ->type_name("COLUMN")
        ->default_str("line, when present");
    cmd->add_option("--x-column", input.xColumn, "easting coordinate column")
        ->type_name("COLUMN")
        ->default_str("x or easting");
    cmd->add_option("--y-column", input.yColumn, "northing coordinate column")
        ->type_name("COLUMN")
        ->default_str("y or northing");
    cmd->add_option("--lon-column", input.lonColumn, "longitude column (degrees, WGS-84), used without x/y columns")
        ->type_name("COLUMN")
        ->default_str("lon, long or longitude");
    cmd->add_option("--lat-column", input.latColumn, "latitude column (degrees, WGS-84)")
        ->type_name("COLUMN")
        ->default_str("lat or latitude");
    interval.add(cmd, "--interval", "sample interval, greater than 0, in the coordinates' unit",
                 NumberOption::Rule::Positive, "M");
    // NumberOption::add returns nothing, so the option is looked up again by name to give the help
    // its default.
    cmd->get_option("--interval")->default_str("from the coordinates");
    azimuth.add(cmd, "--azimuth", "line direction, degrees clockwise from north", "DEG");
    cmd->get_option("--azimuth")->default_str("from the coordinates");
    cmd->add_option("--nodata", nodataText,
                    "values that mark gaps besides empty cells, '*' and NaN, for example -99999,1e31; gaps are "
                    "filled for the transform and left empty in the output. Values that look like dummies stop "
                    "the run unless named here; none: take them as data")
        ->type_name("VALUE[,VALUE...]");
    cmd->add_option("--decimal", decimalText,
                    "decimal mark of the numbers: '.' or ',' (with ';', tabs or blanks between fields)")
        ->type_name("CHAR")
        ->default_str(".");
    cmd->add_flag("--force-geometry", input.geometry.force,
                  "let --interval and --azimuth replace the coordinates' spacing and direction even where they "
                  "differ by more than 1% or 10 degrees");
    cmd->add_flag(
        "--resample", input.geometry.resample,
        "interpolate irregularly spaced lines to their median station interval (or --interval) instead of failing");
    cmd->add_option("--project", projectText,
                    "distances along a straight line the stations are projected onto, at this azimuth or fitted "
                    "to them by least squares, instead of along their path (a wandering traverse); resampled")
        ->type_name("AZIMUTH|fit");
    cmd->add_option("--on-bad-line", onBadLineText,
                    "a line that cannot be used (too short, irregular, without values): fail the run, or skip it "
                    "and leave its results empty")
        ->type_name("fail|skip")
        ->default_str("fail");
    cmd->add_option("--max-gap", maxGapText,
                    "the most missing values in a row that are filled for the transform; a longer gap fails the "
                    "run or splits the line (--on-long-gap)")
        ->type_name("N")
        ->default_str(std::to_string(kDefaultMaxGap));
    cmd->add_option("--on-long-gap", onLongGapText,
                    "a gap longer than --max-gap: fail the run, or split the line there and transform its parts "
                    "separately, leaving the gap empty")
        ->type_name("fail|split")
        ->default_str("fail");
    cmd->add_option("--unit", unit, "unit of the value column, for the output column's name")
        ->type_name("UNIT")
        ->default_str("from its name's suffix");
}

void InputGroup::validate(Problems& problems)
{
    // The two numbers come first because their values are copied into input.geometry, and tested
    // against --project, further down.
    interval.validate(problems);
    azimuth.validate(problems);
    // Tested whether or not the option was given, so decimalText must start out as one of the two
    // marks. The same holds for the texts of --max-gap, --on-long-gap and --on-bad-line below,
    // which must start out valid.
    if (decimalText == "." || decimalText == ",")
        input.decimal = decimalText[0];
    else
        problems.add("--decimal: '" + decimalText + "' is no decimal mark; give . or ,");
    // Emptied first, so that a second call does not add the same markers again.
    input.nodata.clear();
    // The word none stands alone: within a list it is taken as an item, and has to pass as a
    // number.
    input.dummiesAsData = nodataText == "none";
    if (!nodataText.empty() && !input.dummiesAsData) {
        std::size_t start = 0;
        while (true) {
            // For "-99999,1e31" the first comma is at 6, which gives "-99999" and a new start at
            // 7; the second search finds no comma, the rest "1e31" is taken whole and the loop
            // ends. A bad item is reported and the items after it are still read.
            const std::size_t comma = nodataText.find(',', start);
            const std::string item = nodataText.substr(start, comma == std::string::npos ? comma : comma - start);
            const auto value = parseNumber(item);
            if (isStarDummy(item))
                ;  // stars are a gap in every format
            else if (value && !std::isnan(*value))
                input.nodata.push_back(*value);
            else
                problems.add("--nodata: '" + item + "' is not a number");
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    input.geometry.interval = interval.value;
    input.geometry.azimuth = azimuth.value;
    // Reset first, so a refused --project leaves no projection behind. The clash with the other
    // two options is tested even then, to report both mistakes in one go.
    input.geometry.project.reset();
    if (!projectText.empty()) {
        try {
            input.geometry.project = parseProjection(projectText, "--project");
        } catch (const InputError& e) {
            problems.add(e.what());
        }
        if (azimuth.value || interval.value)
            problems.add("--project finds the lines' direction and distances: it takes no --azimuth or --interval");
    }
    // The range and the whole-number test come before the conversion to size_t, which is undefined
    // for negative or too large values. 0 is allowed, and makes a single missing value a long gap.
    const auto gap = parseNumber(maxGapText);
    if (gap && *gap >= 0.0 && *gap <= static_cast<double>(kLargestMaxGap) && std::floor(*gap) == *gap)
        input.maxGap = static_cast<std::size_t>(*gap);
    else
        problems.add("--max-gap: '" + maxGapText + "' is not a whole number from 0 to " +
                     std::to_string(kLargestMaxGap));
    if (onLongGapText == "fail")
        input.onLongGap = LongGapPolicy::Fail;
    else if (onLongGapText == "split")
        input.onLongGap = LongGapPolicy::Split;
    else
        problems.add("--on-long-gap: '" + onLongGapText + "' is not fail or split");
    if (onBadLineText == "fail")
        input.onBadLine = BadLinePolicy::Fail;
    else if (onBadLineText == "skip")
        input.onBadLine = BadLinePolicy::Skip;
    else
        problems.add("--on-bad-line: '" + onBadLineText + "' is not fail or skip");
}

void PreconditionOptions::add(CLI::App* cmd)
{
    cmd->add_option("--pad", modeText,
                    "extension before the FFT: odd (point-symmetric about the end sample, tapered), mirror (even, "
                    "tapered), zero or none")
        ->type_name("odd|mirror|zero|none")
        ->default_str("odd");
    taper.add(cmd, "--taper", "length of each extension as a fraction of the line, 0 to 1",
              NumberOption::Rule::Fraction, "FRACTION");
    // Can be set after add, since it is first read when validate words a refusal.
    taper.meaning = "a fraction of the line";
    cmd->get_option("--taper")->default_str("0.5");
}

void PreconditionOptions::validate(Problems& problems)
{
    // Parsed even when --pad is not given, so modeText has to start out as a mode's name.
    try {
        pad.mode = padModeNamed(modeText);
    } catch (const InputError& e) {
        problems.add(e.what());
    }
    taper.validate(problems);
    // Without --taper, or with a refused one, pad.taper keeps the value it had.
    if (taper.value) pad.taper = *taper.value;
}

void LowPassOptions::add(CLI::App* cmd)
{
    cmd->add_option("--lowpass", text,
                    "Butterworth low-pass in the same pass: a cut-off wavelength (the lines' distance unit), "
                    "auto (each line's own, where its signal falls into the noise) or auto-survey (one for "
                    "all lines)")
        ->type_name("WAVELENGTH|auto|auto-survey")
        ->default_str("off");
    order.add(cmd, "--lowpass-order", "order of the --lowpass Butterworth filter, greater than 0",
              NumberOption::Rule::Positive, "N");
    cmd->get_option("--lowpass-order")->default_str("4");
}

void LowPassOptions::validate(Problems& problems)
{
    order.validate(problems);
    // Back to the defaults first, so that nothing of an earlier call remains when --lowpass is
    // absent or refused.
    request = LowPassRequest{};
    if (order.value) {
        // An order by itself would filter nothing, so it is reported rather than dropped silently.
        if (text.empty()) problems.add("--lowpass-order needs --lowpass");
        request.order = *order.value;
    }
    if (text.empty()) return;
    try {
        // parseLowPass returns a whole new request, which would overwrite the order set above. It
        // is held aside and put back, so "--lowpass 500 --lowpass-order 6" keeps its 6.
        const double kept = request.order;
        request = parseLowPass(text, "--lowpass");
        request.order = kept;
    } catch (const InputError& e) {
        problems.add(e.what());
    }
}

std::string LowPassOptions::nameSuffix() const
{
    // Reads request, so validate has to run first. A fixed cut-off of 500 gives "_lowpass_500m",
    // typed as 500 or as 500.0, because the number is printed and not the text.
    switch (request.mode) {
    case LowPassRequest::Mode::Off: return "";
    case LowPassRequest::Mode::Fixed: return "_lowpass_" + shortNumber(request.wavelength) + "m";
    case LowPassRequest::Mode::PerLine: return "_lowpass_auto";
    case LowPassRequest::Mode::Survey: return "_lowpass_auto_survey";
    }
    // Reached by no mode listed above; it keeps the function from ending without a value.
    return "";
}

// Six significant digits with trailing zeros dropped: 0.5 stays "0.5", and 1234567 becomes
// "1.23457e+06". The longest such text is well within the 32 characters.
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
                              ": neighbouring lines are smoothed differently and a grid of them stripes; "
                              "--lowpass auto-survey takes one cut-off for all lines");
}

std::optional<double> streamLowPass(SurveyStream& survey, const LowPassRequest& request, unsigned threads,
                                    DiagnosticSink* diagnostics, CutoffRange* range)
{
    // Returns before lineFactor is set, so the survey's own handling of lines is left as it was.
    if (request.mode == LowPassRequest::Mode::Off) return std::nullopt;
    std::optional<double> surveyCut;
    if (request.mode == LowPassRequest::Mode::Survey) {
        std::mutex mutex;
        std::vector<NoiseCutoff> estimates;
        // One cut-off for all lines has to be known before the first is filtered, hence a pass of
        // its own over the survey.
        survey.firstPass(
            [&](const ProfileLine& line, const std::vector<double>& samples) {
                // The estimate is made outside the lock, so threads wait for each other just to
                // store it. The estimates arrive in the order the threads finish, not in that of
                // the lines.
                NoiseCutoff c = lineCutoff(samples, line.interval);
                std::lock_guard lock(mutex);
                estimates.push_back(std::move(c));
            },
            threads);
        surveyCut = surveyCutoff(estimates);
        note(diagnostics, surveyCutoffNote(surveyCut, estimates.size()));
    }
    // The request and the survey's cut-off are copied into the function, as it runs after this one
    // has returned. range is kept as a pointer and must live until the last line is done.
    survey.lineFactor = [request, surveyCut, range](const ProfileLine& line, const std::vector<double>& samples) {
        LineLowPass own = lineLowPass(request, line, samples, surveyCut, "--lowpass");
        // The range is gathered where lines have cut-offs of their own; with a fixed or a survey
        // cut-off there is no spread to warn of. A line without a cut-off does not count.
        if (range && own.wavelength && request.mode == LowPassRequest::Mode::PerLine) {
            std::lock_guard lock(range->mutex);
            range->shortest = std::min(range->shortest, *own.wavelength);
            range->longest = std::max(range->longest, *own.wavelength);
        }
        return SurveyStream::LineFactor{std::move(own.factor), std::move(own.note)};
    };
    // The one cut-off that holds for all lines: the fixed wavelength, or the survey's, which is
    // empty when none was found. With a cut-off per line there is no such number, surveyCut was
    // never set, and the result is empty.
    return request.mode == LowPassRequest::Mode::Fixed ? std::optional(request.wavelength) : surveyCut;
}

void reportLinesOf(SurveyStream& survey, RunReport& report, const GlobalOptions& global)
{
    // Set before the lines start to arrive. Without --report there is no file to list them in,
    // though addLine still gets each of them.
    report.keepLines = !global.report.empty();
    // The function holds a reference, so the report must outlive the survey's run.
    survey.onLineReport = [&report](ReportLine&& line) { report.addLine(std::move(line)); };
    // The sink prints them and gives them to the report.
    formatNotes(global.diagnostics, survey.format().notes());
}

void warnLargeGain(double largestGain, const std::string& what, bool maxGainOption, DiagnosticSink* diagnostics)
{
    // snprintf cuts a message that is too long for the buffer instead of writing past it. what
    // opens the sentence, so it has to read as its subject.
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s amplified some wavelengths by %.3g (over %g): the noise of field data there becomes most of "
                  "the result; --lowpass auto (or a wavelength)%s tames it",
                  what.c_str(), largestGain, kGainWarning, maxGainOption ? " or --max-gain" : "");
    warn(diagnostics, text);
}

void CliDiagnostics::take(const Diagnostic& diagnostic)
{
    // Warnings are printed under --quiet too, and so are notes about the input, labelled "note: ".
    // Other notes carry no label and are dropped from the screen by --quiet. The report gets every
    // diagnostic, whatever was printed.
    const bool warning = diagnostic.severity == Severity::Warning;
    const char* label = warning ? "warning: " : diagnostic.aboutInput ? "note: " : "";
    if (warning || diagnostic.aboutInput || !quiet_)
        std::fprintf(stderr, "brisandel: %s%s\n", label, diagnostic.text.c_str());
    if (report_) report_->add(diagnostic);
}

void OutputOptions::add(CLI::App* cmd, const std::string& defaultName, bool table)
{
    cmd->add_option("-o,--output", output,
                    table ? "output table, delimited text (CSV) whatever the input's format ('-': standard output)"
                          : "output: the input's rows with the new column, in the format of the extension (.csv, "
                            ".xyz, .dat, .nc), else the input's ('-': standard output)")
        ->type_name("FILE")
        ->default_str("INPUT's name with _" + defaultName + " added");
    // A CLI11 check returns an empty string to accept a value and a message to refuse it, so an
    // empty name fails during the parse already, before validate.
    cmd->add_option("--name", name, "name of the output column")
        ->type_name("COLUMN")
        ->default_str(defaultName)
        ->check([](const std::string& value) {
            return value.empty() ? std::string("'' cannot be read back as a column name") : std::string();
        });
    cmd->add_option("--plot-line", plotLine, "the line to plot, by name")
        ->type_name("NAME")
        ->default_str("the first line with values");
    cmd->add_option("--plot", plot, "plot the first line's input and output (.svg or .png)")
        ->type_name("FILE")
        ->default_str("none");
    cmd->add_option("--precision", precisionText,
                    "significant digits of the computed values, 1 to 17, or full for the shortest text that reads "
                    "back to the same number; input columns are copied as they are")
        ->type_name("N|full")
        ->default_str(std::to_string(kComputedDigits));
}

void OutputOptions::validate(Problems& problems)
{
    // With no text precision keeps the value it had.
    if (precisionText.empty()) return;
    if (precisionText == "full") {
        // 0 stands for full, and cannot be confused with a number of digits, since those start at
        // 1.
        precision = 0;
        return;
    }
    auto v = parseNumber(precisionText);
    if (!v || !(*v >= 1.0 && *v <= 17.0) || std::floor(*v) != *v)
        problems.add("--precision: '" + precisionText + "' is not a whole number from 1 to 17 or full");
    else
        precision = static_cast<int>(*v);
}

std::string OutputOptions::path(const std::string& input, const std::string& channel) const
{
    // A given name is passed on as it is, "-" for standard output included.
    return output.empty() ? defaultOutputPath(input, channel) : output;
}

namespace {

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter()
    {
        // CLI11 looks its headings up by these keys; the second text is what the help prints
        // instead.
        label("SUBCOMMAND", "COMMAND");
        label("Positionals", "Arguments");
        column_width(32);
    }

    // A positional's name says what it is; a flag takes no value.
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        // A type size of 0 is how CLI11 marks a flag.
        if (opt->get_positional() || opt->get_type_size() == 0) return "";
        std::string text = " " + opt->get_type_name();
        // This bound is CLI11's mark for an option without an upper limit on its values.
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
        return text;
    }

    std::string make_option_desc(const CLI::Option* opt) const override
    {
        std::string text = opt->get_description();
        // The bracketed text is whatever default_str was given, which may be a phrase and not a
        // value.
        if (!opt->get_default_str().empty()) text += " [" + opt->get_default_str() + "]";
        if (opt->get_required() && opt->nonpositional()) text += " (required)";
        return text;
    }
};

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours, each 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i letters of a and the first j of b, so the answer
    // is in the last cell. For "ab" and "ba" two substitutions cost 2, but the swap step takes
    // d[0][0] + 1 = 1.
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    // Against an empty word, i letters cost i deletions, and in the next line j insertions.
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// A word that is empty or all dashes has no other character, and the search gives npos; the
// minimum turns that into the size, so substr returns an empty string instead of throwing.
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

std::vector<std::string> commandNames(const CLI::App& app)
{
    // With a filter CLI11 lists the commands declared, here all of them. Called without one, as in
    // chosenCommand, it gives those found on the command line.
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
    // The name ends at the first colon, comma or blank. It is sought among the command's options
    // first, then among the program's.
    const std::string name = message.substr(0, message.find_first_of(":, "));
    for (const CLI::App* a = &cmd; a; a = a->get_parent())
        for (const CLI::Option* o : a->get_options())
            if (o->check_name(name) || (o->get_positional() && o->get_name() == name)) return o;
    return nullptr;
}

bool isPointNumber(const std::string& s)
{
    // Takes "-.5" and "-.5e3", but not "-.x" or "-.5x": the quick look at three characters comes
    // first, then the whole word must be a number.
    return s.size() >= 3 && s[0] == '-' && s[1] == '.' && std::isdigit(static_cast<unsigned char>(s[2])) &&
           parseNumber(s).has_value();
}

// Whether the word is an option of the program or a command that takes a
// value, so that the next word is that value.
bool takesValue(const CLI::App& app, const std::string& word)
{
    // A word with "=" already carries its value, so the next one is not part of it. A lone "-" is
    // no option.
    if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
    const CLI::Option* option = app.get_option_no_throw(word);
    // The program's own option decides before those of the commands are asked. A name that takes a
    // value in any command counts, since it is not yet known which one was chosen.
    if (option) return option->get_items_expected_min() > 0;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (takesValue(*sub, word)) return true;
    return false;
}

}  // namespace

// Puts a 0 after the minus, "-.5" becoming "-0.5", because CLI11 reads a minus before a digit as a
// number and could take the other form for an option. It looks at the word before, so the
// arguments must be in the order typed, and it has to run before the parse.
std::vector<std::string> normaliseArguments(const CLI::App& app, std::vector<std::string> args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Words after "--" are positional whatever they begin with, and stay as they are.
        if (args[i] == "--") break;
        // After an option that takes a value the word is that value already: in "--azimuth -.5" it
        // is left as typed, so messages quote it unchanged.
        if (isPointNumber(args[i]) && !(i > 0 && takesValue(app, args[i - 1]))) args[i].insert(1, "0");
    }
    return args;
}

// A CLI11 subcommand copies its parent's formatter when it is added, so this has to be called
// before the commands are declared for their help to follow.
void useHelpFormat(CLI::App& app) { app.formatter(std::make_shared<HelpFormatter>()); }

std::string nearestName(const std::string& word, const std::vector<std::string>& names)
{
    // The value is cut off as well as the dashes, so "--densty=2" is compared as "densty".
    const std::string typed = withoutDashes(word.substr(0, word.find('=')));
    // A letter or two is near every short option.
    if (typed.size() < 3) return "";
    std::string best;
    std::vector<std::string> started;
    std::size_t bestDistance = std::string::npos;
    for (const std::string& name : names) {
        const std::string bare = withoutDashes(name);
        const std::size_t d = editDistance(typed, bare);
        // A strict comparison, so of names equally near the first listed wins.
        if (d < bestDistance) bestDistance = d, best = name;
        // Collects the names the word is the start of, which an edit distance would put far away:
        // "--field" leads to --field-declination, --field-inclination and --field-intensity. The
        // second test drops repeats, as a command and the program can share a name such as --help.
        if (bare.size() > typed.size() && bare.compare(0, typed.size(), typed) == 0 &&
            std::find(started.begin(), started.end(), name) == started.end())
            started.push_back(name);
    }
    // One slip in a short name, two in a longer one.
    const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
    // A near miss goes before the beginnings. With no names at all bestDistance is still npos, far
    // above what is allowed.
    if (bestDistance > 0 && bestDistance <= allowed) return best;
    // More than four beginnings would be a listing and not a hint, so nothing is suggested.
    if (started.empty() || started.size() > 4) return "";
    std::string list;
    for (std::size_t i = 0; i < started.size(); ++i)
        list += (i == 0 ? "" : i + 1 == started.size() ? " or " : ", ") + started[i];
    return list;
}

std::string parseErrorMessage(const CLI::App& app, const std::exception& error)
{
    // Must be the app whose parse has just failed: the chosen command and the words left over are
    // read from its state. The kinds of error are tried in turn, and one that none of them
    // recognises is passed on in CLI11's own words.
    const CLI::App* cmd = chosenCommand(app);
    const std::string where = cmd ? cmd->get_name() + ": " : "";
    const std::string help = cmd ? " (see " + cmd->get_name() + " --help)" : " (see --help)";
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        // CLI11 was given the words last to first; the first the user typed
        // is the last left over.
        std::vector<std::string> extras = app.remaining(true);
        if (cmd)
            for (const std::string& w : cmd->remaining()) extras.push_back(w);
        std::string word, option;
        for (const std::string& w : extras) {
            if (word.empty()) word = w;
            // A minus before a digit or a point begins a number, and a lone "-" is standard input,
            // so neither counts as an option.
            if (option.empty() && w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1])) &&
                w[1] != '.')
                option = w;
        }
        // An unknown option is reported ahead of a stray word, since the word may be its value:
        // after "--densty 2.5" both are left over, and the option is the mistake.
        if (!option.empty()) {
            const std::string name = option.substr(0, option.find('='));
            std::string hint = didYouMean(name, optionNames(cmd ? *cmd : app));
            // Right for another command: say which.
            if (hint.empty() && cmd) {
                std::vector<std::string> others;
                // An exact match is asked for here, not a near one. With three commands the text
                // reads "; it is an option of a, b and c".
                for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
                    if (sub != cmd && sub->get_option_no_throw(name)) others.push_back(sub->get_name());
                for (std::size_t i = 0; i < others.size(); ++i)
                    hint += (i == 0 ? "; it is an option of " : i + 1 == others.size() ? " and " : ", ") + others[i];
            }
            return where + "unknown option '" + name + "'" + hint + help;
        }
        // Without a chosen command the first stray word was in a command's place, so it is
        // compared with the commands' names.
        if (!cmd) return "unknown command '" + word + "'" + didYouMean(word, commandNames(app)) + help;
        return where + "unexpected argument '" + word + "'" + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        // With no command chosen, what is missing is the command itself, and the choices are
        // listed.
        if (!cmd) {
            const std::vector<std::string> names = commandNames(app);
            std::string list;
            for (std::size_t i = 0; i < names.size(); ++i)
                list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
            return "a command is needed: " + list + help;
        }
        // If the message names no option that is known here, the text falls through to the general
        // form at the end.
        if (const CLI::Option* o = optionOfMessage(*cmd, message))
            return where + (o->get_positional() ? o->get_name(true) : o->get_name()) + " is needed" + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (const CLI::Option* o = optionOfMessage(cmd ? *cmd : app, message)) {
            const std::string name = o->get_name();
            // These cases are told apart by words of CLI11's own messages, as one exception type
            // covers them all. A CLI11 with other wording would send them to the last return, so
            // these tests need a look when the library changes.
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
