/*
 * Checks a survey table's columns and its lines' samples, and words the messages for what is
 * refused or reported. The value column is chosen from the header names and a numeric flag for
 * each column, and an output column name is tested against the file's delimiter. Long gaps in a
 * line's samples either stop the run or cut the line into parts. No state is kept between calls:
 * refusals leave as InputError, and warnings go to the caller's diagnostics sink.
 */
#include "LineInput.h"

#include "Dummies.h"
#include "Errors.h"
#include "Fft.h"
#include "io/ColumnChoice.h"
#include "io/Delimited.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"
#include "io/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace brisandel {

namespace {

// Words in a column's name that say it is no value to transform.
bool namesACoordinate(const std::string& name)
{
    // Compared for equality with whole lower-cased words, so an entry with a capital or a
    // punctuation mark would never match.
    static const char* const words[] = {
        "x",           "y",         "z",         "easting",    "northing", "east",      "north",  "lon",
        "long",        "lng",       "longitude", "lat",        "latitude", "coord",     "coords", "coordinate",
        "coordinates", "distance",  "dist",      "chainage",   "offset",   "elevation", "elev",   "height",
        "alt",         "altitude",  "topo",      "topography", "dem",      "depth",     "time",   "date",
        "datetime",    "timestamp", "utc",       "fid",        "fiducial", "line",      "lineno", "flight",
        "station",     "stn",       "id",        "index",      "number",   "no",        "seq",    "sequence",
        "row",         "record"};
    std::string word;
    // Compares the collected word and clears it, so that the next word starts empty even after a
    // miss.
    auto check = [&] {
        bool hit = false;
        for (const char* w : words) hit = hit || word == w;
        word.clear();
        return hit;
    };
    // A character that is neither a letter nor a digit ends a word: "GPS_Height" gives "gps" and
    // "height" and counts as a coordinate, while "x2" or "magline" stays one word and does not.
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty() && check()) {
            return true;
        }
    }
    // The last word has no separator after it, so it is checked here; a name without letters or
    // digits gives false.
    return !word.empty() && check();
}

// Joins the names with commas and puts "or" before the last: 'a', 'b' or 'c'. Each index must be
// valid in names.
std::string quotedList(const std::vector<std::string>& names, const std::vector<long>& columns)
{
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) text += i + 1 == columns.size() ? " or " : ", ";
        text += "'" + names[static_cast<std::size_t>(columns[i])] + "'";
    }
    return text;
}

}  // namespace

// Sorts the usable columns into candidates and those named like coordinates, then decides by how
// many there are. numeric needs an entry for each name; a negative lineCol, xCol or yCol excludes
// nothing. For numeric columns line, x, y, mag and height, with the first three given by index,
// mag is the one candidate and 3 is returned.
long chooseValueColumn(const std::vector<std::string>& names, const std::vector<bool>& numeric, long lineCol, long xCol,
                       long yCol, const std::string& source, const std::string& action, bool firstCandidate)
{
    std::vector<long> candidates, coordinates;
    for (long c = 0; c < static_cast<long>(names.size()); ++c) {
        if (c == lineCol || c == xCol || c == yCol || !numeric[static_cast<std::size_t>(c)]) continue;
        (namesACoordinate(names[static_cast<std::size_t>(c)]) ? coordinates : candidates).push_back(c);
    }
    // Candidates are in column order, so firstCandidate takes the leftmost. It does not extend to
    // columns named like coordinates, which are refused below even then.
    if (candidates.size() == 1 || (firstCandidate && !candidates.empty())) return candidates[0];
    if (candidates.size() > 1)
        throw InputError("cannot " + action + " '" + source + "': the value could be column " +
                         quotedList(names, candidates) + " (name one with `column`)");
    if (!coordinates.empty())
        throw InputError("cannot " + action + " '" + source + "': it has no value column; " +
                         quotedList(names, coordinates) + (coordinates.size() == 1 ? " names" : " name") +
                         " a coordinate, distance, height, time or number (name it with `column` to " + action +
                         " it anyway)");
    throw InputError("cannot read '" + source + "': it has no numeric column to " + action + " (see `column`)");
}

