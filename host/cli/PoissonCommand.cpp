// `brisandel poisson`: the ratio of magnetization to density, and with
// --solve-direction the magnetization's direction in the plane of the line,
// from a gravity and a magnetic column of the same lines, in moving windows.
//
// The pseudo-magnetic anomaly of the gravity comes from the kernel called
// directly, with the plug-in's RunFilter2 arguments and the same
// preconditioning as `filter`: the plug-in takes its magnetization from the
// panel's susceptibility and field intensity, where a unit ratio must be
// exact; its panel belongs to one thread, where the kernel runs on all of
// them; and the direction needs two magnetizations fixed to each line's
// azimuth.
#include "Command.h"

#include "core/Errors.h"
#include "core/Fft.h"
#include "core/HostMath.h"
#include "core/KernelCall.h"
#include "core/LineInput.h"
#include "core/LowPass.h"
#include "core/Pipeline.h"
#include "core/SurveyLine.h"
#include "run/Progress.h"
#include "plugin_host/ReferenceField.h"
#include "run/SurveyStream.h"
#include "core/Threads.h"
#include "analysis/Poisson.h"
#include "analysis/PoissonWindows.h"
#include "io/Csv.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/Plot.h"
#include "io/Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <variant>

namespace brisandel {

namespace {

// Holds the option groups through three steps that must come in order: addOptions binds the
// members to the command line, validate turns their texts into values, and run reads those values
// without checking them again, as *window_.value does.
class PoissonCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        // Each shared group is added before the lines that look its options up to remove or reword
        // them: CLI11's get_option throws for a name that has not been added yet. With --column
        // gone, run fills the input's column from --gravity itself.
        input_.add(cmd);
        // The two columns are named by --gravity and --magnetic.
        cmd->remove_option(cmd->get_option("--column"));
        addSettingOption(cmd, "gravity", gravity_)->required();
        addSettingOption(cmd, "magnetic", magnetic_)->required();
        window_.addSetting(cmd, "window")->required();
        step_.addSetting(cmd, "step");
        addSettingFlag(cmd, "solve_direction", solveDirection_);
        minCorrelation_.addSetting(cmd, "min_correlation");
        addSettingFlag(cmd, "trend", trend_);
        minAmplitude_.addSetting(cmd, "min_amplitude");
        directionFrame_.addSetting(cmd, "direction_frame");
        output_.add(cmd, kChannel, true);
        // The fitted columns get their names from poissonColumnName, so a name for a result column
        // would have nothing to apply to.
        cmd->remove_option(cmd->get_option("--name"));
        cmd->get_option("--plot")->description(
            "plot the first line with values: the magnetic and the scaled pseudo-magnetic anomaly, the ratio, the "
            "correlation and with --solve-direction the apparent inclination (.svg or .png)");
        precondition_.add(cmd);
        field_.add(cmd, true);
        // default_str changes the text the help shows and sets no value. An angle left out
        // therefore stays without a value, which is how lineDirections in run knows to take the
        // reference field's.
        for (const char* name : {"--field-declination", "--field-inclination", "--field-intensity"})
            cmd->get_option(name)->default_str("from --igrf");
        cmd->get_option("--field-intensity")
            ->description("geomagnetic field intensity (nT); accepted as filter's, the ratio does not depend on it");
        cmd->get_option("--igrf")->description(
            "take the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) on --date; auto: at each line's "
            "centre from the longitude, latitude and height columns, on the date column's date");
        cmd->get_option("--igrf")->type_name("LON,LAT,ALT|auto");
        addSettingOption(cmd, "date_column", dateColumn_);
        magnetization_.add(cmd, "; arbitrary only");
        lowPass_.add(cmd);
        cmd->get_option("--lowpass")
            ->description(
                "Butterworth low-pass on both columns, in the pseudo-magnetic transform's pass for the gravity: a "
                "cut-off wavelength (the lines' distance unit), auto (each line's own, where its gravity falls into "
                "the noise) or auto-survey (one for all lines)");
    }

    // The groups are validated before the checks that compare one group with another. A problem is
    // added and the checks go on, so one call can report several.
    void validate(Problems& problems) override
    {
        input_.validate(problems);
        window_.validate(problems);
        step_.validate(problems);
        minCorrelation_.validate(problems);
        minAmplitude_.validate(problems);
        directionFrame_.validate(problems);
        // The text is tested and not the value, so a --direction-frame that cannot be read is
        // still reported as lacking --solve-direction, beside the problem with its value.
        if (!directionFrame_.text.empty() && !solveDirection_)
            problems.add("--direction-frame needs --solve-direction: it is the fitted direction's frame");
        output_.validate(problems);
        precondition_.validate(problems);
        // The word auto is no LON,LAT,ALT triple, so it is hidden while the field group validates
        // and put back afterwards. igrfAuto_ carries the choice into run, and the restored text
        // lets the direction check below see that --igrf was given.
        igrfAuto_ = field_.igrfText == "auto";
        if (igrfAuto_) field_.igrfText.clear();
        field_.validate(problems);
        if (igrfAuto_) field_.igrfText = "auto";
        if (!dateColumn_.empty() && !igrfAuto_) problems.add("--date-column is the date of --igrf auto: give both");
        magnetization_.validate(problems);
        lowPass_.validate(problems);
        // One angle alone is not enough: both must be typed, or --igrf given in either form.
        // Testing the texts means that an angle typed badly is reported as bad and not also as
        // missing.
        const bool direction = !field_.declination.text.empty() && !field_.inclination.text.empty();
        if (!direction && field_.igrfText.empty())
            problems.add("poisson needs the field's direction: --field-declination and --field-inclination, or "
                         "--igrf LON,LAT,ALT");
        if (solveDirection_ && magnetization_.arbitrary())
            problems.add("--solve-direction finds the magnetization's direction: it takes no --mag-type arbitrary");
        // This compares the names as typed. run compares the column numbers they lead to as well,
        // which catches two different names for one column.
        if (gravity_ == magnetic_) problems.add("--gravity and --magnetic name the same column '" + gravity_ + "'");
    }

