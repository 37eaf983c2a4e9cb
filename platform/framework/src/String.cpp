/*
 * Implements a byte string on top of std::string, with int lengths and indexes and with null C
 * strings mostly read as empty text. Formatting goes through FormatC, which gives a finished
 * std::string to Format, FormatV and AppendFormat. Left and Right reduce to Mid, which does the
 * clamping. Edits given a bad index either clamp it or do nothing. Case changes and trimming look
 * at ASCII characters alone, so the locale has no effect on them.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Internal.h"

CString::CString(const char* text) : m_str(text != nullptr ? text : "") {}

CString::CString(const char* text, int length)
{
    // Exactly length bytes are copied, embedded NULs included, so text must have that many
    // readable bytes. Null or a length of zero or less leaves the string empty.
    if (text != nullptr && length > 0) m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat)
{
    if (repeat > 0) m_str.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* text)
{
    // The text may point into this string.
    std::string t(text != nullptr ? text : "");
    m_str.swap(t);
    return *this;
}

CString& CString::operator=(char ch)
{
    m_str.assign(1, ch);
    return *this;
}

char CString::GetAt(int index) const
{
    return (index >= 0 && index < GetLength()) ? m_str[static_cast<size_t>(index)] : '\0';
}

void CString::SetAt(int index, char ch)
{
    if (index >= 0 && index < GetLength()) m_str[static_cast<size_t>(index)] = ch;
}

// Formats in the "C" locale, whatever the thread's or process's locale is,
// so "%f" always writes "." as the decimal point.
static std::string FormatC(const char* format, va_list args)
{
    if (format == nullptr) return {};
    // uselocale changes the calling thread alone, and the previous locale must be put back before
    // returning.
    locale_t previous = uselocale(afx::CLocale());
    // The first vsnprintf uses up the copy, because args must still be unread if a second pass is
    // needed.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    // n is the full length without the terminator, even when small was too short: a 300-character
    // result gives n = 300 and takes the second branch. A negative n is a formatting error and
    // yields an empty string.
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // vsnprintf also writes a terminator, so the buffer is one byte longer for the call and is
        // then cut back to n.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    uselocale(previous);
    return out;
}

void CString::FormatV(const char* format, va_list args) { m_str = FormatC(format, args); }

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is complete before m_str changes, so an argument may point into this string's own
    // text.
    m_str = FormatC(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_str += FormatC(format, args);
    va_end(args);
}

CString& CString::operator+=(const CString& text)
{
    m_str += text.m_str;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    // Appends from a copy, so text may point into this string.
    if (text != nullptr) m_str += std::string(text);
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_str += ch;
    return *this;
}

int CString::Compare(const char* text) const { return std::strcmp(m_str.c_str(), text != nullptr ? text : ""); }

int CString::CompareNoCase(const char* text) const
{
    return strcasecmp_l(m_str.c_str(), text != nullptr ? text : "", afx::CLocale());
}

static int Pos(size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }

int CString::Find(char ch, int start) const
{
    // A start equal to the length is allowed: an empty text is found there, a character is not.
    if (start < 0 || start > GetLength()) return -1;
    return Pos(m_str.find(ch, static_cast<size_t>(start)));
}

int CString::Find(const char* text, int start) const
{
    if (text == nullptr || start < 0 || start > GetLength()) return -1;
    return Pos(m_str.find(text, static_cast<size_t>(start)));
}

int CString::ReverseFind(char ch) const { return Pos(m_str.rfind(ch)); }

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    // first is clamped before count, since the limit on count depends on it. For "hello", Mid(3,
    // 10) gives first = 3 and count = 2, so "lo"; Mid(-2, 3) starts at 0 and still takes three
    // characters.
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

int CString::Replace(char oldCh, char newCh)
{
    int n = 0;
    for (char& c : m_str)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

int CString::Replace(const char* oldText, const char* newText)
{
    // An empty pattern would match without moving at forward, and the loop below would not end.
    if (oldText == nullptr || *oldText == '\0') return 0;
    const std::string from(oldText), to(newText != nullptr ? newText : "");
    std::string out;
    int n = 0;
    size_t at = 0;
    // The search resumes behind each match in the old text, so inserted text is not searched
    // again: replacing "a" by "aa" in "aba" gives "aabaa" and returns 2.
    for (size_t p; (p = m_str.find(from, at)) != std::string::npos; at = p + from.size(), ++n)
        out.append(m_str, at, p - at).append(to);
    out.append(m_str, at, std::string::npos);
    m_str.swap(out);
    return n;
}

int CString::Remove(char ch)
{
    size_t before = m_str.size();
    // std::remove only moves the kept characters forward; erase then cuts off the leftover tail.
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char ch)
{
    // A negative index inserts at the front and one past the end appends.
    index = std::clamp(index, 0, GetLength());
    m_str.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    index = std::clamp(index, 0, GetLength());
    if (text != nullptr) m_str.insert(static_cast<size_t>(index), std::string(text));
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // erase itself limits count to the characters that remain, so a large count deletes to the
    // end.
    if (index >= 0 && index < GetLength() && count > 0)
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < m_str.size() && IsSpace(m_str[i])) ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsSpace(m_str[n - 1])) --n;
    m_str.resize(n);
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

void CString::MakeUpper()
{
    for (char& c : m_str)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void CString::MakeLower()
{
    for (char& c : m_str)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

BOOL CString::LoadString(UINT id)
{
    const char* text = AfxFindString(id);
    if (text == nullptr) return FALSE;
    *this = text;
    return TRUE;
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}

// Compares all bytes, embedded NULs included, whereas the const char* overloads go through Compare
// and stop at the first NUL.
bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
