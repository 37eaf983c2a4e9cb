#include "Csv.h"

#include "core/Errors.h"
#include "Delimited.h"
#include "LineFormat.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "core/Threads.h"
#include "Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace brisandel {

namespace fs = std::filesystem;

namespace {

// 1-based line number of a position inside text.
std::size_t lineOf(const std::string& text, const char* at)
{
    return 1 + static_cast<std::size_t>(std::count(text.data(), at, '\n'));
}

std::string tooLong(const std::string& source, std::size_t line, bool header)
{
    return "cannot read " + inQuotes(source) + ": line " + std::to_string(line) + " is longer than " +
           (header ? "1 MiB, the limit for the header" : "64 MiB, the limit for a row");
}

// A cell as a number in the table's decimal notation.
std::optional<double> cellNumber(const CsvTable& table, std::string_view cell, std::string& scratch)
{
    if (table.decimal != ',') return parseNumber(cell);
    if (cell.find('.') != std::string_view::npos) return std::nullopt;
    scratch.assign(cell);
    std::replace(scratch.begin(), scratch.end(), ',', '.');
    return parseNumber(scratch);
}

// For a cell that is no number: a hint where it would be one with a decimal
// comma.
std::string decimalHint(const CsvTable& table, std::string_view cell)
{
    if (table.decimal == ',' || table.delimiter == ',' || cell.find(',') == std::string_view::npos ||
        cell.find('.') != std::string_view::npos)
        return {};
    std::string text(cell);
    std::replace(text.begin(), text.end(), ',', '.');
    return parseNumber(text) ? " (for numbers with a decimal comma, give `decimal=,`)" : "";
}

}  // namespace

long CsvTable::find(std::string_view name) const
{
    for (std::size_t i = 0; i < header.size(); ++i)
        if (sameName(header[i], name)) return static_cast<long>(i);
    return -1;
}

std::size_t CsvTable::fileLine(std::size_t row) const
{
    if (!rowFileLines.empty()) return static_cast<std::size_t>(rowFileLines[row]);
    return lineOf(*text, rows[row].data());
}

std::size_t splitRow(std::string_view row, char delimiter, std::vector<std::string_view>& cells, std::string& scratch)
{
    if (delimiter == kBlanks) return splitBlanks(row, cells, scratch);
    cells.clear();
    scratch.clear();
    // Unquoted cells are views into the row. A quoted cell with doubled
    // quotes is unescaped into scratch; reserve so that views stay valid.
    scratch.reserve(row.size());
    std::size_t bad = std::string_view::npos;
    // A blank is skipped only where it is not the delimiter itself: an empty
    // cell of a tab-separated row must keep its tab.
    auto blank = [delimiter](char c) { return (c == ' ' || c == '\t') && c != delimiter; };
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < row.size() && blank(row[i])) ++i;
        if (i < row.size() && row[i] == '"') {
            std::size_t j = 0;
            cells.push_back(quotedCell(row, i, scratch, j));
            i = j < row.size() ? j + 1 : j;
            while (i < row.size() && blank(row[i])) ++i;
            if (i < row.size() && row[i] != delimiter) {
                // Text after the closing quote ("1"junk) is no part of any value.
                if (bad == std::string_view::npos) bad = cells.size() - 1;
                while (i < row.size() && row[i] != delimiter) ++i;
            }
        } else {
            while (i < row.size() && row[i] != delimiter) ++i;
            cells.push_back(trimBlanks(row.substr(start, i - start)));
        }
        if (i >= row.size()) break;
        ++i;  // the delimiter
    }
    return bad;
}

namespace {

// The delimiters scanned in place; any other (blanks) goes through splitRow.
bool plainDelimiter(char delimiter) { return delimiter == ',' || delimiter == ';' || delimiter == '\t'; }

}  // namespace

std::string_view cellOf(std::string_view row, char delimiter, std::size_t index, std::vector<std::string_view>& cells,
                        std::string& scratch)
{
    if (plainDelimiter(delimiter)) {
        // Quotes after the cell cannot move it; one before it or in it can.
        std::size_t start = 0, k = 0, i = 0;
        for (; i < row.size(); ++i) {
            const char c = row[i];
            if (c == '"') break;
            if (c != delimiter) continue;
            if (k == index) return trimBlanks(row.substr(start, i - start));
            ++k;
            start = i + 1;
        }
        if (i == row.size()) return k == index ? trimBlanks(row.substr(start)) : std::string_view();
    }
    splitRow(row, delimiter, cells, scratch);
    return index < cells.size() ? cells[index] : std::string_view();
}

