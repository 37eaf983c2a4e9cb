// `brisandel transform`: any of the kernel's fifteen transforms, called
// directly (not through the plug-in), with each code's inputs in the user's
// terms.
#include "Command.h"
#include "TransformStep.h"

#include "core/Errors.h"
#include "PlotOverlay.h"
#include "RunFace.h"
#include "run/Progress.h"
#include "run/SurveyRun.h"
#include "core/HostMath.h"
#include "plugin_host/ReferenceField.h"
#include "run/RunReport.h"
#include "core/TransformSettings.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <tuple>

namespace brisandel {

namespace {

// Below this |theta| the reduction to the pole and pseudo-gravity amplify
// by more than 1 / 0.3^2, about 11: worth a warning.
constexpr double kThetaWarning = 0.3;

// Carries one transform run from options to written column. addOptions binds the option groups,
// validate gathers their problems and builds inputs_, and run fills gaps from the reference field,
// parses each --type into a step and hands the chain to a SurveyRun. run reads inputs_, so
// validate has to come first.
class TransformCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        addSettingOption(cmd, "type", types_, "", "-t")
            // One value per --type, so that INPUT after it stays INPUT.
            ->allow_extra_args(false);
        cmd->add_flag("--list", list_, "list the transforms, their inputs and units");
        // The group has to be added before get_option looks up INPUT, since CLI11 throws for an
        // option it does not know.
        input_.add(cmd);
        // --list needs no file.
        cmd->get_option("INPUT")->required(false);
        output_.add(cmd, "<transform's channel>");
        precondition_.add(cmd);
        for (auto [option, name] : {std::pair{&height_, "height"},
                                    {&order_, "order"},
                                    {&cutoff_, "cutoff"},
                                    {&top_, "top"},
                                    {&bottom_, "bottom"}})
            option->addSetting(cmd, name);
        field_.add(cmd, true);
        // default_str changes only the text shown in help. The three values stay unset when not
        // given, which is how fillFieldFromReference knows to supply them.
        for (const char* name : {"--field-declination", "--field-inclination", "--field-intensity"})
            cmd->get_option(name)->default_str("from --igrf");
        magnetization_.add(cmd, "");
        auxDeclination_.addSetting(cmd, "aux_declination");
        auxInclination_.addSetting(cmd, "aux_inclination");
        rock_.add(cmd, "susceptibility contrast (CGS); magnetization k F / 100 A/m");
        maxGain_.addSetting(cmd, "max_gain");
        lowPass_.add(cmd);
        addOverlayOption(cmd, overlay_);
    }

    void validate(Problems& problems) override
    {
        input_.input.action = "transform";
        input_.validate(problems);
        output_.validate(problems);
        precondition_.validate(problems);
        for (NumberOption* o :
             {&height_, &order_, &cutoff_, &top_, &bottom_, &auxDeclination_, &auxInclination_, &maxGain_})
            o->validate(problems);
        field_.validate(problems);
        magnetization_.validate(problems);
        rock_.validate(problems);
        lowPass_.validate(problems);
        // checkMaxGain reports by throwing, while the groups above add to problems. Turning the
        // exception into an entry lets the user see this mistake together with the others.
        try {
            checkMaxGain(maxGain_.value);
        } catch (const InputError& e) {
            problems.add(e.what());
        }
        // The seven options are bound to StepOptions by position, so their order here must match
        // the struct's fields.
        inputs_ = transformInputs({height_, order_, cutoff_, top_, bottom_, auxDeclination_, auxInclination_}, field_,
                                  magnetization_, rock_);
    }

