/*
 * Reads and writes delimited text, and picks the reader and writer for a file from one table of
 * formats. A reader's classify sorts each record of the input into data or other, learning
 * delimiter and columns from the first row that is not blank, comment or segment header. Comments
 * go into KeptRecords, filed under the file line of the data row after them. The writer takes up
 * the input's layout in begin, puts the added channel after each row in formatLine, weaving the
 * kept records back in, and writes the trailing ones in end. The choice by extension falls back to
 * the table's first entry.
 */
#include "LineFormat.h"

#include "core/Errors.h"
#include "Csv.h"
#include "Delimited.h"
#include "Gdf2.h"
#ifdef BRISANDEL_HAVE_NETCDF
#include "NetcdfFormat.h"
#endif
#include "Xyz.h"
#include "Numbers.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>

namespace brisandel {

// Files the pending records by whether data came before them: until anyData_ is set they are the
// head, after that they go under fileLine, the key by which placedIn finds them. Records already
// filed under the same line stay in front of the new ones.
void KeptRecords::place(std::uint64_t fileLine)
{
    std::lock_guard lock(mutex_);
    if (!anyData_) {
        head_ = std::move(pending_);
    } else {
        auto& atRow = beforeRow_[fileLine];
        atRow.insert(atRow.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    }
    // A moved-from vector has no promised content, so it is emptied before the next records are
    // gathered.
    pending_.clear();
}

std::vector<std::pair<std::uint64_t, KeptRecords::Record>> KeptRecords::placedIn(const LineRows& rows) const
{
    std::vector<std::pair<std::uint64_t, Record>> out;
    if (rows.empty()) return out;
    std::lock_guard lock(mutex_);
    const auto end = beforeRow_.upper_bound(rows.fileLine(rows.size() - 1));
    for (auto it = beforeRow_.lower_bound(rows.fileLine(0)); it != end; ++it)
        for (const Record& r : it->second) out.emplace_back(it->first, r);
    return out;
}

// Records still pending at the end of input have no data row after them to be filed under. They
// become the tail, or the head when the input had no data at all.
void KeptRecords::finish()
{
    std::lock_guard lock(mutex_);
    if (!anyData_)
        head_ = std::move(pending_);
    else
        tail_ = std::move(pending_);
    pending_.clear();
}

std::vector<KeptRecords::Record> KeptRecords::head() const
{
    std::lock_guard lock(mutex_);
    return head_;
}

std::vector<KeptRecords::Record> KeptRecords::tail() const
{
    std::lock_guard lock(mutex_);
    return tail_;
}

// Returns the index of the first channel whose name matches by sameName, so a later duplicate is
// not reachable by name; -1 means none.
long FormatReader::find(std::string_view name) const
{
    const auto& list = channels();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (sameName(list[i].name, name)) return static_cast<long>(i);
    return -1;
}

// With a decimal comma the cell is copied to scratch and its commas turned to points, so "1,5" is
// parsed as "1.5". A cell that already has a point is refused there; otherwise "1.5" would be
// taken as a number in a file that writes it "1,5".
std::optional<double> FormatReader::number(std::string_view cell, std::string& scratch) const
{
    if (decimal != ',') return parseNumber(cell);
    if (cell.find('.') != std::string_view::npos) return std::nullopt;
    scratch.assign(cell);
    std::replace(scratch.begin(), scratch.end(), ',', '.');
    return parseNumber(scratch);
}

// NaN is tested first because it compares unequal to everything, itself included. The dummy and
// the nodata values must match exactly; there is no tolerance.
bool FormatReader::isGap(double value, std::size_t channel) const
{
    if (std::isnan(value)) return true;
    const std::optional<double>& dummy = channels()[channel].dummy;
    if (dummy && value == *dummy) return true;
    return std::find(nodata.begin(), nodata.end(), value) != nodata.end();
}

// The text starts with a blank because callers put it straight after the quoted cell. The hint
// about decimal commas is given just when it would help: "12,5" parses once its comma is a point,
// while "abc" or "1,2.5" gets the short message.
std::string FormatReader::whyNoNumber(std::string_view cell) const
{
    if (isInfiniteNumber(cell)) return " is beyond the range of finite numbers";
    std::string text(cell);
    if (decimal != ',' && text.find(',') != std::string::npos && text.find('.') == std::string::npos) {
        std::replace(text.begin(), text.end(), ',', '.');
        if (parseNumber(text)) return " is not a number (for numbers with a decimal comma, give `decimal=,`)";
    }
    return " is not a number";
}

namespace {

// Whether a record's first byte says it is neither blank nor a comment nor
// a segment header (a data row starts with its first cell, mostly a number
// or a name), which the checks for those need not look at then.
bool startsPlainly(std::string_view record)
{
    if (record.empty()) return false;
    const char c = record.front();
    return c != ' ' && c != '\t' && c != '\r' && c != '#' && c != '>';
}

}  // namespace

// Changes the reader's state, so records must come in file order. The first row that is not blank,
// comment or segment header fixes the delimiter and the channels for the whole file; each later
// row is checked against them.
RecordKind CsvReader::classify(std::string_view record, std::uint64_t fileLine)
{
    // A UTF-8 byte order mark would otherwise become part of the first column's name, or keep the
    // first cell from being read as a number.
    if (fileLine == 1 && record.substr(0, 3) == "\xEF\xBB\xBF") record.remove_prefix(3);
    record = withoutCr(record);
    if (!startsPlainly(record) && blankRecord(record)) return RecordKind::Other;
    if (!startsPlainly(record) && (commentRecord(record) || segmentRecord(record))) {
        // The running count is passed along with the header. The name stays in segment_ for the
        // rows that follow, until the next segment header replaces it.
        if (segmentRecord(record)) segment_ = segmentName(record, ++segments_);
        // Until the columns are known it is undecided whether these records stand before a header
        // row or lead to the first data row, so they wait in preamble_.
        if (haveHeader_)
            records_.add(record);
        else
            preamble_.push_back({std::string(record), false});
        return RecordKind::Other;
    }
    std::vector<std::string_view> cellList;
    std::string scratch;
    if (!haveHeader_) {
        delimiter_ = chooseDelimiter(record, decimal);
        if (splitRow(record, delimiter_, cellList, scratch) != std::string_view::npos)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) +
                             ": the header has text after a closing quote");
        haveHeader_ = true;
        // A first row of numbers alone is data, not a header. This branch sets up the channels and
        // then falls through, so that the same row is also checked and returned as data.
        if (numbersOnly(cellList)) {
            // No header row: the last comment before the data with a name
            // for each column names them (GMT writes its command after it).
            headerless_ = true;
            std::vector<std::string> names;
            // Searches backwards and stops at the first comment that yields names. That comment is
            // marked, so that a writer can replace it with one that names the added channel too.
            for (auto it = preamble_.rbegin(); it != preamble_.rend() && names.empty(); ++it) {
                if (!commentRecord(it->text)) continue;
                names = namesFromComment(it->text, delimiter_, cellList.size());
                it->names = !names.empty();
            }
            for (std::size_t i = 0; i < cellList.size(); ++i)
                channels_.push_back({names.empty() ? numberedColumn(i) : names[i], "", std::nullopt});
            // Without a header row the records before it lead to the first
            // line.
            records_.pending() = std::move(preamble_);
            preamble_.clear();
        } else {
            for (std::size_t i = 0; i < cellList.size(); ++i) {
                if (cellList[i].empty())
                    throw InputError("cannot read " + inQuotes(source_) + ": column " + std::to_string(i + 1) +
                                     " of the header has no name");
                channels_.push_back({std::string(cellList[i]), "", std::nullopt});
            }
            // Kept without byte order mark and carriage return, so that the writer can append the
            // delimiter and the new name directly.
            headerRow_ = record;
            return RecordKind::Other;
        }
    }
    std::size_t bad = std::string_view::npos;
    const std::size_t count = countCells(record, delimiter_, bad, cellList, scratch);
    // The count is compared before bad is looked at: once it equals the number of channels, bad
    // can be used as an index into channels_ for the message.
    if (count != channels_.size())
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + " has " +
                         plural(count, "column") + ", the " + (headerless_ ? "first row" : "header") + " has " +
                         std::to_string(channels_.size()));
    if (bad != std::string_view::npos)
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + ", column " +
                         inQuotes(channels_[bad].name) + ": text after the closing quote");
    // Has to come after the checks above, with the row's own line number, since the comments
    // gathered so far are filed under it and written back before this row.
    records_.atData(fileLine);
    return RecordKind::Data;
}

