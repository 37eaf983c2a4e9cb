/*
 * Runs a frequency-domain transform, or a chain of them, over profile lines and serves as the
 * command that exposes this to the user. A type given as name or code is looked up in the table,
 * and the user's options then become kernel settings, with bad or absent inputs rejected by an
 * InputError. For the spectrum of a line, the kernel's factors are multiplied in, optionally
 * capped, and scaled to the output unit. The straight line removed beforehand never reaches the
 * kernel, so its fate is worked out separately as a gain and a slope term. The command resolves
 * and checks its options first, then reads the input, transforms, writes the table and plots last.
 */
#include "Transform.h"

#include "Errors.h"
#include "FilterSpectrum.h"
#include "Numbers.h"
#include "Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace brisandel {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Below this |theta| the reduction to the pole and pseudo-gravity amplify
// by more than 1 / 0.3^2, about 11: worth a warning.
constexpr double kThetaWarning = 0.3;
}  // namespace

// A second code of 0 means that the transform has no separate variant for an arbitrary
// magnetization. The order of the rows is the order in which --list prints them.
const std::vector<TransformInfo>& transformTable()
{
    // Built once and kept until the program ends, which is what lets ResolvedTransform hold a bare
    // pointer to a row.
    static const std::vector<TransformInfo> table = {
        {"continuation", 11, 0, "--height (m, positive up)", "input's unit", "continued"},
        {"along-line-derivative", 21, 0, "--order [1]", "input's unit per m^order", "along_line_derivative"},
        {"vertical-derivative", 22, 0, "--order [1]", "input's unit per m^order", "vertical_derivative"},
        {"horizontal-component", 31, 0, "field direction", "nT (from a total-field anomaly in nT)",
         "horizontal_component_nt"},
        {"vertical-component", 32, 0, "field direction", "nT (from a total-field anomaly in nT)",
         "vertical_component_nt"},
        {"reduce-to-pole", 41, 42, "field direction; magnetization direction with --mag-type arbitrary", "nT",
         "reduced_to_pole_nt"},
        {"reduce-to-equator", 51, 52,
         "field direction; --aux-declination, --aux-inclination (the equatorial field); magnetization "
         "direction with --mag-type arbitrary",
         "nT", "reduced_to_equator_nt"},
        {"pseudo-gravity", 61, 0, "field direction and intensity, --density (kg/m^3), --susceptibility (CGS)",
         "mGal (from nT)", "pseudo_gravity_mgal"},
        {"pseudo-magnetic", 62, 0, "field direction and intensity, --density (kg/m^3), --susceptibility (CGS)",
         "nT (from mGal)", "pseudo_magnetic_nt"},
        {"magnetic-layer", 71, 0, "field and magnetization directions, --top, --bottom (m, positive down)",
         "nT (from a magnetization profile in A/m)", "magnetic_layer_nt"},
        {"gravity-layer", 72, 0, "--top, --bottom (m, positive down)", "mGal (from a density contrast in kg/m^3)",
         "gravity_layer_mgal"},
        {"lowpass", 81, 0, "--cutoff (wavelength, m), --order [4]", "input's unit", "lowpass"},
        {"highpass", 82, 0, "--cutoff (wavelength, m), --order [4]", "input's unit", "highpass"},
    };
    return table;
}

// Scans the table for the first row whose name or code matches. "reduce-to-pole" gives 41, or 42
// when arbitrary is set; "42" gives 42 and turns arbitrary on by itself. Names must match exactly,
// case included.
ResolvedTransform resolveTransform(std::string_view type, bool arbitrary)
{
    ResolvedTransform r;
    auto number = parseNumber(type);
    for (const auto& t : transformTable()) {
        bool byName = type == t.name;
        // The test for a non-zero second code matters: without it the input "0" would match the
        // first row that has none.
        bool byCode = number && (*number == t.code || (t.arbitraryCode && *number == t.arbitraryCode));
        if (!byName && !byCode) continue;
        r.info = &t;
        // Asking for the second code implies an arbitrary magnetization even without the flag, so
        // that kernelSettings then demands its directions.
        r.arbitrary = arbitrary || (byCode && t.arbitraryCode && *number == t.arbitraryCode);
        // A row without a second code keeps its only one: "61" with the flag stays 61, and the
        // choice travels on in r.arbitrary.
        r.code = r.arbitrary && t.arbitraryCode ? t.arbitraryCode : t.code;
        return r;
    }
    throw InputError("--type: '" + std::string(type) + "' is no transform; see --list");
}

