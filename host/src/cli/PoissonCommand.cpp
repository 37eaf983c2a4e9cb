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
#include "cli/Command.h"

#include "Errors.h"
#include "HostMath.h"
#include "KernelCall.h"
#include "LineInput.h"
#include "LowPass.h"
#include "Pipeline.h"
#include "Profile.h"
#include "Progress.h"
#include "ReferenceField.h"
#include "Threads.h"
#include "analysis/Poisson.h"
#include "analysis/PoissonWindows.h"
#include "io/Csv.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/Plot.h"
#include "io/Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace brisandel {

namespace {

// Holds the options between parsing and the run. addOptions() binds the members to the parser,
// validate() checks them against each other and sets igrfAuto_, and run() relies on both having
// happened: it dereferences the window length without a test, since the option is required and
// checked before.
class PoissonCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        // CLI11's get_option throws for a name that was not added, so each shared group has to add
        // its options before a line below removes or rewords one of them.
        input_.add(cmd);
        // The two columns are named by --gravity and --magnetic.
        cmd->remove_option(cmd->get_option("--column"));
        cmd->add_option("--gravity", gravity_, "gravity column (mGal)")->required()->type_name("COLUMN");
        cmd->add_option("--magnetic", magnetic_, "total-field anomaly column (nT)")->required()->type_name("COLUMN");
        window_.add(cmd, "--window", "window length in the coordinates' unit", NumberOption::Rule::Positive, "M");
        cmd->get_option("--window")->required();
        step_.add(cmd, "--step", "distance between window centres", NumberOption::Rule::Positive, "M");
        // default_str only changes what the help shows. The value used without the option is
        // chosen in run(), so a new default must be entered in both places, as for the 0.7 of
        // --min-correlation.
        cmd->get_option("--step")->default_str("one sample interval");
        cmd->add_flag("--solve-direction", solveDirection_,
                      "find the magnetization's direction in the plane of the line in each window instead of "
                      "taking it along the field (or from --mag-type arbitrary)");
        minCorrelation_.add(cmd, "--min-correlation",
                            "a window fits where |correlation| reaches this; others are greyed in the plot",
                            NumberOption::Rule::Fraction, "R");
        minCorrelation_.meaning = "a correlation";
        cmd->get_option("--min-correlation")->default_str("0.7");
        cmd->add_flag("--trend", trend_,
                      "fit a trend linear in distance besides the intercept: the regional the level cannot take up");
        minAmplitude_.add(cmd, "--min-amplitude",
                          "a window fits only where the pseudo-magnetic anomaly times its ratio spans this much (nT)",
                          NumberOption::Rule::Positive, "NT");
        cmd->get_option("--min-amplitude")
            ->default_str("5 times the larger of the window's rms misfit and the magnetic line's noise level");
        directionFrame_.add(cmd, "--direction-frame",
                            "with --solve-direction, also give each direction as the apparent inclination seen "
                            "toward this azimuth, the same whichever way a line was flown",
                            "AZIMUTH");
        cmd->get_option("--direction-frame")->default_str("the survey's principal direction, in [0, 180)");
        output_.add(cmd, kChannel, true);
        // The table's column names come from poissonColumnName() and the input's header, so the
        // shared output group's --name would have nothing to act on.
        cmd->remove_option(cmd->get_option("--name"));
        cmd->get_option("--plot")->description(
            "plot the first line with values: the magnetic and the scaled pseudo-magnetic anomaly, the ratio, the "
            "correlation and with --solve-direction the apparent inclination (.svg or .png)");
        precondition_.add(cmd);
        field_.add(cmd, true);
        for (const char* name : {"--field-declination", "--field-inclination", "--field-intensity"})
            cmd->get_option(name)->default_str("from --igrf");
        cmd->get_option("--field-intensity")
            ->description("geomagnetic field intensity (nT); accepted as filter's, the ratio does not depend on it");
        cmd->get_option("--igrf")->description(
            "take the field from IGRF at LON,LAT,ALT (degrees, degrees, metres) on --date; auto: at each line's "
            "centre from the longitude, latitude and height columns, on the date column's date");
        cmd->get_option("--igrf")->type_name("LON,LAT,ALT|auto");
        cmd->add_option("--date-column", dateColumn_, "with --igrf auto: the column of the survey's dates")
            ->type_name("COLUMN")
            ->default_str("date");
        magnetization_.add(cmd, "magnetization: induced or arbitrary (direction below)", "; arbitrary only");
        lowPass_.add(cmd);
        cmd->get_option("--lowpass")
            ->description(
                "Butterworth low-pass on both columns, in the pseudo-magnetic transform's pass for the gravity: a "
                "cut-off wavelength (the lines' distance unit), auto (each line's own, where its gravity falls into "
                "the noise) or auto-survey (one for all lines)");
    }

    void validate(Problems& problems) override
    {
        input_.validate(problems);
        window_.validate(problems);
        step_.validate(problems);
        minCorrelation_.validate(problems);
        minAmplitude_.validate(problems);
        directionFrame_.validate(problems);
        if (!directionFrame_.text.empty() && !solveDirection_)
            problems.add("--direction-frame needs --solve-direction: it is the fitted direction's frame");
        output_.validate(problems);
        precondition_.validate(problems);
        // The field options' own check would see "auto" as coordinates, so the text is emptied
        // around that call and then put back. Putting it back matters: the test for a missing
        // field direction below takes a non-empty igrfText as a source of the field.
        igrfAuto_ = field_.igrfText == "auto";
        if (igrfAuto_) field_.igrfText.clear();
        field_.validate(problems);
        if (igrfAuto_) field_.igrfText = "auto";
        if (!dateColumn_.empty() && !igrfAuto_) problems.add("--date-column is the date of --igrf auto: give both");
        magnetization_.validate(problems);
        lowPass_.validate(problems);
        // Both angles are needed when there is no --igrf: a declination alone still ends in the
        // message below. With --igrf, a single angle is enough to replace the model's one, which
        // run() does line by line.
        const bool direction = !field_.declination.text.empty() && !field_.inclination.text.empty();
        if (!direction && field_.igrfText.empty())
            problems.add("poisson needs the field's direction: --field-declination and --field-inclination, or "
                         "--igrf LON,LAT,ALT");
        if (solveDirection_ && magnetization_.arbitrary())
            problems.add("--solve-direction finds the magnetization's direction: it takes no --mag-type arbitrary");
        // Compares the spelling only, as no header has been read yet. Two spellings that lead to
        // one column, such as "Mag" and "mag", are caught in run() by comparing column numbers.
        if (gravity_ == magnetic_) problems.add("--gravity and --magnetic name the same column '" + gravity_ + "'");
    }

    int run(const GlobalOptions& global) override;
    // The pointer leads into this object, so it is good only as long as the command lives, and the
    // settings behind it are filled in by run().
    RunReport* report() override { return &report_; }

