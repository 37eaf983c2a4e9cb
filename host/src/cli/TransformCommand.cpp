// `brisandel transform`: any of the kernel's fifteen transforms, called
// directly (not through the plug-in), with each code's inputs in the user's
// terms.
#include "cli/Command.h"

#include "Errors.h"
#include "LineInput.h"
#include "Progress.h"
#include "SurveyStream.h"
#include "HostMath.h"
#include "TransformSettings.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace brisandel {

namespace {

// Below this |theta| the reduction to the pole and pseudo-gravity amplify
// by more than 1 / 0.3^2, about 11: worth a warning.
constexpr double kThetaWarning = 0.3;

// One object goes through addOptions, validate and run in that order: addOptions binds the options
// to the members, validate copies the numbers into inputs_, and run builds a Step from each --type
// text. The chain then goes one of two ways. Without a low-pass request streamChain takes the
// survey line by line; with one, run loads the whole survey, plans the low-pass from it and
// transforms it in memory. Both ways add one new channel and can plot the first line.
class TransformCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        cmd->add_option("-t,--type", types_,
                        "transform: a name from --list or its code number; several run as one product of factors "
                        "in the order given, each NAME[:height=H,order=N,cutoff=W,top=T,bottom=B] with its own "
                        "values (the options below hold for every step that gives none)")
            ->type_name("NAME[:KEY=VALUE,...]")
            // One value per --type, so that INPUT after it stays INPUT.
            ->allow_extra_args(false);
        cmd->add_flag("--list", list_, "list the transforms, their inputs and units");
        input_.add(cmd);
        // --list needs no file.
        cmd->get_option("INPUT")->required(false);
        // This default is only text for the help; run builds the real name when none is given,
        // because it depends on the steps.
        output_.add(cmd, "<transform's channel>");
        precondition_.add(cmd);
        height_.add(cmd, "--height", "continuation height (m, positive up; negative continues down)");
        // One number serves two kinds of step whose defaults differ, so no single default can be
        // set here.
        order_.add(cmd, "--order", "derivative order [1], or Butterworth order [4]");
        cutoff_.add(cmd, "--cutoff", "Butterworth cut-off wavelength (the line's distance unit)");
        top_.add(cmd, "--top", "layer top depth (m, positive down)");
        bottom_.add(cmd, "--bottom", "layer bottom depth (m, positive down)");
        field_.add(cmd, false);
        magnetization_.add(cmd, "magnetization: induced or arbitrary", "");
        auxDeclination_.add(cmd, "--aux-declination",
                            "auxiliary (equatorial) field declination (degrees) [the field's]");
        auxInclination_.add(cmd, "--aux-inclination", "auxiliary field inclination (degrees) [0]");
        rock_.add(cmd, "susceptibility contrast (CGS); magnetization k F / 100 A/m");
        maxGain_.add(cmd, "--max-gain", "cap the factor's magnitude at G, keeping its phase [off]");
        lowPass_.add(cmd);
    }

    void validate(Problems& problems) override
    {
        input_.validate(problems);
        precondition_.validate(problems);
        for (NumberOption* o :
             {&height_, &order_, &cutoff_, &top_, &bottom_, &auxDeclination_, &auxInclination_, &maxGain_})
            o->validate(problems);
        field_.validate(problems);
        magnetization_.validate(problems);
        rock_.validate(problems);
        lowPass_.validate(problems);
        // checkMaxGain reports by throwing while validate gathers problems, so its InputError
        // becomes one more entry and the copying below still takes place.
        try {
            checkMaxGain(maxGain_.value);
        } catch (const InputError& e) {
            problems.add(e.what());
        }
        // The steps are built from these copies and not from the options, so validate has to come
        // before run. A new input must be copied here too, or no step will see it.
        inputs_.height = height_.value;
        inputs_.order = order_.value;
        inputs_.cutoff = cutoff_.value;
        inputs_.top = top_.value;
        inputs_.bottom = bottom_.value;
        inputs_.fieldDeclination = field_.declination.value;
        inputs_.fieldInclination = field_.inclination.value;
        inputs_.fieldIntensity = field_.intensity.value;
        inputs_.magDeclination = magnetization_.declination.value;
        inputs_.magInclination = magnetization_.inclination.value;
        inputs_.auxDeclination = auxDeclination_.value;
        inputs_.auxInclination = auxInclination_.value;
        inputs_.density = rock_.density.value;
        inputs_.susceptibility = rock_.susceptibility.value;
    }

    int run(const GlobalOptions& global) override;

