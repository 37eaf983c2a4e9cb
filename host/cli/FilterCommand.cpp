// `brisandel filter`: the pseudo-magnetic filter through the plug-in, with
// the user's settings typed into its panel.
#include "Command.h"

#include "core/Errors.h"
#include "PlotOverlay.h"
#include "RunFace.h"
#include "plugin_host/PluginHost.h"
#include "run/Progress.h"
#include "plugin_host/ReferenceField.h"
#include "run/RunReport.h"
#include "run/SurveyRun.h"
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
        magnetization_.add(cmd, "; arbitrary only");
        lowPass_.add(cmd);
        addOverlayOption(cmd, overlay_);
        maxGain_.addSetting(cmd, "max_gain",
                            "cap the plug-in's factor at GAIN nT per mGal in magnitude, keeping its phase (as "
                            "transform's `max_gain`): the noise of the shortest wavelengths stays bounded");
        // What the panel starts with where no option sets a value: its own
        // start values, its field from the reference field at the location
        // the profile keeps (the run names each source).
        cmd->get_option("--density")->default_str("start value " + formatNumber(kStartDensity));
        cmd->get_option("--susceptibility")->default_str("start value " + formatNumber(kStartSusceptibility));
        for (const char* name : {"--field-declination", "--field-inclination", "--field-intensity"})
            cmd->get_option(name)->default_str("the reference field at the location stored by --igrf, else at "
                                               "the start location 0,0,0");
        // The panel's own: the location is kept for later runs.
        cmd->get_option("--igrf")
            ->description(cliText("fill the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) on `date` and "
                                  "keep the location in the profile"))
            ->default_str("the stored location");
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
    PanelSettings settings_;
    RunReport report_;
};

// What the run used for each panel setting, and where it came from: the
// option, the reference field (at the location of --igrf, of the profile or
// the panel's start location) or the panel's start value.
void reportSettings(RunReport& report, const PluginHost& host, const PanelSettings& given, const FieldOptions& field,
                    const std::optional<std::array<double, 3>>& stored, const std::optional<ModelDate>& date)
{
    // The location the panel's field comes from when no field option is given.
    std::array<double, 3> location{0.0, 0.0, 0.0};
    SettingSource locationSource = SettingSource::StartValue;
    if (field.igrf) {
        location = *field.igrf;
        locationSource = SettingSource::Option;
    } else if (stored) {
        location = *stored;
        locationSource = SettingSource::Profile;
    }
    std::optional<FieldValue> reference;
    try {
        reference = referenceField(location[0], location[1], location[2]);
    } catch (const InputError&) {
        // Outside the model the panel keeps its start values.
    }
    auto shown = [&](int id) { return host.fieldValue(id).value_or(std::nan("")); };
    auto fieldSetting = [&](const char* name, const std::optional<double>& option, int id, const char* unit) {
        if (option)
            report.set(name, *option, unit, SettingSource::Option);
        else
            report.set(name, shown(id), unit, reference ? SettingSource::ReferenceField : SettingSource::StartValue);
    };
    auto panelSetting = [&](const char* name, const std::optional<double>& option, int id, const char* unit) {
        report.set(name, option ? *option : shown(id), unit,
                   option ? SettingSource::Option : SettingSource::StartValue);
    };
    panelSetting("density", given.density, IDC_DENSITY, "kg/m^3");
    panelSetting("susceptibility", given.susceptibility, IDC_SUSCEPTIBILITY, "CGS");
    fieldSetting("field_declination", given.fieldDeclination, IDC_FIELD_DECLINATION, "deg");
    fieldSetting("field_inclination", given.fieldInclination, IDC_FIELD_INCLINATION, "deg");
    fieldSetting("field_intensity", given.fieldIntensity, IDC_FIELD_INTENSITY, "nT");
    const bool arbitrary = given.magType.value_or(0) == 1;
    report.set("mag_type", std::string(arbitrary ? "arbitrary" : "induced"), "",
               given.magType ? SettingSource::Option : SettingSource::StartValue);
    panelSetting("mag_declination", given.magDeclination, IDC_MAG_DECLINATION, "deg");
    panelSetting("mag_inclination", given.magInclination, IDC_MAG_INCLINATION, "deg");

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
    SurveyRunSettings settings;
    settings.input = input_.input;
    settings.threads = threadCount(global.threads);
    settings.panel = settings_;
    settings.maxGain = maxGain_.value;
    settings.lowPass = lowPass_.request;
    settings.pad = precondition_.pad;
    settings.output = output;
    settings.added = {channel, "nT", std::nullopt};
    settings.numbers = output_.format();
    settings.history = global.provenance;
    settings.plotLine = output_.plotLine;
    report_.keepLines = !global.report.empty();
    SurveyRun run(std::move(settings), global.diagnostics, &report_, &progress);
    run.survey().checkNewChannel(channel);
    const auto overlay = watchOverlay(run, output_.plot, overlay_);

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

    run.settings().plugin = &host;
    const SurveyRunResult result = run.run("filtering and writing");
    if (lowPass_.request.mode == LowPassRequest::Mode::Off && !maxGain_.value && result.largestGain > kGainWarning)
        warnLargeGain(result.largestGain, "the pseudo-magnetic filter (nT per mGal)", true, global.diagnostics);
    // Said once the run has worked, beside its summary.
    explainSettings(report_, field_.date.has_value(), global.diagnostics);
    report_.maxGain = result.largestGain;
    report_.maxGainUnit = " nT/mGal";

    const std::string& valueName = run.survey().valueName();
    const std::string& lineName = run.plottedLine().name;
    plotRun(run, {output_.plot, "Brisandel pseudo-magnetic filter" + (lineName.empty() ? "" : ": line " + lineName),
                  valueName + " (mGal)", "pseudo-magnetic anomaly (nT)", channel, overlay});
    if (storedProfile) storedProfile->keep();
    return 0;
}

const CommandRegistration kFilter{10, "filter", "pseudo-magnetic filter of gravity profiles through the plug-in",
                                  [] { return std::make_unique<FilterCommand>(); }};

}  // namespace

}  // namespace brisandel
