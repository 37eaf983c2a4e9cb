#include "Numbers.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The powers of ten a double holds exactly.
constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal ("-12.5", "4.3e-05", "6000025") whose digits m, at most
// 19 of them, and exponent k make m * 10^k with m at most 2^53 and |k| at
// most 22: m and 10^|k| are doubles exactly, so one multiplication or
// division rounds once, to what from_chars gives. False for any other
// text, which from_chars reads.
bool quickDecimal(std::string_view text, double& value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    auto digit = [&p, end] { return p != end && static_cast<unsigned>(*p - '0') < 10; };
    std::uint64_t m = 0;
    int count = 0, scale = 0;
    const char* const start = p;
    for (; digit(); ++p, ++count) m = m * 10 + static_cast<unsigned>(*p - '0');
    bool any = p != start;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        for (; digit(); ++p, ++count) m = m * 10 + static_cast<unsigned>(*p - '0');
        scale = -static_cast<int>(p - fraction);
        any = any || p != fraction;
    }
    if (!any || count > 19) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        const char* const exponent = p;
        int x = 0;
        for (; digit() && p - exponent < 4; ++p) x = x * 10 + (*p - '0');
        if (p == exponent) return false;
        scale += down ? -x : x;
    }
    if (p != end || m > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return false;
    const double v = scale < 0 ? static_cast<double>(m) / kTens[-scale] : static_cast<double>(m) * kTens[scale];
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool parseNumber(std::string_view text, double& value)
{
    if (quickDecimal(text, value)) return true;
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

namespace {
constexpr int kMostQuickDigits = 12;

// v below 10^8 as eight digits, the first in the lowest byte, worked out in
// a register: two lanes of four digits, four of two, eight of one.
std::uint64_t eightDigits(std::uint32_t v)
{
    std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;  // x / 100 below 10^4
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;  // x / 10 below 100
    x = tens | ((x - tens * 10) << 8);
    return x | 0x3030303030303030ULL;
}

// The exponent of a %g text, at least two digits.
char* putExponent(char* out, int e)
{
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const int x = e < 0 ? -e : e;
    if (x >= 100) *out++ = static_cast<char>('0' + x / 100);
    *out++ = static_cast<char>('0' + x / 10 % 10);
    *out++ = static_cast<char>('0' + x % 10);
    return out;
}

// The `digits` (at most 8) digits in the low bytes of d, `count` of them
// without trailing zeros, as %g places them for the decimal exponent e.
// Whole words are stored and the text moved on by what is kept: at most
// 18 bytes from out are written, within kNumberRoom.
char* placeEight(char* out, std::uint64_t d, int count, int e, int digits)
{
    if (e < -4 || e >= digits) {
        *out++ = static_cast<char>(d & 0xFF);
        if (count > 1) {
            *out = '.';
            const std::uint64_t rest = d >> 8;
            std::memcpy(out + 1, &rest, 8);
            out += count;
        }
        return putExponent(out, e);
    }
    if (e < 0) {
        std::memcpy(out, "0.000", 5);
        out += 1 - e;
        std::memcpy(out, &d, 8);
        return out + count;
    }
    // The integer part: its digits past `count` are zeros.
    std::memcpy(out, &d, 8);
    out += e + 1;
    if (count > e + 1) {
        *out = '.';
        const std::uint64_t rest = d >> (8 * (e + 1));
        std::memcpy(out + 1, &rest, 8);
        out += count - e;
    }
    return out;
}

// printf's "%.*g" of a normal, nonzero value with 1 to kMostQuickDigits
// digits, in a few operations: |value| is scaled by one exact power of ten
// to t in [10^(digits-1), 10^digits), whose one rounding lies within 10^digits
// times 2^-53 of the exact product; rounded to the nearest integer that is
// the text's digits, unless t lies so near a half that the exact product may
// lie on its other side (a tie among them): then this returns null and
// to_chars decides. to_chars with a precision works digit by digit from
// the value's bits and took most of the time of writing a survey.
char* quickGeneral(char* out, double value, int digits)
{
    const double a = std::fabs(value);
    if (!(a >= DBL_MIN) || !(a <= DBL_MAX) || digits < 1 || digits > kMostQuickDigits) return nullptr;
    // floor(binary log10 2), from the binary exponent of the normal a: the
    // decimal exponent, or one below it.
    const int binary = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
    int e = (binary * 78913) >> 18;
    const double high = kTens[digits], low = kTens[digits - 1];
    double t = 0.0;
    for (int tries = 0;; ++tries) {
        const int k = digits - 1 - e;
        if (k > 22 || k < -22 || tries == 3) return nullptr;
        t = k >= 0 ? a * kTens[k] : a / kTens[-k];
        if (t >= high)
            ++e;
        else if (t < low)
            --e;
        else
            break;
    }
    // t is positive and below 2^40: converting truncates it to its floor.
    auto m = static_cast<std::uint64_t>(t);
    const double fraction = t - static_cast<double>(m);
    if (std::fabs(fraction - 0.5) <= high * 0x1p-50) return nullptr;
    m += fraction > 0.5 ? 1 : 0;
    if (m == static_cast<std::uint64_t>(high)) {
        m = static_cast<std::uint64_t>(low);
        ++e;
    }
    int count = digits;  // without trailing zeros
    for (std::uint64_t rest = m; count > 1 && rest % 10 == 0; rest /= 10) --count;
    if (value < 0) *out++ = '-';
    if (digits <= 8)
        return placeEight(out, eightDigits(static_cast<std::uint32_t>(m)) >> (8 * (8 - digits)), count, e, digits);
    // The digits go straight to their places, last first, with the point
    // after the first `point` of them (none for 0).
    for (int i = digits; i > count; --i) m /= 10;
    auto put = [&out, &m, count](int point) {
        for (int i = count - 1; i >= 0; --i, m /= 10)
            out[i < point || point == 0 ? i : i + 1] = static_cast<char>('0' + m % 10);
        if (point > 0 && point < count) out[point] = '.';
        out += count + (point > 0 && point < count ? 1 : 0);
    };
    if (e < -4 || e >= digits) {
        put(1);
        out = putExponent(out, e);
    } else if (e >= 0) {
        put(e + 1);
        // Zeros up to the point where the digits end before it.
        for (int i = count; i <= e; ++i) *out++ = '0';
    } else {
        std::memcpy(out, "0.000", 5);
        out += 1 - e;
        put(0);
    }
    return out;
}

}  // namespace

char* writeNumber(char* out, double value, NumberFormat format)
{
    if (format.digits > 0) {
        if (char* end = quickGeneral(out, value, format.digits)) return end;
        return std::to_chars(out, out + kNumberRoom, value, std::chars_format::general, format.digits).ptr;
    }
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

void appendNumber(std::string& out, double value, NumberFormat format)
{
    if (!format.plain) {
        // Written in place: text made on the stack and copied would be
        // read back before its bytes are stored.
        const std::size_t at = out.size();
        out.resize(at + kNumberRoom);
        out.resize(static_cast<std::size_t>(writeNumber(out.data() + at, value, format) - out.data()));
        return;
    }
    char buffer[400];  // a plain double's longest text
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, r.ptr);
}

std::string formatNumber(double value)
{
    std::string out;
    appendNumber(out, value);
    return out;
}

}  // namespace brisandel
