// The demo: a gravity profile over two buried bodies of the same rock
// (one density, one susceptibility, as Poisson's relation needs), filtered
// through the plug-in exactly as `filter` does it, and compared with the
// exact magnetic anomaly of the same bodies.
#include "Command.h"

#include "Bodies.h"
#include "core/Errors.h"
#include "core/HostMath.h"
#include "plugin_host/PluginHost.h"
#include "run/SurveyRun.h"
#include "io/LinesInMemory.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace brisandel {

namespace fs = std::filesystem;

namespace {

// The whole survey is fixed here. The exact anomaly and the plug-in's panel both take their values
// from this one model; changing them in one place only would make the comparison meaningless.
struct DemoModel {
    double length = 20000.0;        // m
    double interval = 20.0;         // m
    double azimuth = 30.0;          // degrees: the line runs north-north-east
    double density = 300.0;         // kg/m^3, density contrast of both bodies
    double susceptibility = 0.005;  // CGS
    double fieldDeclination = 5.0;
    double fieldInclination = 60.0;
    double fieldIntensity = 50000.0;  // nT
};

// Throws when it cannot do its work, and returns 1 when it did the work but the filter's result is
// too far from the exact anomaly.
int runDemo(const GlobalOptions& global, const std::string& outDir, const std::string& plotPath)
{
    const DemoModel model;
    const std::string dir = outDir.empty() ? "out" : outDir;
    const std::string plot = plotPath.empty() ? (fs::path(dir) / "demo.svg").string() : plotPath;
    const std::string csv = (fs::path(dir) / "demo.csv").string();
    std::error_code ec;
    // The error code keeps this from throwing. Whether the folder was made now or existed before
    // does not matter; the is_directory test decides.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) throw InputError("cannot write into '" + dir + "': it is not a folder");
    checkPlotPath(plot);
    // --plot could name demo.csv itself, and the plot would then replace the table.
    checkDistinctFiles("", {{"output file", csv}, {"plot", plot}});

    const double magnetization = bodies::InducedMagnetization(model.susceptibility, model.fieldIntensity);
    const bodies::Cylinder cylinder{8000.0, 400.0, 200.0, model.density, magnetization};
    const bodies::Prism prism{11800.0, 12200.0, 300.0, 900.0, model.density, magnetization};
    const auto field = bodies::ProjectOntoLine(model.fieldDeclination, model.fieldInclination, model.azimuth);

    // 20000 / 20 gives 1000 intervals, so 1001 samples with both ends. Rounding keeps a quotient
    // just under a whole number from losing the last sample.
    const auto count = static_cast<std::size_t>(std::llround(model.length / model.interval)) + 1;
    std::vector<double> s(count), x(count), y(count), gravity(count), exact(count);
    const double az = model.azimuth / kDegreesPerRadian;
    // Coordinates 500 km east and 5000 km north of the origin, as a projected
    // survey's would be; the host finds interval and azimuth from them.
    std::vector<std::string> records{"line,x,y,gravity_mgal"};
    for (std::size_t j = 0; j < count; ++j) {
        s[j] = model.interval * static_cast<double>(j);
        // Azimuth is counted from north towards east, so the sine goes to x and the cosine to y.
        // At 30 degrees each 20 m step adds 10 m to x and about 17.32 m to y.
        x[j] = 500000.0 + s[j] * std::sin(az);
        y[j] = 5000000.0 + s[j] * std::cos(az);
        gravity[j] = bodies::Gravity(cylinder, s[j]) + bodies::Gravity(prism, s[j]);
        exact[j] = bodies::TotalFieldAnomaly(cylinder, field, field, s[j]) +
                   bodies::TotalFieldAnomaly(prism, field, field, s[j]);
        // The filter gets the profile as CSV text, fields in the order of the header record, so
        // reading and finding the geometry are part of what the demo tries out.
        std::string row = "D1,";
        appendNumber(row, x[j]);
        row += ',';
        appendNumber(row, y[j]);
        row += ',';
        appendNumber(row, gravity[j]);
        records.push_back(std::move(row));
    }

    PluginHost host(global.pluginPath(), global.profilePath());
    host.initialise();
    // The profile through the run `filter` makes, from memory.
    SurveyRunSettings run;
    run.input.path = "demo";
    // Each call makes a new reader over the same text. It captures records by reference and hands
    // out views of its strings, so records must stay alive and unchanged until the run is over.
    run.reader = [&records] {
        return LinesInMemory::oneLine(std::make_unique<CsvReader>("demo"), "D1",
                                      std::vector<std::string_view>(records.begin(), records.end()));
    };
    run.threads = threadCount(global.threads);
    run.plugin = &host;
    // 0 is the induced type, so no direction of magnetization is set. The exact anomaly matches
    // this by passing the same projected field twice. With field, density and susceptibility all
    // given, neither the panel's start values nor a location stored in the profile enter the
    // comparison.
    run.panel.magType = 0;
    run.panel.fieldDeclination = model.fieldDeclination;
    run.panel.fieldInclination = model.fieldInclination;
    run.panel.fieldIntensity = model.fieldIntensity;
    run.panel.density = model.density;
    run.panel.susceptibility = model.susceptibility;
    SurveyRun survey(std::move(run), global.diagnostics);
    std::vector<double> result;
    // Must be set before run, which hands over the filtered line through it. If no line arrives,
    // result stays empty and the size test below throws, which ends the program with code 1.
    survey.onLine = [&result](const SurveyStream::WrittenLine& line) { result = line.result; };
    survey.run("filtering");
    if (result.size() != count) throw std::runtime_error("the demo's profile was not filtered");

    // The middle half: the ends carry the truncation of the profile.
    double peak = 0.0, worst = 0.0;
    // With 1001 samples j goes from 250 to 750, that is from 5000 m to 15000 m along the line.
    for (std::size_t j = count / 4; j <= 3 * count / 4; ++j) {
        peak = std::max(peak, std::fabs(exact[j]));
        worst = std::max(worst, std::fabs(result[j] - exact[j]));
    }
    // A fraction of the largest exact value: 0.01 is the 1% tested at the end.
    const double error = worst / peak;

    // Coordinates as plain decimals, as a survey writes them.
    const NumberFormat plain{0, true};
    // Names, columns and formats are matched by position, so a new column needs an entry at the
    // same place in all three lists.
    writeCsvColumns({"distance_m", "x", "y", "gravity_mgal", "pseudomag_nt", "exact_nt"},
                    {s, x, y, gravity, result, exact}, csv, {plain, plain, plain, {}, {}, {}});
    PlotPanel top{"gravity (mGal)", {{gravity, "gravity", false}}};
    PlotPanel bottom{"total-field anomaly (nT)", {{result, "pseudo-magnetic", false}, {exact, "exact", true}}};
    const PlotDistances axis = plotDistances(s);
    plotProfiles(plot, "Brisandel demo: cylinder and prism, pseudo-magnetic vs exact", axis.label, axis.values, top,
                 bottom);

    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "%zu samples at %g m, azimuth %g deg; field D %g, I %g deg, %g nT; density %g kg/m^3, "
                  "susceptibility %g CGS\n"
                  "largest difference from the exact anomaly over the middle half: %.3g nT, %.3f%% of its peak "
                  "%.4g nT\n"
                  "wrote %s and %s\n",
                  count, model.interval, model.azimuth, model.fieldDeclination, model.fieldInclination,
                  model.fieldIntensity, model.density, model.susceptibility, worst, 100.0 * error, peak, csv.c_str(),
                  plot.c_str());
    std::fputs(summary, stdout);
    // Written as "not below" so that a NaN fails too: 0 / 0 from a flat exact curve would pass a
    // test for error >= 0.01. The table and plot are written by now and can be looked at.
    if (!(error < 0.01)) {
        std::fprintf(stderr, "brisandel: the demo's error %.3f%% is above 1%%\n", 100.0 * error);
        return 1;
    }
    return 0;
}

// Keeps no report, so the base class's null stands and runProgram prints no summary for it;
// runDemo prints its own.
class DemoCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        // default_str changes only what the help shows. dir_ stays empty when no folder is given,
        // and runDemo then puts in "out"; the two must be kept alike. The plot's default works the
        // same way.
        cmd->add_option("OUTDIR", dir_, "folder for demo.csv and the plot")->default_str("out");
        addSettingOption(cmd, "plot", plot_, "the plot (.svg or .png)")->default_str("OUTDIR/demo.svg");
    }
    // Nothing to check ahead: the folder and the plot's path are checked at the start of runDemo.
    void validate(Problems&) override {}
    int run(const GlobalOptions& global) override { return runDemo(global, dir_, plot_); }

private:
    std::string dir_, plot_;
};

// Its constructor does the registering, so nothing needs to use the name. 30 puts demo after
// filter, which has 10.
const CommandRegistration kDemo{30, "demo",
                                "filter a synthetic profile over buried bodies and compare it with their exact "
                                "magnetic anomaly",
                                [] { return std::make_unique<DemoCommand>(); }};

}  // namespace

}  // namespace brisandel
