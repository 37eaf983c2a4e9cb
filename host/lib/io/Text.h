// Small text helpers the readers and writers share for names and messages.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace brisandel {

// 'name' for a message. Built by appending: g++ 12 misreads
// "literal" + std::string&& as a possibly overlapping copy (-Wrestrict).
inline std::string inQuotes(std::string_view s)
{
    std::string q(1, '\'');
    q += s;
    q += '\'';
    return q;
}

// Column and channel names match whatever their case.
inline bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "1 line", "2 lines".
inline std::string plural(std::size_t n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Text in double quotes, each quote in it doubled, as delimited text
// writes a cell that holds its delimiter or a quote.
inline void appendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// A record read from a file written on Windows keeps no CR.
inline std::string_view withoutCr(std::string_view s)
{
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// Blanks around a delimited cell are no part of it. Most cells have none:
// those are told at once.
inline std::string_view trimBlanks(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (s.empty() || (!blank(s.front()) && !blank(s.back()))) return s;
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Blanks of a fixed-width or blank-separated record, CR included.
inline bool blankOrCr(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A record of blanks (or none) is no row.
inline bool blankRecord(std::string_view s) { return std::all_of(s.begin(), s.end(), blankOrCr); }

inline std::string_view trimBlanksAndCr(std::string_view s)
{
    while (!s.empty() && blankOrCr(s.front())) s.remove_prefix(1);
    while (!s.empty() && blankOrCr(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace brisandel