// Answers what classify would, without changing the reader. An empty result means that classify
// itself must see the record: the header is not known yet, a comment or segment header has to be
// kept, or the row is malformed and classify has the message for it.
std::optional<RecordKind> CsvReader::plainKind(std::string_view record) const
{
    record = withoutCr(record);
    if (!haveHeader_) return std::nullopt;
    if (!startsPlainly(record)) {
        if (blankRecord(record)) return RecordKind::Other;
        if (commentRecord(record) || segmentRecord(record)) return std::nullopt;
    }
    std::vector<std::string_view> cellList;
    std::string scratch;
    std::size_t bad = std::string_view::npos;
    if (countCells(record, delimiter_, bad, cellList, scratch) != channels_.size() || bad != std::string_view::npos)
        return std::nullopt;
    return RecordKind::Data;
}

// Input that ends before a header or data row is an error. Blank records are not kept, so a file
// of blank lines alone also counts as empty.
void CsvReader::finish()
{
    if (!haveHeader_)
        throw InputError("cannot read " + inQuotes(source_) + ": " +
                         (preamble_.empty() ? "the file is empty" : "it has comments only, no header or data rows"));
    records_.finish();
}

// Without a line channel the record is not looked at: the name is that of the latest segment
// header classified. It must therefore be asked for before classify passes the next segment
// header.
std::string CsvReader::lineName(std::string_view record, std::uint64_t) const
{
    if (lineChannel_ < 0) return segment_;
    std::vector<std::string_view> cellList;
    std::string scratch;
    return std::string(
        cellOf(withoutCr(record), delimiter_, static_cast<std::size_t>(lineChannel_), cellList, scratch));
}