private:
    static int list();

    // The steps as typed, in the order given. They are parsed in run, so a mistake inside one
    // shows there and not in validate.
    std::vector<std::string> types_;
    bool list_ = false;
    InputGroup input_;
    OutputOptions output_;
    PreconditionOptions precondition_;
    NumberOption height_, order_, cutoff_, top_, bottom_, auxDeclination_, auxInclination_, maxGain_;
    FieldOptions field_;
    MagnetizationOptions magnetization_;
    RockOptions rock_;
    LowPassOptions lowPass_;
    // The values a step falls back on. parseStep takes them by value, so a KEY=VALUE in one step
    // does not leak into the next.
    TransformInputs inputs_;
};

// One step of a chain: NAME[:KEY=VALUE,...], the keys overriding the
// run's options for this step.
struct Step {
    ResolvedTransform transform;
    // What the kernel computes with, the step's own values already merged in. The cut-off is held
    // here as a wavenumber, not as the wavelength the user typed.
    KernelSettings settings;
};

// Splits off the name at the first colon, then walks the comma-separated items and writes each
// value over the copy in inputs. For X:height=50,order=2 the first item ends at the comma,
// position 11, and the second at the text's end, 19; start is then 20 and the loop stops. A key
// given twice keeps its last value, and an unknown key or a value that is not finite throws
// InputError.
Step parseStep(const std::string& text, TransformInputs inputs, bool arbitrary)
{
    const std::size_t colon = text.find(':');
    // Without a colon substr takes the whole text, so a bare name or code number needs no case of
    // its own.
    const std::string name = text.substr(0, colon);
    if (colon != std::string::npos) {
        // Pointers to members let one loop serve all the keys. A new key needs a row here and a
        // mention in the error message below, which spells the names out.
        const std::pair<const char*, std::optional<double> TransformInputs::*> keys[] = {
            {"height", &TransformInputs::height},
            {"order", &TransformInputs::order},
            {"cutoff", &TransformInputs::cutoff},
            {"top", &TransformInputs::top},
            {"bottom", &TransformInputs::bottom}};
        std::size_t start = colon + 1;
        // The test is <= so that an empty last item is still read: when the text ends in its colon
        // or in a comma, start equals the size, the key comes out empty and is refused as unknown.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(',', start), text.size());
            const std::string item = text.substr(start, end - start);
            const std::size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            // An item without an equals sign and a number parseNumber gives nothing for both end
            // up as NaN, so the one isfinite test below refuses them along with infinities.
            const std::optional<double> parsed =
                eq == std::string::npos ? std::nullopt : parseNumber(std::string_view(item).substr(eq + 1));
            const double value = parsed.value_or(NAN);
            bool known = false;
            for (const auto& [k, member] : keys)
                if (key == k) {
                    known = true;
                    if (!std::isfinite(value))
                        throw InputError("--type " + text + ": '" + item + "' needs a finite number");
                    inputs.*member = value;
                }
            if (!known)
                throw InputError("--type " + text + ": '" + key + "' is not one of height, order, cutoff, top, bottom");
            start = end + 1;
        }
    }
    Step step;
    // The name is resolved after the items, so a text with both a bad key and an unknown name is
    // refused for the key. kernelSettings comes last because it needs the resolved transform and
    // the overridden inputs.
    step.transform = resolveTransform(name, arbitrary);
    step.settings = kernelSettings(step.transform, inputs);
    return step;
}

// What a step did, for the output column's name.
std::string stepLabel(const Step& s)
{
    const KernelSettings& k = s.settings;
    switch (s.transform.code) {
    case Continuation: {
        // Recovers the height, positive up, from the two depths: a base of 0 and a top of -50 give
        // 50 and the label continued_up_50m, while a top of 50 gives continued_down_50m. Zero
        // counts as up.
        const double up = k.continuationBase - k.depthTop;
        return std::string("continued_") + (up >= 0.0 ? "up_" : "down_") + shortNumber(std::fabs(up)) + "m";
    }
    case AlongLineDerivative:
    case VerticalDerivative:
        // Order 1 keeps the plain channel name. Any other order has to show, or chains that differ
        // only in the order would get the same column name.
        return std::string(s.transform.info->channel) +
               (k.derivativeOrder == 1.0 ? "" : "_order_" + shortNumber(k.derivativeOrder));
    case ButterworthLowPass:
    case ButterworthHighPass:
        // Turns the wavenumber back into the wavelength the user typed: 500 is held as about
        // 0.01257, and 2 pi over that is 500 again.
        return std::string(s.transform.info->channel) + "_" + shortNumber(kTwoPi / k.butterworthCutoff) + "m";
    default: return s.transform.info->channel;
    }
}

