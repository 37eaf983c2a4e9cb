// Number text as the panel reads it and as the desktop host shows it: the
// panel's own reading (every thousands separator removed wherever it
// stands, the last decimal separator taken as the point), where that reading
// goes further than digit grouping, and a shortened form that fits a field.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brisandel::gui {

// The user's decimal and thousands separators ('\0': none), looked up afresh.
char userDecimalSeparator();
char userThousandsSeparator();

// The value the panel takes from a field's text; unset where the text does
// not read (the panel then shows its number prompt).
std::optional<double> panelReading(const std::string& text);

// True where the text holds the user's thousands separator outside groups of
// three digits ("0.02" under a '.' separator): the panel removes it all the
// same, so the value is not what the text seems to say.
bool misplacedGrouping(const std::string& text);

// A number in the user's notation with at most `digits` significant digits.
std::string userNotationDigits(double value, int digits);

// The text to show in a field too narrow for it: the number at the most
// significant digits for which fits() holds, in the user's notation; the
// text itself where it fits or does not read as a number.
std::string fittingText(const std::string& text, const std::function<bool(const std::string&)>& fits);

}  // namespace brisandel::gui