    int run(const GlobalOptions& global) override;
    RunReport* report() override { return &report_; }

private:
    // Serves both as the default name given to the output options and as the channel from which
    // run derives the output path.
    static constexpr const char* kChannel = "poisson";

    InputGroup input_;
    std::string gravity_, magnetic_;
    NumberOption window_, step_, minCorrelation_, minAmplitude_, directionFrame_;
    bool solveDirection_ = false, trend_ = false, igrfAuto_ = false;
    std::string dateColumn_;
    RunReport report_;
    OutputOptions output_;
    PreconditionOptions precondition_;
    FieldOptions field_;
    MagnetizationOptions magnetization_;
    LowPassOptions lowPass_;
};

// Every note and warning of the command goes out through these two, to the
// run's diagnostics (set by run()).
DiagnosticSink* g_diagnostics = nullptr;

void say(const std::string& text, bool warning)
{
    diagnose(g_diagnostics, warning ? Severity::Warning : Severity::Note, text);
}

void warn(const std::string& text) { say(text, true); }
void notice(const std::string& text) { say(text, false); }

// What the table's columns hold besides the fit.
struct TableColumns {
    bool direction = false;
    bool trend = false;
    double window = 0.0;
};

// Fixes the comma for text cells. The number cells and the header push the same character
// themselves, so another delimiter would have to be changed in all of these places.
void appendCell(std::string& out, std::string_view text) { appendDelimitedCell(out, text, ','); }

// The output table, written line by line as the windows are fitted.
class WindowTable {
public:
    // Named after the line column and the coordinates (empty: none).
    WindowTable(const std::string& path, const std::string& lineName, const std::string& xName,
                const std::string& yName, TableColumns columns, NumberFormat fits)
        : out_(path), columns_(columns), cells_(poissonColumns(columns.direction, columns.trend)), fits_(fits)
    {
        // The header's order is also the order of the cells in format(): line, distance, the
        // coordinate pair if there is one, then cells_. The header decides on the pair by xName
        // and the rows by r.x, so both must come from the same choice; run derives both from its
        // coordinates flag.
        std::vector<std::string> names{lineName, "distance_m"};
        if (!xName.empty()) {
            names.push_back(xName);
            names.push_back(yName);
        }
        for (PoissonColumn c : cells_) names.push_back(poissonColumnName(c));
        std::string& b = out_.buffer();
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (c) b.push_back(',');
            appendCell(b, names[c]);
        }
        b.push_back('\n');
    }

    // A line's rows of text; keeps no state, so lines are formatted on
    // several threads at once and written in order.
    void format(const LineWindows& r, std::string& b) const
    {
        // Distances and coordinates in full; the fits to --precision.
        auto number = [&](double v) {
            // The comma goes out before the NaN test, so a missing value leaves an empty cell and
            // the later columns keep their places. Line A at 250 without coordinates, with a first
            // fit of NaN and a second of 0.5, starts as A,250,,0.5.
            b.push_back(',');
            if (!std::isnan(v)) appendNumber(b, v);
        };
        auto fit = [&](double v) {
            b.push_back(',');
            if (!std::isnan(v)) appendNumber(b, v, fits_);
        };
        for (std::size_t c = 0; c < r.centres.size(); ++c) {
            appendCell(b, r.line->name);
            number(r.centres[c]);
            if (!r.x.empty()) {
                number(r.x[c]);
                number(r.y[c]);
            }
            for (PoissonColumn column : cells_) {
                const double v = poissonCell(r, c, column, columns_.window);
                // The status is written as a word, and the number poissonCell returned for it is
                // not used.
                if (column == PoissonColumn::Status) {
                    b.push_back(',');
                    b += statusName(r.status[c]);
                } else if (column == PoissonColumn::Samples || column == PoissonColumn::WindowShort) {
                    // Counts and flags as whole numbers.
                    b.push_back(',');
                    // NaN has to be ruled out before the cast, since converting it to an integer
                    // type is undefined. A count held as 12.0 is written as 12, whatever
                    // --precision says.
                    if (!std::isnan(v)) b += std::to_string(static_cast<std::size_t>(v));
                } else {
                    fit(v);
                }
            }
            b.push_back('\n');
        }
    }

    void write(std::string_view text) { out_.write(text); }

    // run calls this once, after the last line has been delivered and --plot-line has been
    // checked; an exception before that leaves the table uncommitted.
    void commit() { out_.commit(); }

private:
    OutputFile out_;
    TableColumns columns_;
    std::vector<PoissonColumn> cells_;
    NumberFormat fits_;
};