    int run(const GlobalOptions& global) override;
    // Null with --list, since run then returns after printing the table, before anything is put in
    // the report.
    RunReport* report() override { return list_ ? nullptr : &report_; }

private:
    static int list();
    // --igrf: the field's direction and intensity from the reference field
    // where the options do not give them.
    void fillFieldFromReference();
    void reportInputs();
    // Names of the inputs taken from --igrf, spelled as in the table of reportInputs, which looks
    // them up to tell their source from that of a typed option.
    std::vector<std::string> fromReference_;
    RunReport report_;
    std::string overlay_;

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
    // The inputs for the whole run. Each step starts from its own copy, so keys inside one --type
    // do not reach the next.
    TransformInputs inputs_;
};

}  // namespace

// Copies the optionals as they are, so an option that was not given stays unset rather than
// becoming zero. Later code relies on this to tell a missing input from a typed 0.
TransformInputs transformInputs(const StepOptions& step, const FieldOptions& field,
                                const MagnetizationOptions& magnetization, const RockOptions& rock)
{
    TransformInputs inputs;
    inputs.height = step.height.value;
    inputs.order = step.order.value;
    inputs.cutoff = step.cutoff.value;
    inputs.top = step.top.value;
    inputs.bottom = step.bottom.value;
    inputs.fieldDeclination = field.declination.value;
    inputs.fieldInclination = field.inclination.value;
    inputs.fieldIntensity = field.intensity.value;
    inputs.magDeclination = magnetization.declination.value;
    inputs.magInclination = magnetization.inclination.value;
    inputs.auxDeclination = step.auxDeclination.value;
    inputs.auxInclination = step.auxInclination.value;
    inputs.density = rock.density.value;
    inputs.susceptibility = rock.susceptibility.value;
    return inputs;
}

// inputs is taken by value: the keys after the colon overwrite this copy, then kernelSettings
// turns the merged set into the kernel's numbers. Without a colon, the substr up to npos makes the
// whole text the name and the run's inputs are used unchanged.
Step parseStep(const std::string& text, TransformInputs inputs, bool arbitrary)
{
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (colon != std::string::npos) {
        // Pairs each key with a pointer to its member, so one assignment below serves all five. A
        // new key needs an entry here and a mention in the error text.
        const std::pair<const char*, std::optional<double> TransformInputs::*> keys[] = {
            {"height", &TransformInputs::height},
            {"order", &TransformInputs::order},
            {"cutoff", &TransformInputs::cutoff},
            {"top", &TransformInputs::top},
            {"bottom", &TransformInputs::bottom}};
        std::size_t start = colon + 1;
        // For "x:height=50,order=2" (19 characters) the items start at 2 and 12; the last ends at
        // 19, start becomes 20 and the loop stops. The <= also lets an empty item through after a
        // trailing colon or comma, which is then refused as an unknown key.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(',', start), text.size());
            const std::string item = text.substr(start, end - start);
            const std::size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            // A missing '=', text that is no number and an infinite value all end in the same
            // "needs a finite number" error, the first two by way of NAN. An unknown key is
            // reported as such whatever its value.
            const std::optional<double> parsed =
                eq == std::string::npos ? std::nullopt : parseNumber(std::string_view(item).substr(eq + 1));
            const double value = parsed.value_or(NAN);
            bool known = false;
            for (const auto& [k, member] : keys)
                if (key == k) {
                    known = true;
                    if (!std::isfinite(value))
                        throw InputError("--type " + text + ": '" + item + "' needs a finite number");
                    // A key given twice keeps its last value.
                    inputs.*member = value;
                }
            if (!known)
                throw InputError("--type " + text + ": '" + key + "' is not one of height, order, cutoff, top, bottom");
            start = end + 1;
        }
    }
    Step step;
    try {
        step.transform = resolveTransform(name, arbitrary);
    } catch (const InputError& e) {
        // The close match is looked for only after resolveTransform has failed. When nothing is
        // near, the bare throw passes the first error on with its own message.
        std::vector<std::string> names;
        for (const TransformInfo& t : transformTable()) names.emplace_back(t.name);
        const std::string near = nearestName(name, names);
        if (near.empty()) throw;
        throw InputError("--type: '" + name + "' is no transform; did you mean " + near + "? (see --list)");
    }
    // This comes last because it needs both the resolved transform and the overridden inputs.
    step.settings = kernelSettings(step.transform, inputs);
    return step;
}