namespace {

// The high bit of each zero byte of x, exactly (no borrow between bytes).
std::uint64_t zeroBytes(std::uint64_t x)
{
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// How many bytes of row are c; false when a quote is among them. Sixteen
// or eight bytes at a time: the index pass counts every row's cells.
bool countPlain(std::string_view row, char c, std::size_t& count)
{
#if defined(__SSE2__)
    if (row.size() >= 16) {
        const __m128i cs = _mm_set1_epi8(c), qs = _mm_set1_epi8('"');
        const char* const data = row.data();
        std::size_t n = 0, i = 0;
        int quoted = 0;
        auto block = [&](std::size_t at, unsigned keep) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            // The 16 bits counted in place: without the popcnt instruction
            // (not in every x86-64) std::popcount is a library call.
            unsigned x = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, cs))) & keep;
            x -= (x >> 1) & 0x5555u;
            x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
            x = (x + (x >> 4)) & 0x0F0Fu;
            n += (x + (x >> 8)) & 0x1Fu;
            quoted |= _mm_movemask_epi8(_mm_cmpeq_epi8(w, qs));
        };
        for (; i + 16 <= row.size(); i += 16) block(i, 0xFFFFu);
        // The last bytes in a block that ends with the row, those counted
        // already masked off.
        if (i < row.size()) block(row.size() - 16, 0xFFFFu << (16 - (row.size() - i)));
        count = n;
        return quoted == 0;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t cs = kOnes * static_cast<unsigned char>(c), quotes = kOnes * static_cast<unsigned char>('"');
    std::size_t n = 0, i = 0;
    std::uint64_t quoted = 0;
    for (; i + 8 <= row.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, row.data() + i, 8);
        // One bit per matching byte, summed into the top byte.
        n += static_cast<std::size_t>(((zeroBytes(w ^ cs) >> 7) * kOnes) >> 56);
        quoted |= zeroBytes(w ^ quotes);
    }
    for (; i < row.size(); ++i) {
        n += row[i] == c ? 1 : 0;
        quoted |= row[i] == '"' ? 1 : 0;
    }
    count = n;
    return quoted == 0;
}

}  // namespace

bool plainCellEnds(std::string_view row, char delimiter, std::size_t count, std::size_t* ends)
{
    if (count == 0) return true;
    std::size_t k = 0, i = 0;
    // The delimiters of each word up to `stop` (the lowest quote's bit, or
    // none), each bit the top one of its byte.
    auto take = [&](std::uint64_t delimiters, std::size_t at) {
        for (; delimiters != 0; delimiters &= delimiters - 1) {
            ends[k++] = at + static_cast<std::size_t>(std::countr_zero(delimiters)) / 8;
            if (k == count) return true;
        }
        return false;
    };
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        const std::uint64_t ds = kOnes * static_cast<unsigned char>(delimiter),
                            qs = kOnes * static_cast<unsigned char>('"');
        for (; i + 8 <= row.size(); i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, row.data() + i, 8);
            std::uint64_t d = zeroBytes(w ^ ds);
            const std::uint64_t q = zeroBytes(w ^ qs);
            if (q != 0) {
                d &= (q & (~q + 1)) - 1;  // the delimiters before the first quote
                return take(d, i);
            }
            if (take(d, i)) return true;
        }
    }
    for (; i < row.size(); ++i) {
        if (row[i] == '"') return false;
        if (row[i] != delimiter) continue;
        ends[k++] = i;
        if (k == count) return true;
    }
    ends[k++] = row.size();
    return k == count;
}

std::size_t countCells(std::string_view row, char delimiter, std::size_t& bad, std::vector<std::string_view>& cells,
                       std::string& scratch)
{
    std::size_t delimiters = 0;
    if (plainDelimiter(delimiter) && countPlain(row, delimiter, delimiters)) {
        bad = std::string_view::npos;
        return 1 + delimiters;
    }
    bad = splitRow(row, delimiter, cells, scratch);
    return cells.size();
}

