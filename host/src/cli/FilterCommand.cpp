// `brisandel filter`: the pseudo-magnetic filter through the plug-in, with
// the user's settings typed into its panel.
#include "cli/Command.h"

#include "Errors.h"
#include "cli/PlotOverlay.h"
#include "LineInput.h"
#include "PluginHost.h"
#include "Progress.h"
#include "SurveyStream.h"
#include "ReferenceField.h"
#include "RunReport.h"
#include "io/OutputFile.h"
#include "io/Plot.h"
#include "io/Numbers.h"

#include <QuorvelControls.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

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
        addOverlayOption(cmd, overlay_);
        maxGain_.add(cmd, "--max-gain",
                     "cap the plug-in's factor at GAIN nT per mGal in magnitude, keeping its phase (as transform's "
                     "--max-gain): the noise of the shortest wavelengths stays bounded",
                     NumberOption::Rule::Positive, "GAIN");
        // What the panel starts with where no option sets a value: its own
        // start values, its field from the reference field at the location
        // the profile keeps (the run names each source).
        cmd->get_option("--density")->default_str("start value " + formatNumber(kStartDensity));
        cmd->get_option("--susceptibility")->default_str("start value " + formatNumber(kStartSusceptibility));
        for (const char* name : {"--field-declination", "--field-inclination", "--field-intensity"})
            cmd->get_option(name)->default_str("the reference field at the location stored by --igrf, else at "
                                               "the start location 0,0,0");
    }

    void validate(Problems& problems) override
    {
        input_.validate(problems);
        output_.validate(problems);
        precondition_.validate(problems);
        rock_.validate(problems);
        field_.validate(problems);
        magnetization_.validate(problems);
        lowPass_.validate(problems);
        maxGain_.validate(problems);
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
    RunReport* report() override { return &report_; }

private:
    // Also the stem of the default column name: --lowpass 500 turns it into
    // pseudomag_nt_lowpass_500m.
    static constexpr const char* kChannel = "pseudomag_nt";
    // The panel's start values, for the help.
    static constexpr double kStartDensity = 2700.0;
    static constexpr double kStartSusceptibility = 0.01;

    InputGroup input_;
    OutputOptions output_;
    PreconditionOptions precondition_;
    RockOptions rock_;
    FieldOptions field_;
    MagnetizationOptions magnetization_;
    LowPassOptions lowPass_;
    NumberOption maxGain_;
    std::string overlay_;
    // An empty member is a setting left to the panel. run and reportSettings test the three field
    // members to learn whether the reference field is in use.
    PanelSettings settings_;
    // Filled in the course of run and handed out by pointer, so it can be read for as long as this
    // command lives.
    RunReport report_;
};

