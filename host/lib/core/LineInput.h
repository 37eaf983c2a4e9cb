// How a survey's lines are read for the pipeline (the columns, the geometry,
// the gap and bad-line rules), and the checks of lines that every run makes
// (the value column's choice, long gaps, results that overflowed).
#pragma once

#include "run/Diagnostics.h"
#include "io/Csv.h"
#include "Pipeline.h"
#include "SurveyLine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

// What becomes of a line that cannot be transformed (too short, irregular,
// without values): the run fails, or the line's rows get empty results.
enum class BadLinePolicy { Fail, Skip };

// What becomes of a line with a gap longer than InputOptions::maxGap: the
// run fails (naming the gap), or the parts between such gaps are
// transformed separately, each its own line with its own geometry, and the
// gap is left empty.
enum class LongGapPolicy { Fail, Split };

// Missing values in a row that the hosts fill without a word: a few
// samples, where the filling follows the anomaly; beyond, it invents one.
inline constexpr std::size_t kDefaultMaxGap = 10;

struct InputOptions {
    std::string path;
    std::string column;      // value column; empty: the first numeric one after the coordinates
    std::string lineColumn;  // empty: "line" when present
    std::string xColumn;     // empty: x or easting when present
    std::string yColumn;     // empty: y or northing when present
    // Longitude and latitude (degrees, WGS-84), used where there are no x/y
    // columns; empty: lon, long or longitude and lat or latitude.
    std::string lonColumn, latColumn;
    GeometryOptions geometry;
    // Values that mark gaps beside empty cells and NaN (--nodata), in the
    // value and the coordinate columns.
    std::vector<double> nodata;
    // --nodata none: values that look like dummies (Dummies.h) are data.
    bool dummiesAsData = false;
    char decimal = '.';                     // ',': numbers are written with a decimal comma (--decimal)
    const char* columnOption = "`column`";  // the option that names the value column, for messages
    // A line of one sample, or with fewer than 2 values, fails the run; kept
    // aside, it is left out of the transform instead (its results are empty).
    bool keepUnusableLines = false;
    // Several candidates for the value column fail the run; a host that shows
    // them for the user to choose from (the desktop host) takes the first.
    bool firstCandidate = false;
    BadLinePolicy onBadLine = BadLinePolicy::Fail;
    // Missing values in a row filled for the transform at most; unset: any.
    std::optional<std::size_t> maxGap;
    LongGapPolicy onLongGap = LongGapPolicy::Fail;
    std::string action = "filter";  // for messages: "cannot filter 'f.csv': ..."
    // Threads reading the table's columns.
    unsigned threads = 1;
    // Bytes of the input read (or indexed) of its size, for a progress
    // display; empty: none.
    ProgressCallback readProgress;
    // Where the run's warnings and notes go (a line split at long gaps,
    // results that overflowed); null: nowhere. Owned by the caller.
    DiagnosticSink* diagnostics = nullptr;
};

// The value column when --column is not given: the one numeric column that
// is not the line column, a coordinate or named as a coordinate, distance,
// elevation, height, time or number. Throws InputError listing the
// candidates when there are several, and when there is none.
long chooseValueColumn(const std::vector<std::string>& names, const std::vector<bool>& numeric, long lineColumn,
                       long xColumn, long yColumn, const std::string& source, const std::string& action,
                       bool firstCandidate = false);

// Called on the calling thread, in line order, for each line's spectrum.
using LineOperation = std::function<void(const SurveyLine& line, SpectrumBin* bins, std::int32_t n)>;

// Results that came out infinite or NaN where the input had a value become
// gaps; a line with no finite result at all fails the run or is left out.
// The failure's message, and the warning of a count of such results
// (nothing for a count of 0).
std::string noFiniteResult(const std::string& source, const SurveyLine& line, const char* verb);
void warnNonFinite(std::size_t count, const std::string& where, DiagnosticSink* diagnostics);

// Throws InputError for an output column name that the file's reader would
// read back as something else (empty, a line break, a quote, the delimiter,
// blanks at its ends).
void checkColumnName(const std::string& channel, char delimiter);

// For a line's samples v (fileLine(k): the file's line of sample k): the
// parts between gaps longer than maxGap, or the whole line. Throws
// InputError ("cannot ...: line '1010' has a gap of ...") under
// LongGapPolicy::Fail; warns of the split otherwise (options.diagnostics).
std::vector<LinePart> linePartsAtLongGaps(const std::vector<double>& v, const SurveyLine& line,
                                          const InputOptions& options, const std::string& source,
                                          const std::function<std::uint64_t(std::size_t)>& fileLine);

}  // namespace brisandel