// One line (the first with values, or --plot-line's): its magnetic anomaly
// with the pseudo-magnetic anomaly scaled by one window's fit above, the
// ratio, the correlation and with the direction the apparent inclination
// below, greyed where a window does not count as a fit (too little
// correlation or amplitude, or shorter than its source wants).
void plotLine(const std::string& path, const std::string& magneticName, const std::vector<double>& magnetic,
              const std::vector<double>* first, const std::vector<double>* second, const LineWindows& r,
              double threshold, double window, double frameAzimuth)
{
    // r.line must point to a line that is still alive. run points it at the copy kept beside the
    // windows, because the visited line itself is gone by the time the plot is drawn.
    const SurveyLine& line = *r.line;
    // A single station has no distances: the plot refuses it.
    const PlotDistances axis = plotDistances(line.rows.size() >= 2 ? lineDistances(line) : std::vector<double>{0.0});
    const std::vector<double>& distance = axis.values;
    PlotCurve measured{atRows(line, magnetic), magneticName, false};
    // Decides both which windows are greyed and which are preferred for scaling the curve. A
    // window with the status Fit still counts as unreliable when it is too short for the depth
    // scale found in it.
    auto unreliable = [&](std::size_t c) {
        return r.status[c] != WindowStatus::Fit || windowShort(window, r.depthScales[c]);
    };

    // The fit of the window nearest the anomaly's peak: where the body is,
    // not where both lines are nearly flat and any ratio fits. A window
    // that counts as a fit first, else any fitted one.
    double mean = 0.0, count = 0.0;
    // The peak is the largest departure from the mean, not the largest value, so a strong low
    // counts as well. Values of 10, 12 and 50 have the mean 24 and departures of 14, 12 and 26, so
    // the third station is taken. Without a finite value the mean is NaN, but the next loop then
    // skips every station too and peakDistance stays 0.
    for (double v : measured.values)
        if (std::isfinite(v)) mean += v, count += 1.0;
    mean /= count;
    double peak = 0.0, peakDistance = 0.0;
    for (std::size_t i = 0; i < measured.values.size() && i < distance.size(); ++i)
        if (std::isfinite(measured.values[i]) && std::fabs(measured.values[i] - mean) > peak) {
            peak = std::fabs(measured.values[i] - mean);
            peakDistance = distance[i];
        }
    // An index equal to the number of fits means that no window has been found; the tests below
    // rely on that.
    std::size_t best = r.fits.size();
    // The first pass looks among the reliable windows and the second, reached only when the first
    // found none, among all fitted ones. With the peak at 3.2 km, centres at 3000 and 3500 m and a
    // scale of 0.001, the distances apart are 0.2 and 0.3, so the first window is taken.
    for (bool reliableOnly : {true, false}) {
        double nearest = INFINITY;
        for (std::size_t c = 0; c < r.fits.size(); ++c) {
            if (!r.fits[c].fitted() || (reliableOnly && unreliable(c))) continue;
            const double apart = std::fabs(r.centres[c] * axis.scale - peakDistance);
            if (apart < nearest) nearest = apart, best = c;
        }
        if (best < r.fits.size()) break;
    }
    PlotPanel anomalies{"anomaly (nT)", {measured}};
    // first is null for a line that did not go through the transform; the panel then shows the
    // measured curve alone.
    if (best < r.fits.size() && first) {
        const PoissonFit& f = r.fits[best];
        char legend[160];
        std::snprintf(legend, sizeof legend, "pseudo-magnetic, x %.4g A m2/kg", f.ratio);
        PlotCurve scaled{{}, legend, true};
        const bool direction = !std::isnan(f.direction);
        // A direction splits the unit anomaly between the two unit magnetizations by its cosine
        // and sine. Without one the factors are 1 and 0 and second is not read, so it may be null
        // then.
        const double a = direction ? std::cos(f.direction / kDegreesPerRadian) : 1.0;
        const double b = direction ? std::sin(f.direction / kDegreesPerRadian) : 0.0;
        if (direction) {
            // The buffer can be used again because the text so far has already been copied into
            // scaled.legend.
            std::snprintf(legend, sizeof legend, ", at %.1f deg", f.direction);
            scaled.legend += legend;
        }
        std::snprintf(legend, sizeof legend, ", window at %.4g %s", r.centres[best] * axis.scale,
                      axis.scale == 1.0 ? "m" : "km");
        scaled.legend += legend;
        // The intercept of that window brings it to the measured level.
        for (std::size_t i = 0; i < line.rows.size(); ++i) {
            const std::size_t row = line.rows[i];
            // first and second are indexed by the file's row, while the curve is filled in the
            // line's own order, hence the lookup through line.rows. With a direction of 30
            // degrees, unit anomalies of 8 and 4 give 0.866 x 8 + 0.5 x 4 = 8.93; a ratio of 0.5
            // and an intercept of 10 then put the point at 14.46.
            const double unit = a * (*first)[row] + (direction ? b * (*second)[row] : 0.0);
            scaled.values.push_back(f.ratio * unit + f.intercept);
        }
        anomalies.curves.push_back(std::move(scaled));
    }
    std::vector<double> centres;
    for (double c : r.centres) centres.push_back(c * axis.scale);
    PlotCurve ratio{{}, "ratio", false}, correlation{{}, "correlation", false};
    PlotCurve inclination{{}, "apparent inclination", false};
    // These three curves have one point per window, at its centre, while the anomaly curves have
    // one per station. They therefore carry positions of their own, scaled like the axis.
    ratio.at = correlation.at = inclination.at = centres;
    bool anyDirection = false;
    for (std::size_t c = 0; c < r.fits.size(); ++c) {
        ratio.values.push_back(r.fits[c].ratio);
        correlation.values.push_back(r.fits[c].correlation);
        inclination.values.push_back(r.frame[c]);
        // One window with a direction is enough to add the inclination panel; without any, the
        // panel is left out instead of being drawn empty.
        anyDirection = anyDirection || !std::isnan(r.fits[c].direction);
        ratio.muted.push_back(unreliable(c));
    }
    // Copied after the loop, when the flags are complete: a window is greyed in all three curves
    // or in none.
    correlation.muted = inclination.muted = ratio.muted;
    // Both thresholds in one curve, a NaN between them.
    PlotCurve thresholds{{threshold, threshold, NAN, -threshold, -threshold}, "threshold", true};
    // Five positions for the five values above: the upper line from front to back, the back again
    // under the NaN, then the lower line from front to back. A threshold of 0.7 draws 0.7, 0.7, a
    // break, -0.7, -0.7. The one distance given to a single station keeps front() and back() from
    // being called on an empty list.
    thresholds.at = {distance.front(), distance.back(), distance.back(), distance.front(), distance.back()};
    const std::string title =
        "Brisandel Poisson analysis" + (line.name.empty() ? std::string() : ": line " + line.name);
    std::vector<PlotPanel> panels{anomalies, PlotPanel{"ratio (A m2/kg)", {ratio}},
                                  PlotPanel{"correlation", {correlation, thresholds}}};
    if (anyDirection)
        panels.push_back(
            PlotPanel{"incl. to " + shortNumber(std::round(frameAzimuth * 10.0) / 10.0) + " (deg)", {inclination}});
    plotPanels(path, title, axis.label, distance, panels);
}

// --igrf auto: a line's field, where and when it was taken.
struct LineField {
    FieldValue field;
    double longitude = 0, latitude = 0, altitude = 0;
    ModelDate date;
};