void CsvReader::cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const
{
    splitRow(withoutCr(record), delimiter_, out, scratch);
}

void CsvReader::values(const LineRows& line, std::span<const std::size_t> channels,
                       std::span<std::vector<double>* const> out) const
{
    // Each row scanned once up to the last channel wanted; any row that
    // needs more (quotes, text that is no number) and the message of a
    // failure come from one channel at a time, as before.
    constexpr std::size_t kMost = 8;
    // The highest channel wanted decides how far each row is scanned. It must stay below 64, the
    // size of ends, because last + 1 cell ends are stored; blank-delimited text goes to the
    // general version as well.
    std::size_t last = 0;
    for (std::size_t c : channels) last = std::max(last, c);
    if (channels.size() > kMost || channels.empty() || last >= 64 ||
        !(delimiter_ == ',' || delimiter_ == ';' || delimiter_ == '\t'))
        return FormatReader::values(line, channels, out);
    for (std::vector<double>* o : out) o->resize(line.size());
    // isGap's tests, with each channel's dummy looked up once.
    std::optional<double> dummies[kMost];
    for (std::size_t c = 0; c < channels.size(); ++c) dummies[c] = channels_[channels[c]].dummy;
    const bool anyNodata = !nodata.empty();
    std::string text;
    std::size_t ends[64];
    for (std::size_t r = 0; r < line.size(); ++r) {
        const std::string_view row = withoutCr(line.row(r));
        // Falling back in the middle of a line starts that line over from its first row, so the
        // values stored up to here are overwritten.
        if (!plainCellEnds(row, delimiter_, last + 1, ends)) return FormatReader::values(line, channels, out);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // Each cell starts one past the end of the cell before it. In "7,12,5" the ends are 1,
            // 4 and 6, so channel 2 starts at 5 and is 6 - 5 = 1 character long.
            const std::size_t at = channels[c], start = at == 0 ? 0 : ends[at - 1] + 1;
            const std::string_view cell = trimBlanks(row.substr(start, ends[at] - start));
            double& v = (*out[c])[r];
            if (cell.empty() || isStarDummy(cell)) {
                v = std::nan("");
                continue;
            }
            double value = 0.0;
            if (decimal == ',') {
                const auto read = number(cell, text);
                if (!read) return FormatReader::values(line, channels, out);
                value = *read;
            } else if (!parseNumber(cell, value)) {
                return FormatReader::values(line, channels, out);
            }
            // Must give the same answer as isGap, or a value would be a gap or not depending on
            // which of the two versions read it.
            const bool gap = std::isnan(value) || (dummies[c] && value == *dummies[c]) ||
                             (anyNodata && std::find(nodata.begin(), nodata.end(), value) != nodata.end());
            v = gap ? std::nan("") : value;
        }
    }
}

