/*
 * Reads delimited text into named channels, writes rows back with one added column, and picks the
 * reader or writer for a path. CsvReader learns its delimiter and channel names from the first
 * non-blank record given to classify, so the header must pass through there before lineName or
 * values run. classify also checks the column count of later records, which lets those methods
 * index cells without a check of their own. In CsvWriter, begin settles the delimiter and copy
 * mode that formatLine relies on.
 */
#include "io/LineFormat.h"

#include "Errors.h"
#include "io/Csv.h"
#include "io/Gdf2.h"
#include "io/Xyz.h"
#include "io/Numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace brisandel {

namespace {

std::string inQuotes(std::string_view s)
{
    std::string q(1, '\'');
    q += s;
    q += '\'';
    return q;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool blankRecord(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Each quote flips the state, so a doubled quote inside a quoted cell flips it twice and changes
// nothing: in "a;b",c the comma is found and the semicolon is not.
bool hasUnquoted(std::string_view row, char c)
{
    bool quoted = false;
    for (char x : row) {
        if (x == '"')
            quoted = !quoted;
        else if (x == c && !quoted)
            return true;
    }
    return false;
}

std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string_view withoutCr(std::string_view s)
{
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// Quotes a cell that holds the delimiter or a quote, and doubles the quotes inside: a"b becomes
// "a""b". With ; as delimiter, a,b is written bare.
void appendCell(std::string& out, std::string_view text, char delimiter)
{
    const bool quotes = text.find(delimiter) != std::string_view::npos || text.find('"') != std::string_view::npos;
    if (!quotes) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

long FormatReader::find(std::string_view name) const
{
    const auto& list = channels();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (sameName(list[i].name, name)) return static_cast<long>(i);
    return -1;
}

std::optional<double> FormatReader::number(std::string_view cell, std::string& scratch) const
{
    if (decimal != ',') return parseNumber(cell);
    // With a decimal comma, 12,5 is parsed as 12.5 through scratch, while a cell with a dot such
    // as 1.5 is refused instead of being read in the other notation.
    if (cell.find('.') != std::string_view::npos) return std::nullopt;
    scratch.assign(cell);
    std::replace(scratch.begin(), scratch.end(), ',', '.');
    return parseNumber(scratch);
}

bool FormatReader::isGap(double value, std::size_t channel) const
{
    // NaN needs its own test because it compares unequal to everything, itself included. The dummy
    // and nodata tests are exact, with no tolerance.
    if (std::isnan(value)) return true;
    const std::optional<double>& dummy = channels()[channel].dummy;
    if (dummy && value == *dummy) return true;
    return std::find(nodata.begin(), nodata.end(), value) != nodata.end();
}

// The result starts with a space as it follows the quoted cell in a message. The hint appears if
// swapping commas for dots gives a number: 12,5 gets it, 1,234.5 does not because it already has a
// dot.
std::string FormatReader::whyNoNumber(std::string_view cell) const
{
    if (isInfiniteNumber(cell)) return " is beyond the range of finite numbers";
    std::string text(cell);
    if (decimal != ',' && text.find(',') != std::string::npos && text.find('.') == std::string::npos) {
        std::replace(text.begin(), text.end(), ',', '.');
        if (parseNumber(text)) return " is not a number (for numbers with a decimal comma, give --decimal ,)";
    }
    return " is not a number";
}

RecordKind CsvReader::classify(std::string_view record, std::uint64_t fileLine)
{
    // A UTF-8 byte order mark left here would become part of the first channel's name and of
    // headerRow_.
    if (fileLine == 1 && record.substr(0, 3) == "\xEF\xBB\xBF") record.remove_prefix(3);
    record = withoutCr(record);
    if (blankRecord(record)) return RecordKind::Other;
    std::vector<std::string_view> cellList;
    std::string scratch;
    if (!haveHeader_) {
        // A header without commas but with semicolons or tabs names the
        // delimiter; a quoted name may hold any of them.
        if (!hasUnquoted(record, ',')) {
            if (hasUnquoted(record, ';'))
                delimiter_ = ';';
            else if (hasUnquoted(record, '\t'))
                delimiter_ = '\t';
        }
        if (splitRow(record, delimiter_, cellList, scratch) != std::string_view::npos)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) +
                             ": the header has text after a closing quote");
        for (std::size_t i = 0; i < cellList.size(); ++i) {
            if (cellList[i].empty())
                throw InputError("cannot read " + inQuotes(source_) + ": column " + std::to_string(i + 1) +
                                 " of the header has no name");
            channels_.push_back({std::string(cellList[i]), "", std::nullopt});
        }
        headerRow_ = record;
        haveHeader_ = true;
        return RecordKind::Other;
    }
    const std::size_t bad = splitRow(record, delimiter_, cellList, scratch);
    // The count is compared before bad is used: once it matches, bad is a valid index into
    // channels_.
    if (cellList.size() != channels_.size())
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + " has " +
                         plural(cellList.size(), "column") + ", the header has " + std::to_string(channels_.size()));
    if (bad != std::string_view::npos)
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + ", column " +
                         inQuotes(channels_[bad].name) + ": text after the closing quote");
    return RecordKind::Data;
}

void CsvReader::finish()
{
    if (!haveHeader_) throw InputError("cannot read " + inQuotes(source_) + ": the file is empty");
}

// A negative lineChannel_ gives every row the same empty name, so the whole input forms one line.
// Otherwise the name is the cell's text, not its value: 10 and 10.0 are different lines.
std::string CsvReader::lineName(std::string_view record, std::uint64_t) const
{
    if (lineChannel_ < 0) return {};
    std::vector<std::string_view> cellList;
    std::string scratch;
    splitRow(withoutCr(record), delimiter_, cellList, scratch);
    return std::string(cellList[static_cast<std::size_t>(lineChannel_)]);
}

void CsvReader::cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const
{
    splitRow(withoutCr(record), delimiter_, out, scratch);
}

void CsvReader::values(const LineRows& line, std::size_t channel, std::vector<double>& out) const
{
    out.resize(line.size());
    std::vector<std::string_view> cellList;
    // text is kept apart from scratch because cell may still point into scratch when number writes
    // its converted copy.
    std::string scratch, text;
    for (std::size_t r = 0; r < line.size(); ++r) {
        splitRow(withoutCr(line.row(r)), delimiter_, cellList, scratch);
        const std::string_view cell = cellList[channel];
        // An empty cell is a gap, not an error, and becomes NaN like the dummy and nodata values
        // below; other text that is no number throws.
        if (cell.empty()) {
            out[r] = std::nan("");
            continue;
        }
        const auto value = number(cell, text);
        if (!value)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(line.fileLine(r)) +
                             ", column " + inQuotes(channels_[channel].name) + ": " + inQuotes(cell) +
                             whyNoNumber(cell));
        out[r] = isGap(*value, channel) ? std::nan("") : *value;
    }
}

