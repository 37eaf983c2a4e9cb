#include "SurveyLine.h"

#include "Errors.h"
#include "HostMath.h"
#include "io/Numbers.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>

namespace brisandel {

namespace {

std::string percent(double fraction)
{
    double p = std::round(fraction * 1000.0) / 10.0;
    return formatNumber(p) + "%";
}
// A distance for messages, to a thousandth of the line's interval: "25.911",
// not "25.911000000021886".
std::string roundedNumber(double value, double interval)
{
    if (!(interval > 0.0) || !std::isfinite(interval)) return formatNumber(value);
    // Three digits below the interval's first. A step below 1 divides by
    // its inverse, a whole number, so that 11021 steps of 0.01 read 110.21
    // rather than 110.21000000000001.
    const double exponent = std::floor(std::log10(interval)) - 3.0;
    if (exponent < 0.0) {
        const double scale = std::pow(10.0, -exponent);
        return formatNumber(std::round(value * scale) / scale);
    }
    const double unit = std::pow(10.0, exponent);
    return formatNumber(std::round(value / unit) * unit);
}

// What a message starts with: "cannot filter 'f.csv': ".
std::string cannotText(const GeometryOptions& options, const std::string& what)
{
    return "cannot " + options.action + " '" + what + "': ";
}

// The file's line number of a table row, as the reader counts them.
std::size_t fileLineOf(const GeometryOptions& options, std::size_t row)
{
    return options.fileLine ? options.fileLine(row) : row + 2;
}

std::string rowsText(const SurveyLine& line, std::size_t a, std::size_t b, const GeometryOptions& options)
{
    return "lines " + std::to_string(fileLineOf(options, line.rows[a])) + " and " +
           std::to_string(fileLineOf(options, line.rows[b])) + " of the file";
}

// Several lines in one, told apart by a column the user did not name.
void checkMixedLines(const SurveyLine& line, const GeometryOptions& options, const std::string& cannot)
{
    const std::string hint = options.lineColumnHint ? options.lineColumnHint() : std::string();
    if (!hint.empty())
        throw InputError(cannot + "several lines seem to be mixed in " + lineLabel(line) + ": column '" + hint +
                         "' changes in blocks (give `line_column=" + hint + "`)");
}

// Largest angle between a part of the path and the line's direction.
constexpr double kMaxWanderDegrees = 5.0;

// A line's azimuth comes from its stations; it is one azimuth only when the
// path keeps to one direction. The axis through the stations (least squares,
// their principal direction) is that direction. A path that turns back on
// itself (out and back, a loop, rows out of order) or whose heading wanders
// off the axis has no one azimuth, and the chord between its ends would give
// a wrong one without a word.
void checkOneDirection(const SurveyLine& line, const std::vector<double>& x, const std::vector<double>& y,
                       const std::vector<double>& s, const GeometryOptions& options, const std::string& what)
{
    const std::string cannot = cannotText(options, what);
    const std::size_t n = line.rows.size();
    auto px = [&](std::size_t i) { return x[i]; };
    auto py = [&](std::size_t i) { return y[i]; };
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += px(i);
        my += py(i);
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = px(i) - mx, dy = py(i) - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double axis = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    double ux = std::cos(axis), uy = std::sin(axis);
    // The axis points the way the line runs: from its first station to its
    // last, or, where the two lie close (out and back), to the station
    // farthest from the first, so that the turn is found where it is.
    std::size_t toward = n - 1;
    if (std::hypot(px(n - 1) - px(0), py(n - 1) - py(0)) < 0.5 * s[n - 1]) {
        double far = -1.0;
        for (std::size_t i = 1; i < n; ++i) {
            const double d = std::hypot(px(i) - px(0), py(i) - py(0));
            if (d > far) {
                far = d;
                toward = i;
            }
        }
    }
    if ((px(toward) - px(0)) * ux + (py(toward) - py(0)) * uy < 0.0) {
        ux = -ux;
        uy = -uy;
    }
    const std::string advice = "; split it into straight lines, project it onto one (`project=fit`), or give `azimuth`";
    const double mean = s[n - 1] / static_cast<double>(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        const double along = (px(i) - px(i - 1)) * ux + (py(i) - py(i - 1)) * uy;
        if (along < -0.1 * mean) {
            checkMixedLines(line, options, cannot);
            throw InputError(cannot + lineLabel(line) + " turns back on itself between " +
                             rowsText(line, i - 1, i, options) +
                             ": its rows are out of order there, or it runs out and back or in a loop, so it has no "
                             "one direction; sort the rows by distance along the line, split it into straight lines, "
                             "or give `azimuth`");
        }
    }
    // The heading over each eighth of the line's length, so that the
    // scatter of single stations does not count.
    const double piece = s[n - 1] / 8.0;
    std::size_t a = 0;
    for (std::size_t b = 1; b < n; ++b) {
        if (s[b] - s[a] < piece && b != n - 1) continue;
        const double hx = px(b) - px(a), hy = py(b) - py(a);
        const double off = std::atan2(std::fabs(hx * uy - hy * ux), hx * ux + hy * uy) * kDegreesPerRadian;
        if (off > kMaxWanderDegrees) checkMixedLines(line, options, cannot);
        if (off > kMaxWanderDegrees)
            throw InputError(cannot + "the heading of " + lineLabel(line) + " between " +
                             rowsText(line, a, b, options) + " is " + formatNumber(std::round(off * 10.0) / 10.0) +
                             " degrees off the line's direction, more than " + formatNumber(kMaxWanderDegrees) +
                             advice);
        a = b;
    }
}

}  // namespace

namespace {

// Known samples on each side of a gap that its fill passes through. A
// polynomial through three and three (degree 5) follows an anomaly's
// curvature into a gap of three samples at its peak ten times closer than a
// cubic spline does, while noise on those samples grows at most 2.2 times
// (root sum of squares of the weights) in the fill.
constexpr std::size_t kFillSide = 3;

// The polynomial through (x[i], y[i]) at position p (Lagrange's form; the
// x are distinct).
double polynomialAt(const std::vector<double>& x, const std::vector<double>& y, double p)
{
    double sum = 0.0;
    for (std::size_t a = 0; a < x.size(); ++a) {
        double w = 1.0;
        for (std::size_t b = 0; b < x.size(); ++b)
            if (b != a) w *= (p - x[b]) / (x[a] - x[b]);
        sum += w * y[a];
    }
    return sum;
}

}  // namespace

std::vector<double> lineDistances(const SurveyLine& line)
{
    if (!line.distance.empty()) return line.distance;
    std::vector<double> d(line.rows.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = line.interval * static_cast<double>(i);
    return d;
}

std::string lineLabel(const SurveyLine& line)
{
    std::string label = line.name.empty() ? std::string("the line") : "line '" + line.name + "'";
    if (line.part > 0) label += " (part " + std::to_string(line.part) + ")";
    return label;
}

std::vector<LinePart> partsBetweenLongGaps(const std::vector<double>& v, std::size_t maxGap)
{
    std::vector<LinePart> parts;
    std::size_t begin = 0, lastValue = 0;
    bool any = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i])) continue;
        if (any && i - lastValue - 1 > maxGap) {
            parts.push_back({begin, lastValue + 1});
            begin = i;
        }
        any = true;
        lastValue = i;
    }
    parts.push_back({begin, v.size()});
    return parts;
}

