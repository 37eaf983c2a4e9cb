// brisandel: filters potential-field profiles with the Brisandel plug-in.
#include "Commands.h"
#include "Errors.h"
#include "Numbers.h"
#include "Transform.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>
#include <cstdio>
#include <exception>

using namespace brisandel;

namespace {

// Option values in C notation that must be finite: CLI11's own conversion
// accepts "nan" and "inf".
const CLI::Validator Finite(
    [](std::string& text) -> std::string {
        // An empty string tells CLI11 that the value passed; any other text is the error shown to
        // the user.
        auto v = parseNumber(text);
        if (!v) return "'" + text + "' is not a number";
        if (!std::isfinite(*v)) return "'" + text + "' is not a finite number";
        return {};
    },
    "NUMBER", "finite");

const CLI::Validator Positive(
    [](std::string& text) -> std::string {
        auto v = parseNumber(text);
        // Written as !(*v > 0.0) so that NaN fails too; infinity passes that comparison and needs
        // the second test.
        if (!v || !(*v > 0.0) || !std::isfinite(*v)) return "'" + text + "' is not a positive finite number";
        return {};
    },
    "NUMBER>0", "positive");

// The target stays empty unless the option is given, so later code can tell a missing value from
// 0. It is captured by reference and must outlive the parsing.
void addOptional(CLI::App* app, const std::string& name, std::optional<double>& target, const std::string& help,
                 const CLI::Validator& check = Finite)
{
    app->add_option_function<double>(
           name, [&target](const double& v) { target = v; }, help)
        ->check(check)
        ->type_name("NUMBER");
}

// Input, geometry, padding and output options shared by filter and transform.
void addProfileOptions(CLI::App* cmd, InputOptions& input, std::string& output, PadOptions& pad, std::string& plot,
                       std::string& name, const std::string& defaultName)
{
    cmd->add_option("INPUT", input.path, "profile CSV with a header row ('-': standard input)")->required();
    cmd->add_option("-o,--output", output,
                    "output CSV ('-': standard output) [INPUT's name with _" + defaultName + " added]");
    // default_str changes only the help text: without the option, name keeps the value it came
    // with. The same holds for the other options here that use it.
    cmd->add_option("--name", name, "name of the output column")->default_str(defaultName);
    cmd->add_option("--column", input.column,
                    "value column to filter [the first numeric column after the coordinates]");
    cmd->add_option("--line-column", input.lineColumn, "column telling the lines apart [line, when present]");
    cmd->add_option("--x-column", input.xColumn, "easting coordinate column [x or easting]");
    cmd->add_option("--y-column", input.yColumn, "northing coordinate column [y or northing]");
    addOptional(cmd, "--interval", input.geometry.interval,
                "sample interval in the coordinates' unit [from the coordinates]", Positive);
    addOptional(cmd, "--azimuth", input.geometry.azimuth,
                "line direction, degrees clockwise from north [from the coordinates]");
    cmd->add_flag("--resample", input.geometry.resample,
                  "interpolate irregularly spaced lines to their mean interval instead of failing");
    cmd->add_option_function<std::string>(
           "--pad",
           [&pad](const std::string& v) {
               // Anything but "none" and "zero" becomes Mirror; the IsMember check below has by
               // then refused every word but the three.
               pad.mode = v == "none" ? PadMode::None : v == "zero" ? PadMode::Zero : PadMode::Mirror;
           },
           "extension before the FFT: none, mirror (with a cosine taper) or zero")
        ->check(CLI::IsMember({"none", "mirror", "zero"}))
        ->type_name("MODE")
        ->default_str("mirror");
    // NaN is neither below 0 nor above 1, so the range alone would not stop it; Finite does.
    cmd->add_option("--taper", pad.taper, "length of each extension as a fraction of the line")
        ->check(Finite)
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("FRACTION")
        ->default_str("0.5");
    cmd->add_option("--plot", plot, "plot the first line's input and output (.svg or .png)");
}

// CLI11 takes "-33.9" for a cluster of short options. Negative numbers are
// common here (longitudes, azimuths, heights), so they are rewritten before
// parsing: an option's negative value is joined to it ("--azimuth=-30"), and
// when a positional is negative all positionals go after "--", in order.
bool isNegativeNumber(const std::string& s)
{
    // Only the first two characters count: "-33.9" and "-.5" are numbers, "-o" is an option, and a
    // lone "-" (standard input) is too short to match.
    return s.size() >= 2 && s[0] == '-' && (std::isdigit(static_cast<unsigned char>(s[1])) || s[1] == '.');
}

// Sorts the words into options and positionals first, only to learn whether a positional is
// negative. If none is, that sorting is dropped and the original order is kept; if one is, the
// command line is put together anew from the two lists.
std::vector<std::string> normaliseArguments(int argc, char** argv)
{
    // The options that take no value. A new flag has to be listed here, or the word after it would
    // be taken for its value and lost as a positional.
    static const std::set<std::string> flags{"-q",     "--quiet", "--resample", "--json",
                                             "--list", "-h",      "--help",     "--version"};
    std::vector<std::string> in(argv + 1, argv + argc), options, positionals;
    bool negativePositional = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        // Behind "--" every word is a positional, even one that starts with a dash.
        if (a == "--") {
            for (++i; i < in.size(); ++i) {
                negativePositional |= isNegativeNumber(in[i]);
                positionals.push_back(in[i]);
            }
            break;
        }
        bool isOption = a.size() > 1 && a[0] == '-' && !isNegativeNumber(a);
        if (!isOption) {
            negativePositional |= isNegativeNumber(a);
            positionals.push_back(a);
            continue;
        }
        // A long option with "=" carries its value already. Of the short ones only -o and -t take
        // the next word, so another short option with a value must be added here.
        bool takesValue =
            !flags.count(a) && a.find('=') == std::string::npos && (a.rfind("--", 0) == 0 || a == "-o" || a == "-t");
        if (takesValue && i + 1 < in.size()) {
            // Joining with "=" works for long options only; -o and -t keep their value as a
            // separate word.
            if (isNegativeNumber(in[i + 1]) && a.rfind("--", 0) == 0) {
                options.push_back(a + "=" + in[i + 1]);
            } else {
                options.push_back(a);
                // The value goes along whatever it looks like, so that it stays behind its option
                // when the positionals are moved away.
                options.push_back(in[i + 1]);
            }
            ++i;
            continue;
        }
        options.push_back(a);
    }
    std::vector<std::string> out;
    if (!negativePositional || positionals.empty()) {
        // Unchanged order, only the joined values.
        out.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            const std::string& a = in[i];
            if (a == "--") {
                // The separator and all that follows are copied untouched, since CLI11 reads no
                // options there.
                out.insert(out.end(), in.begin() + static_cast<long>(i), in.end());
                break;
            }
            bool isOption =
                a.size() > 2 && a.rfind("--", 0) == 0 && a.find('=') == std::string::npos && !flags.count(a);
            // "--azimuth -30" becomes "--azimuth=-30" here, and the extra step of i keeps -30 from
            // being copied a second time.
            if (isOption && i + 1 < in.size() && isNegativeNumber(in[i + 1])) {
                out.push_back(a + "=" + in[i + 1]);
                ++i;
            } else {
                out.push_back(a);
            }
        }
        return out;
    }
    // The subcommand is the first positional; the rest follow "--".
    out.push_back(positionals.front());
    // "--quiet igrf -33.9 18.4 0 --json" becomes "igrf --quiet --json -- -33.9 18.4 0". A global
    // option may thus end up behind the command, where it is found only because main() turns on
    // fallthrough.
    out.insert(out.end(), options.begin(), options.end());
    out.push_back("--");
    out.insert(out.end(), positionals.begin() + 1, positionals.end());
    return out;
}

}  // namespace