CsvTable parseCsv(std::string source, std::string text, char decimal)
{
    CsvTable table;
    table.source = std::move(source);
    auto owned = std::make_shared<const std::string>(std::move(text));
    table.text = owned;
    std::string_view all(*owned);
    if (all.size() >= 3 && all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);

    table.rows.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    bool haveHeader = false;
    std::size_t pos = 0, segmentCount = 0;
    std::uint32_t segment = 0;
    std::unordered_map<std::string, std::uint32_t> segmentIds;
    std::vector<std::string_view> cells;
    std::string scratch;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view row = all.substr(pos, end - pos);
        pos = end + 1;
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        if (trimBlanks(row).empty()) continue;
        if (row.size() > (haveHeader ? kMaxRowBytes : kMaxHeaderBytes))
            throw InputError(tooLong(table.source, lineOf(*owned, row.data()), !haveHeader));
        if (commentRecord(row) || segmentRecord(row)) {
            if (segmentRecord(row)) {
                if (table.segmentNames.empty() && !table.rows.empty()) {
                    // Rows before the first segment header are a line too.
                    table.segmentNames.emplace_back();
                    segmentIds.emplace("", 0);
                    table.segments.assign(table.rows.size(), 0);
                }
                auto [it, added] = segmentIds.try_emplace(segmentName(row, ++segmentCount),
                                                          static_cast<std::uint32_t>(table.segmentNames.size()));
                if (added) table.segmentNames.push_back(it->first);
                segment = it->second;
            }
            table.records.push_back({table.rows.size(), row});
            continue;
        }
        if (!haveHeader) {
            table.delimiter = chooseDelimiter(row, decimal);
            if (splitRow(row, table.delimiter, cells, scratch) != std::string_view::npos)
                throw InputError("cannot read " + inQuotes(table.source) + ": line " +
                                 std::to_string(lineOf(*owned, row.data())) +
                                 ": the header has text after a closing quote");
            haveHeader = true;
            table.headerAt = table.records.size();
            if (!numbersOnly(cells)) {
                for (auto c : cells) table.header.emplace_back(c);
                table.headerRow = row;
                continue;
            }
            // No header row: the last comment before the data with a name
            // for each column names them (GMT writes its command after it).
            table.headerless = true;
            table.headerAt = 0;
            for (std::size_t k = table.records.size(); k-- > 0;) {
                if (!commentRecord(table.records[k].text)) continue;
                std::vector<std::string> names = namesFromComment(table.records[k].text, table.delimiter, cells.size());
                if (!names.empty()) {
                    table.header = std::move(names);
                    table.namesRecord = static_cast<long>(k);
                    break;
                }
            }
            if (table.header.empty())
                for (std::size_t c = 0; c < cells.size(); ++c) table.header.push_back(numberedColumn(c));
        }
        table.rows.push_back(row);
        if (segmentCount > 0) table.segments.push_back(segment);
    }
    if (!haveHeader)
        throw InputError(
            "cannot read " + inQuotes(table.source) + ": " +
            (table.records.empty() ? "the file is empty" : "it has comments only, no header or data rows"));
    for (std::size_t i = 0; i < table.header.size(); ++i) {
        if (table.header[i].empty())
            throw InputError("cannot read " + inQuotes(table.source) + ": column " + std::to_string(i + 1) +
                             " of the header has no name");
    }
    // Cell counts are checked here, once, so that later passes can index cells freely.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        std::size_t bad = 0;
        const std::size_t count = countCells(table.rows[r], table.delimiter, bad, cells, scratch);
        if (count != table.header.size())
            throw InputError("cannot read " + inQuotes(table.source) + ": line " + std::to_string(table.fileLine(r)) +
                             " has " + plural(count, "column") + ", the " +
                             (table.headerless ? "first row" : "header") + " has " +
                             std::to_string(table.header.size()));
        if (bad != std::string_view::npos)
            throw InputError("cannot read " + inQuotes(table.source) + ": line " + std::to_string(table.fileLine(r)) +
                             ", column " + inQuotes(table.header[bad]) + ": text after the closing quote");
    }
    return table;
}

