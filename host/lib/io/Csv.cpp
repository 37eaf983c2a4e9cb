#include "Csv.h"

#include "core/Errors.h"
#include "Delimited.h"
#include "LineFormat.h"
#include "Numbers.h"
#include "OutputFile.h"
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
#include <memory>

namespace brisandel {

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
