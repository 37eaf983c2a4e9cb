/*
 * Implements the string class over a std::string, turning null text into an empty string
 * throughout. Formatting and resource loading build their result in a separate string and store it
 * afterwards, so arguments may point into the old contents and a failed load leaves them intact.
 */
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "Internal.h"

namespace {

_locale_t ClassicLocale()
{
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return c;
}

// In the "C" locale, whatever the process's locale is, so "%f" always
// writes "." as the decimal point.
std::string FormatC(const char* format, va_list args)
{
    if (format == nullptr) return {};
    // Measuring consumes a va_list, so it works on a copy and leaves args for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int n = _vscprintf_l(format, ClassicLocale(), copy);
    va_end(copy);
    if (n <= 0) return {};
    // One extra byte for the terminator: "%d" with 42 measures 2, allocates 3 and is trimmed back
    // to 2.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    _vsnprintf_l(out.data(), out.size(), format, ClassicLocale(), args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

CString::CString(const char* text) : m_str(text != nullptr ? text : "") {}

CString::CString(const char* text, int length)
{
    if (text != nullptr && length > 0) m_str.assign(text, static_cast<std::size_t>(length));
}

CString& CString::operator=(const char* text)
{
    // The text may point into this string.
    std::string t(text != nullptr ? text : "");
    m_str.swap(t);
    return *this;
}

void CString::FormatV(const char* format, va_list args) { m_str = FormatC(format, args); }

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_str = FormatC(format, args);
    va_end(args);
}

BOOL CString::LoadString(UINT id)
{
    std::string text;
    if (!AfxLoadStringResource(id, text)) return FALSE;
    m_str.swap(text);
    return TRUE;
}

// Null compares equal to an empty string.
bool operator==(const CString& a, const char* b) { return a.str() == (b != nullptr ? b : ""); }

bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