// The general version for one channel, which copes with quoted cells and reports the file line and
// column of a cell that is no number. Empty cells, star dummies and gap values all come out as
// NaN, so callers have one test for a missing value.
void CsvReader::values(const LineRows& line, std::size_t channel, std::vector<double>& out) const
{
    out.resize(line.size());
    std::vector<std::string_view> cellList;
    std::string scratch, text;
    for (std::size_t r = 0; r < line.size(); ++r) {
        const std::string_view cell = cellOf(withoutCr(line.row(r)), delimiter_, channel, cellList, scratch);
        if (cell.empty() || isStarDummy(cell)) {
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

namespace {

// A cell of delimited text; an empty one between blanks as NaN, where it
// would vanish.
void appendDelimited(std::string& out, std::string_view text, char delimiter)
{
    if (delimiter == kBlanks && text.empty())
        out.append("NaN");
    else
        appendDelimitedCell(out, text, delimiter);
}

// The input's records; the comment that named its columns with the added
// one, or written anew by names() where the delimiter changed.
template <class Names>
void appendRecords(std::string& out, const std::vector<KeptRecords::Record>& records, const Names& names)
{
    for (const auto& r : records) {
        if (r.names) {
            names();
            continue;
        }
        out.append(r.text);
        out.push_back('\n');
    }
}

}  // namespace

// Settles how the rows will be written and returns the text that goes before them. The head is
// copied here once, so the input must already have been read as far as its first data row.
std::string CsvWriter::begin(const FormatReader& input, const Channel& added)
{
    input_ = input.layout();
    const bool delimited = input_.delimiter != 0;
    // Clearing the layout of an input that is not delimited also drops its kept records, so none
    // of them are copied into the output here or later.
    if (!delimited) input_ = {};
    // A delimiter asked for wins over the input's, and a comma is the last resort. With ';' asked
    // for and ',' in the input, passThrough_ is false and each row is split and its cells written
    // anew; with nothing asked for, rows are copied as read.
    delimiter_ = asked_ ? asked_ : delimited ? input_.delimiter : ',';
    passThrough_ = delimited && input_.delimiter == delimiter_;
    headerRow_ = !delimited || !input_.headerRow.empty();
    // Lines told apart by header records ("Line 1010") keep their names in
    // a first column. Those of delimited text come back with its records.
    lineColumn_ = !delimited && linesNamedByRecords(input);
    addedName_.clear();
    // Needs delimiter_ to be settled, since how a cell is written depends on it.
    appendDelimited(addedName_, added.name, delimiter_);

    std::string out;
    const std::vector<KeptRecords::Record> head =
        input_.records ? input_.records->head() : std::vector<KeptRecords::Record>{};
    auto appendNames = [&] {
        if (lineColumn_) {
            out.append("line");
            out.push_back(delimiter_);
        }
        for (const Channel& c : input.channels()) {
            appendDelimited(out, c.name, delimiter_);
            out.push_back(delimiter_);
        }
        out.append(addedName_);
        out.push_back('\n');
    };
    auto namesComment = [&] {
        out.append("# ");
        appendNames();
    };
    if (input_.preamble) appendRecords(out, *input_.preamble, namesComment);
    // The header row is copied verbatim where the delimiter stays, which keeps its quoting as it
    // was; otherwise it is built from the channel names.
    if (headerRow_ && passThrough_) {
        out.append(input_.headerRow);
        out.push_back(delimiter_);
        out.append(addedName_);
        out.push_back('\n');
    } else if (headerRow_) {
        appendNames();
    }
    // Without a header row the comment that named the columns names the
    // added one too.
    appendRecords(out, head, namesComment);
    // If no comment in the head named the columns, one is added here, so that the new channel's
    // name is not lost in a file without a header row.
    if (!headerRow_ && std::none_of(head.begin(), head.end(), [](const auto& r) { return r.names; })) namesComment();
    return out;
}

// added holds one value for each row of the line, NaN where there is none. The method is const and
// keeps its working storage local, so formatting one line leaves nothing behind for the next.
void CsvWriter::formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                           std::string& out) const
{
    // The input's comments, each before the row it stood before.
    const auto records =
        input_.records ? input_.records->placedIn(line) : std::vector<std::pair<std::uint64_t, KeptRecords::Record>>{};
    if (passThrough_ && records.empty() && !numbers.plain) {
        // Each row as read, its delimiter, the number and the line end,
        // written into room made once for the whole line.
        const bool comma = input.decimal == ',' && delimiter_ != ',';
        // The buffer is first made as large as the text could become: all row bytes, and for each
        // row a number, a delimiter and a line end. It is then filled through p and cut back to
        // what was used. A row "1,2" with the value 0.5 becomes "1,2,0.5".
        const std::size_t start = out.size();
        out.resize(start + line.bytes() + line.size() * (kNumberRoom + 2));
        char* p = out.data() + start;
        for (std::size_t r = 0; r < line.size(); ++r) {
            const std::string_view row = withoutCr(line.row(r));
            std::memcpy(p, row.data(), row.size());
            p += row.size();
            *p++ = delimiter_;
            // A missing value is left as an empty cell, except between blanks, where an empty cell
            // could not be seen and the row would seem one column short.
            if (!std::isnan(added[r])) {
                char* const number = p;
                p = writeNumber(p, added[r], numbers);
                if (comma) std::replace(number, p, '.', ',');
            } else if (delimiter_ == kBlanks) {
                std::memcpy(p, "NaN", 3);
                p += 3;
            }
            *p++ = '\n';
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
        return;
    }
    std::size_t nextRecord = 0;
    std::vector<std::string_view> cellList;
    std::string scratch;
    // Room for the rows as read and a number each, so that the text is not
    // copied again as it grows.
    out.reserve(out.size() + line.bytes() + line.size() * 16);
    for (std::size_t r = 0; r < line.size(); ++r) {
        for (; nextRecord < records.size() && records[nextRecord].first <= line.fileLine(r); ++nextRecord)
            if (!records[nextRecord].second.names) {
                out.append(records[nextRecord].second.text);
                out.push_back('\n');
            }
        if (passThrough_) {
            out.append(withoutCr(line.row(r)));
        } else {
            if (lineColumn_) {
                appendDelimited(out, line.name, delimiter_);
                out.push_back(delimiter_);
            }
            input.cells(line.row(r), cellList, scratch);
            for (std::size_t c = 0; c < cellList.size(); ++c) {
                if (c) out.push_back(delimiter_);
                appendDelimited(out, cellList[c], delimiter_);
            }
        }
        out.push_back(delimiter_);
        if (!std::isnan(added[r])) {
            // Remembers where the number starts, so that points are changed to commas in the
            // number alone and not in the text before it. Where the delimiter is itself a comma
            // the point stays, as "1,5" would be read as two cells.
            const std::size_t at = out.size();
            appendNumber(out, added[r], numbers);
            // In the notation of the numbers around it.
            if (input.decimal == ',' && delimiter_ != ',')
                std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '.', ',');
        } else if (delimiter_ == kBlanks) {
            out.append("NaN");
        }
        out.push_back('\n');
    }
}

// The tail is filled by the reader's finish, which must have run before this. A record that named
// the columns would be left out, since its replacement here writes nothing.
std::string CsvWriter::end(const std::string&)
{
    std::string out;
    if (input_.records) appendRecords(out, input_.records->tail(), [] {});
    return out;
}

namespace {

// Gives the extension in lower case without its dot: "A/B.CSV" gives "csv". A dot before the last
// slash belongs to a directory, so "v1.2/data" has no extension.
std::string extensionOf(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

bool linesNamedByRecords(const FormatReader& input) { return input.groupChannel() < 0 && input.lineHeaders(); }

// Null for delimited text as well as for an unknown extension, so a result means a format with a
// reader of its own.
const char* lineFormatOfPath(const std::string& path)
{
    const LineFormatEntry* f = lineFormatEntryOf(path);
    return f && !f->delimited ? f->name : nullptr;
}

namespace {

std::unique_ptr<FormatReader> csvReader(const std::string& path)
{
    return std::make_unique<CsvReader>(path == "-" ? "standard input" : path);
}

}  // namespace

// The first entry is the fallback wherever no extension matches, so CSV has to stay in front. The
// table is built once and not changed, so pointers to its entries stay valid while the program
// runs.
const std::vector<LineFormatEntry>& lineFormats()
{
    static const std::vector<LineFormatEntry> formats{
        // Delimited text keeps its delimiter where the extension allows it;
        // decimal commas never go between commas. Its own format, as read.
        {"CSV",
         {"csv"},
         true,
         csvReader,
         [](const FormatReader& input, bool byExtension) -> std::unique_ptr<FormatWriter> {
             const char d = input.layout().delimiter;
             if (!byExtension) return std::make_unique<CsvWriter>();
             // A tab or semicolon of the input is kept in a .csv file, but blanks are not. Input
             // without a usable delimiter gets a comma, or a semicolon if its numbers have decimal
             // commas.
             return std::make_unique<CsvWriter>(d && d != kBlanks ? d : input.decimal == ',' ? ';' : ',');
         },
         nullptr,
         nullptr},
        // Read back as delimited text whatever the input was.
        {"delimited text",
         {"txt"},
         true,
         csvReader,
         [](const FormatReader& input, bool) -> std::unique_ptr<FormatWriter> {
             const char d = input.layout().delimiter;
             return std::make_unique<CsvWriter>(d ? d : kBlanks);
         },
         nullptr,
         nullptr},
        {"XYZ",
         {"xyz"},
         false,
         [](const std::string& path) -> std::unique_ptr<FormatReader> { return std::make_unique<XyzReader>(path); },
         [](const FormatReader&, bool) -> std::unique_ptr<FormatWriter> { return std::make_unique<XyzWriter>(); },
         nullptr,
         nullptr},
        {"ASEG-GDF2",
         {"dat"},
         false,
         [](const std::string& path) -> std::unique_ptr<FormatReader> { return std::make_unique<Gdf2Reader>(path); },
         [](const FormatReader&, bool) -> std::unique_ptr<FormatWriter> { return std::make_unique<Gdf2Writer>(); },
         gdf2DefinitionPath,
         gdf2OutputDefinitionPath},
#ifdef BRISANDEL_HAVE_NETCDF
        {"netCDF",
         {"nc", "nc4", "cdf"},
         false,
         makeNetcdfReader,
         [](const FormatReader&, bool) { return makeNetcdfWriter(); },
         nullptr,
         nullptr},
#endif
    };
    return formats;
}

// Extensions are compared in lower case, so those in the table must be written that way. Null
// stands for "-" and for names no entry claims; callers choose the fallback themselves.
const LineFormatEntry* lineFormatEntryOf(const std::string& path)
{
    if (path == "-") return nullptr;
    const std::string e = extensionOf(path);
    for (const LineFormatEntry& f : lineFormats())
        for (const char* x : f.extensions)
            if (e == x) return &f;
    return nullptr;
}

// The output's extension decides, then the input's, then CSV: "out.res" made from "in.xyz" is XYZ.
const LineFormatEntry& outputFormatOf(const std::string& outputPath, const std::string& inputPath)
{
    if (const LineFormatEntry* f = lineFormatEntryOf(outputPath)) return *f;
    if (const LineFormatEntry* f = lineFormatEntryOf(inputPath)) return *f;
    return lineFormats().front();
}

std::unique_ptr<FormatReader> formatReaderFor(const std::string& path)
{
    const LineFormatEntry* f = lineFormatEntryOf(path);
    return (f ? *f : lineFormats().front()).reader(path);
}

// For a format given by name, whatever the extension says. The list of names is gathered along the
// way for the message, which is reached only when none of them matched.
std::unique_ptr<FormatReader> formatReaderNamed(const std::string& name, const std::string& path)
{
    std::string names;
    for (const LineFormatEntry& f : lineFormats()) {
        if (sameName(f.name, name)) return f.reader(path);
        names += (names.empty() ? "" : ", ") + inQuotes(f.name);
    }
    throw InputError("cannot read " + inQuotes(path == "-" ? "standard input" : path) + ": no format is called " +
                     inQuotes(name) + " (there are " + names + ")");
}

// The entry of the input's own format is found by formatName, which must equal the name in the
// table exactly, or the input is treated as having no entry.
std::unique_ptr<FormatWriter> formatWriterFor(const std::string& outputPath, const FormatReader& input)
{
    const LineFormatEntry* own = nullptr;
    for (const LineFormatEntry& f : lineFormats())
        if (std::strcmp(f.name, input.formatName()) == 0) own = &f;
    const LineFormatEntry* byExtension = lineFormatEntryOf(outputPath);
    // The reader may supply its own writer where the output stays in the input's format, by
    // extension or for lack of a known one. If it returns null, the table's writers are used.
    if (own && (!byExtension || byExtension == own))
        if (std::unique_ptr<FormatWriter> w = input.ownFormatWriter()) return w;
    if (byExtension) return byExtension->writer(input, true);
    // Else the input's format.
    if (own) return own->writer(input, false);
    return std::make_unique<CsvWriter>();
}

std::vector<std::string> surveyFileExtensions()
{
    std::vector<std::string> out;
    for (const LineFormatEntry& f : lineFormats())
        for (const char* x : f.extensions) out.emplace_back(x);
    // No entry of their own: any extension no entry names is delimited text.
    out.emplace_back("gmt");
    return out;
}

// The order is the order of preference, as findLineChannel tries the names from the front.
const std::vector<const char*>& lineChannelNames()
{
    // Not "flight": a flight number covers several lines.
    static const std::vector<const char*> names{"line",       "flight_line", "flightline", "line_number",
                                                "linenumber", "line_no",     "lineno",     "fltline"};
    return names;
}

// The outer loop runs over the names, not the channels, so a better name wins over an earlier
// column: with columns "fltline" and "line" the second is chosen. Returns -1 if no channel has one
// of the names.
long findLineChannel(const FormatReader& reader)
{
    for (const char* name : lineChannelNames()) {
        const long c = reader.find(name);
        if (c >= 0) return c;
    }
    return -1;
}

}  // namespace brisandel
