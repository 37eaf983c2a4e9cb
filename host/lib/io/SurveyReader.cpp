/*
 * Settles which columns of a survey serve as line, x, y and value, and reads its first line on the
 * way. The constructor opens the source, picks the line column and then the coordinates, has the
 * lines indexed, and takes the first line, whose cells tell which columns are numeric when no
 * value column is named. The choosing functions outside the class need only names and options, so
 * they work without a reader. Columns are indices from 0, and -1 marks a role that no column
 * fills.
 */
#include "SurveyReader.h"

#include "ColumnChoice.h"
#include "core/Dummies.h"
#include "core/Errors.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace brisandel {

namespace {

// The order of wanted decides, not that of the columns: with {"x", "easting"}, the names
// "Easting", "X" give 1. Returns -1 when nothing matches.
long firstOf(const std::vector<std::string>& names, std::initializer_list<const char*> wanted)
{
    for (const char* w : wanted)
        for (std::size_t i = 0; i < names.size(); ++i)
            if (sameName(names[i], w)) return static_cast<long>(i);
    return -1;
}

std::vector<std::string> channelNames(const FormatReader& f)
{
    // Kept in channel order, so an index into names is also a channel index.
    std::vector<std::string> names;
    for (const Channel& c : f.channels()) names.push_back(c.name);
    return names;
}

// Per channel: true when its first non-empty cell in these rows reads as a number.
std::vector<bool> numericChannels(const FormatReader& f, const LineRows& rows)
{
    const std::size_t width = f.channels().size();
    std::vector<bool> numeric(width, false), decided(width, false);
    // Channels still undecided; at 0 the row loop stops, so a long line need not be split to its
    // end.
    std::size_t open = width;
    std::vector<std::string_view> cells;
    std::string scratch, text;
    for (std::size_t r = 0; r < rows.size() && open > 0; ++r) {
        f.cells(rows.row(r), cells, scratch);
        for (std::size_t c = 0; c < width && c < cells.size(); ++c) {
            // Gaps decide nothing: a column reading "", "*", "12.5" is judged by 12.5, and later
            // cells no longer change it.
            if (decided[c] || cells[c].empty() || isStarDummy(cells[c])) continue;
            numeric[c] = f.number(cells[c], text).has_value();
            decided[c] = true;
            --open;
        }
    }
    // A channel with nothing but gaps in these rows is still false here, so it counts as not
    // numeric.
    return numeric;
}

}  // namespace

std::unique_ptr<FormatReader> SurveyReader::readerFor(const InputOptions& options, const std::string& format)
{
    std::unique_ptr<FormatReader> reader =
        format.empty() ? formatReaderFor(options.path) : formatReaderNamed(format, options.path);
    // Set before the reader goes into lines_. A reader the caller passes to the constructor does
    // not come through here and keeps its own settings.
    reader->nodata = options.nodata;
    reader->decimal = options.decimal;
    return reader;
}

SurveyReader::SurveyReader(const InputOptions& options, unsigned threads, std::unique_ptr<FormatReader> reader,
                           const std::string& format)
    : path_(options.path), lines_(options.path, reader ? std::move(reader) : readerFor(options, format))
{
    const FormatReader& f = lines_.format();
    const std::string& src = lines_.source();
    // With both, "1,5" could be one number or two fields, so the pair is refused before any column
    // is chosen.
    if (options.decimal == ',' && f.layout().delimiter == ',')
        throw InputError("cannot read '" + src +
                         "' with `decimal=,`: its fields are separated by commas; decimal commas need ';' or tabs "
                         "between fields");
    const std::vector<std::string> names = channelNames(f);
    // Chosen before the coordinates, which are checked against it, and before groupBy(), which
    // needs it.
    lineColumn_ = options.lineColumn.empty() ? findLineChannel(f)
                                             : brisandel::namedColumn(names, src, options.lineColumn, "`line_column`");
    const CoordinateColumns xy = chooseCoordinates(names, lineColumn_, options, src);
    xColumn_ = xy.x;
    yColumn_ = xy.y;
    geographic_ = xy.geographic;
    // A named value column is looked up before the file is indexed, so that a
    // wrong name fails at once.
    if (!options.column.empty()) brisandel::namedColumn(names, src, options.column, options.columnOption);
    // Must be set before groupBy(), which does the indexing that reports to it.
    lines_.indexProgress = options.readProgress;
    lines_.groupBy(lineColumn_, threads);
    const bool haveFirst = lines_.next(first_);
    // A header alone has no numeric column either; the want of rows is the news.
    if (!haveFirst) throw InputError("cannot " + options.action + " '" + src + "': it has no data rows");
    // The lambda reads first_, so this has to follow next(); it is called only when options.column
    // is empty.
    const long valueColumn = chooseValueColumn(
        names, [&] { return numericChannels(f, first_); }, lineColumn_, xy, options, src);
    valueColumn_ = valueColumn;
    // The cast needs an index of 0 or more; a named column that is missing has thrown by now.
    valueName_ = f.channels()[static_cast<std::size_t>(valueColumn)].name;
}