void checkColumnName(const std::string& channel, char delimiter)
{
    // A name the table's own reader would read back as something else: none,
    // a line break, the delimiter, a quote, blanks at its ends (trimmed).
    const bool blankEnd = !channel.empty() && (channel.front() == ' ' || channel.front() == '\t' ||
                                               channel.back() == ' ' || channel.back() == '\t');
    // NUL is searched for on its own because the set of characters is passed as a C string, which
    // would end at a NUL. With blanks as the delimiter, a tab inside the name is refused too.
    if (channel.empty() || blankEnd || channel.find_first_of("\n\r\"") != std::string::npos ||
        channel.find(delimiter) != std::string::npos || channel.find('\0') != std::string::npos ||
        (delimiter == kBlanks && channel.find('\t') != std::string::npos)) {
        const std::string shownDelimiter = delimiter == '\t'      ? std::string("a tab")
                                           : delimiter == kBlanks ? std::string("blanks")
                                                                  : std::string{'\'', delimiter, '\''};
        std::string shown;
        for (char c : channel)
            shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        throw InputError("`name`: '" + shown +
                         "' cannot be read back as a column name; it must not be empty, hold a line break, a quote or "
                         "the file's delimiter (" +
                         shownDelimiter + "), or begin or end with a blank");
    }
}

std::vector<LinePart> linePartsAtLongGaps(const std::vector<double>& v, const SurveyLine& line,
                                          const InputOptions& options, const std::string& source,
                                          const std::function<std::uint64_t(std::size_t)>& fileLine)
{
    // Without a limit the whole line is one part, the half-open range from 0 to the sample count,
    // whatever gaps it has.
    if (!options.maxGap) return {{0, v.size()}};
    std::vector<LinePart> parts = partsBetweenLongGaps(v, *options.maxGap);
    if (parts.size() == 1) return parts;
    // The first long gap lies between the first two parts: with parts [0, 40) and [55, 100) it is
    // samples 40 to 54, 15 in all, and fileLine turns both ends into lines of the file.
    const std::size_t first = parts[0].end, end = parts[1].first;
    const std::string gap = "a gap of " + std::to_string(end - first) + " samples (lines " +
                            std::to_string(fileLine(first)) + " to " + std::to_string(fileLine(end - 1)) +
                            " of the file), more than `max_gap=" + std::to_string(*options.maxGap) + "`";
    // The gaps between parts are one fewer than the parts, and one is already described, so 4
    // parts give "and 2 more".
    const std::string more = parts.size() > 2 ? " and " + std::to_string(parts.size() - 2) + " more" : "";
    if (options.onLongGap == LongGapPolicy::Fail)
        throw InputError("cannot " + options.action + " '" + source + "': " + lineLabel(line) + " has " + gap + more +
                             " (give `on_long_gap=split` to transform the parts between such gaps separately, or a "
                             "larger `max_gap`)",
                         InputRemedy::SplitAtLongGaps);
    warn(options.diagnostics,
         lineLabel(line) + " has " + gap + more + ": its " + std::to_string(parts.size()) +
             " parts are transformed separately",
         DiagnosticKind::LineSplitAtGaps);
    return parts;
}

std::string noFiniteResult(const std::string& source, const SurveyLine& line, const char* verb)
{
    return "cannot " + std::string(verb) + " '" + source + "': every result of " + lineLabel(line) +
           " is infinite or NaN (the settings overflow the transform: an extreme height, order, depth, interval or "
           "value)";
}

void warnNonFinite(std::size_t count, const std::string& where, DiagnosticSink* diagnostics)
{
    if (count > 0)
        warn(diagnostics,
             std::to_string(count) + (count == 1 ? " result is" : " results are") +
                 " infinite or NaN, written as empty cells (first in " + where + ")",
             DiagnosticKind::NonFiniteResults);
}

}  // namespace brisandel
