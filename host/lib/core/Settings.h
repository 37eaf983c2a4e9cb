// The settings of a run, one table for every face: each setting's name
// (as reports and Python keywords spell it), unit, range or allowed
// values, default and help. The library validates by name and names
// settings in its messages as `name` (or `name=value`); each face renders
// those marks in its own spelling: the CLI as --max-gap (--on-long-gap
// split), Python as max_gap (on_long_gap='split').
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brisandel {

enum class SettingKind {
    Number,  // a real number, checked by its rule
    Whole,   // a whole number from low to high
    Choice,  // one of the words in value ("odd|mirror|zero|none"), any case
    Text,    // a word, a column's name, a file, a list: read by its own parser
    Flag,    // on or off
};

enum class SettingRule {
    Finite,       // any finite number
    Positive,     // greater than 0
    NonNegative,  // 0 or more
    Between,      // from low to high, both included
};

struct Setting {
    const char* name;  // snake_case: "max_gap"
    SettingKind kind;
    SettingRule rule;
    double low, high;      // Between and Whole
    const char* range;     // the rule in words, for messages: "a fraction of the line between 0 and 1"
    const char* unit;      // as reports write it: "m", "deg", "nT", "kg/m^3", "CGS"; "" for none
    const char* value;     // the value in the user's words (DEG, M, FRACTION); a Choice's words
    const char* fallback;  // the default in the help's words; "" for none
    const char* help;      // one line; other settings named as `name`
};

const std::vector<Setting>& settingTable();
// Null for a name that is no setting.
const Setting* findSetting(std::string_view name);
// The setting; std::logic_error for a name that is none (a mistake of the
// program, not of its user).
const Setting& setting(std::string_view name);

// The settings a grid takes in a meaning of its own (a fraction of the
// grid's size, a window's side, a grid file), under the lines' names: a
// grid's run spells them as a line's does.
const std::vector<Setting>& gridSettingTable();
// The grid's own row where it has one, else the lines' row.
const Setting& gridSetting(std::string_view name);

// A setting named in a message: "`taper`", "`on_long_gap=split`".
std::string settingRef(std::string_view name);
std::string settingRef(std::string_view name, std::string_view value);

// A Choice's words, in order.
std::vector<std::string> settingChoices(const Setting& s);

// Validation by name; each throws InputError naming the setting as a
// `name` mark. A Number's or Whole's value, checked by its rule:
double checkSetting(std::string_view name, double value);
double checkSetting(const Setting& setting, double value);
// A Number's or Whole's text (as typed), read and checked.
double readSetting(std::string_view name, std::string_view text);
double readSetting(const Setting& setting, std::string_view text);
// A Choice's word, in any case: the table's word.
std::string checkChoice(std::string_view name, std::string_view text);

// A message (or help) with its `name` and `name=value` marks as a face
// spells them: spelling gets the setting and the value, null for a mark
// without one. Marks of names that are no setting are left as they are.
using Spelling = std::function<std::string(const Setting& setting, const std::string* value)>;
std::string rendered(std::string_view text, const Spelling& spelling);

}  // namespace brisandel
