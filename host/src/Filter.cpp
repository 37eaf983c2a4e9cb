/*
 * Runs the pseudo-magnetic filter over a profile file and answers questions about the reference
 * field. A filter run checks its paths, reads the input, sets the model date, starts the plug-in,
 * sends every line through it and writes the table and, if asked, a plot. The model date is state
 * shared by all CIGRFVector objects, so it is set before a field is computed. Option texts are
 * parsed here too, and what the user can mend is thrown as InputError.
 */
#include "Commands.h"

#include "Errors.h"
#include "FilterSpectrum.h"
#include "Numbers.h"
#include "Plot.h"

#include <IGRFVector.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <thread>

namespace brisandel {

unsigned threadCount(const GlobalOptions& global)
{
    if (global.threads > 0) return global.threads;
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 8u);
}

ModelDate parseDate(const std::string& text, const char* option)
{
    ModelDate d;
    // Only builds the error; the callers throw it.
    auto bad = [&] {
        return InputError(std::string(option) + ": '" + text + "' is not a date of the form YYYY-MM-DD");
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw bad();
    // The digits must fill the whole part: in "2020-1a-05" the month stops at the "a", short of
    // its end, and is refused.
    auto part = [&](std::size_t at, std::size_t len, int& out) {
        auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
        if (ec != std::errc() || p != text.data() + at + len) throw bad();
    };
    part(0, 4, d.year);
    part(5, 2, d.month);
    part(8, 2, d.day);
    // The form is right by now; a NaN decimal year marks a day the calendar does not have.
    if (std::isnan(CIGRFVector::DecimalYearOf(d.year, d.month, d.day)))
        throw InputError(std::string(option) + ": there is no date " + text);
    return d;
}

std::array<double, 3> parseLocation(const std::string& text, const char* option)
{
    std::array<double, 3> loc{};
    std::size_t start = 0;
    // The first two numbers end at a comma, the third at the end of the text. "10,50,0" is cut at
    // 2, 5 and 7. A missing comma gives npos, and a further comma after the second is refused, so
    // exactly three parts pass.
    for (int k = 0; k < 3; ++k) {
        std::size_t end = k < 2 ? text.find(',', start) : text.size();
        if (end == std::string::npos || (k == 2 && text.find(',', start) != std::string::npos))
            throw InputError(std::string(option) + ": '" + text + "' is not LON,LAT,ALT");
        auto v = parseNumber(std::string_view(text).substr(start, end - start));
        if (!v || !std::isfinite(*v))
            throw InputError(std::string(option) + ": '" + text + "' is not three finite numbers LON,LAT,ALT");
        loc[static_cast<std::size_t>(k)] = *v;
        start = end + 1;
    }
    return loc;
}

namespace {

// Sets the date for the whole process, not for one object. Without a date the model keeps the one
// it has.
void fixDate(const std::optional<ModelDate>& date)
{
    if (date) CIGRFVector::SetModelDate(date->year, date->month, date->day);
}

// Outside the model's years the panel would keep its previous field without
// a word; a date the user asked for must give one.
void requireFieldOnDate(const ModelDate& date)
{
    // Longitude, latitude and altitude 0 lie within the model's limits, so a failure here can only
    // come from the date.
    CIGRFVector probe;
    probe.SetLongitude(0.0);
    probe.SetLatitude(0.0);
    probe.SetAltitude(0.0);
    if (!probe.Compute(nullptr)) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
        throw InputError(std::string("--date: the reference field is not defined on ") + text +
                         " (dates 1900 to 2030)");
    }
}

// Distances along the first line, for its plot.
std::vector<double> lineDistances(const ProfileLine& line)
{
    // Distances the geometry has worked out are used as they are. Otherwise the rows are taken as
    // evenly spaced: an interval of 25 gives 0, 25, 50.
    if (!line.distance.empty()) return line.distance;
    std::vector<double> d(line.rows.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = line.interval * static_cast<double>(i);
    return d;
}

}  // namespace

// The cheap checks come first, so that a bad path or date stops the run before the plug-in is
// loaded. An exception leaves through the caller; the return value is 0 whenever the function
// returns.
int runFilter(const GlobalOptions& global, const FilterOptions& options)
{
    if (!options.plot.empty()) checkPlotPath(options.plot);
    std::string output = options.output.empty() ? defaultOutputPath(options.input.path, options.name) : options.output;
    checkOutputPath(options.input.path, output, nullptr, options.name);

    PreparedInput input = prepareInput(options.input);
    // The same check again, now with the table, which exists only once the input has been read.
    checkOutputPath(options.input.path, output, &input.table, options.name);

    fixDate(options.date);
    // Must follow fixDate, as the probe computes on the date set there.
    if (options.date) requireFieldOnDate(*options.date);
    PluginHost host(global.plugin.empty() ? defaultPluginPath() : global.plugin,
                    global.profile.empty() ? defaultProfilePath() : global.profile);
    host.initialise();
    if (options.igrf) host.setIgrfLocation((*options.igrf)[0], (*options.igrf)[1], (*options.igrf)[2]);

    Progress progress(progressWanted(global.quiet, input.lines.size()), "filtering");
    PipelineOptions pipeline;
    pipeline.pad = options.pad;
    pipeline.threads = threadCount(global);
    pipeline.progress = [&](std::size_t done, std::size_t total) { progress.update(done, total); };
    std::vector<double> result = filterThroughPlugin(host, input, options.settings, pipeline);
    progress.finish();

    // Written before the plot, so a plot that fails does not cost the filtered table.
    writeCsvWithColumn(input.table, options.name, result, output);
    if (!options.plot.empty()) {
        // Only the first line is plotted, however many were filtered. Values and results are both
        // indexed by table row, so the line's row numbers pick the matching pairs.
        const ProfileLine& line = input.lines.front();
        PlotPanel top{input.valueName + " (mGal)", {{{}, input.valueName, false}}};
        PlotPanel bottom{"pseudo-magnetic anomaly (nT)", {{{}, options.name, false}}};
        for (std::size_t r : line.rows) {
            top.curves[0].values.push_back(input.values[r]);
            bottom.curves[0].values.push_back(result[r]);
        }
        std::string title = "Brisandel pseudo-magnetic filter" + (line.name.empty() ? "" : ": line " + line.name);
        plotProfiles(options.plot, title, "distance along the line (m)", lineDistances(line), top, bottom);
    }
    return 0;
}

std::vector<double> filterThroughPlugin(PluginHost& host, const PreparedInput& input, const PanelSettings& settings,
                                        PipelineOptions pipeline)
{
    // Poisson's relation takes a straight line to zero (the factor vanishes
    // at k = 0 and grows with |k|), so the removed trend stays out.
    pipeline.trendGain = 0.0;
    // The plug-in and its panel belong to this thread.
    pipeline.operationOnWorkers = false;
    // For each line the order is fixed: dataLoaded refreshes the panel's fields and would undo
    // settings typed earlier, so they are typed after it and before the filter runs. The bins are
    // changed in place.
    return filterLines(
        input,
        [&](const ProfileLine& line, SpectrumBin* bins, std::int32_t n) {
            host.dataLoaded(line.interval);
            // After DataLoaded the fields show 15 significant digits of the
            // settings; typing them again lets the panel read the values
            // exactly as given on every line.
            if (!settings.empty()) host.typeSettings(settings);
            // RunFilter2 divides every bin by n itself, so the inverse
            // transform is taken unscaled.
            host.runFilter(bins, n, line.azimuth);
        },
        pipeline);
}

// Takes no date: the field is that of the model date last set, which the error message also
// reports. The unit is set to nanotesla explicitly, as FieldValue promises.
FieldValue referenceField(double longitude, double latitude, double altitude)
{
    CIGRFVector v;
    v.SetLongitude(longitude);
    v.SetLatitude(latitude);
    v.SetAltitude(altitude);
    v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
    if (!v.Compute(nullptr))
        throw InputError("the reference field is not defined at longitude " + formatNumber(longitude) + ", latitude " +
                         formatNumber(latitude) + ", altitude " + formatNumber(altitude) + " m on decimal year " +
                         formatNumber(CIGRFVector::GetModelDecimalYear()) +
                         " (latitude -90 to 90, altitude above -100000 m, dates 1900 to 2030)");
    return {v.GetDeclination(), v.GetInclination(), v.GetIntensity()};
}

int runIgrf(double longitude, double latitude, double altitude, const std::optional<ModelDate>& date, bool json)
{
    // Has to come before referenceField, which reads the date from the model.
    fixDate(date);
    const FieldValue v = referenceField(longitude, latitude, altitude);
    // The text is put together only after the field is known, so a place outside the model leaves
    // standard output empty.
    std::string text;
    if (json) {
        text = "{\"declination_deg\":" + formatNumber(v.declination) +
               ",\"inclination_deg\":" + formatNumber(v.inclination) +
               ",\"intensity_nt\":" + formatNumber(v.intensity) + "}\n";
    } else {
        text = "declination " + formatNumber(v.declination) + " deg\ninclination " + formatNumber(v.inclination) +
               " deg\nintensity " + formatNumber(v.intensity) + " nT\n";
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace brisandel