namespace {

// Unwraps an input that has no sensible default, or throws with a message such as "continuation
// needs --height".
double need(const std::optional<double>& v, const char* option, const char* name)
{
    if (!v) throw InputError(std::string(name) + " needs " + option);
    return *v;
}

}  // namespace

// Fills in defaults for all directions first, then lets the switch check and convert what the
// chosen code requires. Settings that the code has no use for keep their defaults, and no error is
// raised for options given but not needed, apart from the magnetization directions.
KernelSettings kernelSettings(const ResolvedTransform& t, const TransformInputs& in)
{
    KernelSettings k;
    k.code = t.code;
    // The mode is set apart from the code because codes such as 61 serve both kinds of
    // magnetization.
    k.magMode = t.arbitrary ? 2 : 1;
    const char* name = t.info->name;
    // Taken silently, a magnetization direction would be ignored.
    if (!t.arbitrary && (in.magDeclination || in.magInclination))
        throw InputError("--mag-declination and --mag-inclination need --mag-type arbitrary");
    // Directions default to a vertical field (the pole), which leaves every
    // directional code harmless until the user says otherwise.
    k.fieldDeclination = in.fieldDeclination.value_or(0.0);
    k.fieldInclination = in.fieldInclination.value_or(90.0);
    k.fieldIntensity = in.fieldIntensity.value_or(50000.0);
    // The magnetization and auxiliary defaults copy the field direction already resolved in k, so
    // they have to come after it. An induced magnetization thereby ends up parallel to the field.
    k.magDeclination = in.magDeclination.value_or(k.fieldDeclination);
    k.magInclination = in.magInclination.value_or(k.fieldInclination);
    k.auxDeclination = in.auxDeclination.value_or(k.fieldDeclination);
    k.auxInclination = in.auxInclination.value_or(0.0);
    switch (t.code) {
    case 11:
        // The kernel continues by e^(|k| h) with h = depthTop - continuationBase
        // (depths positive down); a height up is a negative h.
        k.continuationBase = 0.0;
        // A height of 100 gives depthTop = -100 and a factor e^(-100 |k|), which smooths; a height
        // of -100 gives e^(100 |k|), which amplifies short wavelengths.
        k.depthTop = -need(in.height, "--height", name);
        break;
    case 21:
    // The same --order option serves the Butterworth filters below, so its default depends on the
    // code: 1 here, 4 there.
    case 22: k.derivativeOrder = in.order.value_or(1.0); break;
    case 31:
    case 32:
    case 41:
    case 42:
    case 51:
    case 52:
        // Tests the user's optionals, not k: by now k holds default directions, and an omitted
        // option could no longer be told from a given one.
        if (!in.fieldDeclination || !in.fieldInclination)
            throw InputError(std::string(name) + " needs --field-declination and --field-inclination");
        if (t.arbitrary && (!in.magDeclination || !in.magInclination))
            throw InputError(std::string(name) +
                             " with --mag-type arbitrary needs --mag-declination and --mag-inclination");
        break;
    case 61:
    case 62: {
        if (!in.fieldDeclination || !in.fieldInclination)
            throw InputError(std::string(name) + " needs --field-declination and --field-inclination");
        // Required here even though k.fieldIntensity has a default, since the magnetization is
        // computed from it and a guessed strength would scale the whole result.
        double f = need(in.fieldIntensity, "--field-intensity", name);
        double s = need(in.susceptibility, "--susceptibility", name);
        k.density = need(in.density, "--density", name);
        // Only exact zeros are refused; a negative density or susceptibility is a valid contrast
        // and passes. As an example of the conversion below, a susceptibility of 0.001 in a field
        // of 50000 nT gives 0.5 A/m.
        if (k.density == 0.0 || s == 0.0 || f == 0.0)
            throw InputError(std::string(name) + " needs a non-zero --density, --susceptibility and --field-intensity");
        // Induced magnetization of a CGS susceptibility k in a field of F nT:
        // J = 4 pi k H with H = F 1e-9 / mu0, which is k F / 100 A/m.
        k.magnetization = s * f / 100.0;
        break;
    }
    case 71:
    case 72: {
        // The kernel's layer factor for code 71 carries no mu0 / 4 pi: for a
        // magnetization in A/m its output times 1e-7 T m/A is tesla, so times
        // 100 it is nT.
        if (t.code == 71) k.outputScale = 1e-7 * 1e9;
        k.depthTop = need(in.top, "--top", name);
        k.depthBottom = need(in.bottom, "--bottom", name);
        // Depths grow downward, so the bottom must be the larger number. Written as a negated
        // comparison, the test also refuses equal depths and NaN. The gravity layer may start
        // above zero depth, the magnetic one may not.
        if (!(k.depthBottom > k.depthTop)) throw InputError(std::string(name) + " needs --bottom below --top");
        if (t.code == 71 && k.depthTop < 0.0) throw InputError(std::string(name) + " needs --top at or below 0");
        break;
    }
    case 81:
    case 82: {
        // The user thinks in wavelengths and the kernel in wavenumbers: a cut-off of 1000 m
        // becomes about 0.00628 rad/m. Zero has to be refused before the division.
        double wavelength = need(in.cutoff, "--cutoff", name);
        if (!(wavelength > 0.0)) throw InputError("--cutoff must be a positive wavelength");
        // Wavenumbers are in radians per distance unit.
        k.butterworthCutoff = kTwoPi / wavelength;
        k.butterworthOrder = in.order.value_or(4.0);
        break;
    }
    // Every code in transformTable has a case above; one added there without a case here would run
    // unchecked on the defaults.
    default: break;
    }
    return k;
}