// Whether the step amplifies short wavelengths without bound: downward
// continuation, a derivative of order 1 or more, the pseudo-magnetic
// transform.
bool amplifies(const KernelSettings& k)
{
    switch (k.code) {
    // The same difference as in stepLabel with its sign turned, so positive means down; a height
    // of zero does not count as amplifying.
    case Continuation: return k.depthTop - k.continuationBase > 0.0;
    case AlongLineDerivative:
    case VerticalDerivative: return k.derivativeOrder >= 1.0;
    case PseudoMagnetic: return true;
    default: return false;
    }
}

int TransformCommand::list()
{
    std::string text = "code  name                   output unit; inputs\n";
    for (const auto& t : transformTable()) {
        char line[512];
        // A transform with a second code for arbitrary magnetization shows both, joined by a
        // slash; an arbitraryCode of 0 means it has none.
        std::string codes = std::to_string(t.code) + (t.arbitraryCode ? "/" + std::to_string(t.arbitraryCode) : "");
        // snprintf cuts a row at 511 characters, newline included, so longer input texts in the
        // table would need a larger buffer.
        std::snprintf(line, sizeof line, "%-5s %-22s %s; %s\n", codes.c_str(), t.name, t.unit, t.inputs);
        text += line;
    }
    text += "Codes 42 and 52 are reduce-to-pole and reduce-to-equator with --mag-type arbitrary.\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

// The chain over a survey streamed line by line.
void streamChain(const GlobalOptions& global, const InputOptions& input, const PadOptions& pad,
                 std::optional<double> maxGain, const std::string& plot, const std::vector<Step>& steps,
                 const std::vector<KernelSettings>& chain, const std::string& channel, const std::string& title,
                 const std::string& output)
{
    // The callbacks and the operation below reach survey, smallest, progress and largestGain by
    // reference or address, so these must outlive survey.run, and the callbacks must be in place
    // before it. What they gather is complete only when it returns.
    SurveyStream survey(input);
    survey.checkNewChannel(channel);
    // Per step, the smallest |theta| over the lines, known once all are read.
    std::mutex thetaMutex;
    // Infinity is the neutral start for a minimum, and it also marks the steps that do not divide
    // by theta: they keep it, so the check after the run passes over them.
    std::vector<double> smallest(steps.size(), INFINITY);
    // Holds the checks that need a line's interval or azimuth, which a streamed survey yields only
    // as it is read. A cut-off can thus be refused when the run has already begun.
    survey.onLineGeometry = [&](const ProfileLine& line) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step& s = steps[k];
            // A cut-off shorter than two intervals passes nothing but aliased bins.
            if (s.transform.code == ButterworthLowPass || s.transform.code == ButterworthHighPass) {
                const double wavelength = kTwoPi / s.settings.butterworthCutoff;
                // Two intervals are the shortest wavelength the samples can carry: at an interval
                // of 60 a cut-off of 100 is under 120 and is refused, while 120 itself passes.
                if (wavelength < 2.0 * line.interval)
                    throw InputError("--cutoff: a cut-off of " + formatNumber(wavelength) +
                                     " is shorter than two sample intervals of " + lineLabel(line) + " (" +
                                     formatNumber(2.0 * line.interval) + ")");
            }
            if (dividesByTheta(s.transform.code)) {
                const double theta = smallestTheta(s.settings, line.azimuth);
                // The lock lets lines be handled on several threads; without it two of them could
                // read the same old minimum and the smaller new one be lost. Theta is computed
                // before it, to keep the locked part short.
                std::lock_guard lock(thetaMutex);
                smallest[k] = std::min(smallest[k], theta);
            }
        }
    };

    Progress progress(progressWanted(global.quiet, survey.knownLineCount()), title);
    PipelineOptions pipeline;
    pipeline.pad = pad;
    pipeline.threads = threadCount(global.threads);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    double largestGain = 0.0;
    // The largest gain comes back through the last argument while the lines run, so it means
    // nothing before survey.run has returned.
    const LineOperation operation = transformOperation(
        chain, maxGain, pipeline, [&survey](std::size_t i) -> const ProfileLine& { return survey.line(i); },
        &largestGain);
    survey.run(operation, pipeline, {channel, "", std::nullopt}, output);
    progress.finish();
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (smallest[k] < kThetaWarning)
            std::fprintf(stderr,
                         "brisandel: warning: the field is nearly horizontal in the plane of a line (smallest "
                         "|theta| %.3g): %s amplifies by up to %.3g%s\n",
                         smallest[k], steps[k].transform.info->name, 1.0 / (smallest[k] * smallest[k]),
                         maxGain ? "" : "; consider --max-gain");
    // Only a Butterworth step can be the low-pass here, since run comes this way only when no
    // other low-pass is requested.
    const bool lowPassed =
        std::any_of(chain.begin(), chain.end(), [](const KernelSettings& k) { return k.code == ButterworthLowPass; });
    const bool amplifying = std::any_of(chain.begin(), chain.end(), amplifies);
    if (amplifying && !lowPassed && !maxGain && largestGain > kGainWarning) warnLargeGain(largestGain, title, true);
    if (!plot.empty()) {
        const ProfileLine& line = survey.firstLine();
        const std::string& valueName = survey.valueName();
        PlotPanel top{valueName, {{{}, valueName, false}}};
        PlotPanel bottom{channel, {{{}, channel, false}}};
        top.curves[0].values = survey.firstValues();
        bottom.curves[0].values = survey.firstResult();
        std::vector<double> d;
        // A line without distances gets them from its interval: at 25 m the samples stand at 0,
        // 25, 50 and so on.
        for (std::size_t i = 0; i < line.rows.size(); ++i)
            d.push_back(line.distance.empty() ? line.interval * static_cast<double>(i) : line.distance[i]);
        plotProfiles(plot, "Brisandel " + title, "distance along the line (m)", d, top, bottom);
    }
}