private:
    static constexpr const char* kChannel = "poisson";

    InputGroup input_;
    std::string gravity_, magnetic_;
    NumberOption window_, step_, minCorrelation_, minAmplitude_, directionFrame_;
    // igrfAuto_ is not bound to an option: validate() derives it from the text of --igrf, and
    // run() reads it to decide whether each line gets a field of its own.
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

// Reads the global at each call, so run() has to store the run's sink before the first message.
// Helpers such as fieldsAtLineCentres() take no sink of their own and reach it through here.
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
    // The window length asked for, which is no column itself: format() passes it to poissonCell()
    // with each cell it asks for.
    double window = 0.0;
};

// For text that may need quoting. It writes no separator after the cell; whoever adds the next
// cell puts the comma in front of it.
void appendCell(std::string& out, std::string_view text) { appendDelimitedCell(out, text, ','); }

// The output table, written line by line as the windows are fitted.
class WindowTable {
public:
    // Puts the header into the output's buffer at once, before any line is written. cells_ is
    // built once and drives both the header and the rows, so those columns cannot drift apart. The
    // leading ones are spelled out twice, here and in format(), and must be changed together:
    // line, distance, then x and y.
    WindowTable(const std::string& path, const PreparedInput& input, TableColumns columns, NumberFormat fits)
        : out_(path), columns_(columns), cells_(poissonColumns(columns.direction, columns.trend)), fits_(fits)
    {
        const CsvTable& t = input.table;
        // A negative column number means the input has no such column, and the given fallback
        // names it instead. The names come from table.header, which run() keeps when it drops the
        // table's text.
        auto header = [&](long column, const char* otherwise) {
            return column >= 0 ? t.header[static_cast<std::size_t>(column)] : std::string(otherwise);
        };
        std::vector<std::string> names{header(input.lineColumn, "line"), "distance_m"};
        if (input.xColumn >= 0) {
            names.push_back(header(input.xColumn, "x"));
            names.push_back(header(input.yColumn, "y"));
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
            // The comma is written before the NaN test, so a missing value leaves an empty cell
            // and the columns after it stay in place.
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
            // The header has x and y when the input has an x column, so r.x must be filled for
            // each line in that case and empty otherwise, or the cells would shift against their
            // names.
            if (!r.x.empty()) {
                number(r.x[c]);
                number(r.y[c]);
            }
            for (PoissonColumn column : cells_) {
                const double v = poissonCell(r, c, column, columns_.window);
                // The status is a word, so it is taken from the window itself and the number in v
                // goes unused.
                if (column == PoissonColumn::Status) {
                    b.push_back(',');
                    b += statusName(r.status[c]);
                } else if (column == PoissonColumn::Samples || column == PoissonColumn::WindowShort) {
                    // Counts and flags as whole numbers.
                    b.push_back(',');
                    // The NaN test comes first because converting NaN to an integer is undefined.
                    // A count of 25.0 is written as 25, whatever --precision asks of the fits.
                    if (!std::isnan(v)) b += std::to_string(static_cast<std::size_t>(v));
                } else {
                    fit(v);
                }
            }
            b.push_back('\n');
        }
    }

    void write(std::string_view text) { out_.write(text); }

