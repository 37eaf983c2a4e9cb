/*
 * Turns station coordinates into distances along one straight line and tells how far the stations
 * stray from it. The parsed option holds either an azimuth or nothing, and nothing makes
 * projectStations() fit the direction itself. Each line's offsets can then be pooled in an
 * OffLineTally, whose mutex guards its sums while several threads add to them.
 */
#include "Projection.h"

#include "Errors.h"
#include "HostMath.h"
#include "io/Numbers.h"

#include <algorithm>
#include <cmath>

namespace brisandel {

LineProjection parseProjection(const std::string& text, const char* option)
{
    LineProjection p;
    if (text == "fit") return p;
    const std::optional<double> v = parseNumber(text);
    if (!v || !std::isfinite(*v))
        throw InputError(std::string(option) + ": '" + text + "' is neither an azimuth in degrees nor 'fit'");
    p.azimuth = *v;
    return p;
}

ProjectedStations projectStations(const std::vector<double>& x, const std::vector<double>& y,
                                  const LineProjection& projection)
{
    const std::size_t n = x.size();
    ProjectedStations out;
    if (n == 0) return out;
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    // Unit vector along the line: x east, y north, azimuth from north.
    double ux = 0.0, uy = 1.0;
    if (projection.azimuth) {
        ux = std::sin(*projection.azimuth / kDegreesPerRadian);
        uy = std::cos(*projection.azimuth / kDegreesPerRadian);
    } else {
        double sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double dx = x[i] - mx, dy = y[i] - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        // The principal axis satisfies tan(2 axis) = 2 sxy / (sxx - syy). atan2 needs no division,
        // so a north-south line works: sxx = 0, sxy = 0 and syy > 0 give pi, hence axis = pi / 2
        // and the vector (0, 1).
        const double axis = 0.5 * std::atan2(2.0 * sxy, sxx - syy);  // from the x axis
        ux = std::cos(axis);
        uy = std::sin(axis);
    }
    // With azimuth 270 given and stations running east, the vector turns from (-1, 0) to (1, 0)
    // and 90 comes back.
    if ((x[n - 1] - x[0]) * ux + (y[n - 1] - y[0]) * uy < 0.0) {
        ux = -ux;
        uy = -uy;
    }
    out.azimuth = std::atan2(ux, uy) * kDegreesPerRadian;
    if (out.azimuth < 0.0) out.azimuth += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which lies outside [0, 360).
    if (out.azimuth >= 360.0) out.azimuth -= 360.0;
    out.distance.resize(n);
    const double first = (x[0] - mx) * ux + (y[0] - my) * uy;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        out.distance[i] = dx * ux + dy * uy - first;
        const double off = std::fabs(dx * uy - dy * ux);
        out.largestOffset = std::max(out.largestOffset, off);
        squares += off * off;
    }
    out.rmsOffset = std::sqrt(squares / static_cast<double>(n));
    return out;
}

void OffLineTally::add(double largest, double rms, std::size_t stations)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    largest_ = std::max(largest_, largest);
    // Undoes the mean so that lines count by their stations: rms 6 over 100 stations and 0 over
    // 800 give sqrt(3600 / 900) = 2, not 3.
    squares_ += rms * rms * static_cast<double>(stations);
    stations_ += stations;
}

std::string OffLineTally::text() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stations_ == 0) return {};
    const double rms = std::sqrt(squares_ / static_cast<double>(stations_));
    return "stations lie up to " + formatNumber(std::round(largest_ * 10.0) / 10.0) + " (rms " +
           formatNumber(std::round(rms * 10.0) / 10.0) + ") off the projection line" +
           "s, in the coordinates' unit; the distances are along those lines";
}

}  // namespace brisandel
