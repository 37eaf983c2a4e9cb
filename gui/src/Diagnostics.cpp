/*
 * Words what there is to tell about a run, giving each message a severity and, where a button can
 * help, a remedy. The panel's fields are judged by refusals, startValueWarnings and groupingNotes,
 * the result by gainWarnings and runNotes, while libraryNotes and inputFailure pass the library's
 * own messages through windowText. No state is kept between calls, and a function that returns a
 * list returns an empty one when there is nothing to say. Here a plain Diagnostic or Severity is
 * the window's type; the library's are written with brisandel:: in front.
 */
#include "Diagnostics.h"

#include "DesktopRun.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "NumberText.h"
#include "plugin_host/PluginHost.h"
#include "plugin_host/ReferenceField.h"
#include "core/Settings.h"
#include "run/Diagnostics.h"
#include "io/Numbers.h"

#include <QuorvelControls.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>

namespace brisandel::gui {

namespace {

// Changes the first occurrence alone. Without one, s stays as it is and the result is false.
bool replace(std::string& s, const std::string& from, const std::string& to)
{
    const std::string::size_type at = s.find(from);
    if (at == std::string::npos) return false;
    s.replace(at, from.size(), to);
    return true;
}

// The default stands for the four angles, the declinations and inclinations of field and
// magnetization; a new panel field with another unit needs its own case.
const char* unitOf(int id)
{
    switch (id) {
    case IDC_DENSITY: return "kg/m^3";
    case IDC_SUSCEPTIBILITY: return "CGS";
    case IDC_FIELD_INTENSITY: return "nT";
    default: return "deg";
    }
}

}  // namespace

const char* remedyLabel(Remedy r)
{
    switch (r) {
    case Remedy::LowPassAuto: return "Low-pass (auto)";
    case Remedy::OpenIgrf: return "Open IGRF\u2026";
    case Remedy::Resample: return "Resample";
    case Remedy::SplitAtGaps: return "Split at gaps";
    case Remedy::None: break;
    }
    // Reached for None. With no default in the switch, compilers can warn when a new remedy has no
    // label.
    return "";
}

std::string fieldName(int id)
{
    switch (id) {
    case IDC_FIELD_DECLINATION: return "Field declination";
    case IDC_FIELD_INCLINATION: return "Field inclination";
    case IDC_FIELD_INTENSITY: return "Field intensity";
    case IDC_MAG_DECLINATION: return "Magnetization declination";
    case IDC_MAG_INCLINATION: return "Magnetization inclination";
    case IDC_DENSITY: return "Density";
    case IDC_SUSCEPTIBILITY: return "Susceptibility";
    default: return "field " + std::to_string(id);
    }
}

std::vector<Diagnostic> refusals(const PluginHost& host)
{
    std::vector<Diagnostic> out;
    // Tests one field as the panel reads it, not as it is spelled, so "0", "0.00" and "-0" are all
    // refused.
    auto zero = [&](int id, const char* why) {
        const std::string text = host.fieldText(id);
        const std::optional<double> v = panelReading(text);
        // Text without a reading gives no refusal here; this check is about zeros.
        if (!v || *v != 0.0) return;
        // Tells a field that looks empty from one with a zero in it, since a user who sees blanks
        // would not expect to read of a 0.
        const std::string shown = text.find_first_not_of(" \t") == std::string::npos ? "empty (read as 0)" : "0";
        out.push_back({Severity::Refusal,
                       fieldName(id) + " is " + shown + ": " + why + "; nothing is filtered or saved", Remedy::None});
    };
    zero(IDC_DENSITY, "there is no pseudo-magnetic anomaly of a density contrast 0 (Poisson's relation divides by it)");
    zero(IDC_SUSCEPTIBILITY, "the magnetization would be 0");
    zero(IDC_FIELD_INTENSITY, "the magnetization would be 0");
    return out;
}

std::vector<Diagnostic> startValueWarnings(const PluginHost& host, const SettingSources& sources)
{
    std::vector<Diagnostic> out;
    // The field comes from the reference field at the stored location, or
    // at the panel's start location when none is stored.
    const bool fieldTyped = sources.typed.count(IDC_FIELD_DECLINATION) || sources.typed.count(IDC_FIELD_INCLINATION) ||
                            sources.typed.count(IDC_FIELD_INTENSITY);
    const std::array<double, 3> at = host.storedLocation();
    bool modelled = true;
    try {
        // Called just to learn whether it throws; the field it returns is not used.
        referenceField(at[0], at[1], at[2]);
    } catch (const std::exception&) {
        modelled = false;
    }
    // Density and susceptibility are candidates on any run. The three field settings join them
    // further down, when the model gives no field at the location and the user has neither typed
    // one nor accepted a location.
    std::vector<int> starts = {IDC_DENSITY, IDC_SUSCEPTIBILITY};
    // One typed field value is enough to skip this block. Otherwise, a model field without a
    // stored location gets the warning with the IGRF button, and a model field at a stored
    // location gets none, as it belongs to a place that was chosen.
    if (!fieldTyped && !sources.locationEdited) {
        if (!host.locationStored() && modelled)
            out.push_back({Severity::Warning,
                           "The field is the reference field at the panel's start location (0, 0, 0 m), not at the "
                           "survey: enter the survey's location in the IGRF editor, or type the field",
                           Remedy::OpenIgrf});
        else if (!modelled)
            for (int id : {IDC_FIELD_DECLINATION, IDC_FIELD_INCLINATION, IDC_FIELD_INTENSITY}) starts.push_back(id);
    }
    std::string list;
    for (int id : starts) {
        // What the user typed is a setting of theirs, even if it equals the start value.
        if (sources.typed.count(id)) continue;
        list += (list.empty() ? "" : ", ") + fieldName(id) + " " + host.fieldText(id) + " " + unitOf(id);
    }
    if (!list.empty())
        out.push_back({Severity::Warning,
                       list +
                           (list.find(',') == std::string::npos ? " is the panel's start value"
                                                                : " are the panel's start values") +
                           ", not a setting of this survey",
                       Remedy::None});
    return out;
}

std::vector<Diagnostic> gainWarnings(double largestGain, bool lowPass)
{
    // Written as a negated comparison so that a NaN gain gives no warning either. A gain of
    // exactly 1000 is still within the limit.
    if (lowPass || !(largestGain > kLargeGain)) return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "The filter amplified some wavelengths by %.3g (over %g): the noise of field data there becomes "
                  "most of the result; a low-pass tames it",
                  largestGain, kLargeGain);
    return {{Severity::Warning, text, Remedy::LowPassAuto}};
}