std::vector<LinePart> partsBetweenStationHoles(const std::vector<LinePart>& parts, const std::vector<double>& x,
                                               const std::vector<double>& y, std::size_t maxGap)
{
    const std::size_t n = x.size();
    if (n < 3 || y.size() != n) return parts;
    std::vector<double> steps(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        steps[i - 1] = std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
        if (!std::isfinite(steps[i - 1])) return parts;
    }
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (!(median > 0.0)) return parts;
    std::vector<LinePart> out;
    for (const LinePart& p : parts) {
        std::size_t first = p.first;
        for (std::size_t k = p.first + 1; k < p.end; ++k)
            if (std::round(steps[k - 1] / median) - 1.0 > static_cast<double>(maxGap)) {
                out.push_back({first, k});
                first = k;
            }
        out.push_back({first, p.end});
    }
    return out;
}

namespace {

double medianStep(const std::vector<double>& s)
{
    std::vector<double> steps(s.size() - 1);
    for (std::size_t i = 1; i < s.size(); ++i) steps[i - 1] = s[i] - s[i - 1];
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// Overrides that contradict the coordinates squash or turn the line without
// a word: more than 1% off their spacing, or 10 degrees off their direction
// (a line run the other way is 180 degrees off).
constexpr double kIntervalSlack = 0.01;
constexpr double kAzimuthSlackDegrees = 10.0;

void checkGivenInterval(const SurveyLine& line, double given, const std::vector<double>& s,
                        const GeometryOptions& options, const std::string& what)
{
    const double median = medianStep(s);
    if (!(median > 0.0) || std::fabs(given - median) <= kIntervalSlack * median) return;
    throw InputError(cannotText(options, what) + "`interval=" + formatNumber(given) + "` is " +
                         percent(std::fabs(given - median) / median) + " off the spacing of " + lineLabel(line) +
                         " in its coordinates, " + roundedNumber(median, median) +
                         " (the median): give `resample` to resample it at " + formatNumber(given) +
                         " along them, leave `interval` out, or give `force_geometry` to override them",
                     InputRemedy::Resample);
}

void checkGivenAzimuth(const SurveyLine& line, double given, double fromCoordinates, const GeometryOptions& options,
                       const std::string& what)
{
    const double off = std::fabs(std::remainder(given - fromCoordinates, 360.0));
    if (off <= kAzimuthSlackDegrees) return;
    throw InputError(cannotText(options, what) + "`azimuth=" + formatNumber(given) + "` is " +
                     formatNumber(std::round(off * 10.0) / 10.0) + " degrees off the direction of " + lineLabel(line) +
                     " in its coordinates, " + formatNumber(std::round(fromCoordinates * 10.0) / 10.0) + " degrees" +
                     (off > 170.0 ? " (it runs the other way)" : "") +
                     ": leave `azimuth` out, or give `force_geometry` to override them");
}

// The resampling interval: the median station interval (a hole in the
// stations would inflate the mean), adjusted so that a whole number of
// intervals spans the line. A hole longer than maxGap intervals is a long gap.
void resampleInterval(SurveyLine& line, const std::vector<double>& s, const GeometryOptions& options,
                      const std::string& what)
{
    const std::size_t n = s.size();
    std::vector<double> steps(n - 1);
    for (std::size_t i = 1; i < n; ++i) steps[i - 1] = s[i] - s[i - 1];
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double total = s[n - 1];
    if (!(median > 0.0)) return;  // repeated stations: the mean, and the message below
    if (options.maxGap)
        for (std::size_t i = 1; i < n; ++i) {
            const double missing = std::round(steps[i - 1] / median) - 1.0;
            if (missing > static_cast<double>(*options.maxGap))
                throw InputError(cannotText(options, what) + lineLabel(line) + " has a hole of " +
                                 roundedNumber(steps[i - 1], median) + " in its stations between " +
                                 rowsText(line, i - 1, i, options) + ": " + formatNumber(missing) +
                                 " missing intervals of " + roundedNumber(median, median) +
                                 " (the median), more than `max_gap=" + std::to_string(*options.maxGap) + "`" +
                                 " (give `on_long_gap=split` to transform the parts on either side separately, "
                                 "or a larger `max_gap` to bridge it)");
        }
    const double count = std::max(1.0, std::round(total / median));
    line.interval = total / count;
}

// From the stations' along-line distances s (from the first) and their
// positions x, y (east, north; per station): interval, azimuth and, when
// resampling, the distances.
void geometryFrom(SurveyLine& line, const std::vector<double>& x, const std::vector<double>& y, std::vector<double> s,
                  const GeometryOptions& options, const std::string& what);

// The distances along the projection line instead of the path's; the
// stations must follow one another along it.
void projectedGeometry(SurveyLine& line, const std::vector<double>& x, const std::vector<double>& y,
                       const GeometryOptions& options, const std::string& what)
{
    ProjectedStations p = projectStations(x, y, *options.project);
    for (std::size_t i = 1; i < p.distance.size(); ++i)
        if (!(p.distance[i] > p.distance[i - 1]))
            throw InputError(cannotText(options, what) + "on the projection line (azimuth " +
                             formatNumber(std::round(p.azimuth * 10.0) / 10.0) + ") of " + lineLabel(line) + ", " +
                             rowsText(line, i - 1, i, options) +
                             (p.distance[i] == p.distance[i - 1] ? " fall on one place" : " run backward") +
                             "; split the line where it turns, or sort its rows");
    line.offLine = p.largestOffset;
    line.offLineRms = p.rmsOffset;
    GeometryOptions along = options;
    along.project.reset();
    along.azimuth = p.azimuth;
    along.resample = true;
    geometryFrom(line, x, y, std::move(p.distance), along, what);
}

void geometryFrom(SurveyLine& line, const std::vector<double>& x, const std::vector<double>& y, std::vector<double> s,
                  const GeometryOptions& options, const std::string& what)
{
    if (options.project) return projectedGeometry(line, x, y, options, what);
    const std::size_t n = line.rows.size();
    const double total = s[n - 1];
    const std::string cannot = cannotText(options, what);
    if (!(total > 0.0)) throw InputError(cannot + lineLabel(line) + " has zero length");
    const double mean = total / static_cast<double>(n - 1);

    if (!options.azimuth) checkOneDirection(line, x, y, s, options, what);

    // Azimuth of the line's chord, clockwise from north: x is east, y north.
    // checkOneDirection has made sure that the path keeps to it.
    double dx = x[n - 1] - x[0];
    double dy = y[n - 1] - y[0];
    double az = std::atan2(dx, dy) * kDegreesPerRadian;
    if (az < 0.0) az += 360.0;
    // A line run due north a hair west of it: 0, not "azimuth 360" (the
    // change is far below what any survey's coordinates tell).
    if (az > 360.0 - 5e-4) az = 0.0;
    if (options.azimuth && !options.force) checkGivenAzimuth(line, *options.azimuth, az, options, what);
    line.azimuth = options.azimuth ? *options.azimuth : az;
    if (options.interval) {
        line.interval = *options.interval;
        // Resampled along the coordinates' distance at the interval given.
        if (options.resample) {
            line.distance = std::move(s);
            return;
        }
        if (!options.force) checkGivenInterval(line, *options.interval, s, options, what);
        return;
    }
    line.interval = mean;
    if (options.resample) resampleInterval(line, s, options, what);

    std::size_t worst = 1;
    double worstOff = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        double off = std::fabs((s[i] - s[i - 1]) - mean);
        if (off > worstOff) {
            worstOff = off;
            worst = i;
        }
    }
    if (worstOff <= options.tolerance * mean) {
        line.interval = mean;
        return;
    }
    if (options.resample) {
        line.distance = std::move(s);
        return;
    }
    // Irregular spacing has causes that resampling would only hide.
    checkMixedLines(line, options, cannot);
    for (std::size_t i = 1; i < n; ++i)
        if (!(s[i] - s[i - 1] > 1e-9 * mean))
            throw InputError(cannot + lineLabel(line) + " repeats a station: " + rowsText(line, i - 1, i, options) +
                             " are at the same place");
    throw InputError(cannot + lineLabel(line) + " is irregularly spaced: the gap of " +
                         roundedNumber(s[worst] - s[worst - 1], mean) + " between " +
                         rowsText(line, worst - 1, worst, options) + " is " + percent(worstOff / mean) +
                         " off the mean interval " + roundedNumber(mean, mean) + " (use `resample`)",
                     InputRemedy::Resample);
}

bool shortOrGiven(SurveyLine& line, const GeometryOptions& options, const std::string& what)
{
    const std::size_t n = line.rows.size();
    if (n < 2)
        throw InputError(cannotText(options, what) + lineLabel(line) + " has " + std::to_string(n) + " sample" +
                         (n == 1 ? "" : "s") + ", at least 2 are needed");
    line.distance.clear();
    if (options.interval && options.azimuth) {
        line.interval = *options.interval;
        line.azimuth = *options.azimuth;
        return true;
    }
    return false;
}

// Both overrides given: the coordinates, where the line has them all, are
// still compared with them (and resampled along) unless forced.
bool givenAndUnchecked(const SurveyLine& line, const GeometryOptions& options, const std::vector<double>* x,
                       const std::vector<double>* y)
{
    if (options.force || !x || !y) return true;
    for (std::uint32_t r : line.rows)
        if (!std::isfinite((*x)[r]) || !std::isfinite((*y)[r])) return true;
    return false;
}

}  // namespace