// The sign of k only flips the imaginary part of theta, so one magnitude per direction, the
// hypotenuse of its two projected components, covers both halves of the spectrum.
double smallestTheta(const KernelSettings& k, double lineAzimuth)
{
    auto theta = [&](double d, double i) {
        ProfileDirection v = ProjectDirection(d, i, lineAzimuth);
        return std::hypot(v.x, v.z);
    };
    double t = theta(k.fieldDeclination, k.fieldInclination);
    // With its own direction the magnetization's theta divides too: in the
    // reduction to the pole and, in this kernel, in pseudo-gravity.
    if (k.magMode == 2 && (k.code == 42 || k.code == 61)) t = std::min(t, theta(k.magDeclination, k.magInclination));
    return t;
}

namespace {

// Unpacks the settings into the kernel's long argument list. Callers pass the same array as in and
// out to work in place. The outputScale is not applied here, so whoever calls this has to do it.
void runKernel(const KernelSettings& k, const SpectrumBin* in, SpectrumBin* out, std::int32_t n, double sampleInterval,
               double lineAzimuth)
{
    const GeoVector field{k.fieldIntensity, k.fieldDeclination, k.fieldInclination};
    // The magnetization and auxiliary vectors carry directions only, hence the zero intensity; the
    // strength of the magnetization goes in separately as k.magnetization.
    const GeoVector mag{0.0, k.magDeclination, k.magInclination};
    const GeoVector aux{0.0, k.auxDeclination, k.auxInclination};
    FilterSpectrum(field, mag, k.code, in, n, aux, k.magMode, out, sampleInterval, lineAzimuth, k.continuationBase,
                   k.derivativeOrder, k.butterworthOrder, k.butterworthCutoff, k.depthTop, k.depthBottom, k.density,
                   k.magnetization);
}

// The factor at zero wavenumber, in the command's unit: what becomes of a
// constant (0 when the kernel leaves it undefined or complex).
double zeroGain(const KernelSettings& k)
{
    // A one-bin spectrum: its only bin is the zero wavenumber.
    SpectrumBin zero{1.0, 0.0};
    runKernel(k, &zero, &zero, 1, 1.0, 0.0);
    // A NaN imaginary part fails the comparison with zero too and yields 0. The scale is included
    // because this gain goes straight to the trend, which does not pass through the scaling in
    // applyTransforms.
    return std::isfinite(zero.re) && zero.im == 0.0 ? zero.re * k.outputScale : 0.0;
}

}  // namespace

