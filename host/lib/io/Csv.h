// Delimited text's cells (CSV, and ';', tab or blank separated), as the line
// readers split them; the limits of what is read; tables written from
// columns.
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

// Size limits of what the line source reads: a header line up to 1 MiB, any
// other line up to 64 MiB. A file without line ends (a device, a binary
// file) is refused as soon as it passes them instead of being read whole
// into memory.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;
inline constexpr std::size_t kMaxRowBytes = std::size_t(64) << 20;

// How far a read or a write is: done of total (bytes, rows); total 0: not
// known.
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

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
