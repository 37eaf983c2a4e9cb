// Profile tables: CSV with a header row. The whole file is kept as read, so
// that the output repeats every input column exactly as it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Delimited.h"
#include "Numbers.h"

namespace brisandel {

// Size limits of what is read: a header line up to 1 MiB, any other line up
// to 64 MiB. A file without line ends (a device, a binary file) is refused
// as soon as it passes them instead of being read whole into memory.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;
inline constexpr std::size_t kMaxRowBytes = std::size_t(64) << 20;

struct CsvTable {
    std::string source;  // the file name, for messages
    // The file's bytes, on the heap and shared: the views below point into
    // it and must stay valid when the table is moved or copied (a short
    // string's bytes would move with it).
    std::shared_ptr<const std::string> text;
    char delimiter = ',';
    // ',' for numbers written with a decimal comma (between fields of ';',
    // tab or blanks): read so, and the added column written so.
    char decimal = '.';
    std::vector<std::string> header;     // column names, unquoted and trimmed
    std::string_view headerRow;          // the header as written; empty without one
    std::vector<std::string_view> rows;  // data rows as written, no line ending

    // Comment ('#') and segment header ('>') records as written, each with
    // the data row it comes before (rows.size(): after the last), in file
    // order: written back in place. The first headerAt come before the
    // header row.
    struct Record {
        std::size_t before = 0;
        std::string_view text;
    };
    std::vector<Record> records;
    std::size_t headerAt = 0;
    // No header row: the comment records[namesRecord] named the columns, or
    // (-1) they are numbered.
    bool headerless = false;
    long namesRecord = -1;
    // The lines that segment headers name: per row an index into
    // segmentNames ("" before the first); both empty without segments.
    std::vector<std::uint32_t> segments;
    std::vector<std::string> segmentNames;

    // 1-based line number of a data row in the file; counted only when a
    // message needs it.
    std::size_t fileLine(std::size_t row) const;
    // Per row, its line in the file the table was made from, when that was
    // not this text (a table made from another format); else empty.
    std::vector<std::uint64_t> rowFileLines;

    // Index of the column with this name (case-insensitive), or -1.
    long find(std::string_view name) const;
};

// How far a read or a write is: done of total (bytes, rows); total 0: not
// known.
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads a whole file (or standard input for "-"): delimited text as the
// streaming reader takes it (CsvReader in io/LineFormat.h): a header row or
// numbers from the first row on, comments, segment headers. Every data row
// must have as many cells as the first; blank lines are skipped. decimal:
// ',' when numbers are written with a decimal comma, which is then no
// delimiter. progress: bytes read of the file's size. Throws InputError.
CsvTable readCsv(const std::string& path, char decimal = '.', const ProgressCallback& progress = {});
CsvTable parseCsv(std::string source, std::string text, char decimal = '.');

// Splits one row into cells (quotes removed, blanks around cells trimmed).
// Returns the index of the first cell with text after its closing quote
// (kept as a cell of its quoted part), or npos when every cell is sound.
std::size_t splitRow(std::string_view row, char delimiter, std::vector<std::string_view>& cells, std::string& scratch);

// What splitRow gives, without splitting the whole row into a list where
// that is not needed: a row without quotes is scanned in place; cells and
// scratch serve the others. cellOf is cell `index` (empty past the last);
// countCells the number of cells, with splitRow's result in bad.
std::string_view cellOf(std::string_view row, char delimiter, std::size_t index, std::vector<std::string_view>& cells,
                        std::string& scratch);
std::size_t countCells(std::string_view row, char delimiter, std::size_t& bad, std::vector<std::string_view>& cells,
                       std::string& scratch);

// Where the first `count` cells of a row end, for ',', ';' or a tab as the
// delimiter: ends[k] is the offset of the delimiter after cell k, or the
// row's size for its last cell. False when a quote comes before the end of
// cell count - 1 (splitRow reads those rows) or the row has fewer cells.
bool plainCellEnds(std::string_view row, char delimiter, std::size_t count, std::size_t* ends);

// One numeric column per requested index; an empty cell or "nan" gives NaN,
// any other text that is no number throws InputError naming file, line and
// column. Text columns (for example the line name) come back as a number per
// row into a list of their distinct texts, in order of first appearance.
struct ColumnRequest {
    long index = -1;
    bool numeric = true;
};
struct Columns {
    std::vector<std::vector<double>> numbers;  // per request, NaN for text requests' slots
    struct Category {
        std::vector<std::uint32_t> ids;  // per row
        std::vector<std::string> names;  // per id
    };
    std::vector<Category> texts;  // per request, empty for numeric ones
};
// threads: blocks of rows read on that many threads, with the same result.
Columns readColumns(const CsvTable& table, const std::vector<ColumnRequest>& requests, unsigned threads = 1);

// Per column: true when its first non-empty cell reads as a number.
std::vector<bool> numericColumns(const CsvTable& table);

// Throws InputError for an output path whose extension names a format
// other than delimited text (.xyz, .dat): for tables of their own rows.
void checkDelimitedOutput(const std::string& outPath);

// A table built from columns (the demo's output), through an OutputFile;
// a NaN is an empty cell.
// formats: one per column, or none for the shortest text everywhere.
// labels: when given, one text per row, written as the first column (named
// by names' first) before the columns of numbers.
void writeCsvColumns(const std::vector<std::string>& names, const std::vector<std::vector<double>>& columns,
                     const std::string& outPath, const std::vector<NumberFormat>& formats = {},
                     const std::vector<std::string>& labels = {});

}  // namespace brisandel