// The negated comparison refuses NaN along with zero and negative caps. applyTransforms does not
// repeat this check, so it has to run first.
void checkMaxGain(std::optional<double> maxGain)
{
    if (maxGain && !(*maxGain > 0.0)) throw InputError("--max-gain must be positive");
}

void applyTransform(const KernelSettings& k, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                    double lineAzimuth, std::optional<double> maxGain)
{
    applyTransforms(std::span(&k, 1), bins, n, sampleInterval, lineAzimuth, maxGain);
}

// Overwrites bins with the transformed spectrum, ready for an unnormalized inverse FFT. Since it
// also divides by n, splitting a chain over several calls would divide more than once.
void applyTransforms(std::span<const KernelSettings> chain, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                     double lineAzimuth, std::optional<double> maxGain)
{
    if (!maxGain) {
        // Each step works on the output of the one before, which multiplies the factors together
        // without a separate array.
        for (const KernelSettings& k : chain) runKernel(k, bins, bins, n, sampleInterval, lineAzimuth);
    } else {
        // The factor itself, from a spectrum of ones; capped in magnitude,
        // then applied.
        std::vector<SpectrumBin> factor(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
        // The cap must see the product of the factors, not the single steps: gains of 10 and 0.1
        // under a cap of 2 give 1 and stay untouched, whereas capping step by step would give 0.2.
        for (const KernelSettings& k : chain)
            runKernel(k, factor.data(), factor.data(), n, sampleInterval, lineAzimuth);
        const double g = *maxGain;
        for (std::int32_t j = 0; j < n; ++j) {
            SpectrumBin f = factor[static_cast<std::size_t>(j)];
            double m = std::hypot(f.re, f.im);
            // With a cap of 2, a factor 3 + 4i has magnitude 5 and becomes 1.2 + 1.6i: magnitude
            // 2, same phase. As g is positive, m cannot be zero in the divisions.
            if (m > g) {
                f.re = f.re / m * g;
                f.im = f.im / m * g;
            }
            // The copy is needed because the real part is overwritten before the imaginary part,
            // which still uses the old one, is computed.
            SpectrumBin x = bins[j];
            bins[j].re = f.re * x.re - f.im * x.im;
            bins[j].im = f.re * x.im + f.im * x.re;
        }
    }
    // An inverse FFT of the factor times the spectrum is n times too large.
    const double count = static_cast<double>(n);
    // Done once however long the chain is, because a single inverse FFT follows.
    for (std::int32_t j = 0; j < n; ++j) {
        bins[j].re /= count;
        bins[j].im /= count;
    }
    for (const KernelSettings& k : chain) {
        if (k.outputScale == 1.0) continue;
        for (std::int32_t j = 0; j < n; ++j) {
            bins[j].re *= k.outputScale;
            bins[j].im *= k.outputScale;
        }
    }
}

// Follows the removed straight line through the chain with two numbers: the gain on the line
// itself, and the constant that its slope has turned into. The cap at the end keeps the sign of
// the gain, so -3 under a cap of 2 becomes -2.
TrendRule chainTrend(std::span<const KernelSettings> chain, std::optional<double> maxGain)
{
    TrendRule t;
    for (const KernelSettings& k : chain) {
        if (k.code == 21 && k.derivativeOrder == 0.0) {
            // The zeroth derivative is the identity everywhere but at k = 0,
            // where the kernel's factor is 0: the trend comes through whole.
            continue;
        }
        if (k.code == 21 && k.derivativeOrder == 1.0) {
            // The kernel's factor i k is 0 at k = 0, yet the derivative of a
            // straight line is its slope, per sample over the interval; the
            // derivative of a constant is 0.
            t.slopePerInterval = t.gain;
            // Cleared only after its value has moved to slopePerInterval. A second first
            // derivative in the chain then moves a 0, as the derivative of a constant should.
            t.gain = 0.0;
            continue;
        }
        const double g = zeroGain(k);
        // A constant left by an earlier derivative meets this step's zero-wavenumber gain just
        // like the line does, so both numbers are multiplied.
        t.gain *= g;
        t.slopePerInterval *= g;
    }
    // The cap holds at k = 0 too, where the trend goes.
    if (maxGain && std::fabs(t.gain) > *maxGain) t.gain = std::copysign(*maxGain, t.gain);
    return t;
}

// The pipeline options come by value, so the settings made here do not reach the caller's copy.
// The trend rule depends on the chain and cap alone and is computed once for all lines.
std::vector<double> transformLines(const PreparedInput& input, std::span<const KernelSettings> chain,
                                   std::optional<double> maxGain, PipelineOptions pipeline)
{
    const TrendRule trend = chainTrend(chain, maxGain);
    // The kernel keeps nothing between calls, so lines may run side by side.
    pipeline.operationOnWorkers = true;
    pipeline.trendGain = trend.gain;
    if (trend.slopePerInterval != 0.0)
        pipeline.trendSlopeGain = [&input, s = trend.slopePerInterval](std::size_t i) {
            // The slope is counted per sample, so each line divides by its own interval: after a
            // first derivative, a slope of 2 per sample at 10 m spacing adds 0.2.
            return s / input.lines[i].interval;
        };
    return filterLines(
        input,
        [&](const ProfileLine& line, SpectrumBin* bins, std::int32_t n) {
            // May run on several threads at once, so it only reads the shared chain and cap and
            // writes nothing but the bins it was handed.
            applyTransforms(chain, bins, n, line.interval, line.azimuth, maxGain);
        },
        pipeline);
}

// CLI11 keeps references to the members bound here and fills them during parsing, so this object
// has to outlive the parse and stay where it is.
void TransformCommand::addOptions(CLI::App* cmd, const ProfileOptionAdder& addProfileOptions)
{
    cmd->add_option("-t,--type", type_, "transform: a name from --list or its code number");
    cmd->add_flag("--list", list_, "list the transforms, their inputs and units");
    // Has to come before the lookup of INPUT below, which throws when that option is not
    // registered yet.
    addProfileOptions(input_, output_, pad_, plot_, name_, "<transform's channel>");
    // Re-add INPUT as optional so that --list needs no file.
    cmd->get_option("INPUT")->required(false);
    // Stores into an optional so that kernelSettings can tell an omitted option from one given as
    // 0. The target must be a member, because the callback holds a reference to it until parsing.
    auto num = [&](const char* flag, std::optional<double>& target, const char* help) {
        cmd->add_option_function<double>(
               flag, [&target](const double& v) { target = v; }, help)
            ->check(CLI::Validator(
                [](std::string& text) -> std::string {
                    // Checks the text before CLI11 converts it, turning away infinities and NaN;
                    // an empty string returned means accepted.
                    auto v = parseNumber(text);
                    if (!v || !std::isfinite(*v)) return "'" + text + "' is not a finite number";
                    return {};
                },
                "NUMBER", "finite"))
            ->type_name("NUMBER");
    };
    num("--height", inputs_.height, "continuation height (m, positive up; negative continues down)");
    num("--order", inputs_.order, "derivative order [1], or Butterworth order [4]");
    num("--cutoff", inputs_.cutoff, "Butterworth cut-off wavelength (the line's distance unit)");
    num("--top", inputs_.top, "layer top depth (m, positive down)");
    num("--bottom", inputs_.bottom, "layer bottom depth (m, positive down)");
    num("--field-declination", inputs_.fieldDeclination, "geomagnetic field declination (degrees)");
    num("--field-inclination", inputs_.fieldInclination, "geomagnetic field inclination (degrees, down positive)");
    num("--field-intensity", inputs_.fieldIntensity, "geomagnetic field intensity (nT)");
    cmd->add_option("--mag-type", magType_, "magnetization: induced or arbitrary")
        ->check(CLI::IsMember({"induced", "arbitrary"}, CLI::ignore_case));
    num("--mag-declination", inputs_.magDeclination, "magnetization declination (degrees)");
    num("--mag-inclination", inputs_.magInclination, "magnetization inclination (degrees)");
    num("--aux-declination", inputs_.auxDeclination,
        "auxiliary (equatorial) field declination (degrees) [the field's]");
    num("--aux-inclination", inputs_.auxInclination, "auxiliary field inclination (degrees) [0]");
    num("--density", inputs_.density, "density contrast (kg/m^3)");
    num("--susceptibility", inputs_.susceptibility, "susceptibility contrast (CGS); magnetization k F / 100 A/m");
    num("--max-gain", maxGain_, "cap the factor's magnitude at G, keeping its phase [off]");
}

// Listing returns before any other check, so it works without a type or an input. Otherwise the
// options are validated before the input is read, and a mistake in them costs no waiting.
int TransformCommand::run(const GlobalOptions& global)
{
    if (list_) {
        std::string text = "code  name                   output unit; inputs\n";
        for (const auto& t : transformTable()) {
            char line[512];
            std::string codes = std::to_string(t.code) + (t.arbitraryCode ? "/" + std::to_string(t.arbitraryCode) : "");
            std::snprintf(line, sizeof line, "%-5s %-22s %s; %s\n", codes.c_str(), t.name, t.unit, t.inputs);
            text += line;
        }
        text += "Codes 42 and 52 are reduce-to-pole and reduce-to-equator with --mag-type arbitrary.\n";
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (type_.empty()) throw InputError("transform needs --type (see --list)");
    if (input_.path.empty()) throw InputError("transform needs an INPUT file");
    // The option's check admits only two words, so the first letter, in either case, decides. Left
    // out, the magnetization counts as induced.
    bool arbitrary = !magType_.empty() && (magType_[0] == 'a' || magType_[0] == 'A');
    ResolvedTransform t = resolveTransform(type_, arbitrary);
    KernelSettings settings = kernelSettings(t, inputs_);
    checkMaxGain(maxGain_);
    const std::string channel = name_.empty() ? t.info->channel : name_;

    if (!plot_.empty()) checkPlotPath(plot_);
    std::string output = output_.empty() ? defaultOutputPath(input_.path, channel) : output_;
    checkOutputPath(input_.path, output, nullptr, channel);
    // The output path is checked on both sides of this call: first with the names alone, then
    // again with the table that has been read.
    PreparedInput input = prepareInput(input_);
    checkOutputPath(input_.path, output, &input.table, channel);

    if (t.code == 41 || t.code == 42 || t.code == 61) {
        // Starts at infinity so that the first line always replaces it. The warning does not stop
        // the run; a smallest theta of 0.2, for example, reports an amplification of up to 25.
        double smallest = INFINITY;
        for (const auto& line : input.lines) smallest = std::min(smallest, smallestTheta(settings, line.azimuth));
        if (smallest < kThetaWarning)
            std::fprintf(stderr,
                         "brisandel: warning: the field is nearly horizontal in the plane of a line (smallest "
                         "|theta| %.3g): %s amplifies by up to %.3g%s\n",
                         smallest, t.info->name, 1.0 / (smallest * smallest), maxGain_ ? "" : "; consider --max-gain");
    }

    Progress progress(progressWanted(global.quiet, input.lines.size()), t.info->name);
    PipelineOptions pipeline;
    pipeline.pad = pad_;
    pipeline.threads = threadCount(global);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    std::vector<double> result = transformLines(input, std::span(&settings, 1), maxGain_, pipeline);
    progress.finish();
    // Written before the plot, so a failure while plotting leaves the results on disk.
    writeCsvWithColumn(input.table, channel, result, output);
    if (!plot_.empty()) {
        const ProfileLine& line = input.lines.front();
        PlotPanel top{input.valueName, {{{}, input.valueName, false}}};
        PlotPanel bottom{channel, {{{}, channel, false}}};
        std::vector<double> d;
        for (std::size_t i = 0; i < line.rows.size(); ++i) {
            // Position i along the line and row r in the table differ: values and results are
            // indexed by row, distances by position. Without distances, position 2 at a 25 m
            // interval is drawn at 50 m. Only the first line is plotted.
            std::size_t r = line.rows[i];
            top.curves[0].values.push_back(input.values[r]);
            bottom.curves[0].values.push_back(result[r]);
            d.push_back(line.distance.empty() ? line.interval * static_cast<double>(i) : line.distance[i]);
        }
        plotProfiles(plot_, std::string("Brisandel ") + t.info->name, "distance along the line (m)", d, top, bottom);
    }
    return 0;
}

}  // namespace brisandel