void lineGeometry(SurveyLine& line, const std::vector<double>* x, const std::vector<double>* y,
                  const GeometryOptions& options, const std::string& what)
{
    if (shortOrGiven(line, options, what) && givenAndUnchecked(line, options, x, y)) return;
    if (!x || !y)
        throw InputError(cannotText(options, what) +
                         "it has no x/y or easting/northing columns; give `interval` and `azimuth`");
    const std::size_t n = line.rows.size();
    std::vector<double> s(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double xi = (*x)[line.rows[i]], yi = (*y)[line.rows[i]];
        if (!std::isfinite(xi) || !std::isfinite(yi))
            throw InputError(cannotText(options, what) + lineLabel(line) + " has a missing coordinate on line " +
                             std::to_string(fileLineOf(options, line.rows[i])) + " of the file");
        if (i > 0) {
            double dx = xi - (*x)[line.rows[i - 1]], dy = yi - (*y)[line.rows[i - 1]];
            s[i] = s[i - 1] + std::hypot(dx, dy);
        }
    }
    std::vector<double> px(n), py(n);
    for (std::size_t i = 0; i < n; ++i) {
        px[i] = (*x)[line.rows[i]];
        py[i] = (*y)[line.rows[i]];
    }
    geometryFrom(line, px, py, std::move(s), options, what);
}