    // Called once, after the last line has been written. An exception on the way there skips it
    // and leaves the output uncommitted.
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
    // r.line must be set: the windows handed in have to come from a fitted line, not from a
    // default LineWindows.
    const ProfileLine& line = *r.line;
    // A single station has no distances: the plot refuses it.
    const PlotDistances axis = plotDistances(line.rows.size() >= 2 ? lineDistances(line) : std::vector<double>{0.0});
    const std::vector<double>& distance = axis.values;
    PlotCurve measured{atRows(line, magnetic), magneticName, false};
    auto unreliable = [&](std::size_t c) {
        return r.status[c] != WindowStatus::Fit || windowShort(window, r.depthScales[c]);
    };

    // The fit of the window nearest the anomaly's peak: where the body is,
    // not where both lines are nearly flat and any ratio fits. A window
    // that counts as a fit first, else any fitted one.
    double mean = 0.0, count = 0.0;
    for (double v : measured.values)
        if (std::isfinite(v)) mean += v, count += 1.0;
    // Without a finite value this is 0/0 and the mean is NaN. The loop below then has nothing to
    // compare, and peakDistance stays at 0.
    mean /= count;
    // The peak is the largest departure from the mean, in either direction, so a constant level
    // does not count. For 110, 110 and 170 the mean is 130, the departures are 20, 20 and 40, and
    // the third station is the peak.
    double peak = 0.0, peakDistance = 0.0;
    for (std::size_t i = 0; i < measured.values.size() && i < distance.size(); ++i)
        if (std::isfinite(measured.values[i]) && std::fabs(measured.values[i] - mean) > peak) {
            peak = std::fabs(measured.values[i] - mean);
            peakDistance = distance[i];
        }
    // One past the last window stands for "none found". The second round of the loop, which
    // accepts unreliable windows too, is reached only when the first round leaves it at that
    // value.
    std::size_t best = r.fits.size();
    for (bool reliableOnly : {true, false}) {
        double nearest = INFINITY;
        for (std::size_t c = 0; c < r.fits.size(); ++c) {
            if (!r.fits[c].fitted() || (reliableOnly && unreliable(c))) continue;
            // Window centres are in metres while the axis may be in kilometres, so both sides are
            // brought to the axis: with a scale of 0.001 a centre at 12500 lies at 12.5. Of two
            // windows equally far away the earlier one stays, as the comparison below is strict.
            const double apart = std::fabs(r.centres[c] * axis.scale - peakDistance);
            if (apart < nearest) nearest = apart, best = c;
        }
        if (best < r.fits.size()) break;
    }
    PlotPanel anomalies{"anomaly (nT)", {measured}};
    // first is null for a line that did not go through the transform. Then, or when no window was
    // fitted, the panel shows the measured curve alone.
    if (best < r.fits.size() && first) {
        const PoissonFit& f = r.fits[best];
        char legend[160];
        std::snprintf(legend, sizeof legend, "pseudo-magnetic, x %.4g A m2/kg", f.ratio);
        PlotCurve scaled{{}, legend, true};
        const bool direction = !std::isnan(f.direction);
        // The two unit anomalies belong to two fixed magnetizations, and a direction mixes them by
        // its cosine and sine: 30 degrees takes 0.866 of the first and 0.5 of the second. Without
        // a fitted direction the first already is the wanted anomaly, hence the weights 1 and 0.
        const double a = direction ? std::cos(f.direction / kDegreesPerRadian) : 1.0;
        const double b = direction ? std::sin(f.direction / kDegreesPerRadian) : 0.0;
        if (direction) {
            // The curve took its own copy of the text when it was made, so the buffer can be
            // filled again for the next piece.
            std::snprintf(legend, sizeof legend, ", at %.1f deg", f.direction);
            scaled.legend += legend;
        }
        std::snprintf(legend, sizeof legend, ", window at %.4g %s", r.centres[best] * axis.scale,
                      axis.scale == 1.0 ? "m" : "km");
        scaled.legend += legend;
        // The intercept of that window brings it to the measured level.
        for (std::size_t i = 0; i < line.rows.size(); ++i) {
            const std::size_t row = line.rows[i];
            // Both series are indexed by the row in the input, not by the position in the line.
            // second is read only where a direction was fitted, so it may be null otherwise. With
            // 10 and 4 in the series, 30 degrees, a ratio of 2 and an intercept of 5, unit is 8.66
            // + 2 = 10.66 and the curve gets 26.32.
            const double unit = a * (*first)[row] + (direction ? b * (*second)[row] : 0.0);
            scaled.values.push_back(f.ratio * unit + f.intercept);
        }
        anomalies.curves.push_back(std::move(scaled));
    }
    std::vector<double> centres;
    for (double c : r.centres) centres.push_back(c * axis.scale);
    PlotCurve ratio{{}, "ratio", false}, correlation{{}, "correlation", false};
    PlotCurve inclination{{}, "apparent inclination", false};
    // These curves have one point per window, at its centre, and not one per station as the
    // anomalies above; hence their own positions.
    ratio.at = correlation.at = inclination.at = centres;
    bool anyDirection = false;
    for (std::size_t c = 0; c < r.fits.size(); ++c) {
        // Each window adds one value to every curve, fitted or not, so values, positions and the
        // muted flags keep the same length and index.
        ratio.values.push_back(r.fits[c].ratio);
        correlation.values.push_back(r.fits[c].correlation);
        inclination.values.push_back(r.frame[c]);
        anyDirection = anyDirection || !std::isnan(r.fits[c].direction);
        ratio.muted.push_back(unreliable(c));
    }
    correlation.muted = inclination.muted = ratio.muted;
    // Both thresholds in one curve, a NaN between them.
    PlotCurve thresholds{{threshold, threshold, NAN, -threshold, -threshold}, "threshold", true};
    // The positions pair up with the five values: for 0.7 on a line from 0 to 12 km the points are
    // 0.7 at 0 and 12, the NaN at 12 that lifts the pen, then -0.7 at 0 and 12. Without the gap a
    // slanted stroke would join the two levels.
    thresholds.at = {distance.front(), distance.back(), distance.back(), distance.front(), distance.back()};
    const std::string title =
        "Brisandel Poisson analysis" + (line.name.empty() ? std::string() : ": line " + line.name);
    std::vector<PlotPanel> panels{anomalies, PlotPanel{"ratio (A m2/kg)", {ratio}},
                                  PlotPanel{"correlation", {correlation, thresholds}}};
    // The panel appears as soon as one window has a direction. Its label shows the azimuth to a
    // tenth of a degree, so 37.26 reads 37.3; the values themselves are not rounded by this.
    if (anyDirection)
        panels.push_back(
            PlotPanel{"incl. to " + shortNumber(std::round(frameAzimuth * 10.0) / 10.0) + " (deg)", {inclination}});
    plotPanels(path, title, axis.label, distance, panels);
}

