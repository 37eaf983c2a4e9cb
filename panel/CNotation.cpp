#include "CNotation.h"

#include <cstdio>
#include <cstdlib>
#include <locale.h>

#ifdef _WIN32

#include <charconv>

namespace {

_locale_t ClassicLocale()
{
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return c;
}

}  // namespace

double StrtodC(const char* text, const char** stop)
{
    char* end = nullptr;
    const double value = _strtod_l(text, &end, ClassicLocale());
    if (stop != nullptr) *stop = end != nullptr ? end : text;
    return value;
}

// The Windows C runtime writes three exponent digits; std::to_chars with a
// precision is "%.*g" of the C locale by definition, two or more digits as
// on Linux.
std::string FormatG15C(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

#else

namespace {

locale_t ClassicLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

double StrtodC(const char* text, const char** stop)
{
    char* end = nullptr;
    const double value = strtod_l(text, &end, ClassicLocale());
    if (stop != nullptr) *stop = end != nullptr ? end : text;
    return value;
}

std::string FormatG15C(double value)
{
    char buf[64];
    const locale_t previous = uselocale(ClassicLocale());
    std::snprintf(buf, sizeof buf, "%.*g", 15, value);
    uselocale(previous);
    return buf;
}

#endif