namespace {

// What a step did, for the output column's name.
std::string stepLabel(const Step& s)
{
    // Works from the kernel settings rather than the typed text, so the label shows the values in
    // force after a step's own keys were applied.
    const KernelSettings& k = s.settings;
    switch (s.transform.code) {
    case Continuation: {
        // The sign of the difference gives the direction: 100 becomes "up_100", -50 becomes
        // "down_50", and zero counts as up.
        const double up = k.continuationBase - k.depthTop;
        return std::string("continued_") + (up >= 0.0 ? "up_" : "down_") + shortNumber(std::fabs(up)) + "m";
    }
    case AlongLineDerivative:
    case VerticalDerivative:
        // Order 1 is left out of the name, so a first derivative has just its channel name and a
        // second one ends in "_order_2".
        return std::string(s.transform.info->channel) +
               (k.derivativeOrder == 1.0 ? "" : "_order_" + shortNumber(k.derivativeOrder));
    case ButterworthLowPass:
    case ButterworthHighPass:
        // The kernel keeps the cut-off as an angular wavenumber; dividing 2 pi by it gives back
        // the wavelength in metres.
        return std::string(s.transform.info->channel) + "_" + shortNumber(kTwoPi / k.butterworthCutoff) + "m";
    default: return s.transform.info->channel;
    }
}

// Called only when --igrf was given, as it dereferences the option unchecked. It evaluates the
// reference field at that place, puts the full result in the report, then fills only those field
// inputs that are still unset.
void TransformCommand::fillFieldFromReference()
{
    const auto& loc = *field_.igrf;
    requireFieldAt(loc, "--igrf");
    // The position goes in as longitude, latitude, altitude, the same order the report fields
    // below are read from. No date is passed here, so run has to call fixModelDate first.
    const FieldValue f = referenceField(loc[0], loc[1], loc[2]);
    ReportReferenceField r;
    r.model = referenceModelName();
    r.date = modelDateText(field_.date);
    r.longitude = loc[0], r.latitude = loc[1], r.altitude = loc[2];
    r.locationSource = SettingSource::Option;
    r.declination = f.declination, r.inclination = f.inclination, r.intensity = f.intensity;
    report_.referenceField = r;
    // Options given beside --igrf win.
    const std::tuple<std::optional<double>*, double, const char*> fields[] = {
        {&inputs_.fieldDeclination, f.declination, "field_declination"},
        {&inputs_.fieldInclination, f.inclination, "field_inclination"},
        {&inputs_.fieldIntensity, f.intensity, "field_intensity"}};
    for (const auto& [input, value, name] : fields) {
        // A typed value stays. With --field-intensity given, only declination and inclination are
        // filled and listed in fromReference_, though the report's reference field still holds all
        // three.
        if (*input) continue;
        *input = value;
        fromReference_.push_back(name);
    }
}

// Must follow fillFieldFromReference, or the values it supplies would be missing. It lists the
// run-wide inputs only; a key such as height=50 inside a --type does not show up here.
void TransformCommand::reportInputs()
{
    const std::tuple<const char*, const std::optional<double>*, const char*> inputs[] = {
        {"height", &inputs_.height, "m"},
        {"order", &inputs_.order, ""},
        {"cutoff", &inputs_.cutoff, "m"},
        {"top", &inputs_.top, "m"},
        {"bottom", &inputs_.bottom, "m"},
        {"field_declination", &inputs_.fieldDeclination, "deg"},
        {"field_inclination", &inputs_.fieldInclination, "deg"},
        {"field_intensity", &inputs_.fieldIntensity, "nT"},
        {"mag_declination", &inputs_.magDeclination, "deg"},
        {"mag_inclination", &inputs_.magInclination, "deg"},
        {"aux_declination", &inputs_.auxDeclination, "deg"},
        {"aux_inclination", &inputs_.auxInclination, "deg"},
        {"density", &inputs_.density, "kg/m^3"},
        {"susceptibility", &inputs_.susceptibility, "CGS"},
    };
    for (const auto& [name, value, unit] : inputs) {
        if (!*value) continue;
        const bool reference =
            std::find(fromReference_.begin(), fromReference_.end(), std::string(name)) != fromReference_.end();
        // The first star follows the table's pointer, the second reads the optional, which the
        // check above has shown to be set.
        report_.set(name, **value, unit, reference ? SettingSource::ReferenceField : SettingSource::Option);
    }
    if (!magnetization_.typeText.empty())
        report_.set("mag_type", std::string(magnetization_.arbitrary() ? "arbitrary" : "induced"), "",
                    SettingSource::Option);
}

int TransformCommand::list()
{
    std::string text = "code  name                   output unit; inputs\n";
    for (const auto& t : transformTable()) {
        char line[512];
        // A zero arbitraryCode means the transform has no second code; otherwise both are shown,
        // joined by a slash.
        std::string codes = std::to_string(t.code) + (t.arbitraryCode ? "/" + std::to_string(t.arbitraryCode) : "");
        // The widths 5 and 22, each followed by a space, line up with the header string above;
        // change them together.
        std::snprintf(line, sizeof line, "%-5s %-22s %s; %s\n", codes.c_str(), t.name, t.unit,
                      cliText(t.inputs).c_str());
        text += line;
    }
    text += "Codes 42 and 52 are reduce-to-pole and reduce-to-equator with --mag-type arbitrary.\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

// The field nearly horizontal in a line's plane: a step that divides by
// theta amplifies everything.
void warnHorizontalField(double smallest, const Step& step, bool maxGain, DiagnosticSink* diagnostics)
{
    char text[320];
    // The gain is the smallest |theta| to the minus thetaPower: at 0.2 and a power of 2 it is 25.
    // The hint at --max-gain is dropped when that option is already in use.
    std::snprintf(text, sizeof text,
                  "the field is nearly horizontal in the plane of a line (smallest |theta| %.3g): %s amplifies by up "
                  "to %.3g%s",
                  smallest, step.transform.info->name, std::pow(smallest, -thetaPower(step.transform.code)),
                  maxGain ? "" : "; consider --max-gain");
    warn(diagnostics, text);
}

// Goes from cheap checks to costly work: options, steps and paths are checked before the survey is
// opened, and the names that depend on the input's column are settled before run.run writes
// anything.
int TransformCommand::run(const GlobalOptions& global)
{
    if (list_) return list();
    const std::string& inputPath = input_.input.path;
    if (types_.empty()) throw InputError("transform needs --type (see --list)");
    // INPUT is optional to the parser for the sake of --list, so its absence has to be caught
    // here.
    if (inputPath.empty()) throw InputError("transform needs an INPUT file");
    // The date is set before the checks and before fillFieldFromReference, whose field lookup
    // takes only a position.
    fixModelDate(field_.date);
    if (field_.date) requireFieldOnDate(*field_.date, "--date");
    if (field_.igrf) fillFieldFromReference();
    reportInputs();
    std::vector<Step> steps;
    // The steps copy inputs_, so this has to come after the reference field has filled it.
    for (const std::string& text : types_) steps.push_back(parseStep(text, inputs_, magnetization_.arbitrary()));
    std::vector<KernelSettings> chain;
    for (const Step& s : steps) chain.push_back(s.settings);
    const std::optional<double> maxGain = maxGain_.value;
    const std::string title = steps.size() == 1 ? steps.front().transform.info->name : "transform chain";
    for (const Step& s : steps) {
        std::string name = s.transform.info->name;
        // A single transform is reported as "type", a chain as "type_1", "type_2" and so on,
        // numbered from the step's place in the vector.
        report_.set(steps.size() == 1 ? std::string("type") : "type_" + std::to_string(&s - steps.data() + 1), name, "",
                    SettingSource::Option);
    }

    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    // A path given by the user can be checked before any reading. The same two checks are made
    // again below on the final path, which may be derived from the channel name.
    if (!output_.output.empty()) {
        checkNotInput(inputPath, output_.output);
        checkOutputTarget(output_.output);
    } else {
        // The name comes after reading, with the column's unit; whether one
        // can be made at all is known now.
        defaultOutputPath(inputPath, "check");
    }
    // The file is indexed first, then each line read, transformed and
    // written in turn (after a first pass over every line for auto-survey's
    // cut-off).
    Progress progress(Progress::modeFor(global.quiet), "transform");
    SurveyRunSettings settings;
    settings.input = input_.input;
    settings.threads = threadCount(global.threads);
    settings.chain = chain;
    settings.maxGain = maxGain;
    settings.lowPass = lowPass_.request;
    settings.pad = precondition_.pad;
    settings.numbers = output_.format();
    settings.history = global.provenance;
    settings.plotLine = output_.plotLine;
    report_.keepLines = !global.report.empty();
    // settings is moved from here, so later changes go through run.settings(). The run is given
    // pointers to report_ and progress; progress is declared earlier and therefore outlives it.
    SurveyRun run(std::move(settings), global.diagnostics, &report_, &progress);
    const SurveyStream& survey = run.survey();
    const std::string& valueName = survey.valueName();
    // The column's name carries the unit, which comes from the input's.
    std::string channel = output_.name;
    if (channel.empty()) {
        const std::string unit = columnUnit(valueName, input_.unit);
        // Only a lone transform without a low-pass has a unit that transformChannel can put in the
        // name. Otherwise the step labels are joined, as in "continued_up_100m_then_" and the next
        // label, with the low-pass suffix at the end.
        if (steps.size() == 1 && lowPass_.request.mode == LowPassRequest::Mode::Off) {
            channel = transformChannel(*steps.front().transform.info, steps.front().settings, unit);
        } else {
            for (const Step& s : steps) channel += (channel.empty() ? "" : "_then_") + stepLabel(s);
            channel += lowPass_.nameSuffix();
        }
    }
    // The added channel's unit, for formats that keep units: the input
    // channel's own (--unit, the format's, else its name's suffix).
    std::string addedUnit;
    // A chain or a low-passed result leaves addedUnit empty.
    if (steps.size() == 1 && lowPass_.request.mode == LowPassRequest::Mode::Off) {
        std::string unit = input_.unit;
        // find gives a negative index for a name the format does not hold, hence the signed type
        // and the test before the cast. A unit from --unit is not replaced.
        if (const long c = survey.format().find(valueName); unit.empty() && c >= 0)
            unit = survey.format().channels()[static_cast<std::size_t>(c)].unit;
        if (unit.empty()) {
            // A name's suffix is lower case ("magnetic_nt"): as units are written.
            static const std::pair<const char*, const char*> spelled[] = {
                {"mgal", "mGal"}, {"ugal", "uGal"}, {"nt", "nT"}, {"pt", "pT"},
                {"am", "A/m"},    {"m", "m"},       {"ft", "ft"}};
            // For "magnetic_nt" the suffix "nt" becomes "nT". A suffix not in the table leaves the
            // unit empty.
            const std::string suffix = columnUnit(valueName, "");
            for (const auto& [lower, written] : spelled)
                if (suffix == lower) unit = written;
        }
        addedUnit = transformUnit(*steps.front().transform.info, steps.front().settings, unit);
    }
    const std::string output = output_.path(inputPath, channel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    checkDistinctFilesAndReport(inputPath, {{"output file", output}, {"plot", output_.plot}}, global.report);
    // The report has one field for this, so with several Butterworth steps the last one's
    // wavelength stays.
    for (const Step& s : steps)
        if (s.transform.code == ButterworthLowPass || s.transform.code == ButterworthHighPass)
            report_.cutoffWavelength = kTwoPi / s.settings.butterworthCutoff;
    survey.checkNewChannel(channel);
    const auto overlay = watchOverlay(run, output_.plot, overlay_);
    // The output path and added column were unknown when the run was built, because both depend on
    // the input's column name; they must be set before run.run.
    run.settings().output = output;
    run.settings().added = {channel, addedUnit, std::nullopt};

    // Per step, the smallest |theta| over the lines, known once all are read.
    std::mutex thetaMutex;
    // Infinity is the neutral start for a minimum. Steps that do not divide by theta keep it and
    // so never fall below kThetaWarning.
    std::vector<double> smallest(steps.size(), INFINITY);
    // The callback holds references to steps, smallest and thetaMutex, which stay alive through
    // run.run below. Lines may be worked on by several threads, so the shared minimum is updated
    // under the lock, while theta itself is computed outside it.
    run.onLineGeometry = [&](const SurveyLine& line) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step& s = steps[k];
            // A cut-off shorter than two intervals passes nothing but aliased bins.
            if (s.transform.code == ButterworthLowPass || s.transform.code == ButterworthHighPass) {
                const double wavelength = kTwoPi / s.settings.butterworthCutoff;
                // With samples 50 m apart the shortest wavelength allowed is 100 m; a cut-off of
                // 80 m throws, and one of exactly 100 m passes.
                if (wavelength < 2.0 * line.interval)
                    throw InputError("--cutoff: a cut-off of " + formatNumber(wavelength) +
                                     " is shorter than two sample intervals of " + lineLabel(line) + " (" +
                                     formatNumber(2.0 * line.interval) + ")");
            }
            if (dividesByTheta(s.transform.code)) {
                // The angle depends on the line's azimuth, so one field direction can be harmless
                // on some lines and nearly horizontal in the plane of others.
                const double theta = smallestTheta(s.settings, line.azimuth);
                std::lock_guard lock(thetaMutex);
                smallest[k] = std::min(smallest[k], theta);
            }
        }
    };
    const SurveyRunResult result = run.run("transforming and writing");
    // The warning waits until the whole survey is done, so it appears at most once per step, with
    // the worst line's value, and not once per line.
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (smallest[k] < kThetaWarning)
            warnHorizontalField(smallest[k], steps[k], maxGain.has_value(), global.diagnostics);
    // Either the separate low-pass option or a Butterworth low-pass among the steps counts.
    const bool lowPassed =
        lowPass_.request.mode != LowPassRequest::Mode::Off ||
        std::any_of(chain.begin(), chain.end(), [](const KernelSettings& k) { return k.code == ButterworthLowPass; });
    const bool amplifying = std::any_of(chain.begin(), chain.end(), amplifiesShortWavelengths);
    // A large gain is worth a warning only when nothing holds it down: any low-pass or a
    // --max-gain keeps this one silent.
    if (amplifying && !lowPassed && !maxGain && result.largestGain > kGainWarning)
        warnLargeGain(result.largestGain, title, true, global.diagnostics);
    // The fields go in by position; channel appears twice, as the lower panel's axis label and as
    // its curve's name.
    plotRun(run, {output_.plot, "Brisandel " + title, valueName, channel, channel, overlay});
    // This is the largest gain the run met, not the limit set by --max-gain.
    report_.maxGain = result.largestGain;
    return 0;
}

// The factory builds a new command on each call. That matters because fromReference_ is only
// appended to, so one object is good for a single run.
const CommandRegistration kTransform{40, "transform", "any of the kernel's transforms, without the plug-in",
                                     [] { return std::make_unique<TransformCommand>(); }};

}  // namespace

}  // namespace brisandel