// --igrf auto: a line's field, where and when it was taken.
struct LineField {
    FieldValue field;
    // Where and when the field was taken. The report passes these on only when the survey has a
    // single line.
    double longitude = 0, latitude = 0, altitude = 0;
    ModelDate date;
};

// The first of these names the table has, else -1.
long firstColumn(const CsvTable& table, std::initializer_list<const char*> names)
{
    // The order of the names decides, not the order of the columns: a table holding both "lat" and
    // "latitude" gives "latitude" when that is listed first.
    for (const char* name : names)
        if (long c = table.find(name); c >= 0) return c;
    return -1;
}

// The reference field at each line's centre (the middle station with a
// place; input.lines' order): the place from the longitude and latitude
// columns (the line's coordinates where they are longitude and latitude)
// and a height column (else 0 m), the date from the date column's cell
// there (else the line's first date, else --date, else today's, with a
// warning). Names what it took.
std::vector<LineField> fieldsAtLineCentres(const PreparedInput& input, const std::string& dateOption,
                                           const std::optional<ModelDate>& given, unsigned threads)
{
    const CsvTable& t = input.table;
    const std::string cannot = "cannot take the field from the survey (--igrf auto): ";
    const long lon = input.geographic ? input.xColumn : firstColumn(t, {"longitude", "lon", "long"});
    const long lat = input.geographic ? input.yColumn : firstColumn(t, {"latitude", "lat"});
    if (lon < 0 || lat < 0)
        throw InputError(cannot + "'" + t.source +
                         "' has no longitude and latitude columns (lon, lat); give --igrf LON,LAT,ALT");
    const long height = firstColumn(t, {"height", "altitude", "alt", "elevation"});
    // A date column named by the user must exist, while the usual "date" may be missing: that
    // leaves -1 here, and --date or today's date takes over.
    const long date = dateOption.empty() ? t.find("date") : t.find(dateOption);
    if (!dateOption.empty() && date < 0)
        throw InputError(cannot + "'" + t.source + "' has no column '" + dateOption + "' (--date-column)");
    // The order of the requests fixes where the numbers arrive: longitude at 0, latitude at 1 and,
    // if there is one, the height at 2. The date is asked for as text and so comes back in
    // c.texts, where it is the only entry.
    std::vector<ColumnRequest> requests{{lon, true}, {lat, true}};
    if (height >= 0) requests.push_back({height, true});
    if (date >= 0) requests.push_back({date, false});
    const Columns c = readColumns(t, requests, threads);
    const std::vector<double>& lo = c.numbers[0];
    const std::vector<double>& la = c.numbers[1];
    const std::vector<double>* h = height >= 0 ? &c.numbers[2] : nullptr;
    const Columns::Category* dates = date >= 0 ? &c.texts.back() : nullptr;
    if (!dates && !given)
        warn("--igrf auto: '" + t.source +
             "' has no date column (date, or --date-column): the reference field is for today's date, " +
             modelDateText(std::nullopt) + "; give --date for the survey's");

    std::vector<LineField> fields;
    for (const ProfileLine& line : input.lines) {
        const std::size_t n = line.rows.size();
        // Outward from the middle to the nearest station with a place.
        std::optional<std::uint32_t> at;
        // For five rows the middle is 2, and the steps try 2, then 1 and 3, then 0 and 4; on a tie
        // the earlier row wins. The min() keeps the unsigned subtraction from wrapping below zero,
        // and the test i < n drops what runs off the far end, such as row 4 of a line with four.
        for (std::size_t k = 0; k < n && !at; ++k)
            for (std::size_t i : {n / 2 - std::min(k, n / 2), n / 2 + k})
                if (i < n && std::isfinite(lo[line.rows[i]]) && std::isfinite(la[line.rows[i]])) {
                    at = line.rows[i];
                    break;
                }
        if (!at) throw InputError(cannot + lineLabel(line) + " has no longitude and latitude");
        LineField f;
        f.longitude = lo[*at];
        f.latitude = la[*at];
        // A gap in the height column at this station counts as 0 m, the same as having no height
        // column; it does not stop the run.
        f.altitude = h && std::isfinite((*h)[*at]) ? (*h)[*at] : 0.0;
        std::optional<ModelDate> d;
        if (dates) {
            d = parseDateCell(dates->names[dates->ids[*at]]);
            // Looks through the line only when the centre's cell gives no date. The first readable
            // one in row order is taken, not the one nearest the centre.
            for (std::size_t i = 0; i < n && !d; ++i) d = parseDateCell(dates->names[dates->ids[line.rows[i]]]);
            if (!d)
                throw InputError(cannot + lineLabel(line) + " has no date in column '" +
                                 t.header[static_cast<std::size_t>(date)] + "' (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD)");
        }
        // With a date column d is already set here, because a line without a readable date has
        // thrown above. --date therefore steps in only when the table has no date column, not for
        // single lines that lack a date.
        if (!d) d = given;
        if (d) {
            // referenceField() below is given a place but no date. The date reaches the model
            // through this call, so it has to come first for each line.
            fixModelDate(d);
            requireFieldOnDate(*d, dates ? "the date column" : "--date");
            f.date = *d;
        } else {
            // No date was given anywhere, so today's is recorded for the report, by parsing the
            // model's own text for it.
            const std::optional<ModelDate> today = parseDateCell(modelDateText(std::nullopt));
            f.date = today.value_or(ModelDate{});
        }
        f.field = referenceField(f.longitude, f.latitude, f.altitude);
        fields.push_back(f);
    }
    // The loop leaves the last line's date fixed in the model. This puts back the one from --date
    // for whatever asks the model next.
    fixModelDate(given);

    double dLo = INFINITY, dHi = -INFINITY, iLo = INFINITY, iHi = -INFINITY;
    for (const LineField& f : fields) {
        dLo = std::min(dLo, f.field.declination), dHi = std::max(dHi, f.field.declination);
        iLo = std::min(iLo, f.field.inclination), iHi = std::max(iHi, f.field.inclination);
    }
    // Equal ends collapse to one number, so a single line reads "2.5" and several may read "2.5 to
    // 3".
    auto range = [](double a, double b) { return a == b ? shortNumber(a) : shortNumber(a) + " to " + shortNumber(b); };
    auto name = [&](long column) { return "'" + t.header[static_cast<std::size_t>(column)] + "'"; };
    std::string text =
        "the field is " + referenceModelName() + "'s at each line's centre: longitude " + name(lon) + ", latitude " +
        name(lat) + ", " +
        (height >= 0 ? "height " + name(height) + " (m)" : std::string("height 0 m (no height column)")) + ", " +
        (dates ? "date " + name(date) : "the date " + modelDateText(given));
    if (!fields.empty())
        text += "; declination " + range(dLo, dHi) + " deg, inclination " + range(iLo, iHi) + " deg over " +
                std::to_string(fields.size()) + (fields.size() == 1 ? " line" : " lines");
    notice(text);
    return fields;
}

