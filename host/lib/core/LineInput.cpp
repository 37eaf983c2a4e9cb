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

long requireColumn(const CsvTable& t, const std::string& name, const char* option)
{
    long c = pickNamedColumn(
        t.header.size(), [&](std::size_t i) -> std::string_view { return t.header[i]; }, name, t.source, option);
    if (c < 0) throw InputError("cannot read '" + t.source + "': it has no column '" + name + "' (" + option + ")");
    return c;
}

long firstOf(const CsvTable& t, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        long c = t.find(n);
        if (c >= 0) return c;
    }
    return -1;
}

}  // namespace

namespace {

// An XYZ or ASEG-GDF2 file as a delimited table, for the runs that hold the
// whole survey: its channels, the names of lines its records give in a
// first column "line", the format's dummies as empty cells, each row with
// its line in the file for messages.
CsvTable tableFromLineFormat(const InputOptions& options)
{
    std::unique_ptr<FormatReader> reader = formatReaderFor(options.path);
    reader->nodata = options.nodata;
    reader->decimal = options.decimal;
    LineSource source(options.path, std::move(reader));
    const FormatReader& f = source.format();
    long lineChannel = options.lineColumn.empty() ? findLineChannel(f) : f.find(options.lineColumn);
    source.groupBy(lineChannel);
    const bool named = linesNamedByRecords(f);
    // Decimal commas stay as written, between semicolons.
    const char d = options.decimal == ',' ? ';' : ',';
    std::string text;
    if (named) {
        text += "line";
        text.push_back(d);
    }
    for (std::size_t c = 0; c < f.channels().size(); ++c) {
        if (c) text.push_back(d);
        appendDelimitedCell(text, f.channels()[c].name, d);
    }
    text.push_back('\n');
    std::vector<std::uint64_t> fileLines;
    LineRows rows;
    std::vector<std::string_view> cells;
    std::string scratch;
    const std::size_t width = f.channels().size();
    std::vector<std::vector<double>> values(width);
    std::vector<bool> numeric(width);
    while (source.next(rows)) {
        // Numbers as the format reads them (Fortran's D exponents, dummies
        // as gaps), written back exactly; text, and numbers that do not
        // read (named by the table's reader then), as written.
        for (std::size_t c = 0; c < width; ++c) {
            try {
                f.values(rows, c, values[c]);
                numeric[c] = true;
            } catch (const InputError&) {
                numeric[c] = false;
            }
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (named) {
                appendDelimitedCell(text, rows.name, d);
                text.push_back(d);
            }
            f.cells(rows.row(r), cells, scratch);
            for (std::size_t c = 0; c < width; ++c) {
                if (c) text.push_back(d);
                if (!numeric[c]) {
                    if (c < cells.size()) appendDelimitedCell(text, cells[c], d);
                } else if (!std::isnan(values[c][r])) {
                    const std::size_t at = text.size();
                    appendNumber(text, values[c][r]);
                    if (d == ';') std::replace(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '.', ',');
                }
            }
            text.push_back('\n');
            fileLines.push_back(rows.fileLine(r));
        }
    }
    CsvTable table = parseCsv(source.source(), std::move(text), options.decimal);
    table.rowFileLines = std::move(fileLines);
    return table;
}

}  // namespace

PreparedInput prepareInput(const InputOptions& options)
{
    if (lineFormatOfPath(options.path)) return prepareInput(tableFromLineFormat(options), options);
    return prepareInput(readCsv(options.path, options.decimal, options.readProgress), options);
}

namespace {

// Words in a column's name that say it is no value to transform.
bool namesACoordinate(const std::string& name)
{
    static const char* const words[] = {
        "x",           "y",         "z",         "easting",    "northing", "east",      "north",  "lon",
        "long",        "lng",       "longitude", "lat",        "latitude", "coord",     "coords", "coordinate",
        "coordinates", "distance",  "dist",      "chainage",   "offset",   "elevation", "elev",   "height",
        "alt",         "altitude",  "topo",      "topography", "dem",      "depth",     "time",   "date",
        "datetime",    "timestamp", "utc",       "fid",        "fiducial", "line",      "lineno", "flight",
        "station",     "stn",       "id",        "index",      "number",   "no",        "seq",    "sequence",
        "row",         "record"};
    std::string word;
    auto check = [&] {
        bool hit = false;
        for (const char* w : words) hit = hit || word == w;
        word.clear();
        return hit;
    };
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty() && check()) {
            return true;
        }
    }
    return !word.empty() && check();
}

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

