#include "SurveyReader.h"

#include "ColumnChoice.h"
#include "core/Dummies.h"
#include "core/Errors.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace brisandel {

namespace {

long requireColumn(const FormatReader& f, const std::string& source, const std::string& name, const char* option)
{
    const auto& channels = f.channels();
    long c = pickNamedColumn(
        channels.size(), [&](std::size_t i) -> std::string_view { return channels[i].name; }, name, source, option);
    if (c < 0) throw InputError("cannot read '" + source + "': it has no column '" + name + "' (" + option + ")");
    return c;
}

long firstOf(const FormatReader& f, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        long c = f.find(n);
        if (c >= 0) return c;
    }
    return -1;
}

// Per channel: true when its first non-empty cell in these rows reads as a number.
std::vector<bool> numericChannels(const FormatReader& f, const LineRows& rows)
{
    const std::size_t width = f.channels().size();
    std::vector<bool> numeric(width, false), decided(width, false);
    std::size_t open = width;
    std::vector<std::string_view> cells;
    std::string scratch, text;
    for (std::size_t r = 0; r < rows.size() && open > 0; ++r) {
        f.cells(rows.row(r), cells, scratch);
        for (std::size_t c = 0; c < width && c < cells.size(); ++c) {
            if (decided[c] || cells[c].empty() || isStarDummy(cells[c])) continue;
            numeric[c] = f.number(cells[c], text).has_value();
            decided[c] = true;
            --open;
        }
    }
    return numeric;
}

}  // namespace

std::unique_ptr<FormatReader> SurveyReader::readerFor(const InputOptions& options, const std::string& format)
{
    std::unique_ptr<FormatReader> reader =
        format.empty() ? formatReaderFor(options.path) : formatReaderNamed(format, options.path);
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
    if (options.decimal == ',' && f.layout().delimiter == ',')
        throw InputError("cannot read '" + src +
                         "' with `decimal=,`: its fields are separated by commas; decimal commas need ';' or tabs "
                         "between fields");
    lineColumn_ =
        options.lineColumn.empty() ? findLineChannel(f) : requireColumn(f, src, options.lineColumn, "`line_column`");
    xColumn_ =
        options.xColumn.empty() ? firstOf(f, {"x", "easting"}) : requireColumn(f, src, options.xColumn, "`x_column`");
    yColumn_ =
        options.yColumn.empty() ? firstOf(f, {"y", "northing"}) : requireColumn(f, src, options.yColumn, "`y_column`");
    {
        std::vector<std::string> names;
        for (const Channel& c : f.channels()) names.push_back(c.name);
        checkDistinctColumns({{"`line_column`", lineColumn_}, {"`x_column`", xColumn_}, {"`y_column`", yColumn_}},
                             names, src);
    }
    if ((xColumn_ < 0) != (yColumn_ < 0))
        throw InputError("cannot read '" + src +
                         "': it has only one coordinate column; name both with "
                         "`x_column` and `y_column`");
    // Longitude and latitude where no projected coordinates are found, or
    // when named.
    const bool namedGeographic = !options.lonColumn.empty() || !options.latColumn.empty();
    if (namedGeographic && (!options.xColumn.empty() || !options.yColumn.empty()))
        throw InputError("give either `x_column` and `y_column` or `lon_column` and `lat_column`");
    if (namedGeographic || xColumn_ < 0) {
        const long lon = options.lonColumn.empty() ? firstOf(f, {"lon", "long", "longitude"})
                                                   : requireColumn(f, src, options.lonColumn, "`lon_column`");
        const long lat = options.latColumn.empty() ? firstOf(f, {"lat", "latitude"})
                                                   : requireColumn(f, src, options.latColumn, "`lat_column`");
        if ((lon < 0) != (lat < 0))
            throw InputError("cannot read '" + src +
                             "': it has only one of longitude and latitude; name both with `lon_column` and "
                             "`lat_column`");
        if (lon >= 0) {
            xColumn_ = lon;
            yColumn_ = lat;
            geographic_ = true;
        }
    }
    long valueColumn = options.column.empty() ? -1 : requireColumn(f, src, options.column, options.columnOption);
    lines_.indexProgress = options.readProgress;
    lines_.groupBy(lineColumn_, threads);
    const bool haveFirst = lines_.next(first_);
    // A header alone has no numeric column either; the want of rows is the news.
    if (!haveFirst) throw InputError("cannot " + options.action + " '" + src + "': it has no data rows");
    if (valueColumn < 0) {
        std::vector<std::string> names;
        for (const Channel& c : f.channels()) names.push_back(c.name);
        valueColumn = chooseValueColumn(names, numericChannels(f, first_), lineColumn_, xColumn_, yColumn_, src,
                                        options.action, options.firstCandidate);
    }
    if (valueColumn == xColumn_ || valueColumn == yColumn_ || valueColumn == lineColumn_)
        throw InputError("cannot " + options.action + " '" + src + "': column '" +
                         f.channels()[static_cast<std::size_t>(valueColumn)].name +
                         "' is a coordinate or the line column");
    valueColumn_ = valueColumn;
    valueName_ = f.channels()[static_cast<std::size_t>(valueColumn)].name;
}

long SurveyReader::namedColumn(const std::string& name, const char* option) const
{
    return requireColumn(lines_.format(), lines_.source(), name, option);
}

}  // namespace brisandel
