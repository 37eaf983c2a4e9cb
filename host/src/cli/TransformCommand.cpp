// `brisandel transform`: any of the kernel's fifteen transforms, called
// directly (not through the plug-in), with each code's inputs in the user's
// terms.
#include "cli/Command.h"

#include "Errors.h"
#include "LineInput.h"
#include "Progress.h"
#include "TransformSettings.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisandel {

namespace {

// Below this |theta| the reduction to the pole and pseudo-gravity amplify
// by more than 1 / 0.3^2, about 11: worth a warning.
constexpr double kThetaWarning = 0.3;

class TransformCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        cmd->add_option("-t,--type", type_, "transform: a name from --list or its code number");
        cmd->add_flag("--list", list_, "list the transforms, their inputs and units");
        input_.add(cmd);
        // --list needs no file.
        cmd->get_option("INPUT")->required(false);
        output_.add(cmd, "<transform's channel>");
        precondition_.add(cmd);
        height_.add(cmd, "--height", "continuation height (m, positive up; negative continues down)");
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
        try {
            checkMaxGain(maxGain_.value);
        } catch (const InputError& e) {
            problems.add(e.what());
        }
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

    std::string type_;
    bool list_ = false;
    InputGroup input_;
    OutputOptions output_;
    PreconditionOptions precondition_;
    NumberOption height_, order_, cutoff_, top_, bottom_, auxDeclination_, auxInclination_, maxGain_;
    FieldOptions field_;
    MagnetizationOptions magnetization_;
    RockOptions rock_;
    TransformInputs inputs_;
};

int TransformCommand::list()
{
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

int TransformCommand::run(const GlobalOptions& global)
{
    if (list_) return list();
    const std::string& inputPath = input_.input.path;
    if (type_.empty()) throw InputError("transform needs --type (see --list)");
    if (inputPath.empty()) throw InputError("transform needs an INPUT file");
    ResolvedTransform t = resolveTransform(type_, magnetization_.arbitrary());
    KernelSettings settings = kernelSettings(t, inputs_);
    const std::optional<double> maxGain = maxGain_.value;
    const std::string channel = output_.name.empty() ? t.info->channel : output_.name;

    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    const std::string output = output_.path(inputPath, channel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    PreparedInput input = prepareInput(input_.input);
    checkNewColumn(input.table, channel);

    if (dividesByTheta(t.code)) {
        double smallest = INFINITY;
        for (const auto& line : input.lines) smallest = std::min(smallest, smallestTheta(settings, line.azimuth));
        if (smallest < kThetaWarning)
            std::fprintf(stderr,
                         "brisandel: warning: the field is nearly horizontal in the plane of a line (smallest "
                         "|theta| %.3g): %s amplifies by up to %.3g%s\n",
                         smallest, t.info->name, 1.0 / (smallest * smallest), maxGain ? "" : "; consider --max-gain");
    }

    Progress progress(progressWanted(global.quiet, input.lines.size()), t.info->name);
    PipelineOptions pipeline;
    pipeline.pad = precondition_.pad;
    pipeline.threads = threadCount(global.threads);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    std::vector<double> result = transformLines(input, std::span(&settings, 1), maxGain, pipeline);
    progress.finish();
    writeCsvWithColumn(input.table, channel, result, output);
    if (!output_.plot.empty()) {
        const ProfileLine& line = input.lines.front();
        PlotPanel top{input.valueName, {{{}, input.valueName, false}}};
        PlotPanel bottom{channel, {{{}, channel, false}}};
        std::vector<double> d;
        for (std::size_t i = 0; i < line.rows.size(); ++i) {
            std::size_t r = line.rows[i];
            top.curves[0].values.push_back(input.values[r]);
            bottom.curves[0].values.push_back(result[r]);
            d.push_back(line.distance.empty() ? line.interval * static_cast<double>(i) : line.distance[i]);
        }
        plotProfiles(output_.plot, std::string("Brisandel ") + t.info->name, "distance along the line (m)", d, top,
                     bottom);
    }
    return 0;
}

const CommandRegistration kTransform{40, "transform", "any of the kernel's transforms, without the plug-in",
                                     [] { return std::make_unique<TransformCommand>(); }};

}  // namespace

}  // namespace brisandel