long chooseValueColumn(const std::vector<std::string>& names, const std::vector<bool>& numeric, long lineCol, long xCol,
                       long yCol, const std::string& source, const std::string& action, bool firstCandidate)
{
    std::vector<long> candidates, coordinates;
    for (long c = 0; c < static_cast<long>(names.size()); ++c) {
        if (c == lineCol || c == xCol || c == yCol || !numeric[static_cast<std::size_t>(c)]) continue;
        (namesACoordinate(names[static_cast<std::size_t>(c)]) ? coordinates : candidates).push_back(c);
    }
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

PreparedInput prepareInput(CsvTable table, const InputOptions& options)
{
    PreparedInput in;
    in.table = std::move(table);
    if (options.decimal == ',' && in.table.delimiter == ',')
        throw InputError("cannot read '" + in.table.source +
                         "' with `decimal=,`: its fields are separated by commas; decimal commas need ';' or tabs "
                         "between fields");
    in.table.decimal = options.decimal;
    const CsvTable& t = in.table;
    const std::string cannot = "cannot " + options.action + " '" + t.source + "': ";

    long lineCol = -1;
    if (!options.lineColumn.empty())
        lineCol = requireColumn(t, options.lineColumn, "`line_column`");
    else
        for (const char* name : lineChannelNames())
            if (lineCol < 0) lineCol = t.find(name);
    long xCol =
        options.xColumn.empty() ? firstOf(t, {"x", "easting"}) : requireColumn(t, options.xColumn, "`x_column`");
    long yCol =
        options.yColumn.empty() ? firstOf(t, {"y", "northing"}) : requireColumn(t, options.yColumn, "`y_column`");
    checkDistinctColumns({{"`line_column`", lineCol}, {"`x_column`", xCol}, {"`y_column`", yCol}}, t.header, t.source);
    if ((xCol < 0) != (yCol < 0))
        throw InputError("cannot read '" + t.source +
                         "': it has only one coordinate column; name both with "
                         "`x_column` and `y_column`");
    // Longitude and latitude where no projected coordinates are found, or
    // when named.
    bool geographic = false;
    const bool namedGeographic = !options.lonColumn.empty() || !options.latColumn.empty();
    if (namedGeographic && (!options.xColumn.empty() || !options.yColumn.empty()))
        throw InputError("give either `x_column` and `y_column` or `lon_column` and `lat_column`");
    if (namedGeographic || xCol < 0) {
        const long lonCol = options.lonColumn.empty() ? firstOf(t, {"lon", "long", "longitude"})
                                                      : requireColumn(t, options.lonColumn, "`lon_column`");
        const long latCol = options.latColumn.empty() ? firstOf(t, {"lat", "latitude"})
                                                      : requireColumn(t, options.latColumn, "`lat_column`");
        if ((lonCol < 0) != (latCol < 0))
            throw InputError("cannot read '" + t.source +
                             "': it has only one of longitude and latitude; name both with `lon_column` and "
                             "`lat_column`");
        if (lonCol >= 0) {
            xCol = lonCol;
            yCol = latCol;
            geographic = true;
        }
    }

    long valueCol = options.column.empty() ? chooseValueColumn(t.header, numericColumns(t), lineCol, xCol, yCol,
                                                               t.source, options.action, options.firstCandidate)
                                           : requireColumn(t, options.column, options.columnOption);
    if (valueCol == xCol || valueCol == yCol || valueCol == lineCol)
        throw InputError(cannot + "column '" + t.header[static_cast<std::size_t>(valueCol)] +
                         "' is a coordinate or the line column");
    in.valueName = t.header[static_cast<std::size_t>(valueCol)];

    std::vector<ColumnRequest> requests{{valueCol, true}};
    if (xCol >= 0) {
        requests.push_back({xCol, true});
        requests.push_back({yCol, true});
    }
    if (lineCol >= 0) requests.push_back({lineCol, false});
    Columns cols = readColumns(t, requests, options.threads);
    if (!options.nodata.empty()) {
        for (auto& column : cols.numbers)
            for (double& v : column)
                if (std::find(options.nodata.begin(), options.nodata.end(), v) != options.nodata.end())
                    v = std::nan("");
    }
    in.values = std::move(cols.numbers[0]);
    if (!options.dummiesAsData)
        refuseSuspectDummies(in.values, options.action, t.source, in.valueName,
                             [&t](std::size_t row) { return t.fileLine(row); });
    const std::vector<double>* x = xCol >= 0 ? &cols.numbers[1] : nullptr;
    const std::vector<double>* y = xCol >= 0 ? &cols.numbers[2] : nullptr;
    const std::vector<std::uint32_t>* ids = lineCol >= 0 ? &cols.texts.back().ids : nullptr;
    const std::vector<std::string>* names = lineCol >= 0 ? &cols.texts.back().names : nullptr;
    if (lineCol < 0 && !t.segmentNames.empty()) {
        ids = &t.segments;
        names = &t.segmentNames;
    }

    if (t.rows.empty()) throw InputError(cannot + "it has no data rows");
    in.lineColumn = lineCol;
    in.xColumn = xCol;
    in.yColumn = yCol;
    in.geographic = geographic;
    GeometryOptions geometry = options.geometry;
    geometry.action = options.action;
    geometry.maxGap = options.maxGap;
    geometry.fileLine = [&t](std::size_t row) { return t.fileLine(row); };
    if (!ids)
        geometry.lineColumnHint = [&t, valueCol, xCol, yCol]() -> std::string {
            // A column whose texts change in a few blocks, each text in one
            // block: it tells lines apart.
            for (long c = 0; c < static_cast<long>(t.header.size()); ++c) {
                if (c == valueCol || c == xCol || c == yCol) continue;
                const Columns::Category cat = readColumns(t, {{c, false}}).texts[0];
                std::size_t blocks = 1;
                for (std::size_t r = 1; r < cat.ids.size(); ++r) blocks += cat.ids[r] != cat.ids[r - 1] ? 1 : 0;
                if (cat.names.size() >= 2 && blocks == cat.names.size() && 4 * blocks <= cat.ids.size())
                    return t.header[static_cast<std::size_t>(c)];
            }
            return {};
        };
    std::vector<SurveyLine> grouped = groupLines(ids, names, t.rows.size());
    if (options.maxGap) {
        // Each part between long gaps a line of its own; the gaps' rows in
        // none, so that their results stay empty.
        std::vector<SurveyLine> parts;
        std::vector<double> v;
        for (auto& line : grouped) {
            v.clear();
            for (std::uint32_t r : line.rows) v.push_back(in.values[r]);
            std::vector<LinePart> split;
            try {
                split = linePartsAtLongGaps(v, line, options, t.source,
                                            [&](std::size_t k) { return t.fileLine(line.rows[k]); });
                // Resampled lines split at holes in their stations too.
                if (options.geometry.resample && options.onLongGap == LongGapPolicy::Split && x && !geographic) {
                    std::vector<double> px, py;
                    for (std::uint32_t r : line.rows) {
                        px.push_back((*x)[r]);
                        py.push_back((*y)[r]);
                    }
                    split = partsBetweenStationHoles(split, px, py, *options.maxGap);
                }
            } catch (const InputError& e) {
                if (options.onBadLine == BadLinePolicy::Fail) throw;
                std::string reason = e.what();
                if (reason.rfind(cannot, 0) == 0) reason.erase(0, cannot.size());
                in.skipped.push_back({std::move(line), std::move(reason)});
                continue;
            }
            if (split.size() == 1) {
                parts.push_back(std::move(line));
                continue;
            }
            for (std::size_t k = 0; k < split.size(); ++k) {
                SurveyLine part;
                part.name = line.name;
                part.part = k + 1;
                part.rows.assign(line.rows.begin() + static_cast<std::ptrdiff_t>(split[k].first),
                                 line.rows.begin() + static_cast<std::ptrdiff_t>(split[k].end));
                parts.push_back(std::move(part));
            }
        }
        grouped = std::move(parts);
    }
    for (auto& line : grouped) {
        trimEmptyEnds(line, in.values);
        if (options.keepUnusableLines && line.rows.size() < 2) {
            in.unusable.push_back(std::move(line));
            continue;
        }
        try {
            if (geographic)
                geographicLineGeometry(line, *x, *y, geometry, t.source);
            else
                lineGeometry(line, x, y, geometry, t.source);
            if (!(line.interval > 0.0) || !std::isfinite(line.interval))
                throw InputError(cannot + lineLabel(line) + " has no positive sample interval");
            // Checked here so that no line fails once the work has started.
            std::size_t finite = 0;
            for (std::size_t r : line.rows) finite += std::isfinite(in.values[r]) ? 1 : 0;
            if (finite < 2 && options.keepUnusableLines) {
                in.unusable.push_back(std::move(line));
                continue;
            }
            if (finite < 2)
                throw InputError(cannot + lineLabel(line) + " has fewer than 2 values in column '" + in.valueName +
                                 "'");
            in.lines.push_back(std::move(line));
        } catch (const InputError& e) {
            if (options.onBadLine == BadLinePolicy::Fail) throw;
            std::string reason = e.what();
            if (reason.rfind(cannot, 0) == 0) reason.erase(0, cannot.size());
            in.skipped.push_back({std::move(line), std::move(reason)});
        }
    }
    if (in.lines.empty() && !in.skipped.empty())
        throw InputError(cannot + "every line was skipped; the first: " + in.skipped.front().reason);
    return in;
}

std::vector<double> filterLines(const PreparedInput& input, const LineOperation& operation,
                                const PipelineOptions& options)
{
    FftPlans plans;
    std::vector<double> out(input.values.size(), std::nan(""));
    const auto& lines = input.lines;
    // Short lines run in work items of many.
    PipelineOptions batched = options;
    batched.lineWeight = [&lines](std::size_t i) { return lines[i].rows.size(); };
    runPipeline(
        lines.size(), [&](std::size_t i) { return lineSamples(lines[i], input.values, input.table.source); },
        [&](std::size_t i, SpectrumBin* bins, std::int32_t n) { operation(lines[i], bins, n); },
        [&](std::size_t i, std::vector<double>&& grid) {
            std::vector<double> rows = rowsFromGrid(lines[i], grid);
            for (std::size_t k = 0; k < lines[i].rows.size(); ++k) {
                std::size_t r = lines[i].rows[k];
                // Gaps were filled for the transform only.
                out[r] = std::isfinite(input.values[r]) ? rows[k] : std::nan("");
            }
        },
        batched, plans);
    return out;
}

void checkColumnName(const std::string& channel, char delimiter)
{
    // A name the table's own reader would read back as something else: none,
    // a line break, the delimiter, a quote, blanks at its ends (trimmed).
    const bool blankEnd = !channel.empty() && (channel.front() == ' ' || channel.front() == '\t' ||
                                               channel.back() == ' ' || channel.back() == '\t');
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
    if (!options.maxGap) return {{0, v.size()}};
    std::vector<LinePart> parts = partsBetweenLongGaps(v, *options.maxGap);
    if (parts.size() == 1) return parts;
    const std::size_t first = parts[0].end, end = parts[1].first;
    const std::string gap = "a gap of " + std::to_string(end - first) + " samples (lines " +
                            std::to_string(fileLine(first)) + " to " + std::to_string(fileLine(end - 1)) +
                            " of the file), more than `max_gap=" + std::to_string(*options.maxGap) + "`";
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

std::size_t checkFiniteResults(PreparedInput& input, std::vector<double>& result, const char* verb,
                               BadLinePolicy onBadLine, DiagnosticSink* diagnostics)
{
    std::size_t bad = 0;
    std::string where;
    std::vector<SurveyLine> kept;
    for (SurveyLine& line : input.lines) {
        std::size_t given = 0, lost = 0;
        for (std::size_t r : line.rows) {
            if (!std::isfinite(input.values[r])) continue;
            ++given;
            if (std::isfinite(result[r])) continue;
            ++lost;
            result[r] = std::nan("");  // an empty cell, never "inf"
        }
        if (given > 0 && lost == given) {
            const std::string failure = noFiniteResult(input.table.source, line, verb);
            if (onBadLine == BadLinePolicy::Fail) throw std::runtime_error(failure);
            // Left out as a line that cannot be used is, as a streamed run does.
            const std::string cannot = "cannot " + std::string(verb) + " '" + input.table.source + "': ";
            input.skipped.push_back({std::move(line), failure.substr(cannot.size())});
            continue;
        }
        if (lost > 0 && where.empty()) where = lineLabel(line);
        bad += lost;
        kept.push_back(std::move(line));
    }
    input.lines = std::move(kept);
    if (input.lines.empty()) throw NoFiniteResult(noFiniteResult(input.table.source, input.skipped.back().line, verb));
    warnNonFinite(bad, where, diagnostics);
    return bad;
}

}  // namespace brisandel
