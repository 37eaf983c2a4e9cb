/*
 * Reads and writes number text in the user's notation, with the separators taken from the Windows
 * user locale at each call. panelReading leaves the parsing to ParseReal, misplacedGrouping checks
 * only where the thousands marks stand, and fittingText reprints the value with fewer digits until
 * the caller's test accepts it.
 */
#include "NumberText.h"

#include "LocalNumber.h"

#include <cctype>
#include <cstdio>

namespace brisandel::gui {

namespace {

char localeSeparator(LCTYPE type, char fallback)
{
    char buf[8] = {fallback, '\0'};
    // The count returned includes the terminating null: an empty separator gives 1 and so '\0', a
    // failed call gives 0 and so the fallback.
    if (GetLocaleInfoA(GetUserDefaultLCID(), type, buf, sizeof buf) < 1) return fallback;
    return buf[0];
}

// The cast is needed because isdigit is undefined for negative char values.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

char userDecimalSeparator() { return localeSeparator(LOCALE_SDECIMAL, '.'); }
char userThousandsSeparator() { return localeSeparator(LOCALE_STHOUSAND, '\0'); }

std::optional<double> panelReading(const std::string& text)
{
    double value = 0.0;
    if (!ParseReal(text.c_str(), value)) return std::nullopt;
    return value;
}

bool misplacedGrouping(const std::string& text)
{
    const char thousands = userThousandsSeparator(), decimal = userDecimalSeparator();
    if (thousands == '\0') return false;
    // The integer part ends at the last decimal separator, as the panel reads it.
    const std::string::size_type point = text.rfind(decimal);
    const std::string::size_type end = point == std::string::npos ? text.size() : point;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != thousands) continue;
        // After the point, any group mark changes the number.
        if (i > end) return true;
        // A digit before it, then exactly three digits up to the next mark or
        // the integer part's end.
        if (i == 0 || !isDigit(text[i - 1])) return true;
        // With ',' for thousands and '.' for decimals, "1,234.5" counts three digits and passes;
        // "1,23" counts two and is reported.
        std::string::size_type j = i + 1, digits = 0;
        while (j < end && isDigit(text[j])) ++j, ++digits;
        if (digits != 3 || (j < end && text[j] != thousands)) return true;
    }
    return false;
}

std::string userNotationDigits(double value, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    std::string s = buf;
    const char decimal = userDecimalSeparator();
    for (char& c : s)
        if (c == '.') c = decimal;
    return s;
}

std::string fittingText(const std::string& text, const std::function<bool(const std::string&)>& fits)
{
    if (fits(text)) return text;
    const std::optional<double> value = panelReading(text);
    if (!value) return text;
    // For 1234.5678 in room for six characters, the first to fit is 1234.6, at five digits.
    for (int digits = 15; digits >= 1; --digits) {
        const std::string shown = userNotationDigits(*value, digits);
        if (fits(shown)) return shown;
    }
    return userNotationDigits(*value, 1);
}

}  // namespace brisandel::gui
