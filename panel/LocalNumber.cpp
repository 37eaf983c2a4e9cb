/*
 * Carries numbers between C notation and the separators of the user's locale, for text and for
 * dialog edit controls. On load, a double becomes 15-digit C text and then local text; on save,
 * the control's text is turned back into C notation and must parse to its end before the bound
 * value changes.
 */
#include "LocalNumber.h"

#include <string>

#include "CNotation.h"

namespace {

// One character of the user's locale; `fallback` where the look-up fails.
// An empty result (no thousands separator) gives '\0'.
char LocaleSeparator(LCTYPE type, char fallback)
{
    char buf[2] = {fallback, '\0'};
    GetLocaleInfoA(GetUserDefaultLCID(), type, buf, 2);
    return buf[0];
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CString FormatLocalNumber(const char* text)
{
    const std::string s = text != nullptr ? text : "";
    const char decimal = LocaleSeparator(LOCALE_SDECIMAL, '.');
    const char thousands = LocaleSeparator(LOCALE_STHOUSAND, '\0');
    // Without a point this is npos, which no index equals. With decimal ',' and thousands '.',
    // "1,234.5" becomes "1.234,5".
    const std::string::size_type point = s.rfind('.');

    std::string out;
    out.reserve(s.size());
    for (std::string::size_type i = 0; i < s.size(); ++i) {
        if (i == point)
            out += decimal;
        else if (s[i] == ',') {
            // No thousands separator: the group mark goes rather than end the text.
            if (thousands != '\0') out += thousands;
        } else
            out += s[i];
    }
    return CString(out);
}

CString UnformatLocalNumber(const char* text)
{
    std::string s = text != nullptr ? text : "";
    const char thousands = LocaleSeparator(LOCALE_STHOUSAND, '\0');
    // Group marks must go before the decimal is rewritten: where '.' groups, "1.234,5" becomes
    // "1234,5" and then "1234.5"; the other order would erase the new point.
    if (thousands != '\0') std::erase(s, thousands);
    const char decimal = LocaleSeparator(LOCALE_SDECIMAL, '.');
    if (decimal != '\0') {
        const std::string::size_type last = s.rfind(decimal);
        if (last != std::string::npos) s[last] = '.';
    }
    return CString(s);
}

// Returns 1 when only blanks follow the number, else 0; value is written either way. Empty text
// reads as 0 and succeeds, as does a lone sign.
int ParseReal(const char* text, double& value)
{
    const CString unformatted = UnformatLocalNumber(text);
    const char* rest = unformatted.GetString();
    while (IsBlank(*rest)) ++rest;

    std::string prepared;
    if (rest[0] == '.')
        prepared = std::string("0") + rest;
    else if ((rest[0] == '-' || rest[0] == '+') && rest[1] == '\0')
        prepared = std::string(1, rest[0]) + "0";
    else
        prepared = rest;

    const char* p = nullptr;
    value = StrtodC(prepared.c_str(), &p);
    while (IsBlank(*p)) ++p;
    return *p == '\0' ? 1 : 0;
}

void DDX_LocalReal(CDataExchange* pDX, int nIDC, double& value)
{
    const HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // The whole text: a number cut short would be a different number.
        std::string buf(static_cast<std::string::size_type>(GetWindowTextLengthA(hWndCtrl)) + 1, '\0');
        const int length = GetWindowTextA(hWndCtrl, buf.data(), static_cast<int>(buf.size()));
        buf.resize(static_cast<std::string::size_type>(length > 0 ? length : 0));

        // Parsed into a local because Fail throws, so rejected text leaves value untouched.
        double d = 0.0;
        if (!ParseReal(buf.c_str(), d)) {
            AfxMessageBox(AFX_IDP_PARSE_REAL, MB_OK);
            pDX->Fail();
        }
        value = d;
    } else {
        const CString shown = FormatLocalNumber(FormatG15C(value).c_str());
        SetWindowTextA(hWndCtrl, shown);
    }
}