void geographicLineGeometry(SurveyLine& line, const std::vector<double>& lon, const std::vector<double>& lat,
                            const GeometryOptions& options, const std::string& what)
{
    if (shortOrGiven(line, options, what) && givenAndUnchecked(line, options, &lon, &lat)) return;
    const std::size_t n = line.rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double lo = lon[line.rows[i]], la = lat[line.rows[i]];
        if (!std::isfinite(lo) || !std::isfinite(la))
            throw InputError(cannotText(options, what) + lineLabel(line) + " has a missing coordinate on line " +
                             std::to_string(fileLineOf(options, line.rows[i])) + " of the file");
        if (std::fabs(la) > 90.0)
            throw InputError(cannotText(options, what) + lineLabel(line) + " has the latitude " + formatNumber(la) +
                             " on line " + std::to_string(fileLineOf(options, line.rows[i])) + " of the file" +
                             ", beyond -90 to 90 degrees");
    }
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    std::vector<double> s(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        double d = 0.0;
        earth.Inverse(lat[line.rows[i - 1]], lon[line.rows[i - 1]], lat[line.rows[i]], lon[line.rows[i]], d);
        s[i] = s[i - 1] + d;
    }
    // Positions for the direction checks and the azimuth.
    std::vector<double> x(n), y(n);
    const std::uint32_t centre = line.rows[n / 2];
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = line.rows[i];
        double d = 0.0, azi1 = 0.0, azi2 = 0.0;
        earth.Inverse(lat[centre], lon[centre], lat[r], lon[r], d, azi1, azi2);
        x[i] = d * std::sin(azi1 / kDegreesPerRadian);
        y[i] = d * std::cos(azi1 / kDegreesPerRadian);
    }
    geometryFrom(line, x, y, std::move(s), options, what);
}