// The columns --igrf auto takes the field's place and date from.
struct FieldColumns {
    // These count the file's channels, -1 meaning that the file has no such column. The places
    // below count the entries of VisitedLine::values instead, where 0 is the value column and the
    // columns asked for follow from 1.
    long lon = -1, lat = -1, height = -1, date = -1;
    // Their places among a visit's read columns.
    std::size_t lonAt = 0, latAt = 0, heightAt = 0;
};

// The first of these names the file has, else -1.
long firstColumn(const FormatReader& f, std::initializer_list<const char*> names)
{
    // The order of the list decides, not the order in the file: a file with both lon and longitude
    // gives longitude when that is listed first.
    for (const char* name : names)
        if (long c = f.find(name); c >= 0) return c;
    return -1;
}

FieldColumns fieldColumns(const SurveyStream& survey, const std::string& dateOption)
{
    const FormatReader& f = survey.format();
    const std::string cannot = "cannot take the field from the survey (--igrf auto): ";
    FieldColumns c;
    // A survey whose coordinates are already longitude and latitude uses those very columns; the
    // names are searched only for a survey in other coordinates.
    c.lon = survey.geographic() ? survey.xColumn() : firstColumn(f, {"longitude", "lon", "long"});
    c.lat = survey.geographic() ? survey.yColumn() : firstColumn(f, {"latitude", "lat"});
    if (c.lon < 0 || c.lat < 0)
        throw InputError(cannot + "'" + survey.source() +
                         "' has no longitude and latitude columns (lon, lat); give --igrf LON,LAT,ALT");
    c.height = firstColumn(f, {"height", "altitude", "alt", "elevation"});
    c.date = dateOption.empty() ? f.find("date") : f.find(dateOption);
    // A date column the user named must exist, while a missing column called date is no error:
    // c.date stays -1 and the date then comes from --date or is today's. The height is optional in
    // the same way.
    if (!dateOption.empty() && c.date < 0)
        throw InputError(cannot + "'" + survey.source() + "' has no column '" + dateOption + "' (--date-column)");
    return c;
}

// The reference field at a line's centre (the middle station with a
// place): the place from the longitude and latitude columns (the line's
// coordinates where they are longitude and latitude) and a height column
// (else 0 m), the date from the date column's cell there (else the line's
// first date, else --date, else today's). On the calling thread: the
// model's date is the process's.
LineField fieldAtLineCentre(const SurveyStream& survey, const VisitedLine& v, const SurveyLine& line,
                            const FieldColumns& columns, const std::optional<ModelDate>& given)
{
    const std::string cannot = "cannot take the field from the survey (--igrf auto): ";
    const std::vector<double>& lo = v.values[columns.lonAt];
    const std::vector<double>& la = v.values[columns.latAt];
    const std::vector<double>* h = columns.height >= 0 ? &v.values[columns.heightAt] : nullptr;
    const std::size_t n = line.rows.size();
    // Outward from the middle to the nearest station with a place.
    std::optional<std::uint32_t> at;
    // Both neighbours at distance k are tried, the earlier one first. Five stations are visited as
    // 2, then 1 and 3, then 0 and 4. The min holds the lower index at 0, as the unsigned
    // subtraction would wrap round below it, and i < n drops the upper index once it passes the
    // end.
    for (std::size_t k = 0; k < n && !at; ++k)
        for (std::size_t i : {n / 2 - std::min(k, n / 2), n / 2 + k})
            if (i < n && std::isfinite(lo[line.rows[i]]) && std::isfinite(la[line.rows[i]])) {
                at = line.rows[i];
                break;
            }
    // Reached without a place when no station has both coordinates finite, and also for a line
    // without stations, where the loop does not run at all.
    if (!at) throw InputError(cannot + lineLabel(line) + " has no longitude and latitude");
    LineField f;
    f.longitude = lo[*at];
    f.latitude = la[*at];
    // A gap in the height column at this station counts as 0 m, the same as having no height
    // column.
    f.altitude = h && std::isfinite((*h)[*at]) ? (*h)[*at] : 0.0;
    std::optional<ModelDate> d;
    if (columns.date >= 0) {
        const FormatReader& format = survey.format();
        std::vector<std::string_view> cells;
        std::string scratch;
        auto dateAt = [&](std::uint32_t row) -> std::optional<ModelDate> {
            format.cells(v.rows.row(row), cells, scratch);
            const auto c = static_cast<std::size_t>(columns.date);
            // A row may have fewer cells than the header has channels; a row that ends before the
            // date column counts as having no date.
            return c < cells.size() ? parseDateCell(cells[c]) : std::nullopt;
        };
        // The date next to the chosen place is preferred, then the first readable one in the
        // line's order. A date column in which this line has no readable date is an error, so the
        // --date fallback below applies only when there is no date column.
        d = dateAt(*at);
        for (std::size_t i = 0; i < n && !d; ++i) d = dateAt(line.rows[i]);
        if (!d)
            throw InputError(cannot + lineLabel(line) + " has no date in column '" +
                             format.channels()[static_cast<std::size_t>(columns.date)].name +
                             "' (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD)");
    }
    if (!d) d = given;
    if (d) {
        // The date must be fixed before referenceField below, which takes a place and no date and
        // so depends on the one set here.
        fixModelDate(d);
        requireFieldOnDate(*d, columns.date >= 0 ? "the date column" : "--date");
        f.date = *d;
    } else {
        const std::optional<ModelDate> today = parseDateCell(modelDateText(std::nullopt));
        f.date = today.value_or(ModelDate{});
    }
    f.field = referenceField(f.longitude, f.latitude, f.altitude);
    return f;
}

