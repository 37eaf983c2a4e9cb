/*
 * Classifies the records of delimited text, picks a row's delimiter, splits rows at blanks and
 * quotes cells for writing; nothing is kept between calls. chooseDelimiter tries splits and judges
 * their cells with numbersOnly, while splitRow hands rows with kBlanks back to splitBlanks, and
 * both leave quoted cells to quotedCell. The cells are views into the row or the caller's scratch,
 * so they last only as long as both stay unchanged.
 */
#include "Delimited.h"

#include "Csv.h"
#include "Numbers.h"
#include "Text.h"

#include <algorithm>
#include <cctype>

namespace brisandel {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The first character that is no blank or CR, or '\0': every record of a
// file is asked whether it is a comment or a segment header.
char firstMark(std::string_view record)
{
    for (const char c : record)
        if (!blank(c) && c != '\r') return c;
    return '\0';
}

bool hasUnquoted(std::string_view row, char c)
{
    bool quoted = false;
    for (char x : row) {
        // A doubled quote flips the state twice, so text after an escaped quote still counts as
        // quoted.
        if (x == '"')
            quoted = !quoted;
        else if (x == c && !quoted)
            return true;
    }
    return false;
}

}  // namespace

bool commentRecord(std::string_view record) { return firstMark(record) == '#'; }

bool segmentRecord(std::string_view record) { return firstMark(record) == '>'; }

// The record must hold its '>' mark, since one character is dropped unconditionally. A -L label
// comes first, then the first word that is no option, then the ordinal.
std::string segmentName(std::string_view record, std::size_t ordinal)
{
    record = trimBlanksAndCr(record);
    record.remove_prefix(1);
    std::vector<std::string_view> words;
    std::string scratch;
    splitBlanks(record, words, scratch);
    // GMT's -L"text" may hold blanks: the label runs to its closing quote.
    const std::size_t label = record.find("-L");
    if (label != std::string_view::npos && (label == 0 || blank(record[label - 1]))) {
        std::string_view rest = record.substr(label + 2);
        if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
            const char quote = rest.front();
            rest.remove_prefix(1);
            // Without a closing quote, find gives npos and the label runs to the record's end.
            rest = rest.substr(0, rest.find(quote));
        } else {
            rest = rest.substr(0, std::min(rest.find(' '), rest.find('\t')));
        }
        if (!trimBlanksAndCr(rest).empty()) return std::string(trimBlanksAndCr(rest));
    }
    for (std::string_view w : words) {
        // A letter must follow the '-', so "-Z3" is passed over but "-5" can be a name.
        const bool option = w.size() >= 2 && w[0] == '-' && std::isalpha(static_cast<unsigned char>(w[1]));
        if (!option && !w.empty()) return std::string(w);
    }
    return "segment " + std::to_string(ordinal);
}

char chooseDelimiter(std::string_view row, char decimal)
{
    // With a decimal comma, "1,5;2,5" must not split at its commas, so they are not tried.
    if (decimal != ',' && hasUnquoted(row, ',')) return ',';
    if (hasUnquoted(row, ';')) return ';';
    std::vector<std::string_view> words, cells;
    std::string scratch;
    splitBlanks(row, words, scratch);
    if (hasUnquoted(row, '\t')) {
        // Numbers with tabs and spaces between them: blanks, as GMT reads
        // them.
        std::string tabScratch;
        // A scratch of its own: splitRow clears the one it is given, and words may still point
        // into the other.
        splitRow(row, '\t', cells, tabScratch);
        // Tabs stay when their cells are numbers already: "1", tab, tab, "3" keeps its empty
        // middle cell, which a split at blanks would lose.
        return !numbersOnly(cells) && numbersOnly(words) ? kBlanks : '\t';
    }
    return words.size() > 1 ? kBlanks : ',';
}

bool numbersOnly(const std::vector<std::string_view>& cells)
{
    // Empty cells are gaps: a header would need a name there.
    std::string text;
    bool any = false;
    for (std::string_view cell : cells) {
        if (cell.empty()) continue;
        any = true;
        if (parseNumber(cell)) continue;
        text.assign(cell);
        std::replace(text.begin(), text.end(), ',', '.');
        // A decimal comma is accepted by a second parse, "1,5" as "1.5"; a cell that also has a
        // point, such as "1.234,5", is refused.
        if (cell.find('.') != std::string_view::npos || !parseNumber(text)) return false;
    }
    return any;
}

std::vector<std::string> namesFromComment(std::string_view comment, char delimiter, std::size_t count)
{
    comment = trimBlanksAndCr(comment);
    comment.remove_prefix(1);
    std::vector<std::string_view> cells;
    std::string scratch;
    splitRow(trimBlanksAndCr(comment), delimiter, cells, scratch);
    // A comment gives names only when it splits into exactly count cells, none of them empty;
    // otherwise the result is empty.
    if (cells.size() != count) return {};
    std::vector<std::string> names;
    for (std::string_view cell : cells) {
        if (cell.empty()) return {};
        names.emplace_back(cell);
    }
    return names;
}

void appendDelimitedCell(std::string& out, std::string_view text, char delimiter)
{
    const bool quotes =
        text.find_first_of("\"\r\n") != std::string_view::npos ||
        (delimiter == kBlanks ? text.find_first_of(" \t") : text.find(delimiter)) != std::string_view::npos;
    if (quotes)
        appendQuoted(out, text);
    else
        out.append(text);
}

std::string numberedColumn(std::size_t index) { return "column" + std::to_string(index + 1); }

std::size_t splitBlanks(std::string_view row, std::vector<std::string_view>& cells, std::string& scratch)
{
    cells.clear();
    scratch.clear();
    // Unescaped cells together never exceed the row, so scratch does not reallocate under views
    // already in cells.
    scratch.reserve(row.size());
    std::size_t bad = std::string_view::npos;
    std::size_t i = 0;
    while (true) {
        while (i < row.size() && (blank(row[i]) || row[i] == '\r')) ++i;
        if (i >= row.size()) return bad;
        if (row[i] != '"') {
            const std::size_t start = i;
            while (i < row.size() && !blank(row[i]) && row[i] != '\r') ++i;
            cells.push_back(row.substr(start, i - start));
            continue;
        }
        // Quoted (scratch has room reserved above).
        std::size_t j = 0;
        cells.push_back(quotedCell(row, i, scratch, j));
        i = j < row.size() ? j + 1 : j;
        if (i < row.size() && !blank(row[i]) && row[i] != '\r') {
            if (bad == std::string_view::npos) bad = cells.size() - 1;
            while (i < row.size() && !blank(row[i])) ++i;
        }
    }
}

// open is the opening quote's index; close becomes the closing quote's, or the row's size if there
// is none. Only a cell with doubled quotes is copied to scratch, where the caller must have
// reserved room.
std::string_view quotedCell(std::string_view row, std::size_t open, std::string& scratch, std::size_t& close)
{
    bool escaped = false;
    std::size_t j = open + 1;
    while (j < row.size()) {
        if (row[j] == '"') {
            if (j + 1 < row.size() && row[j + 1] == '"') {
                escaped = true;
                j += 2;
                continue;
            }
            break;
        }
        ++j;
    }
    close = j;
    std::string_view cell = row.substr(open + 1, j - open - 1);
    if (!escaped) return cell;
    const std::size_t begin = scratch.size();
    for (std::size_t k = 0; k < cell.size(); ++k) {
        scratch.push_back(cell[k]);
        // Skips the second quote of each pair: a""b becomes a"b.
        if (cell[k] == '"') ++k;
    }
    return std::string_view(scratch).substr(begin);
}

}  // namespace brisandel
