// Stations projected onto a straight line, as GMT's project does: a road
// or a track that wanders has no one heading, but the distance along a
// straight line through it (given, or fitted by least squares) is the
// distance a 2-D body striking across that line sees.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

struct LineProjection {
    std::optional<double> azimuth;  // degrees clockwise from north; unset: fitted to the stations
};

// "fit" or an azimuth in degrees; throws InputError naming the option.
LineProjection parseProjection(const std::string& text, const char* option);

struct ProjectedStations {
    std::vector<double> distance;  // along the line from the first station's foot, per station
    double azimuth = 0.0;          // of the line the way the stations run, [0, 360)
    double largestOffset = 0.0;    // a station's largest distance from the line
    double rmsOffset = 0.0;
};

// Projects stations at x (east), y (north) onto the line through their
// centroid along the projection's azimuth, or along their principal axis
// (the least-squares line, perpendicular distances). The line points the
// way the stations run (from the first to the last), so a given azimuth
// may come back turned by 180 degrees. At least 2 stations, not all at one
// place.
ProjectedStations projectStations(const std::vector<double>& x, const std::vector<double>& y,
                                  const LineProjection& projection);

// How far the stations of a run's lines lie off their projection lines,
// gathered line by line (from any thread).
class OffLineTally {
public:
    void add(double largest, double rms, std::size_t stations);
    // "stations lie up to 612 (rms 420) off the projection lines, in the
    // coordinates' unit"; empty before any line.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    double largest_ = 0.0, squares_ = 0.0;
    std::size_t stations_ = 0;
};

}  // namespace brisandel