// What --igrf auto took, once every line's field is known.
std::string fieldsNote(const SurveyStream& survey, const FieldColumns& columns, const std::vector<LineField>& fields,
                       const std::optional<ModelDate>& given)
{
    // Starting from opposite infinities lets the first field set both ends. With no fields they
    // would stay infinite, which is why the ranges are added to the text only when there are some.
    double dLo = INFINITY, dHi = -INFINITY, iLo = INFINITY, iHi = -INFINITY;
    for (const LineField& f : fields) {
        dLo = std::min(dLo, f.field.declination), dHi = std::max(dHi, f.field.declination);
        iLo = std::min(iLo, f.field.inclination), iHi = std::max(iHi, f.field.inclination);
    }
    // Equal ends give one number and others a range: 11.5 and 11.5 print as 11.5, 11.2 and 11.5 as
    // 11.2 to 11.5.
    auto range = [](double a, double b) { return a == b ? shortNumber(a) : shortNumber(a) + " to " + shortNumber(b); };
    auto name = [&](long column) {
        return "'" + survey.format().channels()[static_cast<std::size_t>(column)].name + "'";
    };
    std::string text = "the field is " + referenceModelName() + "'s at each line's centre: longitude " +
                       name(columns.lon) + ", latitude " + name(columns.lat) + ", " +
                       (columns.height >= 0 ? "height " + name(columns.height) + " (m)"
                                            : std::string("height 0 m (no height column)")) +
                       ", " + (columns.date >= 0 ? "date " + name(columns.date) : "the date " + modelDateText(given));
    if (!fields.empty())
        text += "; declination " + range(dLo, dHi) + " deg, inclination " + range(iLo, iHi) + " deg over " +
                std::to_string(fields.size()) + (fields.size() == 1 ? " line" : " lines");
    return text;
}

// The field the lines used and where it came from, and the low-pass, for
// the run's summary and --report.
struct FieldSummary {
    bool anyLine = false;
    double dLo = INFINITY, dHi = -INFINITY, iLo = INFINITY, iHi = -INFINITY;
    std::size_t fields = 0;          // lines with a field of their own (--igrf auto)
    std::optional<LineField> first;  // the first of them
    // Widens the ranges by the directions a line was really computed with, after typed angles have
    // replaced those of the reference field.
    void add(const PoissonDirections& d)
    {
        anyLine = true;
        dLo = std::min(dLo, d.fieldDeclination), dHi = std::max(dHi, d.fieldDeclination);
        iLo = std::min(iLo, d.fieldInclination), iHi = std::max(iHi, d.fieldInclination);
    }
};

void reportPoissonSettings(RunReport& report, std::optional<double> surveyCutoff, const LowPassRequest& request,
                           const FieldSummary& lines, const std::optional<FieldValue>& reference,
                           const FieldOptions& given)
{
    // Without a single line's directions the ranges are still infinite, so nothing is reported for
    // the field.
    if (lines.anyLine) {
        const SettingSource source =
            lines.fields == 0 && !reference ? SettingSource::Option : SettingSource::ReferenceField;
        // The report keeps a number where all lines agree and falls back to a text such as 11.2 to
        // 11.5 where they do not, so a reader of this entry has to expect either.
        auto value = [](double lo, double hi) -> std::variant<double, std::string> {
            if (lo == hi) return lo;
            return shortNumber(lo) + " to " + shortNumber(hi);
        };
        report.set("field_declination", value(lines.dLo, lines.dHi), "deg", source);
        report.set("field_inclination", value(lines.iLo, lines.iHi), "deg", source);
    }
    // The report has room for one place and date, so they are given only when there is exactly
    // one: a single line's own field, or the fixed place of --igrf. With --igrf auto over several
    // lines, just the ranges above are reported. first holds a value here because run sets it
    // together with fields.
    if (lines.fields == 1 || (reference && given.igrf && lines.fields == 0)) {
        ReportReferenceField r;
        r.model = referenceModelName();
        if (lines.fields == 1) {
            const LineField& f = *lines.first;
            r.date = dateText(f.date);
            r.longitude = f.longitude, r.latitude = f.latitude, r.altitude = f.altitude;
            r.locationSource = SettingSource::Profile;
            r.declination = f.field.declination, r.inclination = f.field.inclination;
            r.intensity = f.field.intensity;
        } else {
            r.date = modelDateText(given.date);
            r.longitude = (*given.igrf)[0], r.latitude = (*given.igrf)[1], r.altitude = (*given.igrf)[2];
            r.locationSource = SettingSource::Option;
            r.declination = reference->declination, r.inclination = reference->inclination;
            r.intensity = reference->intensity;
        }
        report.referenceField = r;
    }
    // At most one of these two applies, since the survey's cut-off is worked out in Survey mode
    // alone. With a cut-off for each line the entry is left unset.
    if (surveyCutoff) report.cutoffWavelength = *surveyCutoff;
    if (request.mode == LowPassRequest::Mode::Fixed) report.cutoffWavelength = request.wavelength;
}

// A report's entry for a part of a line (gaps counted in the value column).
ReportLine reportLine(const VisitedPart& p, const std::vector<double>& values)
{
    ReportLine r{};
    r.name = p.line.name;
    r.part = p.line.part;
    r.samples = p.line.rows.size();
    // A skipped part gets NaN for its interval and azimuth and the reason it was skipped. The
    // early return also leaves its gaps uncounted.
    if (p.skipped) {
        r.interval = r.azimuth = std::nan("");
        r.skipped = p.skipped;
        return r;
    }
    r.interval = p.line.interval;
    r.azimuth = p.line.azimuth;
    // A part that carries distances of its own is taken as resampled.
    r.resampled = !p.line.distance.empty();
    // Counts the rows whose value is not finite in the column passed in, which is the gravity in
    // this command. Values of 1, NaN and 3 count one gap.
    for (std::uint32_t row : p.line.rows)
        if (!std::isfinite(values[row])) ++r.gapsFilled;
    return r;
}

