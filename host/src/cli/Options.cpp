#include "cli/Options.h"

#include "Errors.h"
#include "PluginHost.h"
#include "io/OutputFile.h"
#include "io/Numbers.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace brisandel {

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

void NumberOption::add(CLI::App* cmd, const std::string& name, const std::string& help, Rule check,
                       const std::string& valueName)
{
    name_ = name;
    rule = check;
    cmd->add_option(name, text, help)->type_name(valueName);
}

void NumberOption::validate(Problems& problems)
{
    value.reset();
    if (text.empty()) return;
    auto v = parseNumber(text);
    switch (rule) {
    case Rule::Finite:
        if (!v)
            problems.add(name_ + ": '" + text + "' is not a number");
        else if (!std::isfinite(*v))
            problems.add(name_ + ": '" + text + "' is not a finite number");
        else
            value = v;
        break;
    case Rule::Positive:
        if (!v || !(*v > 0.0) || !std::isfinite(*v))
            problems.add(name_ + ": '" + text + "' is not a positive finite number");
        else
            value = v;
        break;
    case Rule::Fraction:
        if (!v || !std::isfinite(*v))
            problems.add(name_ + ": '" + text + "' is not a finite number");
        else if (!(*v >= 0.0 && *v <= 1.0))
            problems.add(name_ + ": " + text + " is not between 0 and 1");
        else
            value = v;
        break;
    }
}

void GlobalOptions::add(CLI::App& app)
{
    app.add_option("--plugin", plugin, "the plug-in module [brisandel.so beside the program]");
    app.add_option("--profile", profile,
                   "application profile (INI) [$XDG_CONFIG_HOME/brisandel/profile.ini, else "
                   "~/.config/brisandel/profile.ini]");
    app.add_flag("-q,--quiet", quiet, "no progress bar");
    app.add_option("--threads", threadsText, "threads for the FFTs, 1 to 256 [the machine's cores, at most 8]")
        ->type_name("COUNT");
    app.add_option("--report", report,
                   "write what the run did as JSON to FILE (settings and their sources, lines, "
                   "reference field, largest gain)")
        ->type_name("FILE.json");
}

void GlobalOptions::validate(Problems& problems)
{
    threads = 0;
    if (threadsText.empty()) return;
    auto v = parseNumber(threadsText);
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

std::string GlobalOptions::pluginPath() const { return plugin.empty() ? defaultPluginPath() : plugin; }
std::string GlobalOptions::profilePath() const { return profile.empty() ? defaultProfilePath() : profile; }

void FieldOptions::add(CLI::App* cmd, bool referenceField)
{
    declination.add(cmd, "--field-declination", "geomagnetic field declination (degrees)");
    inclination.add(cmd, "--field-inclination", "geomagnetic field inclination (degrees, down positive)");
    intensity.add(cmd, "--field-intensity", "geomagnetic field intensity (nT)");
    if (!referenceField) return;
    cmd->add_option("--igrf", igrfText,
                    "fill the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) and keep the "
                    "location in the profile [the stored location]")
        ->type_name("LON,LAT,ALT");
    cmd->add_option("--date", dateText, "date of the reference-field model [VELMORA_DATE, else today]")
        ->type_name("YYYY-MM-DD");
}

void FieldOptions::validate(Problems& problems)
{
    declination.validate(problems);
    inclination.validate(problems);
    intensity.validate(problems);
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
    return !typeText.empty() && std::tolower(static_cast<unsigned char>(typeText[0])) == 'a';
}

void MagnetizationOptions::add(CLI::App* cmd, const std::string& typeHelp, const std::string& directionNote)
{
    cmd->add_option("--mag-type", typeText, typeHelp)->type_name("TYPE");
    declination.add(cmd, "--mag-declination", "magnetization declination (degrees" + directionNote + ")");
    inclination.add(cmd, "--mag-inclination", "magnetization inclination (degrees" + directionNote + ")");
}

void MagnetizationOptions::validate(Problems& problems)
{
    declination.validate(problems);
    inclination.validate(problems);
    std::string lower = typeText;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!typeText.empty() && lower != "induced" && lower != "arbitrary")
        problems.add("--mag-type: '" + typeText + "' is not induced or arbitrary");
    // Taken silently, a magnetization direction would be ignored.
    else if ((!declination.text.empty() || !inclination.text.empty()) && !arbitrary())
        problems.add("--mag-declination and --mag-inclination need --mag-type arbitrary");
}