void trimEmptyEnds(SurveyLine& line, const std::vector<double>& values)
{
    std::size_t first = 0, end = line.rows.size();
    while (first < end && !std::isfinite(values[line.rows[first]])) ++first;
    while (end > first && !std::isfinite(values[line.rows[end - 1]])) --end;
    if (end - first < 2 || (first == 0 && end == line.rows.size())) return;
    line.rows.erase(line.rows.begin() + static_cast<std::ptrdiff_t>(end), line.rows.end());
    line.rows.erase(line.rows.begin(), line.rows.begin() + static_cast<std::ptrdiff_t>(first));
}

std::size_t fillGaps(std::vector<double>& v)
{
    const std::size_t n = v.size();
    std::vector<std::size_t> known;
    known.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i])) known.push_back(i);
    if (known.empty()) return 0;
    for (std::size_t j = 0; j < known.front(); ++j) v[j] = v[known.front()];
    for (std::size_t j = known.back() + 1; j < n; ++j) v[j] = v[known.back()];
    // Each gap from the known samples around it: a straight fill leaves a
    // kink that derivative-like transforms amplify into a spike beside it.
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k + 1 < known.size(); ++k) {
        if (known[k + 1] == known[k] + 1) continue;
        const std::size_t first = k + 1 >= kFillSide ? k + 1 - kFillSide : 0;
        const std::size_t last = std::min(known.size(), k + 1 + kFillSide);
        xs.clear();
        ys.clear();
        for (std::size_t q = first; q < last; ++q) {
            xs.push_back(static_cast<double>(known[q]));
            ys.push_back(v[known[q]]);
        }
        for (std::size_t j = known[k] + 1; j < known[k + 1]; ++j) v[j] = polynomialAt(xs, ys, static_cast<double>(j));
    }
    return known.size();
}

