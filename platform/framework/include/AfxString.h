// CString: the framework's 8-bit string, a value type that owns its text.
// A host hands one to the module for the short name, and the module sets it
// with Format, so its storage always stays the framework's.
#pragma once

#include <cstdarg>
#include <string>

#include "WinTypes.h"

class AFX_API CString {
public:
    CString() = default;
    CString(const char* text);  // null gives an empty string
    CString(const char* text, int length);
    CString(char ch, int repeat = 1);
    CString(const std::string& text) : m_str(text) {}
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);  // null gives an empty string
    CString& operator=(char ch);
    ~CString() = default;

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty() ? TRUE : FALSE; }
    void Empty() { m_str.clear(); }
    // The text, ended by a zero byte; valid until the string next changes.
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    // Index out of range gives '\0' (GetAt) or is ignored (SetAt).
    char GetAt(int index) const;
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch);

    // printf-style formatting into the string, any length. Numbers are
    // always written in C notation ("." as the decimal point), whatever the
    // process's global locale: the user's notation is applied by the caller.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    // Comparison by bytes (strcmp order).
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;  // ASCII letters only

    // Positions are byte indexes; -1 means not found.
    int Find(char ch, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    int ReverseFind(char ch) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    // Replaces every occurrence; returns how many were replaced.
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    // Removes every occurrence of ch; returns how many were removed.
    int Remove(char ch);
    // Inserts at index (clamped to the string); returns the new length.
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    // Deletes count characters from index; returns the new length.
    int Delete(int index, int count = 1);

    CString& TrimLeft();  // blanks: space, tab, CR, LF, VT, FF
    CString& TrimRight();
    CString& Trim();
    void MakeUpper();  // ASCII letters only
    void MakeLower();

    // Sets the text to string resource `id` from the resource search list;
    // FALSE (text unchanged) when no module has it.
    BOOL LoadString(UINT id);

private:
    std::string m_str;
};

AFX_API CString operator+(const CString& a, const CString& b);
AFX_API CString operator+(const CString& a, const char* b);
AFX_API CString operator+(const char* a, const CString& b);
AFX_API CString operator+(const CString& a, char b);

AFX_API bool operator==(const CString& a, const CString& b);
AFX_API bool operator==(const CString& a, const char* b);
AFX_API bool operator==(const char* a, const CString& b);
AFX_API bool operator!=(const CString& a, const CString& b);
AFX_API bool operator!=(const CString& a, const char* b);
AFX_API bool operator!=(const char* a, const CString& b);
AFX_API bool operator<(const CString& a, const CString& b);
