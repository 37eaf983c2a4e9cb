// `brisandel filter`: the pseudo-magnetic filter through the plug-in, with
// the user's settings typed into its panel.
#include "cli/Command.h"

#include "Errors.h"
#include "LineInput.h"
#include "PluginHost.h"
#include "Progress.h"
#include "SurveyStream.h"
#include "ReferenceField.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

namespace brisandel {

namespace {

class FilterCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        input_.add(cmd);
        output_.add(cmd, kChannel);
        precondition_.add(cmd);
        rock_.add(cmd, "susceptibility contrast (CGS)");
        field_.add(cmd, true);
        magnetization_.add(cmd, "magnetization: induced or arbitrary (direction below)", "; arbitrary only");
        lowPass_.add(cmd);
    }

    void validate(Problems& problems) override
    {
        input_.validate(problems);
        precondition_.validate(problems);
        rock_.validate(problems);
        field_.validate(problems);
        magnetization_.validate(problems);
        lowPass_.validate(problems);
        if (!magnetization_.typeText.empty()) settings_.magType = magnetization_.arbitrary() ? 1 : 0;
        settings_.density = rock_.density.value;
        settings_.susceptibility = rock_.susceptibility.value;
        settings_.fieldDeclination = field_.declination.value;
        settings_.fieldInclination = field_.inclination.value;
        settings_.fieldIntensity = field_.intensity.value;
        settings_.magDeclination = magnetization_.declination.value;
        settings_.magInclination = magnetization_.inclination.value;
        for (std::string& problem : panelSettingProblems(settings_)) problems.add(std::move(problem));
    }

    int run(const GlobalOptions& global) override;

private:
    static constexpr const char* kChannel = "pseudomag_nt";

    InputGroup input_;
    OutputOptions output_;
    PreconditionOptions precondition_;
    RockOptions rock_;
    FieldOptions field_;
    MagnetizationOptions magnetization_;
    LowPassOptions lowPass_;
    PanelSettings settings_;
};

// Distances along the first line, for its plot.
std::vector<double> lineDistances(const ProfileLine& line)
{
    if (!line.distance.empty()) return line.distance;
    std::vector<double> d(line.rows.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = line.interval * static_cast<double>(i);
    return d;
}

int FilterCommand::run(const GlobalOptions& global)
{
    const std::string channel = output_.name.empty() ? kChannel + lowPass_.nameSuffix() : output_.name;
    const std::string& inputPath = input_.input.path;
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    const std::string output = output_.path(inputPath, channel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);

    // A low-pass planned from the lines' spectra needs the whole survey
    // first; every other run streams the survey line by line.
    const bool streaming = lowPass_.request.mode == LowPassRequest::Mode::Off;
    std::optional<SurveyStream> survey;
    std::optional<PreparedInput> input;
    LowPassPlan lowPass;
    if (streaming) {
        survey.emplace(input_.input);
        survey->checkNewChannel(channel);
    } else {
        input = prepareInput(input_.input);
        checkNewColumn(input->table, channel);
        lowPass = planLowPass(*input, lowPass_.request, "--lowpass");
    }

    fixModelDate(field_.date);
    if (field_.date) requireFieldOnDate(*field_.date, "--date");
    const std::string profile = global.profilePath();
    // --igrf stores the location in the profile, which then must not be a
    // file this run reads or writes as data either.
    checkDistinctFiles(inputPath,
                       {{"output file", output}, {"plot", output_.plot}, {"profile", field_.igrf ? profile : ""}});
    PluginHost host(global.pluginPath(), profile);
    host.initialise();
    if (field_.igrf) {
        host.setIgrfLocation((*field_.igrf)[0], (*field_.igrf)[1], (*field_.igrf)[2]);
    } else if (!settings_.fieldDeclination || !settings_.fieldInclination || !settings_.fieldIntensity) {
        // The panel took its field from the reference field at the stored
        // location; where that cannot be computed it kept its start values
        // without a word, so the run must not go on with them.
        const std::array<double, 3> at = host.storedLocation();
        try {
            referenceField(at[0], at[1], at[2]);
        } catch (const InputError& e) {
            throw InputError(std::string(e.what()) +
                             "; give --field-declination, --field-inclination and --field-intensity, or --igrf");
        }
    }

    Progress progress(progressWanted(global.quiet, streaming ? survey->knownLineCount() : input->lines.size()),
                      "filtering");
    PipelineOptions pipeline;
    pipeline.pad = precondition_.pad;
    pipeline.threads = threadCount(global.threads);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    if (input) reportLowPass(*input, lowPass, lowPass_.request);
    double largestGain = 0.0;
    PluginRunExtras extras;
    extras.lineAfter = lowPass.factor;
    extras.largestGain = &largestGain;
    // The first line, its values and results, for the plot.
    ProfileLine line;
    std::vector<double> values, result;
    if (streaming) {
        const LineOperation operation = pluginOperation(host, settings_, pipeline, extras);
        survey->run(operation, pipeline, {channel, "nT", std::nullopt}, output);
        line = survey->firstLine();
        values = survey->firstValues();
        result = survey->firstResult();
    } else {
        std::vector<double> all = filterThroughPlugin(host, *input, settings_, pipeline, extras);
        checkFiniteResults(*input, all, "filter");
        writeCsvWithColumn(input->table, channel, all, output);
        line = input->lines.front();
        for (std::size_t r : line.rows) {
            values.push_back(input->values[r]);
            result.push_back(all[r]);
        }
    }
    progress.finish();
    if (lowPass_.request.mode == LowPassRequest::Mode::Off && largestGain > kGainWarning)
        warnLargeGain(largestGain, "the pseudo-magnetic filter (nT per mGal)", false);

    if (!output_.plot.empty()) {
        const std::string& valueName = streaming ? survey->valueName() : input->valueName;
        PlotPanel top{valueName + " (mGal)", {{{}, valueName, false}}};
        PlotPanel bottom{"pseudo-magnetic anomaly (nT)", {{{}, channel, false}}};
        top.curves[0].values = values;
        bottom.curves[0].values = result;
        std::string title = "Brisandel pseudo-magnetic filter" + (line.name.empty() ? "" : ": line " + line.name);
        plotProfiles(output_.plot, title, "distance along the line (m)", lineDistances(line), top, bottom);
    }
    return 0;
}

const CommandRegistration kFilter{10, "filter", "pseudo-magnetic filter of gravity profiles through the plug-in",
                                  [] { return std::make_unique<FilterCommand>(); }};

}  // namespace

}  // namespace brisandel