std::vector<double> interpolate(const std::vector<double>& x, const std::vector<double>& v,
                                const std::vector<double>& at)
{
    std::vector<double> out(at.size());
    const std::size_t n = x.size();
    // Positions usually ascend: the search goes on from the last one's
    // place, the same first x above p as a search of the whole.
    std::size_t hi = 0;
    double previous = -INFINITY;
    for (std::size_t k = 0; k < at.size(); ++k) {
        double p = at[k];
        if (!(p > x[0])) {
            out[k] = v[0];
            continue;
        }
        if (!(p < x[n - 1])) {
            out[k] = v[n - 1];
            continue;
        }
        if (p >= previous && hi > 0) {
            while (!(p < x[hi])) ++hi;
        } else {
            hi = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), p) - x.begin());
        }
        previous = p;
        std::size_t lo = hi - 1;
        double span = x[hi] - x[lo];
        double t = span > 0.0 ? (p - x[lo]) / span : 0.0;
        out[k] = v[lo] + (v[hi] - v[lo]) * t;
    }
    return out;
}

std::vector<double> lineSamples(const SurveyLine& line, const std::vector<double>& values, const std::string& what)
{
    const std::size_t n = line.rows.size();
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        double value = values[line.rows[i]];
        // Infinities cannot be filtered any more than gaps can.
        v[i] = std::isfinite(value) ? value : std::nan("");
    }
    if (line.distance.empty()) {
        if (fillGaps(v) < 2)
            throw InputError("cannot filter '" + what + "': " + lineLabel(line) + " has fewer than 2 values");
        return v;
    }
    // Resampling: interpolate across gaps in distance, then onto the grid.
    std::vector<double> xs, vs;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i])) {
            xs.push_back(line.distance[i]);
            vs.push_back(v[i]);
        }
    if (xs.size() < 2)
        throw InputError("cannot filter '" + what + "': " + lineLabel(line) + " has fewer than 2 values");
    // The interval spans the line a whole number of times: one more grid
    // point than intervals, the last at the line's end.
    const double total = line.distance[n - 1];
    const auto m = static_cast<std::size_t>(std::max(1.0, std::round(total / line.interval))) + 1;
    std::vector<double> grid(m);
    for (std::size_t i = 0; i < m; ++i) grid[i] = line.interval * static_cast<double>(i);
    grid[m - 1] = total;
    return interpolate(xs, vs, grid);
}

std::vector<double> rowsFromGrid(const SurveyLine& line, const std::vector<double>& grid)
{
    if (line.distance.empty()) return grid;
    std::vector<double> at(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) at[i] = line.interval * static_cast<double>(i);
    at[grid.size() - 1] = line.distance.back();
    return interpolate(at, grid, line.distance);
}

}  // namespace brisandel
