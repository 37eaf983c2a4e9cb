// `brisandel grid`: the kernel's transforms on 2-D grids read and written
// through GDAL; `brisandel grid filter`: the pseudo-magnetic anomaly of a
// gravity grid with filter's settings.
#include "Command.h"
#include "TransformStep.h"

#include "core/Errors.h"
#include "core/HostMath.h"
#include "core/Pipeline.h"
#include "run/Progress.h"
#include "plugin_host/ReferenceField.h"
#include "run/RunReport.h"
#include "core/TransformSettings.h"
#include "analysis/Poisson.h"
#include "grid/GridFile.h"
#include "grid/GridPlot.h"
#include "grid/GridPoisson.h"
#include "grid/GridTransform.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <tuple>

namespace brisandel {

namespace {

// One object serves three commands: transforms with --type, the filter subcommand and the poisson
// subcommand. addOptions binds the options to the members, validate turns them into inputs_, and
// run picks the branch from the subcommand that was parsed, so the three have to be called in that
// order. inputs_ may still lack parts of the field after validate; fillField completes them once a
// grid has been read. Settings and results are gathered in report_ along the way.
class GridCommand : public Command {
public:
    // The plain command and its two subcommands bind many of their options to the same members.
    // Only one branch runs, so a member holds the value for whichever command was given.
    void addOptions(CLI::App* cmd) override
    {
        filter_ =
            cmd->add_subcommand("filter", "the pseudo-magnetic anomaly (nT) of a gravity grid (mGal), with filter's "
                                          "field, magnetization, density and susceptibility");
        poisson_ = cmd->add_subcommand(
            "poisson",
            "Poisson analysis in moving square windows: magnetic = ratio x pseudo-magnetic + intercept, with "
            "--solve-direction the magnetization's declination and inclination");
        addSettingOption(poisson_, gridSetting("gravity"), gravity_)->required();
        addSettingOption(poisson_, gridSetting("magnetic"), magnetic_)->required();
        // runPoisson dereferences this value without a test and relies on the option being
        // required.
        window_.addSetting(poisson_, gridSetting("window"))->required();
        addSettingFlag(poisson_, gridSetting("solve_direction"), solveDirection_);
        minCorrelation_.addSetting(poisson_, "min_correlation", "a window fits where |correlation| reaches this");
        minAmplitude_.addSetting(poisson_, gridSetting("min_amplitude"));
        for (CLI::App* app : {cmd, filter_, poisson_}) {
            // poisson takes its two grids by named options, so it gets no positional INPUT.
            const bool poisson = app == poisson_;
            if (!poisson)
                app->add_option("INPUT", input_, "the grid (any raster GDAL reads: .nc, .grd, .tif, .ers, ...)")
                    ->type_name("FILE");
            app->add_option("-o,--output", output_,
                            poisson ? "output grids: OUTPUT's name with _ratio, _intercept, _correlation, "
                                      "_ratio_error, _misfit, _magnetic_range, _pseudomag_range, _depth_scale, "
                                      "_window_short, _status (and "
                                      "_declination, _inclination and their _error) before its extension, which "
                                      "picks the format"
                                    : "output grid; its extension picks the format [the input's, beside it]")
                ->type_name("FILE");
            addSettingOption(app, gridSetting("plot"), plot_,
                             poisson ? "map of the ratio with a colour bar (.svg or .png)" : "");
            taper_.addSetting(app, gridSetting("taper"));
            zeros_.addSetting(app, "zeros");
            field_.add(app, true);
            magnetization_.add(app, "");
            if (poisson) continue;
            // From here on the options belong to the plain command and filter only; poisson left
            // the loop above.
            addSettingOption(app, "scratch", scratch_);
            rock_.add(app, "susceptibility contrast (CGS); magnetization k F / 100 A/m");
            addSettingOption(app, gridSetting("lowpass"), lowPassText_);
            lowPassOrder_.addSetting(app, "lowpass_order");
            maxGain_.addSetting(app, "max_gain");
        }
        // Without extra arguments each --type takes exactly one value, so an INPUT that follows it
        // is not swallowed as another type. Repeating the option builds a chain of steps.
        addSettingOption(cmd, "type", types_, "", "-t")->allow_extra_args(false);
        // The steps' own parameters exist only on the plain command; filter has one fixed step.
        for (auto [option, name] : {std::pair{&height_, "height"},
                                    {&order_, "order"},
                                    {&cutoff_, "cutoff"},
                                    {&top_, "top"},
                                    {&bottom_, "bottom"},
                                    {&auxDeclination_, "aux_declination"},
                                    {&auxInclination_, "aux_inclination"},
                                    {&direction_, "direction"}})
            option->addSetting(cmd, gridSetting(name));
    }