int TransformCommand::run(const GlobalOptions& global)
{
    // Comes before the checks below, since --list is valid with no step and no file.
    if (list_) return list();
    const std::string& inputPath = input_.input.path;
    if (types_.empty()) throw InputError("transform needs --type (see --list)");
    // addOptions made INPUT optional for the sake of --list, so a missing one has to be caught
    // here.
    if (inputPath.empty()) throw InputError("transform needs an INPUT file");
    std::vector<Step> steps;
    for (const std::string& text : types_) steps.push_back(parseStep(text, inputs_, magnetization_.arbitrary()));
    std::vector<KernelSettings> chain;
    // chain[k] belongs to steps[k]: the kernel needs the settings alone, while names and codes for
    // labels and warnings stay in steps.
    for (const Step& s : steps) chain.push_back(s.settings);
    const std::optional<double> maxGain = maxGain_.value;
    std::string channel = output_.name;
    if (channel.empty()) {
        // A single step takes the table's channel name as it is, without its height or cut-off.
        // Otherwise the labels are joined in order, so 50 m up and then 20 m down gives
        // continued_up_50m_then_continued_down_20m, followed by the low-pass's suffix.
        if (steps.size() == 1 && lowPass_.request.mode == LowPassRequest::Mode::Off) {
            channel = steps.front().transform.info->channel;
        } else {
            for (const Step& s : steps) channel += (channel.empty() ? "" : "_then_") + stepLabel(s);
            channel += lowPass_.nameSuffix();
        }
    }
    const std::string title = steps.size() == 1 ? steps.front().transform.info->name : "transform chain";

    // The paths are checked before the survey is read, so a bad one costs no computing. The output
    // path takes the channel's name, which must therefore be settled above.
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    const std::string output = output_.path(inputPath, channel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    checkDistinctFiles(inputPath, {{"output file", output}, {"plot", output_.plot}});
    // A low-pass planned from the lines' spectra needs the whole survey
    // first; every other run streams the survey line by line.
    if (lowPass_.request.mode == LowPassRequest::Mode::Off) {
        streamChain(global, input_.input, precondition_.pad, maxGain, output_.plot, steps, chain, channel, title,
                    output);
        return 0;
    }
    PreparedInput input = prepareInput(input_.input);
    checkNewColumn(input.table, channel);
    // A cut-off shorter than two intervals passes nothing but aliased bins.
    for (const Step& s : steps) {
        if (s.transform.code != ButterworthLowPass && s.transform.code != ButterworthHighPass) continue;
        // The rule of streamChain's line callback, applied to the lines in memory. It stands
        // before planLowPass, so a refused cut-off ends the run before any planning.
        const double wavelength = kTwoPi / s.settings.butterworthCutoff;
        for (const ProfileLine& line : input.lines)
            if (wavelength < 2.0 * line.interval)
                throw InputError("--cutoff: a cut-off of " + formatNumber(wavelength) +
                                 " is shorter than two sample intervals of " + lineLabel(line) + " (" +
                                 formatNumber(2.0 * line.interval) + ")");
    }
    const LowPassPlan lowPass = planLowPass(input, lowPass_.request, "--lowpass");

    for (const Step& s : steps) {
        if (!dividesByTheta(s.transform.code)) continue;
        // All azimuths are known here, so the warning can come before the transform. The gain it
        // states follows the step's power of theta: a smallest |theta| of 0.2 gives 25 for a power
        // of 2 and 5 for a power of 1.
        double smallest = INFINITY;
        for (const auto& line : input.lines) smallest = std::min(smallest, smallestTheta(s.settings, line.azimuth));
        if (smallest < kThetaWarning)
            std::fprintf(stderr,
                         "brisandel: warning: the field is nearly horizontal in the plane of a line (smallest "
                         "|theta| %.3g): %s amplifies by up to %.3g%s\n",
                         smallest, s.transform.info->name, std::pow(smallest, -thetaPower(s.transform.code)),
                         maxGain ? "" : "; consider --max-gain");
    }
    reportLowPass(input, lowPass, lowPass_.request);

    Progress progress(progressWanted(global.quiet, input.lines.size()), title);
    PipelineOptions pipeline;
    pipeline.pad = precondition_.pad;
    pipeline.threads = threadCount(global.threads);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    ChainRun run;
    run.maxGain = maxGain;
    // The planned low-pass travels beside the chain and not as a step of it, which is why its part
    // of the channel name comes from nameSuffix and not from stepLabel.
    run.lineAfter = lowPass.factor;
    std::vector<double> result = transformLines(input, chain, run, pipeline);
    progress.finish();
    const bool lowPassed =
        lowPass_.request.mode != LowPassRequest::Mode::Off ||
        std::any_of(chain.begin(), chain.end(), [](const KernelSettings& k) { return k.code == ButterworthLowPass; });
    const bool amplifying = std::any_of(chain.begin(), chain.end(), amplifies);
    if (amplifying && !lowPassed && !maxGain && run.largestGain > kGainWarning)
        warnLargeGain(run.largestGain, title, true);
    // Stands before the write, so that a result refused here leaves no output file behind.
    checkFiniteResults(input, result, "transform");
    writeCsvWithColumn(input.table, channel, result, output);
    if (!output_.plot.empty()) {
        const ProfileLine& line = input.lines.front();
        PlotPanel top{input.valueName, {{{}, input.valueName, false}}};
        PlotPanel bottom{channel, {{{}, channel, false}}};
        std::vector<double> d;
        for (std::size_t i = 0; i < line.rows.size(); ++i) {
            // Values and results are indexed by table row, distances by position along the line,
            // so r serves the first two and i the third.
            std::size_t r = line.rows[i];
            top.curves[0].values.push_back(input.values[r]);
            bottom.curves[0].values.push_back(result[r]);
            d.push_back(line.distance.empty() ? line.interval * static_cast<double>(i) : line.distance[i]);
        }
        plotProfiles(output_.plot, "Brisandel " + title, "distance along the line (m)", d, top, bottom);
    }
    return 0;
}

// The class is local to this namespace, so the factory given here is the only way the rest of the
// program gets a TransformCommand.
const CommandRegistration kTransform{40, "transform", "any of the kernel's transforms, without the plug-in",
                                     [] { return std::make_unique<TransformCommand>(); }};

}  // namespace

}  // namespace brisandel