void RockOptions::add(CLI::App* cmd, const std::string& susceptibilityHelp)
{
    density.add(cmd, "--density", "density contrast (kg/m^3)");
    susceptibility.add(cmd, "--susceptibility", susceptibilityHelp);
}

void RockOptions::validate(Problems& problems)
{
    density.validate(problems);
    susceptibility.validate(problems);
}

void InputGroup::add(CLI::App* cmd)
{
    cmd->add_option("INPUT", input.path, "profile CSV with a header row ('-': standard input)")->required();
    cmd->add_option("--column", input.column,
                    "value column to filter [the first numeric column after the coordinates]");
    cmd->add_option("--line-column", input.lineColumn, "column telling the lines apart [line, when present]");
    cmd->add_option("--x-column", input.xColumn, "easting coordinate column [x or easting]");
    cmd->add_option("--y-column", input.yColumn, "northing coordinate column [y or northing]");
    cmd->add_option("--lon-column", input.lonColumn,
                    "longitude column (degrees, WGS-84), used without x/y columns [lon, long or longitude]");
    cmd->add_option("--lat-column", input.latColumn, "latitude column (degrees, WGS-84) [lat or latitude]");
    interval.add(cmd, "--interval", "sample interval in the coordinates' unit [from the coordinates]",
                 NumberOption::Rule::Positive, "NUMBER>0");
    azimuth.add(cmd, "--azimuth", "line direction, degrees clockwise from north [from the coordinates]");
    cmd->add_option("--nodata", nodataText,
                    "values that mark gaps besides empty cells and NaN, for example -99999,1e31; gaps are filled "
                    "for the transform and left empty in the output")
        ->type_name("VALUE[,VALUE...]");
    cmd->add_option("--decimal", decimalText,
                    "decimal mark of the numbers: '.' or ',' (with ';' or tabs between fields)")
        ->type_name("CHAR")
        ->default_str(".");
    cmd->add_flag("--resample", input.geometry.resample,
                  "interpolate irregularly spaced lines to their mean interval instead of failing");
    cmd->add_option("--on-bad-line", onBadLineText,
                    "a line that cannot be used (too short, irregular, without values): fail the run, or skip it "
                    "and leave its results empty")
        ->type_name("fail|skip")
        ->default_str("fail");
    cmd->add_option("--unit", unit, "unit of the value column, for the output column's name [from its name's suffix]")
        ->type_name("UNIT");
}

void InputGroup::validate(Problems& problems)
{
    interval.validate(problems);
    azimuth.validate(problems);
    if (decimalText == "." || decimalText == ",")
        input.decimal = decimalText[0];
    else
        problems.add("--decimal: '" + decimalText + "' is no decimal mark; give . or ,");
    input.nodata.clear();
    if (!nodataText.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = nodataText.find(',', start);
            const std::string item = nodataText.substr(start, comma == std::string::npos ? comma : comma - start);
            const auto value = parseNumber(item);
            if (value && !std::isnan(*value))
                input.nodata.push_back(*value);
            else
                problems.add("--nodata: '" + item + "' is not a number");
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    input.geometry.interval = interval.value;
    input.geometry.azimuth = azimuth.value;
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
        ->type_name("MODE")
        ->default_str("odd");
    taper.add(cmd, "--taper", "length of each extension as a fraction of the line", NumberOption::Rule::Fraction,
              "FRACTION");
    cmd->get_option("--taper")->default_str("0.5");
}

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
    cmd->add_option("--lowpass", text,
                    "Butterworth low-pass in the same pass: a cut-off wavelength (the lines' distance unit), "
                    "auto (each line's own, where its signal falls into the noise) or auto-survey (one for "
                    "all lines) [off]")
        ->type_name("WAVELENGTH|auto|auto-survey");
    order.add(cmd, "--lowpass-order", "order of the --lowpass Butterworth filter [4]", NumberOption::Rule::Positive,
              "N");
}