    // The number options are checked before transformInputs reads them. Options of the commands
    // not in use are visited too.
    void validate(Problems& problems) override
    {
        // The list is kept by hand and names each NumberOption of the class; a new one must be
        // added here or it goes unchecked. --lowpass is missing because it is text, and run parses
        // it.
        for (NumberOption* o :
             {&window_, &minCorrelation_, &minAmplitude_, &taper_, &zeros_, &lowPassOrder_, &maxGain_, &height_,
              &order_, &cutoff_, &top_, &bottom_, &auxDeclination_, &auxInclination_, &direction_})
            o->validate(problems);
        field_.validate(problems);
        magnetization_.validate(problems);
        rock_.validate(problems);
        // Parts that were not given stay empty here, so that run and fillField can tell them from
        // given ones and fill only those.
        inputs_ = transformInputs({height_, order_, cutoff_, top_, bottom_, auxDeclination_, auxInclination_}, field_,
                                  magnetization_, rock_);
    }

    int run(const GlobalOptions& global) override;
    RunReport* report() override { return &report_; }

private:
    int runPoisson(const GlobalOptions& global);
    // The field's missing parts from IGRF at --igrf's place, else at the
    // grid's centre (altitude 0) where its reference system tells where
    // that is.
    void fillField(const GridFile& grid);
    // Both are null until addOptions. CLI11's parent app owns the subcommands, so nothing is
    // released here.
    CLI::App* filter_ = nullptr;
    CLI::App* poisson_ = nullptr;
    // An empty string means that the option was not given.
    std::string input_, output_, lowPassText_, gravity_, magnetic_, plot_, scratch_;
    NumberOption window_, minCorrelation_, minAmplitude_;
    bool solveDirection_ = false;
    // Kept in the order given, which is the order of the steps in the chain.
    std::vector<std::string> types_;
    NumberOption taper_, zeros_, lowPassOrder_, maxGain_, height_, order_, cutoff_, top_, bottom_, auxDeclination_,
        auxInclination_, direction_;
    FieldOptions field_;
    MagnetizationOptions magnetization_;
    RockOptions rock_;
    // The shared state between validate, run, runPoisson and fillField.
    TransformInputs inputs_;
    RunReport report_;
};

// Below this |theta| the reductions and pseudo-gravity amplify by more
// than 1 / 0.3^2, about 11, as on lines.
constexpr double kThetaWarning = 0.3;

// On a grid every azimuth occurs: theta = V.z + i V.h cos(azimuth - D) is
// smallest, |sin I|, across the declination.
void warnHorizontalField(const Step& s, DiagnosticSink* diagnostics)
{
    // A transform that does not divide by theta cannot be amplified by a small one.
    if (!dividesByTheta(s.transform.code)) return;
    const KernelSettings& k = s.settings;
    // The absolute value treats both hemispheres alike. An inclination of 10 or -10 degrees gives
    // 0.174, below 0.3, and warns; 20 degrees gives 0.342 and does not.
    double smallest = std::fabs(std::sin(k.fieldInclination * kTwoPi / 360.0));
    // In this mode the magnetization's own inclination counts as well, and the flatter of the two
    // directions decides.
    if (k.magMode == 2) smallest = std::min(smallest, std::fabs(std::sin(k.magInclination * kTwoPi / 360.0)));
    if (smallest >= kThetaWarning) return;
    char text[320];
    // The amplification is the smallest |theta| to the power -thetaPower: with 0.2 and a power of
    // 2 it is 25.
    std::snprintf(text, sizeof text,
                  "the field is nearly horizontal (smallest |theta| %.3g, across its declination): %s amplifies "
                  "by up to %.3g there; consider --max-gain",
                  smallest, s.transform.info->name, std::pow(smallest, -thetaPower(s.transform.code)));
    warn(diagnostics, text);
}

// filter's start values (the panel's), for grid filter.
constexpr double kStartDensity = 2700.0;
// Both start values apply to filter only, and only where the option was left out; run reports them
// as start values, not as options.
constexpr double kStartSusceptibility = 0.01;

// Time stamp for the history text of the written grids. It is in UTC, so the final Z holds
// whatever the machine's time zone; with a four-digit year it takes 20 characters plus the
// terminator.
std::string utcNow()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Fills only the empty field parts of inputs_, and records in the report what the model gave. It
// can return with parts still missing, when no place is known or the centre lies outside the
// model, so the caller has to check or let parseStep complain.
void GridCommand::fillField(const GridFile& grid)
{
    // With a complete field the model is not consulted and the report gets no reference field.
    if (inputs_.fieldDeclination && inputs_.fieldInclination && inputs_.fieldIntensity) return;
    std::array<double, 3> place{};
    SettingSource source = SettingSource::Option;
    if (field_.igrf) {
        place = *field_.igrf;
        // A place from the user is checked under the option's name, so that the message points at
        // --igrf.
        requireFieldAt(place, "--igrf");
    } else if (const auto centre = centreLongitudeLatitude(grid)) {
        place = {(*centre)[0], (*centre)[1], 0.0};
        source = SettingSource::ReferenceField;
    } else {
        return;
    }
    FieldValue f;
    try {
        f = referenceField(place[0], place[1], place[2]);
    } catch (const InputError&) {
        // A place the user asked for must work, so its error goes on. The grid's centre was only
        // an attempt, and its failure leaves inputs_ as it was.
        if (field_.igrf) throw;
        return;  // outside the model: the transform asks for the field itself
    }
    ReportReferenceField r;
    r.model = referenceModelName();
    // Both callers run fixModelDate on field_.date before they come here.
    r.date = modelDateText(field_.date);
    r.longitude = place[0], r.latitude = place[1], r.altitude = place[2];
    r.locationSource = source;
    r.declination = f.declination, r.inclination = f.inclination, r.intensity = f.intensity;
    // The report gets all three model values, even those that a given option overrides below.
    report_.referenceField = r;
    // Pointers to the optionals, so that the loop writes into inputs_ itself.
    const std::tuple<std::optional<double>*, double, const char*, const char*> fields[] = {
        {&inputs_.fieldDeclination, f.declination, "field_declination", "deg"},
        {&inputs_.fieldInclination, f.inclination, "field_inclination", "deg"},
        {&inputs_.fieldIntensity, f.intensity, "field_intensity", "nT"}};
    for (const auto& [input, value, name, unit] : fields) {
        // A given value wins part by part: with only --field-intensity given, declination and
        // inclination come from the model and the intensity stays the user's.
        if (*input) continue;
        *input = value;
        // Only values really taken from the model are marked as coming from it.
        report_.set(name, value, unit, SettingSource::ReferenceField);
    }
}

// Reads both grids, settles the field's direction, fits the moving windows in gridPoisson and
// writes each result as a grid of its own beside the base name. Errors leave as exceptions;
// reaching the end returns 0.
int GridCommand::runPoisson(const GlobalOptions& global)
{
    // Must precede fillField, which reads the date.
    fixModelDate(field_.date);
    Progress progress(Progress::modeFor(global.quiet), "grid poisson");
    progress.stage("reading", 0.2, "");
    const GridFile gravity = readGridFile(gravity_);
    const GridFile magnetic = readGridFile(magnetic_);
    // The place is taken from the gravity grid; the magnetic grid's is not looked at.
    fillField(gravity);
    // The intensity is not asked for, since only the direction goes into the settings below.
    if (!inputs_.fieldDeclination || !inputs_.fieldInclination)
        throw InputError("grid poisson needs the field's direction: --field-declination and --field-inclination, "
                         "or --igrf (the grid has no reference system to find it from)");
    for (const GridFile* g : {&gravity, &magnetic})
        for (const std::string& w : g->warnings) {
            warn(global.diagnostics, w);
        }
    GridPoissonSettings s;
    s.fieldDeclination = *inputs_.fieldDeclination;
    s.fieldInclination = *inputs_.fieldInclination;
    s.arbitrary = magnetization_.arbitrary();
    // Without a magnetization direction the field's is used: a field of 3 and 65 degrees gives a
    // magnetization of 3 and 65 degrees.
    s.magDeclination = inputs_.magDeclination.value_or(s.fieldDeclination);
    s.magInclination = inputs_.magInclination.value_or(s.fieldInclination);
    s.solveDirection = solveDirection_;
    s.window = *window_.value;
    s.minCorrelation = minCorrelation_.value.value_or(0.7);
    // NaN marks a value that was not given, which keeps it distinct from a given 0.
    s.minAmplitude = minAmplitude_.value.value_or(NAN);
    s.transform.taper = taper_.value;
    s.transform.zeros = zeros_.value.value_or(0.0);
    s.transform.threads = threadCount(global.threads);
    // Without --output the name comes from the gravity grid: data/g.nc gives the base
    // data/g_poisson.nc. No file of the base name itself is written; it only carries folder, stem
    // and extension.
    const std::string base = output_.empty() ? (std::filesystem::path(gravity_).parent_path() /
                                                (std::filesystem::path(gravity_).stem().string() + "_poisson" +
                                                 std::filesystem::path(gravity_).extension().string()))
                                                   .string()
                                             : output_;
    const std::filesystem::path bp(base);
    // Puts the quantity before the extension: g_poisson.nc and "ratio" give g_poisson_ratio.nc.
    auto named = [&](const char* what) {
        return (bp.parent_path() / (bp.stem().string() + "_" + what + bp.extension().string())).string();
    };
    // One driver serves all outputs, because they share the base name's extension.
    const std::string driver = outputDriver(base, gravity.driver);
    // Checked before the fitting, so that a refused path costs no computing.
    if (!plot_.empty()) checkPlotPath(plot_);
    progress.stage("fitting", 0.6, "");
    const GridPoissonResult r = gridPoisson(gravity.values, magnetic.values, s);
    progress.stage("writing", 0.2, "");
    std::string history = utcNow() + " brisandel";
    for (const std::string& a : report_.arguments) history += " " + a;
    // The tuples point into r, which therefore has to stay alive and unchanged until the grids are
    // written.
    std::vector<std::tuple<const char*, const std::vector<double>*, const char*>> outputs = {
        {"ratio", &r.ratio, "A m2/kg"},
        {"intercept", &r.intercept, "nT"},
        {"correlation", &r.correlation, ""},
        {"ratio_error", &r.ratioError, "A m2/kg"},
        {"misfit", &r.misfit, "nT"},
        {"magnetic_range", &r.magneticRange, "nT"},
        {"pseudomag_range", &r.pseudoRange, "nT"},
        {"depth_scale", &r.depthScale, "m"},
        {"window_short", &r.windowShort, ""},
        {"status", &r.status, ""}};
    // The direction grids are written only when the direction was solved for.
    if (solveDirection_) {
        outputs.emplace_back("declination", &r.declination, "degree");
        outputs.emplace_back("inclination", &r.inclination, "degree");
        outputs.emplace_back("declination_error", &r.declinationError, "degree");
        outputs.emplace_back("inclination_error", &r.inclinationError, "degree");
    }
    // The gravity grid serves as the pattern for the outputs, but its no-data value could equal a
    // real ratio or misfit, and an integer type would cut off fractions. Hence no no-data value
    // and doubles.
    GridFile like = gravity;
    like.nodata.reset();
    like.dataType = "Float64";
    for (const auto& [what, values, unit] : outputs) {
        const std::string path = named(what);
        // Each output name is compared with both inputs before writing, since a base name from
        // --output could lead to either of them.
        checkNotInput(gravity_, path);
        checkNotInput(magnetic_, path);
        checkOutputTarget(path);
        writeGridFile(path, like, *values, unit, history, driver);
    }
    progress.finish();
    if (!plot_.empty()) plotGridMap(plot_, "Brisandel Poisson ratio", gravity, r.ratio, "ratio (A m2/kg)");
    std::size_t fitted = 0, good = 0;
    // Two different counts: cells with a ratio at all, and below those whose status is Fit. The
    // status is stored as a double, hence the cast of the enum value.
    for (double v : r.ratio) fitted += std::isnan(v) ? 0 : 1;
    for (double v : r.status) good += v == static_cast<double>(WindowStatus::Fit) ? 1 : 0;
    report_.input = gravity_;
    // The report has room for one output, and the ratio grid stands for the set.
    report_.output = named("ratio");
    report_.extras.emplace_back("windows_fitted", static_cast<double>(fitted));
    report_.extras.emplace_back("windows_fit", static_cast<double>(good));
    report_.extras.emplace_back("magnetic_noise_nt", r.noise);
    // The half widths exclude the centre cell: 5 and 4 give 11 x 9 = 99 cells.
    report_.extras.emplace_back("window_cells", static_cast<double>((2 * r.halfX + 1) * (2 * r.halfY + 1)));
    return 0;
}

// Runs the transform chain or the filter: checks what can be checked without the grid, reads the
// rows into the transform's buffer, settles the field, builds the chain, transforms in place and
// writes from the same buffer. The name and path checks come before the transform so that bad
// input fails early.
int GridCommand::run(const GlobalOptions& global)
{
    // Has to come first: poisson has neither INPUT nor --type and would fail the checks below.
    if (poisson_->parsed()) return runPoisson(global);
    const bool filter = filter_->parsed();
    // INPUT is not marked as required for CLI11, because the plain command is also the parent of
    // poisson, which has none.
    if (input_.empty()) throw InputError(std::string("grid") + (filter ? " filter" : "") + " needs an INPUT grid");
    if (!filter && types_.empty()) throw InputError("grid needs --type (see `brisandel transform --list`)");
    fixModelDate(field_.date);
    if (filter) {
        // filter's start values where the options give none.
        for (const auto& [input, value, name, unit] :
             {std::tuple{&inputs_.density, kStartDensity, "density", "kg/m^3"},
              std::tuple{&inputs_.susceptibility, kStartSusceptibility, "susceptibility", "CGS"}}) {
            // A given density or susceptibility is kept and not reported as a start value.
            if (*input) continue;
            *input = value;
            report_.set(name, value, unit, SettingSource::StartValue);
        }
    }
    // The steps' names and keys checked before the grid is read: any field
    // stands in for the one that may come from the grid's place.
    TransformInputs probe = inputs_;
    for (auto [input, value] : {std::pair{&probe.fieldDeclination, 0.0}, std::pair{&probe.fieldInclination, 90.0},
                                std::pair{&probe.fieldIntensity, 50000.0}})
        if (!*input) *input = value;
    if (!filter)
        for (const std::string& text : types_) parseStep(text, probe, magnetization_.arbitrary());

    GridTransformOptions options;
    options.taper = taper_.value;
    options.zeros = zeros_.value.value_or(0.0);
    options.threads = threadCount(global.threads);
    options.maxGain = maxGain_.value;
    // The direction defaults to 90 degrees.
    options.direction = direction_.value.value_or(90.0);
    options.scratchFolder = scratch_;

    Progress progress(Progress::modeFor(global.quiet), "grid");
    progress.stage("reading", 0.2, "");
    // The values go straight into the transform's buffer; the file's rows
    // are read once and the result written from the same rows.
    std::unique_ptr<GridBuffer> buffer;
    // The reader calls this once it knows the grid's size: the buffer is made then, and the
    // returned function tells where each row goes. buffer is captured by reference, so it has to
    // be declared before the read and outlive it.
    GridFile grid = readGridFile(input_, [&](const GridFile& g) -> RowPlace {
        buffer = std::make_unique<GridBuffer>(g.values.nx, g.values.ny, g.values.dx, g.values.dy, options);
        return [&](std::size_t r) { return buffer->row(r); };
    });
    // Gives the buffer's present content without padding, row r starting at r * nx; with 100
    // columns row 2 starts at 200. Before the transform that is the input, afterwards the result,
    // so it matters when it is called.
    auto copyOfRows = [&] {
        std::vector<double> z(grid.values.nx * grid.values.ny);
        for (std::size_t r = 0; r < grid.values.ny; ++r)
            std::copy_n(buffer->row(r), grid.values.nx, z.data() + r * grid.values.nx);
        return z;
    };
    for (const std::string& w : grid.warnings) {
        warn(global.diagnostics, w);
    }
    // The field from the grid's place only for steps that read it.
    try {
        // A trial parse with the real inputs. If it succeeds, nothing is missing and the reference
        // field is left alone, so a step that needs no field works on a grid without a known
        // place.
        for (const std::string& text : filter ? std::vector<std::string>{"pseudo-magnetic"} : types_)
            parseStep(text, inputs_, magnetization_.arbitrary());
    } catch (const InputError&) {
        // Names and keys of the --type steps have passed the probe, so what they can still lack is
        // the field.
        fillField(grid);
    }
    // Parsed again now that the field may be filled in. This time an exception is not caught, so a
    // field still missing ends the run with parseStep's message.
    std::vector<Step> steps;
    if (filter) {
        steps.push_back(parseStep("pseudo-magnetic", inputs_, magnetization_.arbitrary()));
    } else {
        for (const std::string& text : types_) steps.push_back(parseStep(text, inputs_, magnetization_.arbitrary()));
    }
    // Kept apart from steps: the low-pass joins the chain only, and so stays out of the output's
    // name, the title and the reported types.
    std::vector<KernelSettings> chain;
    for (const Step& s : steps) chain.push_back(s.settings);
    const unsigned threads = options.threads;

    if (!lowPassText_.empty()) {
        const double order = lowPassOrder_.value.value_or(4.0);
        std::optional<double> wavelength;
        if (lowPassText_ == "auto") {
            progress.stage("spectrum", 0.1, "");
            // The spectrum is that of the input grid, as the buffer has not been transformed yet.
            const RadialSpectrum spectrum = radialSpectrum(
                GridValues{grid.values.nx, grid.values.ny, grid.values.dx, grid.values.dy, copyOfRows()}, threads);
            wavelength = spectrum.cutoffWavelength;
            // Finding no cut-off is not an error: the run goes on without a low-pass, after a
            // warning.
            if (!wavelength) {
                const std::string w = "--lowpass auto: no cut-off, " + spectrum.reason;
                warn(global.diagnostics, w);
            }
        } else {
            wavelength = parseNumber(lowPassText_);
            // The test for an empty result comes first because the others dereference it. Writing
            // it as not greater than 0 also refuses NaN; infinity needs its own test.
            if (!wavelength || !(*wavelength > 0.0) || !std::isfinite(*wavelength))
                throw InputError("--lowpass: '" + lowPassText_ + "' is neither auto nor a positive wavelength");
        }
        if (wavelength) {
            // Appended after the user's steps. The wavelength is reported as well, which is how a
            // cut-off found by auto becomes known.
            chain.push_back(gridLowPass(*wavelength, order, grid.values.dx, grid.values.dy));
            report_.cutoffWavelength = *wavelength;
        }
    }

    std::vector<TransformType> codes;
    for (const Step& s : steps) codes.push_back(s.transform.code);
    const std::string unit = gridResultUnit(filter, codes, grid.units);

    std::string output = output_;
    // The default name lies beside the input and joins the steps' names with underscores; filter
    // uses pseudomag instead, so g.nc becomes g_pseudomag.nc.
    if (output.empty()) {
        const std::filesystem::path in(input_);
        std::string label;
        for (const Step& s : steps) label += (label.empty() ? "" : "_") + std::string(s.transform.info->name);
        if (filter) label = "pseudomag";
        output = (in.parent_path() / (in.stem().string() + "_" + label + in.extension().string())).string();
    }
    checkNotInput(input_, output);
    checkOutputTarget(output);
    if (!plot_.empty()) {
        checkPlotPath(plot_);
        checkNotInput(input_, plot_);
        // Making both paths absolute lets a relative name match the full path of the same file.
        if (std::filesystem::absolute(plot_) == std::filesystem::absolute(output))
            throw InputError("--plot: the plot cannot be the output grid");
    }
    const std::string driver = outputDriver(output, grid.driver);

    progress.stage("transforming", 0.6, "");
    GridRunInfo info;
    // Works in place: from here on the buffer's rows hold the result, and info tells the padding,
    // the filled holes and the largest gain.
    buffer->transform(chain, &info);

    for (const Step& s : steps) warnHorizontalField(s, global.diagnostics);
    // Searching the chain instead of the option also finds a low-pass that was asked for as a
    // --type step.
    const bool lowPassed =
        std::any_of(chain.begin(), chain.end(), [](const KernelSettings& k) { return k.code == ButterworthLowPass; });
    // The warning is for unlimited amplification only: a low-pass or --max-gain already holds
    // short wavelengths down. A single step is named in the message, several are called the chain.
    if (std::any_of(chain.begin(), chain.end(), amplifiesShortWavelengths) && !lowPassed && !options.maxGain &&
        info.largestGain > kGainWarning)
        warnLargeGain(info.largestGain, steps.size() == 1 ? steps.front().transform.info->name : "the chain", true,
                      global.diagnostics);

    progress.stage("writing", 0.2, "");
    std::string history = utcNow() + " brisandel";
    for (const std::string& a : report_.arguments) history += " " + a;
    // The rows go from the buffer to the file one at a time, without a second full copy of the
    // values.
    writeGridFile(
        output, grid, [&](std::size_t r) { return static_cast<const double*>(buffer->row(r)); }, unit, history, driver);
    progress.finish();
    if (!plot_.empty()) {
        std::string title = "Brisandel ";
        // s is a reference into the vector, so comparing its address with the start recognises the
        // first step, which gets no comma.
        for (const Step& s : steps) title += (&s == steps.data() ? "" : ", ") + std::string(s.transform.info->name);
        plotGridMap(plot_, title, grid, copyOfRows(), unit.empty() ? std::string("value") : unit);
    }

    report_.input = input_;
    report_.output = output;
    report_.maxGain = info.largestGain;
    // One step is reported as type; several are numbered from 1 by their position in the vector,
    // as type_1, type_2 and so on.
    for (const Step& s : steps)
        report_.set(steps.size() == 1 ? std::string("type") : "type_" + std::to_string(&s - steps.data() + 1),
                    std::string(s.transform.info->name), "", SettingSource::Option);
    report_.extras.emplace_back("grid_columns", static_cast<double>(grid.values.nx));
    report_.extras.emplace_back("grid_rows", static_cast<double>(grid.values.ny));
    report_.extras.emplace_back("cell_x_m", grid.values.dx);
    report_.extras.emplace_back("cell_y_m", grid.values.dy);
    // The padded size is that of the transform's working grid, reported beside the real columns
    // and rows above.
    report_.extras.emplace_back("padded_columns", static_cast<double>(info.paddedNx));
    report_.extras.emplace_back("padded_rows", static_cast<double>(info.paddedNy));
    report_.extras.emplace_back("holes_filled", static_cast<double>(info.holes));
    report_.extras.emplace_back("format", driver);
    return 0;
}

// A constant at namespace scope, so the command registers itself during static initialization. The
// factory makes a GridCommand only when it is called.
const CommandRegistration kGrid{47, "grid", "the transforms and the pseudo-magnetic filter on 2-D grids (GDAL)",
                                [] { return std::make_unique<GridCommand>(); }};

}  // namespace

}  // namespace brisandel