// The field each line used and where it came from, the low-pass, and the
// lines, for the run's summary and --report.
void reportPoissonSettings(RunReport& report, const PreparedInput& input, const LowPassPlan& lowPass,
                           const LowPassRequest& request, const std::vector<PoissonDirections>& lines,
                           const std::vector<LineField>& fields, const std::optional<FieldValue>& reference,
                           const FieldOptions& given)
{
    // Without lines the extremes would stay infinite, so no field settings are reported at all.
    if (!lines.empty()) {
        const SettingSource source =
            fields.empty() && !reference ? SettingSource::Option : SettingSource::ReferenceField;
        double dLo = INFINITY, dHi = -INFINITY, iLo = INFINITY, iHi = -INFINITY;
        for (const PoissonDirections& d : lines) {
            dLo = std::min(dLo, d.fieldDeclination), dHi = std::max(dHi, d.fieldDeclination);
            iLo = std::min(iLo, d.fieldInclination), iHi = std::max(iHi, d.fieldInclination);
        }
        // A field shared by all lines is reported as a number and a varying one as text: 2.5 for
        // both ends gives the number 2.5, while 2.5 and 3 give "2.5 to 3".
        auto value = [](double lo, double hi) -> std::variant<double, std::string> {
            if (lo == hi) return lo;
            return shortNumber(lo) + " to " + shortNumber(hi);
        };
        report.set("field_declination", value(dLo, dHi), "deg", source);
        report.set("field_inclination", value(iLo, iHi), "deg", source);
    }
    // The report has room for one place and date. With --igrf auto it is therefore filled only for
    // a survey of one line, and with coordinates given for the one point they name.
    if (fields.size() == 1 || (reference && given.igrf && fields.empty())) {
        ReportReferenceField r;
        r.model = referenceModelName();
        if (fields.size() == 1) {
            const LineField& f = fields[0];
            r.date = dateText(f.date);
            r.longitude = f.longitude, r.latitude = f.latitude, r.altitude = f.altitude;
            r.locationSource = SettingSource::Profile;
            // The model's own angles, even where --field-declination or --field-inclination
            // replaced them for the fit. The two settings above hold the angles that were used.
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
    if (lowPass.survey) report.cutoffWavelength = *lowPass.survey;
    if (request.mode == LowPassRequest::Mode::Fixed) report.cutoffWavelength = request.wavelength;
    report.addLines(input);
}

// Reads both columns, settles each line's directions, computes the unit pseudo-magnetic anomalies,
// then fits the windows on several threads while writing them in line order; the summary, the
// report and the plot follow. The paths are checked before anything is read, so a bad target fails
// before the work starts. Failures leave as exceptions, and the return value is 0.
int PoissonCommand::run(const GlobalOptions& global)
{
    const std::string& inputPath = input_.input.path;
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    const std::string output = output_.path(inputPath, kChannel);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    checkDelimitedOutput(output);
    checkDistinctFilesAndReport(inputPath, {{"output file", output}, {"plot", output_.plot}}, global.report);

    g_diagnostics = global.diagnostics;
    Progress progress(Progress::modeFor(global.quiet), "poisson");
    progress.stage("reading", 0.3, "");
    InputOptions options = input_.input;
    options.diagnostics = global.diagnostics;
    options.readProgress = [&](std::uint64_t done, std::uint64_t size) { progress.update(done, size); };
    options.column = gravity_;
    options.columnOption = "--gravity";
    // Keeps lines the transform cannot take, so they still have an entry in the fitting loop
    // below, where the transformed flag tells them apart.
    options.keepUnusableLines = true;
    options.threads = threadCount(global.threads);
    PreparedInput input = prepareInput(options);
    if (options.geometry.project) {
        OffLineTally off;
        for (const ProfileLine& line : input.lines) off.add(line.offLine, line.offLineRms, line.rows.size());
        notice(off.text());
    }
    // A reference into input, not a copy: what is dropped from input.table further down is gone
    // here too. The source name stays and serves the later messages.
    const CsvTable& table = input.table;
    const long magneticColumn = table.find(magnetic_);
    if (magneticColumn < 0)
        throw InputError("cannot read '" + table.source + "': it has no column '" + magnetic_ + "' (--magnetic)");
    // Names match regardless of case.
    if (magneticColumn == table.find(gravity_))
        throw InputError("--gravity and --magnetic name the same column '" + input.valueName + "'");
    // A missing coordinate or line column is -1, which cannot equal a column that was found, so
    // these comparisons need no test of their own.
    if (magneticColumn == input.lineColumn || magneticColumn == input.xColumn || magneticColumn == input.yColumn)
        throw InputError("cannot read '" + table.source + "': column '" + magnetic_ +
                         "' is a coordinate or the line column");
    // The magnetic column arrives at index 0 and the coordinates, if any, at 1 and 2. The series
    // for the window fits relies on these positions.
    std::vector<ColumnRequest> requests{{magneticColumn, true}};
    if (input.xColumn >= 0) requests.insert(requests.end(), {{input.xColumn, true}, {input.yColumn, true}});
    Columns columns = readColumns(table, requests, options.threads);
    std::vector<LineField> lineFields;
    // Reads further columns from the table, so it has to run before the rows and the text are
    // dropped below.
    if (igrfAuto_) lineFields = fieldsAtLineCentres(input, dateColumn_, field_.date, options.threads);
    // Gaps as in the gravity and its coordinates.
    for (auto& column : columns.numbers)
        for (double& v : column)
            if (std::find(options.nodata.begin(), options.nodata.end(), v) != options.nodata.end()) v = std::nan("");
    // Moves out the first vector only. The list keeps its length, so the coordinates are still at
    // 1 and 2.
    std::vector<double> magnetic = std::move(columns.numbers[0]);
    // The output repeats nothing of the input's rows: its text goes once
    // every column is read: about half of what the run holds.
    input.table.rows = {};
    // table.header is kept on purpose: the output table takes its column names from it later.
    input.table.records = {};
    input.table.headerRow = {};
    input.table.text.reset();
    // From the gravity's spectra, where the pseudo-magnetic transform
    // amplifies the noise.
    const LowPassPlan lowPass = planLowPass(input, lowPass_.request, "--lowpass");

    PoissonDirections directions;
    std::optional<FieldValue> reference;
    if (field_.igrf) {
        // The model's date must be fixed before the field is asked for, since the call for it
        // carries only the place.
        fixModelDate(field_.date);
        if (field_.date) requireFieldOnDate(*field_.date, "--date");
        reference = referenceField((*field_.igrf)[0], (*field_.igrf)[1], (*field_.igrf)[2]);
        directions.fieldDeclination = reference->declination;
        directions.fieldInclination = reference->inclination;
    }
    // Each line's: the one field, or with --igrf auto the field at its centre.
    std::vector<PoissonDirections> lineDirections(input.lines.size(), directions);
    // Empty without --igrf auto, so the loop then does nothing. With it there is one field per
    // line, in the order of input.lines.
    for (std::size_t l = 0; l < lineFields.size(); ++l) {
        lineDirections[l].fieldDeclination = lineFields[l].field.declination;
        lineDirections[l].fieldInclination = lineFields[l].field.inclination;
    }
    for (PoissonDirections& d : lineDirections) {
        // An angle given by hand beats the reference field, each on its own: --igrf with
        // --field-declination 3 uses 3 and keeps the model's inclination. This has to precede the
        // magnetization below, which falls back on the field's final angles where it has none of
        // its own.
        if (field_.declination.value) d.fieldDeclination = *field_.declination.value;
        if (field_.inclination.value) d.fieldInclination = *field_.inclination.value;
        d.arbitrary = magnetization_.arbitrary();
        d.magDeclination = magnetization_.declination.value.value_or(d.fieldDeclination);
        d.magInclination = magnetization_.inclination.value.value_or(d.fieldInclination);
    }
    // The lines' directions were copied from this one before the flag was known, so it is set here
    // as well; the report and the summary read it from here.
    directions.arbitrary = magnetization_.arbitrary();

    const bool lowPassed = lowPass_.request.mode != LowPassRequest::Mode::Off;
    // One pass for each unit anomaly, two when the direction is solved, and one more to low-pass
    // the magnetic column.
    const std::size_t passes = (solveDirection_ ? 2 : 1) + (lowPassed ? 1 : 0);
    progress.clear();
    reportLowPass(input, lowPass, lowPass_.request, global.diagnostics);
    const LineOperation applyLowPass = lineLowPass(input, lowPass);
    progress.stage("transforming", 0.5);
    PipelineOptions pipeline;
    pipeline.pad = precondition_.pad;
    pipeline.threads = threadCount(global.threads);
    std::size_t pass = 0;
    pipeline.progress = [&](std::size_t done, std::size_t total) {
        progress.update(pass * total + done, passes * total);
    };
    // Without the direction the first holds the anomaly for the given
    // magnetization; with it, the two fixed ones.
    const UnitAnomalies unit = unitPseudoMagneticLines(input, lineDirections, solveDirection_,
                                                       lowPassed ? &lowPass : nullptr, pipeline, [&] { ++pass; });
    const std::vector<double>& first = unit.first;
    const std::vector<double>& second = unit.second;
    // The noise level is the measured line's, before any low-pass smooths it.
    const std::vector<double> measuredMagnetic = lowPassed ? magnetic : std::vector<double>{};
    if (lowPassed) magnetic = lowPassMagnetic(input, std::move(magnetic), pipeline, applyLowPass);
    const std::vector<double>& rawMagnetic = lowPassed ? measuredMagnetic : magnetic;
    progress.stage("fitting windows and writing", 0.2);

    const double window = *window_.value;
    const std::vector<PoissonLine> entries = poissonLines(input);
    const double threshold = minCorrelation_.value.value_or(0.7);
    const double frameAzimuth = directionFrame_.value ? *directionFrame_.value : defaultFrameAzimuth(input);
    report_.input = inputPath;
    report_.output = output;
    report_.column = input.valueName;
    report_.set("window", window, "", SettingSource::Option);
    // The report tells values the user gave from defaults by their source. Where the default is a
    // rule and not one number, as here and for the minimum amplitude, it is written as words.
    report_.set("step", step_.value ? std::variant<double, std::string>(*step_.value) : std::string("one interval"), "",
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
        "magnetization_type",
        std::string(solveDirection_        ? "solved"
                    : directions.arbitrary ? "arbitrary"
                                           : "induced"),
        "", solveDirection_ || !magnetization_.typeText.empty() ? SettingSource::Option : SettingSource::StartValue);
    if (solveDirection_)
        report_.set("direction_frame", frameAzimuth, "deg",
                    directionFrame_.value ? SettingSource::Option : SettingSource::StartValue);
    WindowTable out(output, input, {solveDirection_, trend_, window}, output_.format());
    // The plot shows the first line that went through the transform, else
    // the first line.
    auto plotted = std::find_if(entries.begin(), entries.end(), [](const PoissonLine& e) { return e.transformed; });
    if (!output_.plotLine.empty()) {
        // Among the parts of a split line only part 0 or 1 matches the name, so a later part
        // cannot be chosen for the plot.
        plotted = std::find_if(entries.begin(), entries.end(), [&](const PoissonLine& e) {
            return e.line->name == output_.plotLine && e.line->part <= 1;
        });
        if (plotted == entries.end())
            throw InputError("--plot-line: '" + table.source + "' has no line '" + output_.plotLine + "' to plot");
    }
    // Falls back to the first line when none was transformed; the plot then shows its measured
    // anomaly without a scaled one.
    const std::size_t plottedLine = plotted == entries.end() ? 0 : static_cast<std::size_t>(plotted - entries.begin());
    LineWindows plottedWindows;
    PoissonTally tally;
    PoissonWindowOptions windowOptions;
    windowOptions.window = window;
    windowOptions.step = step_.value;
    windowOptions.stepText = step_.text;
    windowOptions.solveDirection = solveDirection_;
    windowOptions.trend = trend_;
    windowOptions.minCorrelation = threshold;
    // NaN stands for "not given". The default cannot be put in here as a number, because it
    // depends on each window's misfit.
    windowOptions.minAmplitude = minAmplitude_.value.value_or(NAN);
    windowOptions.frameAzimuth = frameAzimuth;
    PoissonSeries series;
    // The series holds pointers, so the vectors above must stay alive and unchanged until the last
    // line is fitted. magnetic is the column as it is fitted, low-passed where that was asked for,
    // and measured is the one from which the noise level is taken.
    series.magnetic = &magnetic;
    series.measured = &rawMagnetic;
    series.first = &first;
    series.second = &second;
    series.gravity = &input.values;
    if (input.xColumn >= 0) series.x = &columns.numbers[1], series.y = &columns.numbers[2];
    // Runs on several threads at once. It reads shared data but writes only to the windows and the
    // text it is given, and format() is const, so no lock is needed.
    auto fitLine = [&](std::size_t l, LineWindows& r, std::string& text) {
        r = fitLineWindows(*entries[l].line, entries[l].transformed, series, windowOptions);
        // The slots are used again for later lines; without this a line's text would follow that
        // of the slot's earlier one and be written twice.
        text.clear();
        out.format(r, text);
    };
    // Each line's fits and text on the run's threads, written in order as
    // they come: the text in flight stays a few lines per thread.
    struct Done {
        LineWindows windows;
        std::string text;
    };
    // Four slots per thread, so 8 threads share 32 of them. The text and windows held at one time
    // therefore do not grow with the number of lines.
    std::vector<Done> slots(4 * static_cast<std::size_t>(pipeline.threads));
    forEachInOrder(
        entries.size(), pipeline.threads, slots, [&](std::size_t l, Done& d) { fitLine(l, d.windows, d.text); },
        [&](std::size_t l, Done& d) {
            // Changes the tally, the table and the plotted windows without a lock. That holds only
            // because this callback runs for one line at a time, in line order, unlike the fitting
            // one above.
            LineWindows& r = d.windows;
            tally.add(r, window);
            out.write(d.text);
            // The move empties the slot's windows, so it has to come after the tally has counted
            // them. The reset that follows frees what the other lines would leave behind in their
            // slots.
            if (l == plottedLine) plottedWindows = std::move(r);
            r = LineWindows{};
            progress.update(l + 1, entries.size());
        });
    out.commit();
    progress.finish();

    for (const std::string& text : poissonSummary(tally, windowOptions, !directions.arbitrary)) notice(text);

    // filter's gain for a body of the fitted ratio, as filter warns of it.
    const PoissonGain gain = poissonGain(input, lineDirections, solveDirection_, lowPassed ? &lowPass : nullptr, tally);
    // NaN means there is no gain to speak of, so neither the warning nor the report gets one. With
    // a low-pass the warning is left out, but the gain still goes into the report.
    if (!std::isnan(gain.gain)) {
        if (!lowPassed && gain.gain > kGainWarning) warnLargeGain(gain.gain, gain.subject(), false, g_diagnostics);
        report_.maxGain = gain.gain;
        report_.maxGainUnit = " nT/mGal at the fitted ratio";
    }
    reportPoissonSettings(report_, input, lowPass, lowPass_.request, lineDirections, lineFields, reference, field_);
    report_.extras.emplace_back("magnetic_column", magnetic_);
    report_.extras.emplace_back("windows", static_cast<double>(tally.total));
    report_.extras.emplace_back("windows_fitted", static_cast<double>(tally.fitted));
    report_.extras.emplace_back("windows_correlated", static_cast<double>(tally.good));

    if (!output_.plot.empty()) {
        // Null pointers tell plotLine() which series it may read: neither for a line that was not
        // transformed, and the second only when the direction was solved. magnetic is the column
        // the windows were fitted to, so with a low-pass the smoothed curve is drawn.
        const bool transformed = entries[plottedLine].transformed;
        plotLine(output_.plot, magnetic_, magnetic, transformed ? &first : nullptr,
                 transformed && solveDirection_ ? &second : nullptr, plottedWindows, threshold, window, frameAzimuth);
    }
    return 0;
}

// Hands over the name, the help text and a function that makes the command, so a PoissonCommand
// exists only once that function is called.
const CommandRegistration kPoisson{45, "poisson",
                                   "ratio of magnetization to density (and the magnetization's direction) from "
                                   "gravity and magnetic lines, in moving windows",
                                   [] { return std::make_unique<PoissonCommand>(); }};

}  // namespace

}  // namespace brisandel