namespace {

// Watches the bytes as they are read, so that a line beyond its limit stops
// the read before the whole of an endless or huge file is in memory.
class LineLimits {
public:
    explicit LineLimits(const std::string& source) : source_(source) {}

    void check(const std::string& text)
    {
        while (scanned_ < text.size()) {
            // Whole stretches between line ends at once; byte by byte only
            // until the first line that is not blank has ended.
            const char* at = text.data() + scanned_;
            const std::size_t left = text.size() - scanned_;
            const void* found = std::memchr(at, '\n', left);
            const std::size_t stretch = found ? static_cast<std::size_t>(static_cast<const char*>(found) - at) : left;
            if (!header_)
                for (std::size_t i = 0; i < stretch && blank_; ++i)
                    if (at[i] != ' ' && at[i] != '\t' && at[i] != '\r') blank_ = false;
            length_ += stretch;
            scanned_ += stretch;
            if (length_ > (header_ ? kMaxRowBytes : kMaxHeaderBytes) + 1)
                throw InputError(tooLong(source_, line_, !header_));
            if (!found) break;
            ++scanned_;
            ++line_;
            length_ = 0;
            if (!blank_) header_ = true;
            blank_ = true;
        }
    }

private:
    const std::string& source_;
    std::size_t scanned_ = 0, line_ = 1, length_ = 0;
    bool blank_ = true, header_ = false;
};

void readAll(FILE* file, std::string& text, const std::string& source, const ProgressCallback& progress,
             std::uint64_t size)
{
    LineLimits limits(source);
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        limits.check(text);
        if (progress) progress(text.size(), size);
    }
}

}  // namespace