int PoissonCommand::run(const GlobalOptions& global)
{
    const std::string& inputPath = input_.input.path;
    // The paths are checked before the survey is opened, so a target that cannot be used stops the
    // run before any reading is done.
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    const std::string output = output_.path(inputPath, kChannel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    checkDelimitedOutput(output);
    checkDistinctFilesAndReport(inputPath, {{"output file", output}, {"plot", output_.plot}}, global.report);

    // Set before the survey is read, so that say, warn and notice reach this run's sink from here
    // on. The sink belongs to the caller.
    g_diagnostics = global.diagnostics;
    Progress progress(Progress::modeFor(global.quiet), "poisson");
    progress.stage("indexing", 0.1, "");
    InputOptions options = input_.input;
    // A copy is changed, so the parsed options stay as the user gave them. The gravity becomes the
    // survey's value column, which puts it at index 0 of the values in both passes, and
    // columnOption makes messages about it name --gravity.
    options.diagnostics = global.diagnostics;
    options.readProgress = [&](std::uint64_t done, std::uint64_t size) { progress.update(done, size); };
    options.column = gravity_;
    options.columnOption = "--gravity";
    options.keepUnusableLines = true;
    const unsigned threads = threadCount(global.threads);
    SurveyStream survey(options, threads);
    // The definition's notes (ASEG-GDF2 attributes not read) as filter gives them.
    reportLinesOf(survey, report_, global);
    const std::string& source = survey.source();
    const FormatReader& format = survey.format();
    const long magneticColumn = survey.namedColumn(magnetic_, "--magnetic");
    if (magneticColumn == survey.valueColumn())
        throw InputError("--gravity and --magnetic name the same column '" + survey.valueName() + "'");
    // The lookup by name would accept the line column or a coordinate, but neither is a measured
    // anomaly to fit against.
    if (magneticColumn == survey.lineColumn() || magneticColumn == survey.xColumn() ||
        magneticColumn == survey.yColumn())
        throw InputError("cannot read '" + source + "': column '" + magnetic_ + "' is a coordinate or the line column");
    const bool coordinates = survey.xColumn() >= 0;

    PoissonDirections directions;
    std::optional<FieldValue> reference;
    if (field_.igrf) {
        // As in fieldAtLineCentre, the date is fixed before the field is asked for, because
        // referenceField takes only the place.
        fixModelDate(field_.date);
        if (field_.date) requireFieldOnDate(*field_.date, "--date");
        reference = referenceField((*field_.igrf)[0], (*field_.igrf)[1], (*field_.igrf)[2]);
        directions.fieldDeclination = reference->declination;
        directions.fieldInclination = reference->inclination;
    }
    directions.arbitrary = magnetization_.arbitrary();
    // A line's directions: the one field, or with --igrf auto the field at its centre.
    auto lineDirections = [&](const FieldValue* own) {
        // Three sources in rising order of precedence: the one reference field, the line's own,
        // and the angles typed. With 12 and -60 from the model and --field-inclination -62, the
        // line uses 12 and -62. The magnetization's angles are settled last because each falls
        // back to the field's final angle where it was not given.
        PoissonDirections d = directions;
        if (own) d.fieldDeclination = own->declination, d.fieldInclination = own->inclination;
        if (field_.declination.value) d.fieldDeclination = *field_.declination.value;
        if (field_.inclination.value) d.fieldInclination = *field_.inclination.value;
        d.arbitrary = magnetization_.arbitrary();
        d.magDeclination = magnetization_.declination.value.value_or(d.fieldDeclination);
        d.magInclination = magnetization_.inclination.value.value_or(d.fieldInclination);
        return d;
    };

    // A first pass where the run needs every line first: the fields at the
    // lines' centres, the survey's cut-off, the frame of the directions.
    // Per line and part, as the run proper meets them.
    const LowPassRequest& request = lowPass_.request;
    const bool lowPassed = request.mode != LowPassRequest::Mode::Off;
    // A frame the user gave makes the search for one needless, and with it possibly the whole
    // first pass.
    const bool needFrame = solveDirection_ && !directionFrame_.value;
    std::vector<std::vector<LineField>> lineFields;
    std::optional<double> surveyCut;
    double frameAzimuth = directionFrame_.value.value_or(0.0);
    FieldSummary fieldSummary;
    if (igrfAuto_ || request.mode == LowPassRequest::Mode::Survey || needFrame) {
        // A line count of 0 marks input that can be read only once. It is refused here because the
        // main pass would have nothing left to read; the message names the first of the needs that
        // applies.
        if (survey.knownLineCount() == 0)
            throw InputError("cannot read '" + source + "' twice: a stream is read once, and " +
                             (igrfAuto_   ? "--igrf auto needs the field at every line's centre first"
                              : needFrame ? "--solve-direction needs every line's direction first for the frame of the "
                                            "apparent inclination (or give --direction-frame)"
                                          : "--lowpass auto-survey needs every line's cut-off first") +
                             "; give the survey as a file");
        progress.stage("reading every line first", 0.3);
        FieldColumns columns;
        LineVisit first;
        first.threads = threads;
        first.quiet = true;
        if (igrfAuto_) {
            columns = fieldColumns(survey, dateColumn_);
            // The order of this list fixes the places set below: the gravity is at 0, longitude at
            // 1, latitude at 2 and, where there is one, the height at 3. The date is not listed
            // because it is read as text from the row itself.
            first.read = {columns.lon, columns.lat};
            columns.lonAt = 1, columns.latAt = 2;
            if (columns.height >= 0) first.read.push_back(columns.height), columns.heightAt = 3;
            if (columns.date < 0 && !field_.date)
                warn("--igrf auto: '" + source +
                     "' has no date column (date, or --date-column): the reference field is for today's date, " +
                     modelDateText(std::nullopt) + "; give --date for the survey's");
        }
        std::vector<NoiseCutoff> estimates;
        std::vector<double> azimuths;
        std::vector<LineField> all;
        // The work step estimates cut-offs and leaves its result in the line. The lists shared by
        // all lines are filled in deliver, and so is the field, since setting the model's date
        // affects the whole process.
        first.work = [&](VisitedLine& v) {
            std::vector<NoiseCutoff> cut;
            if (request.mode == LowPassRequest::Mode::Survey)
                for (const VisitedPart& p : v.parts[0])
                    if (p.usable())
                        cut.push_back(lineCutoff(lineSamples(p.line, v.values[0], source), p.line.interval));
            v.result = std::move(cut);
        };
        first.deliver = [&](VisitedLine& v) {
            if (survey.knownLineCount()) progress.update(v.index, survey.knownLineCount());
            // The type must be exactly the one work stored, or any_cast throws. work therefore
            // stores a list, though an empty one, in the other modes too.
            auto& cut = std::any_cast<std::vector<NoiseCutoff>&>(v.result);
            estimates.insert(estimates.end(), cut.begin(), cut.end());
            std::vector<LineField> fields;
            for (const VisitedPart& p : v.parts[0]) {
                if (!p.usable()) continue;
                azimuths.push_back(p.line.azimuth);
                if (igrfAuto_) fields.push_back(fieldAtLineCentre(survey, v, p.line, columns, field_.date));
            }
            all.insert(all.end(), fields.begin(), fields.end());
            // An entry is added for a line without usable parts as well. The main pass looks
            // fields up by v.index, so leaving such a line out would give every later line its
            // neighbour's field.
            if (igrfAuto_) lineFields.push_back(std::move(fields));
        };
        survey.visitLines(first);
        if (igrfAuto_) {
            // The lines may have left the model on the last line's date, so the date of --date is
            // set again before the note is put together.
            fixModelDate(field_.date);
            notice(fieldsNote(survey, columns, all, field_.date));
            fieldSummary.fields = all.size();
            if (!all.empty()) fieldSummary.first = all.front();
        }
        if (request.mode == LowPassRequest::Mode::Survey) {
            surveyCut = surveyCutoff(estimates);
            note(global.diagnostics, surveyCutoffNote(surveyCut, estimates.size()));
        }
        // One azimuth per usable part went into the list, so a line broken into several parts has
        // that many entries in it.
        if (needFrame) frameAzimuth = principalAzimuth(azimuths);
    }

    // The value can be read without a test because --window is required and validate has accepted
    // it.
    const double window = *window_.value;
    const double threshold = minCorrelation_.value.value_or(0.7);
    report_.input = inputPath;
    report_.output = output;
    report_.column = survey.valueName();
    report_.set("window", window, setting("window").unit, SettingSource::Option);
    // A setting left out is reported with what is used in its place and the source StartValue, so
    // the report tells typed settings from defaults. The step's default is a text and has no unit.
    report_.set("step", step_.value ? std::variant<double, std::string>(*step_.value) : std::string("one interval"),
                step_.value ? setting("step").unit : "",
                step_.value ? SettingSource::Option : SettingSource::StartValue);
    report_.set("min_correlation", threshold, "",
                minCorrelation_.value ? SettingSource::Option : SettingSource::StartValue);
    if (minAmplitude_.value)
        report_.set("min_amplitude", *minAmplitude_.value, "nT", SettingSource::Option);
    else
        report_.set("min_amplitude", std::string("5 x max(rms misfit, magnetic noise)"), "", SettingSource::StartValue);
    report_.set("trend", std::string(trend_ ? "fitted" : "none"), "",
                trend_ ? SettingSource::Option : SettingSource::StartValue);
    report_.set(
        "mag_type",
        std::string(solveDirection_        ? "solved"
                    : directions.arbitrary ? "arbitrary"
                                           : "induced"),
        "", solveDirection_ || !magnetization_.typeText.empty() ? SettingSource::Option : SettingSource::StartValue);
    if (solveDirection_)
        report_.set("direction_frame", frameAzimuth, "deg",
                    directionFrame_.value ? SettingSource::Option : SettingSource::StartValue);
    auto channelName = [&](long column, const char* otherwise) {
        return column >= 0 ? format.channels()[static_cast<std::size_t>(column)].name : std::string(otherwise);
    };
    // The table is opened only now, so a survey refused in the first pass fails before the output
    // file is touched. Empty coordinate names keep the pair of columns out of the header.
    WindowTable out(
        output, channelName(survey.lineColumn(), "line"), coordinates ? channelName(survey.xColumn(), "x") : "",
        coordinates ? channelName(survey.yColumn(), "y") : "", {solveDirection_, trend_, window}, output_.format());

    PoissonWindowOptions windowOptions;
    windowOptions.window = window;
    windowOptions.step = step_.value;
    windowOptions.stepText = step_.text;
    windowOptions.solveDirection = solveDirection_;
    windowOptions.trend = trend_;
    windowOptions.minCorrelation = threshold;
    // NAN stands for a minimum that was not given, since 0 would be a limit like any other.
    windowOptions.minAmplitude = minAmplitude_.value.value_or(NAN);
    windowOptions.frameAzimuth = frameAzimuth;
    PipelineOptions pipeline;
    pipeline.pad = precondition_.pad;
    CutoffRange cutoffRange;
    // One set of plans serves every line; it is declared outside the visit so that the lines on
    // all threads can share it.
    FftPlans plans;

    // Each line on the run's threads: the unit pseudo-magnetic anomalies of
    // its gravity, its magnetic line through the same low-pass, its windows
    // fitted and their rows of text; written in order as they come.
    LineVisit visit;
    visit.threads = threads;
    visit.read = {magneticColumn};
    // The order fixes the indices used in work: gravity at 0, magnetic at 1, and x and y at 2 and
    // 3 only when there are coordinates. Without them those two entries do not exist, hence the
    // null pointers passed below.
    if (coordinates) visit.read.insert(visit.read.end(), {survey.xColumn(), survey.yColumn()});
    PoissonLineSettings lineSettings;
    lineSettings.windows = windowOptions;
    lineSettings.pipeline = pipeline;
    lineSettings.lowPass = request;
    lineSettings.surveyCutoff = surveyCut;
    lineSettings.source = source;
    visit.work = [&](VisitedLine& v) {
        // k has to count the usable parts in the order of the first pass, which stored one field
        // for each. at() throws if the two passes ever disagree, where [] would read past the end.
        const std::vector<LineField>* own = igrfAuto_ ? &lineFields.at(v.index) : nullptr;
        PoissonLineFit r = poissonLine(
            v.parts[0], v.values[0], v.values[1], coordinates ? &v.values[2] : nullptr,
            coordinates ? &v.values[3] : nullptr,
            [&](std::size_t k) { return lineDirections(own ? &own->at(k).field : nullptr); }, lineSettings, plans);
        // The rows are turned into text here, on the line's own thread, and before r is moved into
        // the result. deliver then has only finished text to write.
        std::string text;
        for (const LineWindows& w : r.windows) out.format(w, text);
        v.result = std::make_pair(std::move(r), std::move(text));
    };

    // The plot's line: the first that went through the transform, else the
    // first; or --plot-line's.
    struct Plotted {
        // Keeps copies of all the plot needs, because the line's data is not kept once it has been
        // delivered and the plot is drawn after the last line.
        SurveyLine line;
        LineWindows windows;
        bool transformed = false;
        std::vector<double> magnetic, first, second;
    };
    std::optional<Plotted> plotted;
    bool plotSettled = false;
    OffLineTally offLine;
    PoissonTally tally;
    double unitGain = 0.0;
    const std::size_t lineCount = survey.knownLineCount();
    progress.stage("fitting windows and writing", 0.6);
    visit.deliver = [&](VisitedLine& v) {
        if (lineCount) progress.update(v.index, lineCount);
        auto& [r, text] = std::any_cast<std::pair<PoissonLineFit, std::string>&>(v.result);
        for (const VisitedPart& p : v.parts[0]) {
            // Parts marked unusable are left out of this list, while skipped ones are entered with
            // their reason. Only usable parts count towards the distances off the projected line.
            if (!p.unusable) report_.addLine(reportLine(p, v.values[0]));
            if (p.usable() && options.geometry.project)
                offLine.add(p.line.offLine, p.line.offLineRms, p.line.rows.size());
        }
        for (const PoissonDirections& d : r.directions) fieldSummary.add(d);
        for (std::string& note : r.lowPassNotes) notice(note);
        for (double w : r.cutoffs) {
            cutoffRange.shortest = std::min(cutoffRange.shortest, w);
            cutoffRange.longest = std::max(cutoffRange.longest, w);
        }
        unitGain = std::max(unitGain, r.unitGain);
        out.write(text);
        for (std::size_t k = 0; k < r.windows.size(); ++k) {
            LineWindows& w = r.windows[k];
            // The tally must take the windows before the plot does, since they may be moved away a
            // few lines below.
            tally.add(w, window);
            if (plotSettled) continue;
            const SurveyLine& line = r.lines[k];
            // Without --plot-line, the first line is kept provisionally and replaced by the first
            // transformed one. If lines A and B were not transformed and C was, A is kept, B
            // passed over and C put in A's place. With a name, the first part of the first line so
            // named is taken as it is, transformed or not.
            const bool wanted = output_.plotLine.empty() ? r.transformed[k] || !plotted
                                                         : line.name == output_.plotLine && line.part <= 1;
            if (!wanted) continue;
            plotted = Plotted{line, std::move(w), r.transformed[k], r.magnetic, r.first, r.second};
            // The windows still point to the line they were fitted on. They are pointed at the
            // copy only after the assignment, when that copy has reached its final address inside
            // plotted.
            plotted->windows.line = &plotted->line;
            plotSettled = !output_.plotLine.empty() || r.transformed[k];
        }
    };
    survey.visitLines(visit);
    // Whether the named line exists is known only after every line has been seen. The check stands
    // before commit, so a mistyped name does not leave a finished table behind.
    if (!output_.plotLine.empty() && !plotted)
        throw InputError("--plot-line: '" + source + "' has no line '" + output_.plotLine + "' to plot");
    out.commit();
    progress.finish();
    if (options.geometry.project) notice(offLine.text());
    if (request.mode == LowPassRequest::Mode::PerLine) warnCutoffSpread(cutoffRange, global.diagnostics);

    for (const std::string& text : poissonSummary(tally, windowOptions, !directions.arbitrary)) notice(text);

    // filter's gain for a body of the fitted ratio, as filter warns of it.
    const PoissonGain gain = poissonGain(unitGain, tally);
    // The gain is NaN when none could be worked out, and then neither the warning nor the report
    // mentions it. With a low-pass in use the warning is left out, but the gain is still reported.
    if (!std::isnan(gain.gain)) {
        if (!lowPassed && gain.gain > kGainWarning) warnLargeGain(gain.gain, gain.subject(), false, g_diagnostics);
        report_.maxGain = gain.gain;
        report_.maxGainUnit = " nT/mGal at the fitted ratio";
    }
    reportPoissonSettings(report_, surveyCut, request, fieldSummary, reference, field_);
    report_.extras.emplace_back("magnetic_column", magnetic_);
    // The counts are stored as doubles, like other numbers among the extras: all windows, those
    // with a fit, and those counted as good.
    report_.extras.emplace_back("windows", static_cast<double>(tally.total));
    report_.extras.emplace_back("windows_fitted", static_cast<double>(tally.fitted));
    report_.extras.emplace_back("windows_correlated", static_cast<double>(tally.good));

    if (plotted && !output_.plot.empty()) {
        const Plotted& p = *plotted;
        // A null first tells plotLine that the line was not transformed. The second anomaly is
        // passed only when a direction was solved for, the one case in which it is read.
        plotLine(output_.plot, magnetic_, p.magnetic, p.transformed ? &p.first : nullptr,
                 p.transformed && solveDirection_ ? &p.second : nullptr, p.windows, threshold, window, frameAzimuth);
    }
    return 0;
}

// The command is entered by constructing this object, and the factory makes a new PoissonCommand
// at each call, so options and report are not carried from one command object to another.
const CommandRegistration kPoisson{45, "poisson",
                                   "ratio of magnetization to density (and the magnetization's direction) from "
                                   "gravity and magnetic lines, in moving windows",
                                   [] { return std::make_unique<PoissonCommand>(); }};

}  // namespace

}  // namespace brisandel