std::vector<Diagnostic> runNotes(const ShownSurvey& survey, const std::vector<double>& result, int maxGap)
{
    std::vector<Diagnostic> out;
    // Counts the parts by line name. The map sorts by name, so order keeps the names as they first
    // appear in the survey, and a line in three parts gives one note that says 3.
    std::map<std::string, std::size_t> parts;
    std::vector<std::string> order;
    for (const ShownLine& l : survey.lines)
        if (l.line.part > 0 && parts[l.line.name]++ == 0) order.push_back(l.line.name);
    for (const std::string& name : order)
        out.push_back({Severity::Note,
                       (name.empty() ? std::string("The line") : "Line '" + name + "'") + " has gaps longer than " +
                           std::to_string(maxGap) + " samples: its " + std::to_string(parts[name]) +
                           " parts are filtered separately, the gaps left empty",
                       Remedy::None});
    // Lays the input values out on the survey's rows, like the result, so that the two can be
    // compared row by row. Rows in a gap stay NaN and are not counted as bad results.
    std::vector<double> values(survey.rows, std::nan(""));
    for (const ShownLine& l : survey.lines)
        std::copy(l.values.begin(), l.values.end(), values.begin() + static_cast<std::ptrdiff_t>(l.firstRow));
    std::size_t bad = 0;
    for (std::size_t r = 0; r < result.size() && r < values.size(); ++r)
        if (std::isfinite(values[r]) && !std::isfinite(result[r])) ++bad;
    if (bad > 0)
        out.push_back({Severity::Warning,
                       std::to_string(bad) + (bad == 1 ? " result is" : " results are") +
                           " infinite or NaN where the input has a value; saved as empty cells",
                       Remedy::None});
    return out;
}

std::string windowText(const std::string& message)
{
    // The callback words one setting that the message names. value is null when the setting stands
    // there without one, and the name is then used alone.
    return rendered(message, [](const Setting& s, const std::string* value) {
        std::string words = s.name;
        std::replace(words.begin(), words.end(), '_', ' ');
        if (value) {
            words += ' ';
            words += *value;
        }
        return words;
    });
}

std::vector<Diagnostic> libraryNotes(const std::vector<brisandel::Diagnostic>& said)
{
    std::vector<Diagnostic> out;
    for (const brisandel::Diagnostic& d : said) {
        // Said by runNotes, with the window's words for the gap rule.
        if (d.kind == brisandel::DiagnosticKind::LineSplitAtGaps ||
            d.kind == brisandel::DiagnosticKind::NonFiniteResults)
            continue;
        std::string text = windowText(d.text);
        // Capitalized after windowText, because a message may begin with a setting's name, which
        // takes its final form there: max_gap becomes "max gap" and then "Max gap".
        if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        out.push_back(
            {d.severity == brisandel::Severity::Warning ? Severity::Warning : Severity::Note, text, Remedy::None});
    }
    return out;
}

Diagnostic inputFailure(const std::string& message, InputRemedy remedy)
{
    // Always a refusal: an input that cannot be read leaves nothing to filter.
    Diagnostic d{Severity::Refusal, message, Remedy::None};
    switch (remedy) {
    case InputRemedy::Resample: d.remedy = Remedy::Resample; break;
    case InputRemedy::SplitAtLongGaps: d.remedy = Remedy::SplitAtGaps; break;
    case InputRemedy::None: break;
    }
    // The button resamples: the window does not ask for the setting.
    if (d.remedy == Remedy::Resample) replace(d.text, " (use `resample`)", " (resample it)");
    d.text = windowText(d.text);
    return d;
}

std::vector<Diagnostic> groupingNotes(const std::vector<std::pair<int, std::string>>& texts)
{
    std::vector<Diagnostic> out;
    for (const auto& [id, text] : texts) {
        // Just texts with a separator outside groups of three are told. Where the comma separates
        // thousands, "2,5" is read as 25 and gets a warning, while "2,500" reads as it looks.
        if (!misplacedGrouping(text)) continue;
        const std::optional<double> v = panelReading(text);
        if (!v) continue;
        std::string sep(1, userThousandsSeparator());
        out.push_back({Severity::Warning,
                       fieldName(id) + ": '" + text + "' reads as " + userNotation(*v) + " " + unitOf(id) + ": '" +
                           sep +
                           "' is the thousands separator here and is left out wherever it stands; the "
                           "decimal separator is '" +
                           std::string(1, userDecimalSeparator()) + "'",
                       Remedy::None});
    }
    return out;
}

}  // namespace brisandel::gui
