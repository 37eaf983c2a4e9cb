// Profile lines: grouping rows into lines, their geometry (sample interval
// and azimuth from the coordinates), gap filling and resampling.
#pragma once

#include "Projection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisandel {

struct SurveyLine {
    std::string name;                 // the line column's text, or "" for a one-line file
    std::vector<std::uint32_t> rows;  // table rows of this line, in file order
    double interval = 0.0;            // distance between samples on the uniform grid
    double azimuth = 0.0;             // degrees clockwise from north (the y axis), [0, 360)
    // Along-line distance of each row from the first, when resampled; empty
    // when the rows already lie on the uniform grid.
    std::vector<double> distance;
    // 1-based part of a line split at its long gaps; 0: the whole line.
    std::size_t part = 0;
    // Projected (GeometryOptions::project): how far the stations lie off
    // the line, largest and rms, in the coordinates' unit.
    double offLine = 0.0, offLineRms = 0.0;
};

struct GeometryOptions {
    std::optional<double> interval;  // overrides the coordinates' interval
    std::optional<double> azimuth;   // overrides the coordinates' azimuth
    bool resample = false;           // irregular lines are interpolated to their mean interval
    // Distances along a straight line the stations are projected onto
    // (resampled where irregular) instead of along their path; the line's
    // azimuth is that line's.
    std::optional<LineProjection> project;
    double tolerance = 0.01;  // largest allowed deviation of a gap from the mean, relative
    // What the command does, for messages: "cannot filter 'f.csv': ...".
    std::string action = "filter";
    // The file's line number of a table row, for messages; unset: row + 2
    // (a header line, then one line per row).
    std::function<std::size_t(std::size_t row)> fileLine;
    // Asked only when a line's spacing is irregular: the name of another
    // column that seems to tell lines apart (its values change in blocks),
    // or "".
    std::function<std::string()> lineColumnHint;
    // Resampling: a hole in the stations of more than this many missing
    // intervals (the median's) fails the line; unset: any is bridged.
    std::optional<std::size_t> maxGap;
    // --force-geometry: --interval and --azimuth replace what the
    // coordinates say however far they are from it.
    bool force = false;
    // Each line's own interval and azimuth by its name, in place of
    // interval and azimuth: lines without coordinates, each with its own
    // spacing (Python's ragged arrays).
    std::function<std::pair<double, double>(const std::string& line)> perLine;
};

// The distance of each of a line's rows from its first, along the line:
// its resampled distances, else its uniform grid's.
std::vector<double> lineDistances(const SurveyLine& line);

// Leaves out of a line its rows before the first and after the last finite
// value (values by row): empty ends are no gaps to fill, and their results
// stay empty. A line without two finite values is left as it is.
void trimEmptyEnds(SurveyLine& line, const std::vector<double>& values);

// Sets interval, azimuth and (when resampling) distance of a line from its
// coordinates (x east, y north; may be null when both overrides are given).
// Throws InputError for a line with fewer than 2 samples, zero length or
// spacing beyond the tolerance without resampling; for the spacing it says
// why where it can: several lines mixed in one, repeated stations, or rows
// out of order along the line. `what` names the file.
void lineGeometry(SurveyLine& line, const std::vector<double>* x, const std::vector<double>* y,
                  const GeometryOptions& options, const std::string& what);

// The same for a line given in longitude and latitude (degrees on WGS-84;
// lon and lat per table row): distances between stations are geodesics,
// and the azimuth and direction checks work in the azimuthal equidistant
// projection about the line's middle station, so that the azimuth is the
// geodesic's at the middle of the line. Throws InputError as lineGeometry
// does, and for a latitude beyond +-90 degrees.
void geographicLineGeometry(SurveyLine& line, const std::vector<double>& lon, const std::vector<double>& lat,
                            const GeometryOptions& options, const std::string& what);

// The values of a line on its uniform grid, gaps (NaN) filled as fillGaps
// does and held constant beyond the first and last values. Throws
// InputError when fewer than 2 values are present.
std::vector<double> lineSamples(const SurveyLine& line, const std::vector<double>& values, const std::string& what);

// Fills NaN runs inside the line by the polynomial (in index) through the
// three known samples on either side of each run (fewer where the line has
// fewer), constant at the ends.
// Returns the number of finite values found.
std::size_t fillGaps(std::vector<double>& v);

// A line's samples from first to end (exclusive) between its gaps of more
// than maxGap missing values (NaN) in a row, in order: one part of the whole
// line when there are none. Missing values at the line's ends are no gap.
struct LinePart {
    std::size_t first = 0, end = 0;
};
std::vector<LinePart> partsBetweenLongGaps(const std::vector<double>& v, std::size_t maxGap);
// The parts cut again where the stations (x east, y north, per row) leave
// a hole of more than maxGap missing intervals of their median; parts as
// they are where a coordinate is missing.
std::vector<LinePart> partsBetweenStationHoles(const std::vector<LinePart>& parts, const std::vector<double>& x,
                                               const std::vector<double>& y, std::size_t maxGap);

// Linear interpolation of samples given at positions x (ascending) onto
// positions at (any order); positions outside take the end values.
std::vector<double> interpolate(const std::vector<double>& x, const std::vector<double>& v,
                                const std::vector<double>& at);

// Output of a line back at its rows: from the uniform grid to the rows'
// distances when the line was resampled.
std::vector<double> rowsFromGrid(const SurveyLine& line, const std::vector<double>& grid);

std::string lineLabel(const SurveyLine& line);

}  // namespace brisandel
