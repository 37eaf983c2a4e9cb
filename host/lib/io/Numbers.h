// Number text in C notation, independent of the process locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brisandel {

// Reads a whole cell: blanks around the number are allowed, a leading '+'
// too; anything else left over makes it no number. "nan" reads as NaN.
// Infinities ("inf", "infinity") and values beyond the range of a double
// ("1e400") are no number either: nothing downstream can use them, and
// taking them as gaps would hide them. Underflow reads as the nearest value.
std::optional<double> parseNumber(std::string_view text);
// The same for the loops that read every cell of a survey: no optional to
// build and take apart per number. On false, value is unspecified.
bool parseNumber(std::string_view text, double& value);

// True for text that is a number except that it is infinite or beyond the
// range of a double; for messages.
bool isInfiniteNumber(std::string_view text);

// A cell of stars only ("*", "********"): the dummy of XYZ files and of
// Fortran fields a value did not fit, common in exported text of any
// format; a gap wherever a number is read.
inline bool isStarDummy(std::string_view cell)
{
    if (cell.empty()) return false;
    for (char c : cell)
        if (c != '*') return false;
    return true;
}

// Shortest text that reads back as the same double ("0.1", "1e-05", "-0").
std::string formatNumber(double value);
void appendNumber(std::string& out, double value);

// How computed numbers are written: `digits` significant digits (1 to 17,
// trailing zeros dropped) or, for 0, the shortest text that reads back;
// plain is the shortest text without an exponent (coordinates: "500000",
// not "5e+05"), whatever the digits. Eight digits by default: more than the
// physics of a survey supports, fewer than the noise of the arithmetic.
inline constexpr int kComputedDigits = 8;
struct NumberFormat {
    int digits = kComputedDigits;
    bool plain = false;
};
void appendNumber(std::string& out, double value, NumberFormat format);
// The same written at out, for a format that is not plain: at most
// kNumberRoom characters. Returns their end.
inline constexpr std::size_t kNumberRoom = 32;
char* writeNumber(char* out, double value, NumberFormat format);

}  // namespace brisandel
