// What delimited text tables share beyond splitting cells: comment ('#')
// and GMT segment ('>') records, the delimiter read off the first row, and
// tables without a header row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisandel {

// The delimiter that stands for any run of spaces and tabs.
inline constexpr char kBlanks = ' ';

// A '#' first (after blanks): a comment.
bool commentRecord(std::string_view record);

// A '>' first: a GMT segment header, which starts a new line.
bool segmentRecord(std::string_view record);

// The name of the line a segment header starts: what follows -L, else its
// first word that is no option (-Z12, -W1p), else "segment N" for the
// file's Nth segment.
std::string segmentName(std::string_view record, std::size_t ordinal);

// The delimiter of a table from its first row: ',' where the row has one
// outside quotes (never with decimal commas), else ';', else a tab (but
// blanks for numbers that only blanks make cells of), else blanks where
// there are several words, else ','.
char chooseDelimiter(std::string_view row, char decimal);

// A row of numbers only (in either decimal notation): the table has no
// header row and this is its first data row.
bool numbersOnly(const std::vector<std::string_view>& cells);

// The column names a comment gives ("# x y gravity"): its cells after the
// '#' split as data rows are, when there are `count` of them, none empty;
// else none.
std::vector<std::string> namesFromComment(std::string_view comment, char delimiter, std::size_t count);

// A cell of delimited text, as every writer of it writes one: quoted where
// it holds the delimiter (any blank for kBlanks), a quote or a line end,
// each quote in it doubled.
void appendDelimitedCell(std::string& out, std::string_view text, char delimiter);

// Names for columns without a header: column1, column2, ...
std::string numberedColumn(std::size_t index);

// The text of the quoted cell opened at row[open], a doubled quote read as
// one (then unescaped into scratch, which must have room reserved for the
// row so that earlier views into it stay valid); `close` is the index of its
// closing quote, or row.size() when it runs to the end.
std::string_view quotedCell(std::string_view row, std::size_t open, std::string& scratch, std::size_t& close);

// splitRow for kBlanks: cells are separated by runs of blanks, blanks at the
// row's ends separate nothing; quotes as splitRow.
std::size_t splitBlanks(std::string_view row, std::vector<std::string_view>& cells, std::string& scratch);

}  // namespace brisandel