// Must run before formatLine, since it sets delimiter_ and passThrough_. For CSV input the header
// text is reused as it stood, quotes included; otherwise it is built from the channel names.
std::string CsvWriter::begin(const FormatReader& input, const Channel& added)
{
    std::string out;
    if (const auto* csv = dynamic_cast<const CsvReader*>(&input)) {
        delimiter_ = csv->delimiter();
        passThrough_ = true;
        out.append(csv->headerRow());
    } else {
        for (std::size_t c = 0; c < input.channels().size(); ++c) {
            if (c) out.push_back(delimiter_);
            appendCell(out, input.channels()[c].name, delimiter_);
        }
    }
    out.push_back(delimiter_);
    appendCell(out, added.name, delimiter_);
    out.push_back('\n');
    return out;
}

void CsvWriter::formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                           std::string& out) const
{
    std::vector<std::string_view> cellList;
    std::string scratch;
    for (std::size_t r = 0; r < line.size(); ++r) {
        if (passThrough_) {
            // Copying the row text keeps the spelling and quoting of the input's cells; the
            // carriage return goes so that the new cell does not land after it.
            out.append(withoutCr(line.row(r)));
        } else {
            input.cells(line.row(r), cellList, scratch);
            for (std::size_t c = 0; c < cellList.size(); ++c) {
                if (c) out.push_back(delimiter_);
                appendCell(out, cellList[c], delimiter_);
            }
        }
        out.push_back(delimiter_);
        if (!std::isnan(added[r])) {
            // Marks where the number starts so that the swap leaves earlier cells alone. With ; as
            // delimiter 12.5 becomes 12,5; with a comma delimiter the dot stays, as a comma would
            // split the cell.
            const std::size_t at = out.size();
            appendNumber(out, added[r], numbers);
            // In the notation of the numbers around it.
            if (input.decimal == ',' && delimiter_ != ',')
                std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '.', ',');
        }
        out.push_back('\n');
    }
}

namespace {

std::string extensionOf(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: /a.b/out has no extension, while
    // /a.b/out.XYZ gives xyz.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

std::unique_ptr<FormatReader> formatReaderFor(const std::string& path)
{
    const std::string e = path == "-" ? "" : extensionOf(path);
    if (e == "xyz") return std::make_unique<XyzReader>(path);
    if (e == "dat") return std::make_unique<Gdf2Reader>(path);
    return std::make_unique<CsvReader>(path == "-" ? "standard input" : path);
}

std::unique_ptr<FormatWriter> formatWriterFor(const std::string& outputPath, const FormatReader& input)
{
    const std::string e = outputPath == "-" ? "" : extensionOf(outputPath);
    if (e == "xyz") return std::make_unique<XyzWriter>();
    if (e == "dat") return std::make_unique<Gdf2Writer>();
    if (e == "csv") return std::make_unique<CsvWriter>();
    // Without a known output extension the output follows the input: xyz data sent to standard
    // output stays xyz.
    if (dynamic_cast<const XyzReader*>(&input)) return std::make_unique<XyzWriter>();
    if (dynamic_cast<const Gdf2Reader*>(&input)) return std::make_unique<Gdf2Writer>();
    return std::make_unique<CsvWriter>();
}

const std::vector<const char*>& lineChannelNames()
{
    // Not "flight": a flight number covers several lines.
    static const std::vector<const char*> names{"line",       "flight_line", "flightline", "line_number",
                                                "linenumber", "line_no",     "lineno",     "fltline"};
    return names;
}

long findLineChannel(const FormatReader& reader)
{
    // Names form the outer loop, so their order in the list decides, not the column order: with
    // columns fltline and Line, the second is chosen.
    for (const char* name : lineChannelNames()) {
        const long c = reader.find(name);
        if (c >= 0) return c;
    }
    return -1;
}

}  // namespace brisandel