CsvTable readCsv(const std::string& path, char decimal, const ProgressCallback& progress)
{
    std::string text;
    if (path == "-") {
        readAll(stdin, text, "standard input", progress, 0);
        return parseCsv("standard input", std::move(text), decimal);
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw InputError("cannot read " + inQuotes(path) + ": it is a folder");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw InputError("cannot read " + inQuotes(path) + ": " + std::strerror(errno));
    auto size = fs::file_size(path, ec);
    if (ec) size = 0;
    text.reserve(size);
    readAll(file.get(), text, path, progress, size);
    if (std::ferror(file.get())) throw InputError("cannot read " + inQuotes(path) + ": read error");
    return parseCsv(path, std::move(text), decimal);
}

Columns readColumns(const CsvTable& table, const std::vector<ColumnRequest>& requests, unsigned threads)
{
    Columns out;
    out.numbers.resize(requests.size());
    out.texts.resize(requests.size());
    for (std::size_t k = 0; k < requests.size(); ++k) {
        if (requests[k].numeric)
            out.numbers[k].resize(table.rows.size());
        else
            out.texts[k].ids.resize(table.rows.size());
    }
    // Blocks of rows read on the threads, each text column's names first
    // counted per block, then merged in block order: the same ids and names,
    // in order of first appearance, as one pass. A failure is the first
    // block's first, as in one pass.
    constexpr std::size_t kBlockRows = std::size_t(1) << 16;
    const std::size_t rowCount = table.rows.size();
    const std::size_t blocks =
        threads > 1 ? (rowCount + kBlockRows - 1) / kBlockRows : std::min<std::size_t>(rowCount, 1);
    const std::size_t blockRows = threads > 1 ? kBlockRows : rowCount;
    std::vector<std::vector<std::vector<std::string>>> blockNames(
        blocks, std::vector<std::vector<std::string>>(requests.size()));
    std::vector<std::exception_ptr> failures(blocks);
    forEachOnThreads(blocks, threads, [&](std::size_t b) {
        std::vector<std::unordered_map<std::string, std::uint32_t>> seen(requests.size());
        std::vector<std::string_view> cells;
        std::vector<std::string> last(requests.size());  // a quoted cell lives in scratch
        std::string scratch, number;
        const std::size_t end = std::min(rowCount, (b + 1) * blockRows);
        try {
            for (std::size_t r = b * blockRows; r < end; ++r) {
                splitRow(table.rows[r], table.delimiter, cells, scratch);
                for (std::size_t k = 0; k < requests.size(); ++k) {
                    std::string_view cell = cells[static_cast<std::size_t>(requests[k].index)];
                    if (!requests[k].numeric) {
                        // A line's rows come together: most rows name the
                        // line of the row before.
                        if (r > b * blockRows && cell == last[k]) {
                            out.texts[k].ids[r] = out.texts[k].ids[r - 1];
                            continue;
                        }
                        last[k] = cell;
                        auto [it, added] =
                            seen[k].try_emplace(std::string(cell), static_cast<std::uint32_t>(blockNames[b][k].size()));
                        if (added) blockNames[b][k].emplace_back(cell);
                        out.texts[k].ids[r] = it->second;
                        continue;
                    }
                    if (cell.empty() || isStarDummy(cell)) {
                        out.numbers[k][r] = std::nan("");
                        continue;
                    }
                    auto value = cellNumber(table, cell, number);
                    if (!value)
                        throw InputError("cannot read " + inQuotes(table.source) + ": line " +
                                         std::to_string(table.fileLine(r)) + ", column " +
                                         inQuotes(table.header[static_cast<std::size_t>(requests[k].index)]) + ": " +
                                         inQuotes(cell) +
                                         (isInfiniteNumber(cell) ? " is beyond the range of finite numbers"
                                                                 : " is not a number" + decimalHint(table, cell)));
                    out.numbers[k][r] = *value;
                }
            }
        } catch (...) {
            failures[b] = std::current_exception();
            return;
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    for (std::size_t k = 0; k < requests.size(); ++k) {
        if (requests[k].numeric) continue;
        auto& cat = out.texts[k];
        std::unordered_map<std::string, std::uint32_t> seen;
        std::vector<std::uint32_t> global;
        for (std::size_t b = 0; b < blocks; ++b) {
            global.clear();
            for (std::string& name : blockNames[b][k]) {
                auto [it, added] = seen.try_emplace(name, static_cast<std::uint32_t>(cat.names.size()));
                if (added) cat.names.push_back(std::move(name));
                global.push_back(it->second);
            }
            const std::size_t end = std::min(rowCount, (b + 1) * blockRows);
            for (std::size_t r = b * blockRows; r < end; ++r) cat.ids[r] = global[cat.ids[r]];
        }
    }
    return out;
}

std::vector<bool> numericColumns(const CsvTable& table)
{
    // One pass over the rows: a wide file must not be split once per column.
    const std::size_t width = table.header.size();
    std::vector<bool> numeric(width, false), decided(width, false);
    std::size_t open = width;
    std::vector<std::string_view> cells;
    std::string scratch, number;
    for (std::size_t r = 0; r < table.rows.size() && open > 0; ++r) {
        splitRow(table.rows[r], table.delimiter, cells, scratch);
        for (std::size_t c = 0; c < width; ++c) {
            if (decided[c] || cells[c].empty() || isStarDummy(cells[c])) continue;
            numeric[c] = cellNumber(table, cells[c], number).has_value();
            decided[c] = true;
            --open;
        }
    }
    return numeric;
}

void checkDelimitedOutput(const std::string& outPath)
{
    if (const char* format = lineFormatOfPath(outPath))
        throw InputError("cannot write '" + outPath + "' as " + format +
                         ": this run writes delimited text (CSV or columns between blanks); " + format +
                         " is written by filter and transform");
}

void writeCsvColumns(const std::vector<std::string>& names, const std::vector<std::vector<double>>& columns,
                     const std::string& outPath, const std::vector<NumberFormat>& formats,
                     const std::vector<std::string>& labels)
{
    OutputFile out(outPath);
    std::string& b = out.buffer();
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (c) b.push_back(',');
        appendDelimitedCell(b, names[c], ',');
    }
    b.push_back('\n');
    std::size_t n = !labels.empty() ? labels.size() : columns.empty() ? 0 : columns[0].size();
    for (std::size_t r = 0; r < n; ++r) {
        if (!labels.empty()) appendDelimitedCell(b, labels[r], ',');
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c || !labels.empty()) b.push_back(',');
            if (!std::isnan(columns[c][r]))
                appendNumber(b, columns[c][r], c < formats.size() ? formats[c] : NumberFormat{});
        }
        b.push_back('\n');
        out.maybeFlush();
    }
    out.commit();
}

}  // namespace brisandel