// Declares the options, parses the rewritten arguments, then runs the one command chosen. The
// options write into local variables through references, so these are declared outside the try
// blocks and live until the command returns. A wrong command line and an InputError end with 2,
// other exceptions derived from std::exception with 1.
int main(int argc, char** argv)
{
    CLI::App app{"brisandel: potential-field profile filters. Turns gravity profiles into the magnetic "
                 "anomaly of the same bodies (Poisson's relation) with the Brisandel plug-in, and runs the "
                 "kernel's other transforms.",
                 "brisandel"};
    app.set_version_flag("--version", std::string("brisandel ") + BRISANDEL_VERSION);
    // Exactly one command: none or two is a parse error.
    app.require_subcommand(1);
    // Lets global options stand after the command's name. A subcommand takes this setting over
    // when it is created, so the call has to come before the first add_subcommand.
    app.fallthrough();
    app.footer("Distances are in the coordinates' unit (metres for the physics), angles in degrees, gravity in "
               "mGal, magnetic fields in nT. Exit codes: 0 success, 2 bad input or option, 1 other failure.");

    GlobalOptions global;
    app.add_option("--plugin", global.plugin, "the plug-in module [brisandel.so beside the program]");
    app.add_option("--profile", global.profile,
                   "application profile (INI) [$XDG_CONFIG_HOME/brisandel/profile.ini, else "
                   "~/.config/brisandel/profile.ini]");
    app.add_flag("-q,--quiet", global.quiet, "no progress bar");
    app.add_option("--threads", global.threads, "threads for the FFTs [the machine's cores, at most 8]")
        ->check(CLI::Range(1u, 256u));

    // filter
    FilterOptions filter;
    // Kept as text while parsing and converted in the run stage below, where a bad value is
    // reported as an InputError.
    std::string igrfText, dateText;
    std::string magType;
    auto* filterCmd = app.add_subcommand("filter", "pseudo-magnetic filter of gravity profiles through the plug-in");
    addProfileOptions(filterCmd, filter.input, filter.output, filter.pad, filter.plot, filter.name, "pseudomag_nt");
    auto& st = filter.settings;
    addOptional(filterCmd, "--density", st.density, "density contrast (kg/m^3)");
    addOptional(filterCmd, "--susceptibility", st.susceptibility, "susceptibility contrast (CGS)");
    addOptional(filterCmd, "--field-declination", st.fieldDeclination, "geomagnetic field declination (degrees)");
    addOptional(filterCmd, "--field-inclination", st.fieldInclination,
                "geomagnetic field inclination (degrees, down positive)");
    addOptional(filterCmd, "--field-intensity", st.fieldIntensity, "geomagnetic field intensity (nT)");
    filterCmd->add_option("--mag-type", magType, "magnetization: induced or arbitrary (direction below)")
        ->check(CLI::IsMember({"induced", "arbitrary"}, CLI::ignore_case));
    addOptional(filterCmd, "--mag-declination", st.magDeclination,
                "magnetization declination (degrees; arbitrary only)");
    addOptional(filterCmd, "--mag-inclination", st.magInclination,
                "magnetization inclination (degrees; arbitrary only)");
    filterCmd
        ->add_option("--igrf", igrfText,
                     "fill the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) and keep the "
                     "location in the profile [the stored location]")
        ->type_name("LON,LAT,ALT");
    filterCmd->add_option("--date", dateText, "date of the reference-field model [VELMORA_DATE, else today]")
        ->type_name("YYYY-MM-DD");

    // igrf
    double lon = 0, lat = 0, alt = 0;
    bool json = false;
    std::string igrfDate;
    auto* igrfCmd = app.add_subcommand("igrf", "the IGRF field at a location");
    // Longitude comes before latitude. Southern and western positions are negative positionals,
    // the case that normaliseArguments moves behind "--".
    igrfCmd->add_option("LON", lon, "longitude (degrees, east positive)")->required()->check(Finite);
    igrfCmd->add_option("LAT", lat, "latitude (degrees, north positive)")->required()->check(Finite);
    igrfCmd->add_option("ALT", alt, "altitude above the WGS-84 ellipsoid (m)")->required()->check(Finite);
    igrfCmd->add_option("--date", igrfDate, "model date [VELMORA_DATE, else today]")->type_name("YYYY-MM-DD");
    igrfCmd->add_flag("--json", json, "print {\"declination_deg\":…,\"inclination_deg\":…,\"intensity_nt\":…}");

    // demo
    std::string demoDir, demoPlot;
    auto* demoCmd = app.add_subcommand("demo", "filter a synthetic profile over buried bodies and compare it "
                                               "with their exact magnetic anomaly");
    demoCmd->add_option("OUTDIR", demoDir, "folder for demo.csv and the plot")->default_str("out");
    demoCmd->add_option("--plot", demoPlot, "the plot (.svg or .png) [OUTDIR/demo.svg]");

    // transform
    TransformCommand transform;
    auto* transformCmd = app.add_subcommand("transform", "any of the kernel's transforms, without the plug-in");
    // addProfileOptions is local to this file, so it is handed over as a callback; the transform
    // command passes in its own variables and default column name.
    transform.addOptions(transformCmd, [&](InputOptions& in, std::string& out, PadOptions& pad, std::string& plot,
                                           std::string& name, const std::string& defaultName) {
        addProfileOptions(transformCmd, in, out, pad, plot, name, defaultName);
    });

    try {
        std::vector<std::string> args = normaliseArguments(argc, argv);
        // CLI11 parses a vector from its end.
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive as exceptions as well, with exit code 0; app.exit prints
        // their text.
        if (e.get_exit_code() == 0) return app.exit(e);
        // Without a command CLI11 reports the missing command before an
        // unknown word; the word is what the user needs to see.
        const std::vector<std::string> extras = app.remaining();
        // For "brisandel fliter" no command was recognised and "fliter" is left over, so the
        // message names that word.
        if (app.get_subcommands().empty() && !extras.empty()) {
            std::fprintf(stderr, "brisandel: unknown option or command '%s' (see --help)\n", extras.front().c_str());
            return 2;
        }
        // All other parse errors end with 2 in place of CLI11's own exit codes, in keeping with
        // the codes listed in the footer.
        std::fprintf(stderr, "brisandel: %s (see --help)\n", e.what());
        return 2;
    }

    try {
        // A subcommand converts to true when it was given on the command line.
        if (*filterCmd) {
            // Set only when the option was given, so that an absent --mag-type stays distinct from
            // "induced" (0). The check ignores case but leaves the text as typed, hence both
            // letters.
            if (!magType.empty()) st.magType = (magType[0] == 'a' || magType[0] == 'A') ? 1 : 0;
            // An absent type counts as induced here: --mag-declination alone is refused, and needs
            // --mag-type arbitrary beside it.
            if ((st.magDeclination || st.magInclination) && st.magType.value_or(0) != 1)
                throw InputError("--mag-declination and --mag-inclination need --mag-type arbitrary");
            // Only a density given as 0 is refused; an absent one is passed on unset.
            if (st.density && *st.density == 0.0)
                throw InputError("--density: 0 has no pseudo-magnetic anomaly (Poisson's relation divides by it)");
            if (!igrfText.empty()) filter.igrf = parseLocation(igrfText, "--igrf");
            if (!dateText.empty()) filter.date = parseDate(dateText, "--date");
            return runFilter(global, filter);
        }
        if (*igrfCmd) {
            std::optional<ModelDate> date;
            // Without --date the optional stays empty, and runIgrf is left to choose the date.
            if (!igrfDate.empty()) date = parseDate(igrfDate, "--date");
            return runIgrf(lon, lat, alt, date, json);
        }
        if (*demoCmd) return runDemo(global, demoDir, demoPlot);
        if (*transformCmd) return transform.run(global);
    } catch (const InputError& e) {
        std::fprintf(stderr, "brisandel: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // A write that fails after the work is done, such as a plot cut short, ends here with 1,
        // apart from the 2 for bad input.
        std::fprintf(stderr, "brisandel: %s\n", e.what());
        return 1;
    }
    // Not reached by a normal run, since parsing has already insisted on one of the four commands.
    return 0;
}