void LowPassOptions::validate(Problems& problems)
{
    order.validate(problems);
    request = LowPassRequest{};
    if (order.value) {
        if (text.empty()) problems.add("--lowpass-order needs --lowpass");
        request.order = *order.value;
    }
    if (text.empty()) return;
    try {
        const double kept = request.order;
        request = parseLowPass(text, "--lowpass");
        request.order = kept;
    } catch (const InputError& e) {
        problems.add(e.what());
    }
}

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

std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

void reportLowPass(const PreparedInput& input, const LowPassPlan& plan, const LowPassRequest& request)
{
    std::string out;
    if (request.mode == LowPassRequest::Mode::Survey) {
        out = plan.survey ? "brisandel: low-pass cut-off for the survey: " + shortNumber(*plan.survey) +
                                " (median of the lines' own, " + std::to_string(plan.estimates.size()) + " lines)\n"
                          : "brisandel: no low-pass: no line shows a noise floor\n";
    } else if (request.mode == LowPassRequest::Mode::PerLine) {
        for (std::size_t i = 0; i < input.lines.size(); ++i) {
            const std::string label = lineLabel(input.lines[i]);
            const NoiseCutoff& e = plan.estimates[i];
            if (plan.wavelength[i])
                out += "brisandel: " + label + ": low-pass cut-off " + shortNumber(*plan.wavelength[i]) +
                       " (noise floor " + shortNumber(e.noiseFloor) + " squared units per rad/m)\n";
            else
                out += "brisandel: " + label + ": no low-pass: " + e.reason + "\n";
        }
    }
    std::fputs(out.c_str(), stderr);
}

void warnLargeGain(double largestGain, const std::string& what, bool maxGainOption)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "brisandel: warning: %s amplified some wavelengths by %.3g (over %g): the noise of field data "
                  "there becomes most of the result; --lowpass auto (or a wavelength)%s tames it\n",
                  what.c_str(), largestGain, kGainWarning, maxGainOption ? " or --max-gain" : "");
    std::fputs(text, stderr);
}

void OutputOptions::add(CLI::App* cmd, const std::string& defaultName)
{
    cmd->add_option("-o,--output", output,
                    "output CSV ('-': standard output) [INPUT's name with _" + defaultName + " added]");
    cmd->add_option("--name", name, "name of the output column")
        ->default_str(defaultName)
        ->check([](const std::string& value) {
            return value.empty() ? std::string("'' cannot be read back as a column name") : std::string();
        });
    cmd->add_option("--plot", plot, "plot the first line's input and output (.svg or .png)");
    cmd->add_option("--precision", precisionText,
                    "significant digits of the computed values, 1 to 17, or full for the shortest text that reads "
                    "back to the same number; input columns are copied as they are")
        ->type_name("N|full")
        ->default_str(std::to_string(kComputedDigits));
}

void OutputOptions::validate(Problems& problems)
{
    if (precisionText.empty()) return;
    if (precisionText == "full") {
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
    return output.empty() ? defaultOutputPath(input, channel) : output;
}

namespace {

bool isPointNumber(const std::string& s)
{
    return s.size() >= 3 && s[0] == '-' && s[1] == '.' && std::isdigit(static_cast<unsigned char>(s[2])) &&
           parseNumber(s).has_value();
}

// Whether the word is an option of the program or a command that takes a
// value, so that the next word is that value.
bool takesValue(const CLI::App& app, const std::string& word)
{
    if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
    const CLI::Option* option = app.get_option_no_throw(word);
    if (option) return option->get_items_expected_min() > 0;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (takesValue(*sub, word)) return true;
    return false;
}

}  // namespace

std::vector<std::string> normaliseArguments(const CLI::App& app, std::vector<std::string> args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (isPointNumber(args[i]) && !(i > 0 && takesValue(app, args[i - 1]))) args[i].insert(1, "0");
    }
    return args;
}

}  // namespace brisandel