// --max-gain: the plug-in's factor capped in magnitude, its phase kept, as
// transform's --max-gain caps the kernel's. The factor is the operation's
// response to a spectrum of ones, times n (RunFilter2 divides by n).
LineOperation cappedOperation(LineOperation plugin, double maxGain)
{
    return [plugin = std::move(plugin), maxGain,
            ones = std::vector<SpectrumBin>()](const ProfileLine& line, SpectrumBin* bins, std::int32_t n) mutable {
        ones.assign(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
        plugin(line, ones.data(), n);
        plugin(line, bins, n);
        const double count = static_cast<double>(n);
        for (std::int32_t j = 0; j < n; ++j) {
            const double gain = std::hypot(ones[j].re, ones[j].im) * count;
            if (!(gain > maxGain)) continue;
            const double scale = maxGain / gain;
            bins[j].re = bins[j].re * scale;
            bins[j].im = bins[j].im * scale;
        }
    };
}

// What the run used for each panel setting, and where it came from: the
// option, the reference field (at the location of --igrf, of the profile or
// the panel's start location) or the panel's start value.
void reportSettings(RunReport& report, const PluginHost& host, const PanelSettings& given, const FieldOptions& field,
                    const std::optional<std::array<double, 3>>& stored, const std::optional<ModelDate>& date)
{
    // The location the panel's field comes from when no field option is given.
    std::array<double, 3> location{0.0, 0.0, 0.0};
    // The source travels with the location through the choice below, because explainSettings later
    // picks between a notice, a warning and silence by it.
    SettingSource locationSource = SettingSource::StartValue;
    if (field.igrf) {
        location = *field.igrf;
        locationSource = SettingSource::Option;
    } else if (stored) {
        location = *stored;
        locationSource = SettingSource::Profile;
    }
    // Stays empty when the location lies outside the model, and fieldSetting then names the start
    // value as the source of what the panel shows.
    std::optional<FieldValue> reference;
    try {
        reference = referenceField(location[0], location[1], location[2]);
    } catch (const InputError&) {
        // Outside the model the panel keeps its start values.
    }
    // Reads the value back from the panel itself, so the report states what the run uses and not a
    // copy kept here. A control without a value is reported as NaN.
    auto shown = [&](int id) { return host.fieldValue(id).value_or(std::nan("")); };
    // The three field settings have three possible sources, so the presence of a reference field
    // decides between the last two when the option is missing.
    auto fieldSetting = [&](const char* name, const std::optional<double>& option, int id, const char* unit) {
        if (option)
            report.set(name, *option, unit, SettingSource::Option);
        else
            report.set(name, shown(id), unit, reference ? SettingSource::ReferenceField : SettingSource::StartValue);
    };
    // These settings never come from the reference field, so a missing option can mean just the
    // start value.
    auto panelSetting = [&](const char* name, const std::optional<double>& option, int id, const char* unit) {
        report.set(name, option ? *option : shown(id), unit,
                   option ? SettingSource::Option : SettingSource::StartValue);
    };
    panelSetting("density", given.density, IDC_DENSITY, "kg/m^3");
    panelSetting("susceptibility", given.susceptibility, IDC_SUSCEPTIBILITY, "CGS");
    fieldSetting("field_declination", given.fieldDeclination, IDC_FIELD_DECLINATION, "deg");
    fieldSetting("field_inclination", given.fieldInclination, IDC_FIELD_INCLINATION, "deg");
    fieldSetting("field_intensity", given.fieldIntensity, IDC_FIELD_INTENSITY, "nT");
    // An unset type counts as 0, induced, which is also what --mag-type shows as its default in
    // the help.
    const bool arbitrary = given.magType.value_or(0) == 1;
    report.set("magnetization_type", std::string(arbitrary ? "arbitrary" : "induced"), "",
               given.magType ? SettingSource::Option : SettingSource::StartValue);
    panelSetting("magnetization_declination", given.magDeclination, IDC_MAG_DECLINATION, "deg");
    panelSetting("magnetization_inclination", given.magInclination, IDC_MAG_INCLINATION, "deg");

    // One missing field option is enough: with just --field-declination given, inclination and
    // intensity still come from the reference field, so its model, date and location belong in the
    // report.
    const bool fieldUsed = !given.fieldDeclination || !given.fieldInclination || !given.fieldIntensity;
    if (fieldUsed && reference) {
        ReportReferenceField r;
        r.model = referenceModelName();
        r.date = modelDateText(date);
        r.longitude = location[0], r.latitude = location[1], r.altitude = location[2];
        r.locationSource = locationSource;
        r.declination = reference->declination, r.inclination = reference->inclination;
        r.intensity = reference->intensity;
        report.referenceField = r;
    }
}

// A notice for the stored location, and a warning for every physical
// setting that is the panel's start value rather than the user's.
void explainSettings(const RunReport& report, bool dateGiven, DiagnosticSink* diagnostics)
{
    auto say = [&](const std::string& text, bool warning) {
        diagnose(diagnostics, warning ? Severity::Warning : Severity::Note, text);
    };
    if (report.referenceField) {
        const auto& r = *report.referenceField;
        const std::string place = "longitude " + formatNumber(r.longitude) + ", latitude " + formatNumber(r.latitude) +
                                  ", altitude " + formatNumber(r.altitude) + " m (" + r.model + ", " + r.date + ")";
        if (r.locationSource == SettingSource::Profile)
            say("the field is the reference field at the location stored in the profile: " + place +
                    "; --igrf sets another, the --field options set the field itself",
                false);
        // A stored place outlives the survey it was given for; the date
        // does not come with it.
        if (r.locationSource == SettingSource::Profile && !dateGiven && modelDateInWords().rfind("today", 0) == 0)
            say("the reference field at the stored location is for today's date, " + r.date +
                    ", not the survey's: give --date YYYY-MM-DD",
                true);
        else if (r.locationSource == SettingSource::StartValue)
            say("the field is the reference field at the panel's start location, " + place +
                    ", not at the survey: give --igrf LON,LAT,ALT or the --field options",
                true);
    }
    std::string starts, options;
    const std::pair<const char*, const char*> physical[] = {{"density", "--density"},
                                                            {"susceptibility", "--susceptibility"},
                                                            {"field_declination", "--field-declination"},
                                                            {"field_inclination", "--field-inclination"},
                                                            {"field_intensity", "--field-intensity"}};
    for (const auto& [name, option] : physical) {
        const ReportSetting* s = report.find(name);
        if (!s || s->source != SettingSource::StartValue) continue;
        starts += (starts.empty() ? "" : ", ") + std::string(name) + " " + formatNumber(std::get<double>(s->value)) +
                  " " + s->unit;
        options += (options.empty() ? "" : ", ") + std::string(option);
    }
    if (!starts.empty())
        say(starts +
                (starts.find(',') == std::string::npos ? " is the panel's start value"
                                                       : " are the panel's start values") +
                ", not a setting of this survey (give " + options + ")",
            true);
}

int FilterCommand::run(const GlobalOptions& global)
{
    // The low-pass goes into the report, not into the column's name: scripts
    // read pseudomag_nt whatever filter ran.
    const std::string channel = output_.name.empty() ? std::string(kChannel) : output_.name;
    const std::string& inputPath = input_.input.path;
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    const std::string output = output_.path(inputPath, channel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);

    // The file is indexed first, then each line read, filtered and written
    // in turn (after a first pass over every line for auto-survey's cut-off).
    Progress progress(Progress::modeFor(global.quiet), "filter");
    progress.stage("indexing", 0.1, "");
    InputOptions options = input_.input;
    options.diagnostics = global.diagnostics;
    options.readProgress = [&](std::uint64_t done, std::uint64_t size) { progress.update(done, size); };
    OffLineTally offLine;
    SurveyStream survey(options, threadCount(global.threads));
    reportLinesOf(survey, report_, global);
    if (options.geometry.project)
        survey.onLineGeometry = [&offLine](const ProfileLine& l) {
            offLine.add(l.offLine, l.offLineRms, l.rows.size());
        };
    survey.checkNewChannel(channel);
    report_.input = inputPath;
    report_.output = output;
    report_.column = survey.valueName();
    report_.outputColumn = channel;

    fixModelDate(field_.date);
    if (field_.date) requireFieldOnDate(*field_.date, "--date");
    if (field_.igrf) requireFieldAt(*field_.igrf, "--igrf");
    const std::string profile = global.profilePath();
    // --igrf stores the location in the profile, which then must not be a
    // file this run reads or writes as data either.
    checkDistinctFilesAndReport(
        inputPath, {{"output file", output}, {"plot", output_.plot}, {"profile", field_.igrf ? profile : ""}},
        global.report, {{"profile", profile}});
    // The location --igrf stores is kept only when the run succeeds.
    std::optional<RestoreUnlessKept> storedProfile;
    if (field_.igrf) storedProfile.emplace(profile);
    PluginHost host(global.pluginPath(), profile);
    const std::optional<std::array<double, 3>> stored =
        host.locationStored() ? std::optional(host.storedLocation()) : std::nullopt;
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
    reportSettings(report_, host, settings_, field_, stored, field_.date);
    if (lowPass_.request.mode != LowPassRequest::Mode::Off)
        report_.set("lowpass", lowPass_.text, "", SettingSource::Option);
    if (maxGain_.value) report_.set("max_gain", *maxGain_.value, "nT/mGal", SettingSource::Option);

    if (lowPass_.request.mode == LowPassRequest::Mode::Survey) progress.stage("finding the cut-off", 0.3, "");
    CutoffRange cutoffs;
    report_.cutoffWavelength =
        streamLowPass(survey, lowPass_.request, threadCount(global.threads), global.diagnostics, &cutoffs);
    progress.stage("filtering and writing", 0.9);
    PipelineOptions pipeline;
    pipeline.pad = precondition_.pad;
    pipeline.threads = threadCount(global.threads);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    double largestGain = 0.0;
    PluginRunExtras extras;
    if (survey.lineFactor) extras.lineFactorOf = [&survey](const ProfileLine& l) -> const auto&
        {
            return survey.factorOf(l);
        };
    extras.largestGain = &largestGain;
    // The low-pass runs on the workers, beside the reading and the FFTs,
    // not on the plug-in's thread.
    extras.afterOnWorkers = &survey.afterOperation;
    LineOperation operation = pluginOperation(host, settings_, pipeline, extras);
    if (maxGain_.value) operation = cappedOperation(std::move(operation), *maxGain_.value);
    survey.numberFormat = output_.format();
    survey.plotLine = output_.plotLine;
    survey.history = global.provenance;
    survey.run(operation, pipeline, {channel, "nT", std::nullopt}, output);
    // The first line, its values and results, for the plot.
    const ProfileLine& line = survey.firstLine();
    progress.finish();
    warnCutoffSpread(cutoffs, global.diagnostics);
    if (maxGain_.value) largestGain = std::min(largestGain, *maxGain_.value);
    if (lowPass_.request.mode == LowPassRequest::Mode::Off && !maxGain_.value && largestGain > kGainWarning)
        warnLargeGain(largestGain, "the pseudo-magnetic filter (nT per mGal)", true, global.diagnostics);
    // Said once the run has worked, beside its summary.
    explainSettings(report_, field_.date.has_value(), global.diagnostics);
    if (options.geometry.project) note(global.diagnostics, offLine.text());
    report_.maxGain = largestGain;
    report_.maxGainUnit = " nT/mGal";

    if (!output_.plot.empty() && !output_.plotLine.empty() && line.rows.empty())
        throw InputError("--plot-line: '" + inputPath + "' has no line '" + output_.plotLine + "' to plot");
    if (!output_.plot.empty()) {
        const std::string& valueName = survey.valueName();
        PlotPanel top{valueName + " (mGal)", {{{}, valueName, false}}};
        PlotPanel bottom{"pseudo-magnetic anomaly (nT)", {{{}, channel, false}}};
        top.curves[0].values = survey.firstValues();
        bottom.curves[0].values = survey.firstResult();
        if (!overlay_.empty()) {
            std::vector<double> measured = overlayValues(options, overlay_, line);
            if (!measured.empty()) bottom.curves.push_back({std::move(measured), overlay_, true});
        }
        std::string title = "Brisandel pseudo-magnetic filter" + (line.name.empty() ? "" : ": line " + line.name);
        const PlotDistances axis = plotDistances(lineDistances(line));
        plotProfiles(output_.plot, title, axis.label, axis.values, top, bottom);
    }
    if (storedProfile) storedProfile->keep();
    return 0;
}

// The class is local to this unnamed namespace, so this object's factory is the way for the rest
// of the program to obtain the command.
const CommandRegistration kFilter{10, "filter", "pseudo-magnetic filter of gravity profiles through the plug-in",
                                  [] { return std::make_unique<FilterCommand>(); }};

}  // namespace

}  // namespace brisandel