long SurveyReader::namedColumn(const std::string& name, const char* option) const
{
    // Qualified, because inside the class the plain name finds this member and not the free
    // function.
    return brisandel::namedColumn(channelNames(lines_.format()), lines_.source(), name, option);
}

long namedColumn(const std::vector<std::string>& names, const std::string& source, const std::string& name,
                 const char* setting)
{
    const long c = pickNamedColumn(
        names.size(), [&](std::size_t i) -> std::string_view { return names[i]; }, name, source, setting);
    // A negative index means that no column answers to the name; callers of this function
    // therefore never see -1.
    if (c < 0) throw InputError("cannot read '" + source + "': it has no column '" + name + "' (" + setting + ")");
    return c;
}

CoordinateColumns chooseCoordinates(const std::vector<std::string>& names, long lineColumn, const InputOptions& options,
                                    const std::string& source)
{
    CoordinateColumns c;
    // A named column must exist or namedColumn throws, while a search by usual names may end in -1
    // and leave the choice to longitude and latitude.
    c.x = options.xColumn.empty() ? firstOf(names, {"x", "easting"})
                                  : namedColumn(names, source, options.xColumn, "`x_column`");
    c.y = options.yColumn.empty() ? firstOf(names, {"y", "northing"})
                                  : namedColumn(names, source, options.yColumn, "`y_column`");
    checkDistinctColumns({{"`line_column`", lineColumn}, {"`x_column`", c.x}, {"`y_column`", c.y}}, names, source);
    // One found without the other, such as x = 2 and y = -1, is an error. After this, testing c.x
    // alone tells whether both are there.
    if ((c.x < 0) != (c.y < 0))
        throw InputError("cannot read '" + source +
                         "': it has only one coordinate column; name both with `x_column` and `y_column`");
    // Longitude and latitude where no projected coordinates are found, or
    // when named.
    const bool namedGeographic = !options.lonColumn.empty() || !options.latColumn.empty();
    // A single setting from each pair is enough to be refused, since it would be unclear which
    // pair wins.
    if (namedGeographic && (!options.xColumn.empty() || !options.yColumn.empty()))
        throw InputError("give either `x_column` and `y_column` or `lon_column` and `lat_column`");
    // Named longitude or latitude replaces an x and y found by their usual names.
    if (namedGeographic || c.x < 0) {
        // With only one of the two named, the other is still looked for by its usual names.
        const long lon = options.lonColumn.empty() ? firstOf(names, {"lon", "long", "longitude"})
                                                   : namedColumn(names, source, options.lonColumn, "`lon_column`");
        const long lat = options.latColumn.empty() ? firstOf(names, {"lat", "latitude"})
                                                   : namedColumn(names, source, options.latColumn, "`lat_column`");
        if ((lon < 0) != (lat < 0))
            throw InputError("cannot read '" + source +
                             "': it has only one of longitude and latitude; name both with `lon_column` and "
                             "`lat_column`");
        // When neither is found, c keeps -1 for both and geographic stays false: a survey without
        // coordinates is no error here.
        if (lon >= 0) {
            c.x = lon;
            c.y = lat;
            c.geographic = true;
        }
    }
    return c;
}

long chooseValueColumn(const std::vector<std::string>& names, const std::function<std::vector<bool>()>& numeric,
                       long lineColumn, const CoordinateColumns& xy, const InputOptions& options,
                       const std::string& source)
{
    // numeric() stands in the branch without a named column, so its cost of reading cells is paid
    // only there. The inner call takes its result, a vector, and so reaches another overload.
    const long value = options.column.empty() ? chooseValueColumn(names, numeric(), lineColumn, xy.x, xy.y, source,
                                                                  options.action, options.firstCandidate)
                                              : namedColumn(names, source, options.column, options.columnOption);
    // Guards a named column as well as a chosen one. Roles left at -1 cannot equal a column index
    // of 0 or more.
    if (value == xy.x || value == xy.y || value == lineColumn)
        throw InputError("cannot " + options.action + " '" + source + "': column '" +
                         names[static_cast<std::size_t>(value)] + "' is a coordinate or the line column");
    return value;
}

}  // namespace brisandel
