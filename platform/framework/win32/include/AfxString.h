// CString: the framework's 8-bit string, a value type that owns its text.
// A host hands one to a module (the short name), which sets it with Format,
// so the string's storage is always made by the framework's code. Every
// module shares the process's C runtime heap, so copies made inline in a
// module free cleanly in another.
#pragma once

#include <cstdarg>
#include <string>

#include "WinTypes.h"

class AFX_API CString {
public:
    CString() = default;
    CString(const char* text);  // null gives an empty string
    CString(const char* text, int length);
    CString(const std::string& text) : m_str(text) {}
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);  // null gives an empty string
    ~CString() = default;

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty() ? TRUE : FALSE; }
    void Empty() { m_str.clear(); }
    // The text, ended by a zero byte; valid until the string next changes.
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    // printf-style formatting into the string, any length, always in C
    // notation ("." as the decimal point) whatever locale the process has
    // set: the user's notation is applied by the caller.
    void Format(const char* format, ...);
    void FormatV(const char* format, va_list args);

    // Sets the text to string resource `id` from the resource search list;
    // FALSE (text unchanged) when no module has it. (<windows.h> names this
    // LoadStringA, in the declaration and in every caller alike.)
    BOOL LoadString(UINT id);

private:
    std::string m_str;
};

AFX_API bool operator==(const CString& a, const char* b);
AFX_API bool operator==(const CString& a, const CString& b);
