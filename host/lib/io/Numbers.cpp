#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace brisandel {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Any number text, infinities and values beyond the range of a double
// (read as infinities) included.
std::optional<double> parseAny(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ptr != end) return std::nullopt;
    // Out of range: from_chars leaves value untouched; take what strtod would
    // give (overflow to infinity, underflow to zero) only for a well-formed
    // number, which is what ptr == end already says.
    if (ec == std::errc::result_out_of_range) {
        std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}
}  // namespace

bool parseNumber(std::string_view text, double& value)
{
    // Most cells are a plain finite number: read at once; anything else
    // (blanks, '+', out of range, no number) goes the long way.
    if (!text.empty() && text.front() != '+' && !isBlank(text.front())) {
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (ptr == end && ec == std::errc() && !std::isinf(value)) return true;
    }
    const auto any = parseAny(text);
    if (!any || std::isinf(*any)) return false;
    value = *any;
    return true;
}

std::optional<double> parseNumber(std::string_view text)
{
    double value = 0.0;
    if (!parseNumber(text, value)) return std::nullopt;
    return value;
}

bool isInfiniteNumber(std::string_view text)
{
    auto value = parseAny(text);
    return value && std::isinf(*value);
}

void appendNumber(std::string& out, double value)
{
    char buffer[32];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 32 characters always hold the shortest form of a double
    out.append(buffer, ptr);
}

void appendNumber(std::string& out, double value, NumberFormat format)
{
    char buffer[400];  // a plain double's longest text
    std::to_chars_result r;
    if (format.plain)
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    else if (format.digits > 0)
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, format.digits);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

std::string formatNumber(double value)
{
    std::string out;
    appendNumber(out, value);
    return out;
}

}  // namespace brisandel
